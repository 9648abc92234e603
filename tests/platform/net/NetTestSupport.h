// A second server for the tests: answers GET paths with fixed bodies, redirects, the Host header it was sent
// ("/host"), or never answers; counts the requests it was sent. And raw client connections for what a client library would not send.
#pragma once

#include <httplib.h>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

namespace nettest {

class PeerServer {
public:
    explicit PeerServer(std::string address = "127.0.0.1") : address_(std::move(address)) {
        server_.set_logger([this](const httplib::Request&, const httplib::Response&) { ++requests_; });
        server_.Get("/small", [](const httplib::Request&, httplib::Response& r) { r.set_content("hello", "text/plain"); });
        server_.Get("/big", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(std::string(4096, 'x'), "application/octet-stream");
        });
        server_.Get("/missing", [](const httplib::Request&, httplib::Response& r) { r.status = 404; });
        server_.Get("/host", [](const httplib::Request& q, httplib::Response& r) {
            r.set_content(q.get_header_value("Host"), "text/plain");
        });
        server_.Get(R"(/hop/(\d+))", [](const httplib::Request& q, httplib::Response& r) {
            const int n = std::stoi(q.matches[1]);
            if (n == 0) r.set_content("arrived", "text/plain");
            else r.set_redirect("/hop/" + std::to_string(n - 1));
        });
        server_.Get("/silent", [this](const httplib::Request&, httplib::Response& r) {
            // Holds the answer back until the test ends (the fetch gives up first).
            while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            r.set_content("late", "text/plain");
        });
        port_ = server_.bind_to_any_port(address_);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // A stop before the serving loop has begun is missed and the loop never ends: a test that ends
        // without a request would then wait for ever in the destructor.
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~PeerServer() {
        stopping_ = true;
        server_.stop();
        thread_.join();
    }
    void serve(const std::string& path, std::string body, const std::string& type) {
        server_.Get(path, [body = std::move(body), type](const httplib::Request&, httplib::Response& r) {
            r.set_content(body, type.c_str());
        });
    }
    void redirect(const std::string& path, std::string location) {
        server_.Get(path, [location = std::move(location)](const httplib::Request&, httplib::Response& r) {
            r.set_redirect(location);
        });
    }
    std::string url(const std::string& path) const { return "http://" + address_ + ":" + std::to_string(port_) + path; }
    int port() const { return port_; }
    int requests() const { return requests_; }

private:
    std::string address_;
    std::atomic<int> requests_{0};
    httplib::Server server_;
    std::atomic<bool> stopping_{false};
    int port_ = 0;
    std::thread thread_;
};

// A client connection to 127.0.0.1 that sends what it is told, byte for byte; from another loopback address
// when asked, and with a small receive buffer when asked (a client that does not read fills it soon).
class RawClient {
public:
    explicit RawClient(int port, const char* from = nullptr, int receiveBuffer = 0) : sock_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        if (from) {
            inet_pton(AF_INET, from, &address.sin_addr);
            bind(sock_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        if (receiveBuffer > 0) setsockopt(sock_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        address.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        connected_ = connect(sock_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        // Each send leaves at once, not held back until the last one is acknowledged.
        const int now = 1;
        setsockopt(sock_, IPPROTO_TCP, TCP_NODELAY, &now, sizeof now);
        // A guard against a hung test, not a measure: answers come in milliseconds.
        timeval timeout{30, 0};
        setsockopt(sock_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        setsockopt(sock_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    }
    ~RawClient() {
        if (sock_ >= 0) close(sock_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool send(const char* data, size_t length) {
        while (connected_ && length > 0) {
            const ssize_t n = ::send(sock_, data, length, MSG_NOSIGNAL);
            if (n <= 0) return false;
            data += n;
            length -= static_cast<size_t>(n);
        }
        return connected_;
    }
    bool send(const std::string& bytes) { return send(bytes.data(), bytes.size()); }
    // What the socket takes without waiting.
    void sendWhatFits(const std::string& bytes) { (void)!::send(sock_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT); }
    // Closes the sending side only (as `nc -N` does once its input ends): the answer can still come.
    void halfClose() { shutdown(sock_, SHUT_WR); }
    // Closes with a reset instead of the orderly close.
    void reset() {
        const linger abort{1, 0};
        setsockopt(sock_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        close(sock_);
        sock_ = -1;
    }
    // Everything until the server closes the connection.
    std::string readToClose() {
        std::string answer;
        char buffer[4096];
        for (ssize_t n; (n = recv(sock_, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(n));
        return answer;
    }
    // Whether the server closes the connection without a byte of answer (false when an answer comes, or when
    // the connection is still open after the guard's 30 s).
    bool closesWithoutAnswer() {
        char c;
        const ssize_t n = recv(sock_, &c, 1, 0);
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }
    // An answer's head and its body of Content-Length bytes.
    std::string readAnswer() {
        std::string answer;
        char c;
        while (answer.find("\r\n\r\n") == std::string::npos && recv(sock_, &c, 1, 0) == 1) answer += c;
        const size_t at = answer.find("Content-Length: ");
        size_t length = at == std::string::npos ? 0 : std::stoul(answer.substr(at + 16));
        while (length > 0 && recv(sock_, &c, 1, 0) == 1) {
            answer += c;
            --length;
        }
        return answer;
    }
    // Whether the server still keeps the connection open (asks without waiting).
    bool isOpen() const {
        char c;
        const ssize_t n = recv(sock_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
        return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }

private:
    int sock_;
    bool connected_ = false;
};

// A link-local IPv6 address of this machine and its interface's name; empty when it has none.
inline std::pair<std::string, std::string> linkLocalAddress() {
    ifaddrs* list = nullptr;
    std::pair<std::string, std::string> found;
    if (getifaddrs(&list) != 0) return found;
    for (const ifaddrs* entry = list; entry && found.first.empty(); entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET6 || !(entry->ifa_flags & IFF_UP)) continue;
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
        char text[INET6_ADDRSTRLEN] = {};
        if (IN6_IS_ADDR_LINKLOCAL(&v6->sin6_addr) && inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text))
            found = {text, entry->ifa_name};
    }
    freeifaddrs(list);
    return found;
}

// Waits until `done` holds, at most `seconds` (a guard against a hung test, not a measure); whether it holds.
template <class Predicate>
bool eventually(Predicate done, double seconds = 30) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace nettest
