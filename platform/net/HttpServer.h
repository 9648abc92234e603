// An embedded HTTP server: handlers by method "POST" and exact path, each given the whole request body and
// the headers (names compared without case), answering with a status, extra headers and a body.
//
// Safety limits: bodies longer than payloadMaxLength (after gzip or deflate inflation) are refused with 413
// before any handler runs. Handlers run on the server's own worker threads, several at once.
//
// start() binds (a busy or refused port is logged and start returns false; the process goes on), then
// serves on a thread of its own, reports the server URL ("http://<address>:<port>/") through onStarted
// and announces the service (ServiceAnnouncer); a missing announcement daemon is logged and the server
// serves on. stop() (and the destructor) waits for running handlers to return.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace platform {

class ServiceAnnouncer;

struct HttpRequest {
    std::string method;
    std::string path;
    std::string body;
    std::multimap<std::string, std::string> headers;  // as received
    // The first header of that name, compared without case; empty when missing.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};

struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

class HttpServer {
public:
    using Handler = std::function<void(const HttpRequest& request, HttpResponse& response)>;
    using URLCallback = std::function<void(const std::string& url)>;

    struct Settings {
        int port = 8080;                   // 0: any free port
        std::string bindAddress = "0.0.0.0";
        std::size_t payloadMaxLength = 64u << 20;
        std::string serviceName;           // announced when not empty
        std::string serviceType = "_http._tcp";
    };

    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Before start.
    void addHandler(const std::string& method, const std::string& path, Handler handler);
    void setOnStarted(URLCallback callback) { onStarted_ = std::move(callback); }
    void setOnServiceRegistered(URLCallback callback) { onServiceRegistered_ = std::move(callback); }

    // Runs the handler of the request's method and path as the server would for a received request (404
    // without one); for callers that hold a request already (tests, fuzzing). Any thread.
    void dispatch(const HttpRequest& request, HttpResponse& response) const;

    bool start(const Settings& settings);
    void stop();
    bool isRunning() const;
    // The bound port (0 before start); the URLs are empty until known.
    int port() const { return port_; }
    const std::string& serverURL() const { return serverURL_; }
    std::string serviceURL() const;

private:
    std::unique_ptr<httplib::Server> server_;
    std::map<std::pair<std::string, std::string>, Handler> handlers_;
    std::unique_ptr<ServiceAnnouncer> announcer_;
    std::thread thread_;
    URLCallback onStarted_;
    URLCallback onServiceRegistered_;
    int port_ = 0;
    std::string serverURL_;
    std::size_t payloadMaxLength_ = 64u << 20;
};

}  // namespace platform
