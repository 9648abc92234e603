// A raw TCP server for the tests that answers every connection with what a script writes, byte for byte:
// answers no HTTP library would send (endless heads, a byte now and then). Counts connections and the bytes
// it managed to write; stopping it ends every script and closes every connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

class HostileServer {
public:
    class Connection {
    public:
        // Writes all of it; false once the client has gone or the server stops.
        bool send(const std::string& bytes) {
            size_t at = 0;
            while (at < bytes.size()) {
                if (server_.stopping_) return false;
                pollfd ready{fd_, POLLOUT, 0};
                if (poll(&ready, 1, 50) <= 0) continue;
                const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n <= 0) {
                    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
                    return false;
                }
                at += static_cast<size_t>(n);
                server_.written_ += static_cast<size_t>(n);
            }
            return true;
        }
        // Waits `seconds` of real time, less when the server stops; false when it stopped.
        bool pause(double seconds) {
            std::unique_lock<std::mutex> lock(server_.mutex_);
            return !server_.changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return server_.stopping_.load(); });
        }
        // The connections the server had taken when this one came, this one included.
        int connections() const { return number_; }
        // Reads the request's head (up to its blank line); false when the client went first.
        bool readHead() {
            std::string head;
            char c;
            while (head.find("\r\n\r\n") == std::string::npos) {
                if (server_.stopping_) return false;
                pollfd ready{fd_, POLLIN, 0};
                if (poll(&ready, 1, 50) <= 0) continue;
                if (recv(fd_, &c, 1, 0) != 1) return false;
                head += c;
            }
            return true;
        }

    private:
        friend class HostileServer;
        Connection(HostileServer& server, int fd, int number) : server_(server), fd_(fd), number_(number) {}
        HostileServer& server_;
        int fd_;
        int number_;
    };
    using Script = std::function<void(Connection&)>;

    explicit HostileServer(Script script, const char* address = "127.0.0.1") : script_(std::move(script)), address_(address) {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in bound{};
        bound.sin_family = AF_INET;
        inet_pton(AF_INET, address, &bound.sin_addr);
        bind(listen_, reinterpret_cast<sockaddr*>(&bound), sizeof bound);
        listen(listen_, 64);
        socklen_t length = sizeof bound;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&bound), &length);
        port_ = ntohs(bound.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~HostileServer() { stop(); }
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return;
            stopping_ = true;
        }
        changed_.notify_all();
        if (acceptor_.joinable()) acceptor_.join();
        for (std::thread& script : scripts_) script.join();
        for (int fd : fds_) close(fd);
        close(listen_);
    }

    std::string url(const std::string& path) const { return "http://" + address_ + ":" + std::to_string(port_) + path; }
    int port() const { return port_; }
    int connections() const { return connections_; }
    size_t bytesWritten() const { return written_; }
    // Waits (real time, at most `seconds`) until `count` connections came; whether they did.
    bool waitForConnections(int count, double seconds) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return connections_ >= count; });
    }

private:
    void acceptLoop() {
        while (!stopping_) {
            pollfd ready{listen_, POLLIN, 0};
            if (poll(&ready, 1, 50) <= 0) continue;
            const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            fds_.push_back(fd);
            const int number = ++connections_;
            changed_.notify_all();
            scripts_.emplace_back([this, fd, number] {
                Connection connection(*this, fd, number);
                script_(connection);
                shutdown(fd, SHUT_RDWR);
            });
        }
    }

    Script script_;
    std::string address_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::atomic<size_t> written_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> fds_;
    std::vector<std::thread> scripts_;
    std::thread acceptor_;
};

}  // namespace nettest
