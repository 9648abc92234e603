// A second server for the tests: answers GET paths with fixed bodies, redirects, or never answers.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace nettest {

class PeerServer {
public:
    PeerServer() {
        server_.Get("/small", [](const httplib::Request&, httplib::Response& r) { r.set_content("hello", "text/plain"); });
        server_.Get("/big", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(std::string(4096, 'x'), "application/octet-stream");
        });
        server_.Get("/missing", [](const httplib::Request&, httplib::Response& r) { r.status = 404; });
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
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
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
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    httplib::Server server_;
    std::atomic<bool> stopping_{false};
    int port_ = 0;
    std::thread thread_;
};

}  // namespace nettest
