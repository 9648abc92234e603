// An embedded HTTP server: handlers by method "POST" and exact path, each given the whole request body and
// the headers (names compared without case), answering with a status, extra headers and a body.
//
// Safety limits: bodies longer than payloadMaxLength (after inflation) are refused with 413
// before any handler runs. Connections are read on a thread of their own until a request has arrived whole
// (HttpIntake: time limits for the head and the body, and a progress deadline: a body whose client sends
// nothing for progressTimeoutSeconds, 10 s by default, is closed, all such bodies at once, so stalled bodies
// never keep others waiting one after another; and while bodies wait for room, one still arriving must keep
// a pace that finishes it within bodyTimeoutSeconds, measured over each progress window, or is closed);
// only whole requests reach the handlers, which run on workerThreads worker threads, several at once; an
// answer the client does not take at once is sent by the intake, never waited for by a worker. The bodies
// held (read, handled, or kept by a handler with their lease) stay under bodyBytesInFlight, taken as their bytes arrive
// (HttpIntake: in what order bodies that do not fit wait). The payload limit counts a chunked body's framing.
// A compressed body holds room for its bytes on the wire until it is whole; it then waits in the intake, under
// the connection caps like any other connection, for one of inflateThreads threads of its own (so that it never
// keeps other requests waiting for a worker), which only inflates it, in turns: while others wait, a turn ends after
// 20 ms (less when so many wait that a round would take over a second, down to 4 ms) and the body waits for its next turn where it stopped (turns go by client address, each
// charged the processor time it took while others waited: HttpIntake), so a body that takes long to inflate shares the threads by time. Its request is then handled by a worker,
// so a handler that takes long (an image fetch) never holds an inflating thread. It is inflated once into its string,
// which takes room as it grows beside the bytes on the wire, both held until it is inflated (HttpBodyInflater); one that finds the room short is only counted on, then takes
// room for all it inflates to at once and is inflated again. The room bodies paused between their turns hold is
// shared by client address (HttpInflationRoom): one finding the room short has the paused bodies of addresses
// holding more than its own would give way (they go on only counting), so a crowd never keeps a small body out. It never waits for room: one that finds too little
// now gets 503 at once and gives back what it held, so of two bodies that each fit alone one is always served.
// One whose client has gone (its connection reset or failed: a client that only closed its sending side waits
// for its answer), or whose server stops, is given up within a step of 16 KB of input or 64 KB of output.
// A request's head is read once (HttpRequestHead), by the intake, and its framing and coding are taken from
// that reading only: a head outside HTTP's rules (a blank before a colon, a bare LF, a bad or doubled length)
// gets 400 before any route. Content-Encoding is read as HTTP lists it (HttpBodyDecoder), as sent: gzip
// (x-gzip), deflate (the zlib format), br or identity, any case; another coding, or more than one, gets 415.
// A chunked body is read by the intake's framing rules (HttpChunkCursor), its trailer fields dropped; one
// whose framing is wrong gets 400 unread, compressed or not. A body is decoded to its end: a corrupt one,
// one cut short or one with bytes after its end (a gzip body: after its last member) gets 400 with the reason.
// A request's remoteAddress is the client's address as it was when the connection was accepted.
// At most maxConnectionsPerAddress (16) connections per client address and maxConnections (256) in all are
// kept; past either cap the intake closes the stillest connection of the client with the most (HttpConnectionCap),
// a body waiting to be inflated among them, so a
// new client is served beside hundreds of stalled ones. The cap in all is lowered to fit under the process's
// limit on descriptors (HttpConnectionCap::withinDescriptorLimit), read at start.
//
// start() binds (a busy or refused port is logged and start returns false; the process goes on), then
// serves on a thread of its own, reports the server URL ("http://<address>:<port>/") through onStarted
// and announces the service (ServiceAnnouncer); a missing announcement daemon is logged and the server
// serves on. stop() (and the destructor) drops the requests not yet handled, closing their connections, gives
// up the bodies being inflated, and waits for the other running handlers to return.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/HttpBodyBudget.h"
#include "platform/net/HttpBodyInflater.h"

namespace platform {

class HttpConnection;
class HttpIntake;
class HttpWorkerPool;
class ServiceAnnouncer;

struct HttpRequest {
    std::string method;
    std::string path;
    // The body's share of the server's bodies in flight: a handler that keeps the body keeps this with it.
    // Declared before the body so that the body is freed first.
    HttpBodyBudget::Lease bodyLease;
    std::string body;  // received with a length: room for 64 more bytes past its end (capacity)
    std::multimap<std::string, std::string> headers;  // as received
    // The client's IP address as text (a link-local IPv6 one with its zone: "fe80::1%eth0"); empty when not
    // received over the network.
    std::string remoteAddress;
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
    // The handler may take the request's body (with its lease) away.
    using Handler = std::function<void(HttpRequest& request, HttpResponse& response)>;
    using URLCallback = std::function<void(const std::string& url)>;

    struct Settings {
        int port = 8080;                   // 0: any free port
        std::string bindAddress = "0.0.0.0";
        std::size_t payloadMaxLength = 64u << 20;
        // Never below payloadMaxLength (raised to it).
        std::size_t bodyBytesInFlight = 64u << 20;
        double headTimeoutSeconds = 10;    // from the connection, or the answer before, to the end of the head
        double bodyTimeoutSeconds = 60;    // from the moment the body may be read to its end
        double progressTimeoutSeconds = 10;  // the longest a body may go without a byte from its client
        double writeTimeoutSeconds = 5;    // for the client to take the rest of an answer
        int maxConnectionsPerAddress = 16;
        int maxConnections = 256;  // fewer when the limit on descriptors leaves less room
        int workerThreads = 8;
        // Compressed bodies are inflated on threads of their own; their requests are then handled by workers.
        int inflateThreads = 2;
        // Tests: runs on an inflating thread as each compressed body's turn begins, with the body's client address
        // (a test holds the thread so).
        std::function<void(const std::string& address)> beforeInflating;
        // Headers every answer carries, refusals and errors included.
        std::vector<std::pair<std::string, std::string>> answerHeaders;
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
    void dispatch(HttpRequest request, HttpResponse& response) const;

    bool start(const Settings& settings);
    void stop();
    bool isRunning() const;
    // The bound port (0 before start); the URLs are empty until known.
    int port() const { return port_; }
    const std::string& serverURL() const { return serverURL_; }
    std::string serviceURL() const;
    // Bytes of request bodies held now, and the most held at once.
    std::size_t bodyBytesHeld() const { return budget_ ? budget_->held() : 0; }
    std::size_t bodyBytesPeak() const { return budget_ ? budget_->peak() : 0; }
    // Open client connections (0 before start).
    int connections() const;

private:
    class Engine;
    void enqueue(HttpWorkerPool& pool, std::unique_ptr<HttpConnection> connection);
    // Handles the request and gives the connection back (finish).
    void serve(std::unique_ptr<HttpConnection> connection);
    // On an inflating thread: inflates the request's compressed body for a turn, and hands the request on to a
    // worker once it is inflated (or refused), or back to the intake for its next turn.
    void inflate(std::unique_ptr<HttpConnection> connection);
    // Inflates the connection's body (HttpConnection::Inflation) until it is whole or refused (the refusal set on
    // the connection), or `yield` asks it to pause.
    HttpBodyInflater::Outcome inflateTurn(HttpConnection& connection, const std::function<bool()>& yield);
    void finish(std::unique_ptr<HttpConnection> connection, bool answered, bool closed);

    std::unique_ptr<Engine> server_;
    std::shared_ptr<HttpBodyBudget> budget_;
    // The room held by compressed bodies paused between their turns, shared by client address.
    std::shared_ptr<HttpInflationRoom> inflationRoom_;
    std::unique_ptr<HttpIntake> intake_;
    std::unique_ptr<HttpWorkerPool> workers_;
    std::unique_ptr<HttpWorkerPool> inflaters_;
    std::atomic<bool> stopping_{false};
    std::vector<std::pair<std::string, std::string>> answerHeaders_;
    std::map<std::pair<std::string, std::string>, Handler> handlers_;
    std::unique_ptr<ServiceAnnouncer> announcer_;
    std::thread thread_;
    URLCallback onStarted_;
    URLCallback onServiceRegistered_;
    std::function<void(const std::string& address)> beforeInflating_;
    int port_ = 0;
    std::string serverURL_;
    std::size_t payloadMaxLength_ = 64u << 20;
};

}  // namespace platform
