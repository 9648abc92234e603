#include "platform/net/HttpServer.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>

#include <httplib.h>

#include "platform/foundation/Log.h"
#include "platform/foundation/WorkClock.h"
#include "platform/net/HttpBodyInflater.h"
#include "platform/net/HttpChunkCursor.h"
#include "platform/net/HttpConnection.h"
#include "platform/net/HttpConnectionCap.h"
#include "platform/net/HttpIntake.h"
#include "platform/net/HttpWorkerPool.h"
#include "platform/net/ServiceAnnouncer.h"

namespace platform {

// httplib's server with its reading taken away: accepted sockets go to the intake, and requests that
// arrived whole come back to be parsed, routed and answered over their connection.
class HttpServer::Engine : public httplib::Server {
public:
    std::function<void(int)> accepted;

    // `coding`: the request's Content-Encoding fields, as the intake read them (httplib's reading percent-decodes
    // them); httplib never sees them, so never decodes a body itself (it would take any value holding "br" for
    // brotli, and a corrupt body's prefix for the whole).
    bool handle(HttpConnection& connection, bool closeConnection, bool& closed, std::string& coding) {
        return process_request(connection, closeConnection, closed, [&](httplib::Request& request) {
            coding = connection.head().contentCoding();
            const auto fields = request.headers.equal_range("Content-Encoding");
            request.headers.erase(fields.first, fields.second);
        });
    }

    // httplib listens with a backlog of 5: a burst of connections beyond it waits a second or more for the
    // client's next try. Listening again on the bound socket widens the queue.
    void widenBacklog() { ::listen(svr_sock_, SOMAXCONN); }

private:
    bool process_and_close_socket(int sock) override {
        accepted(sock);
        return true;
    }
};

namespace {

// The accept loop hands each socket on at once; nothing waits in it.
class InlineQueue : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> work) override { work(); }
    void shutdown() override {}
};

// The connection whose request this worker thread handles.
thread_local HttpConnection* servedConnection = nullptr;
// Its request's Content-Encoding (HttpServer::Engine::handle).
thread_local std::string servedCoding;

// The address clients reach: the bound one, or for all interfaces the first IPv4 address that is not the
// loopback (the loopback when there is none).
std::string reachableAddress(const std::string& bindAddress) {
    if (bindAddress != "0.0.0.0" && !bindAddress.empty()) return bindAddress;
    std::string found = "127.0.0.1";
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return found;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (!inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) continue;
        if (std::string(text).rfind("127.", 0) == 0) continue;
        found = text;
        break;
    }
    freeifaddrs(list);
    return found;
}

}  // namespace

std::string HttpRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return {};
}

bool HttpRequest::hasHeader(const std::string& name) const {
    for (const auto& entry : headers)
        if (strcasecmp(entry.first.c_str(), name.c_str()) == 0) return true;
    return false;
}

HttpServer::HttpServer() : server_(std::make_unique<Engine>()) {}

HttpServer::~HttpServer() { stop(); }

void HttpServer::addHandler(const std::string& method, const std::string& path, Handler handler) {
    // Paths are matched exactly, never as patterns.
    std::string pattern;
    for (char c : path) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
        pattern += c;
    }
    handlers_[{method, path}] = handler;
    auto respond = [handler](const httplib::Request& in, std::string body, httplib::Response& out) {
        // An inflating thread only inflates: a request that would reach its handler there is not served.
        if (servedConnection && servedConnection->compressedBody()) {
            log("HttpServer: a request reached its handler while its body was to be inflated; refused");
            out.status = 500;
            return;
        }
        HttpRequest request;
        request.method = in.method;
        request.path = in.path;
        if (servedConnection) request.bodyLease = std::move(servedConnection->lease());
        request.bodyLease.shrinkTo(body.size());
        request.body = std::move(body);
        request.remoteAddress = in.remote_addr;
        for (const auto& [key, value] : in.headers) request.headers.emplace(key, value);
        if (!servedCoding.empty()) request.headers.emplace("Content-Encoding", servedCoding);
        HttpResponse response;
        handler(request, response);
        out.status = response.status;
        for (const auto& [key, value] : response.headers) {
            out.headers.erase(key);
            out.set_header(key.c_str(), value);
        }
        out.body = std::move(response.body);
    };
    // The body is collected here, counting the bytes after inflation: the server's own limit counts only
    // the bytes on the wire, and a small compressed body can inflate without end.
    auto collecting = [respond, this](const httplib::Request& in, httplib::Response& out,
                                      const httplib::ContentReader& reader) {
        const std::size_t max = payloadMaxLength_;
        const auto refuse = [&out] {
            out.status = 413;
            out.set_header("Connection", "close");
            // The rest of the body is never read: nothing after it can be.
            if (servedConnection) servedConnection->setCloseAfter();
        };
        const auto unread = [&out] {
            out.status = 400;
            out.set_content("the body could not be read", "text/plain");
        };
        if (servedConnection && servedConnection->bodyTooLong()) return refuse();
        if (servedConnection && servedConnection->bodyMalformed()) return unread();
        // A body refused as it was inflated: its request, served again, is answered so.
        const auto answerRefused = [&out, &refuse] {
            const int status = servedConnection->refusedStatus();
            // Too long, or no room: the rest of the body was never read.
            if (status != 400) refuse();
            out.status = status;
            if (status == 400) out.set_content(servedConnection->refusedReason(), "text/plain");
        };
        if (servedConnection && servedConnection->refusedStatus() != 0) return answerRefused();
        if (in.has_header("Content-Length")) {
            const std::string declared = in.get_header_value("Content-Length");
            char* end = nullptr;
            const unsigned long long length = std::strtoull(declared.c_str(), &end, 10);
            if (end == declared.c_str() || length > max) return refuse();
        }
        // Without a length or chunks there is no body: reading would wait for the client to close.
        const bool hasBody = in.has_header("Content-Length") || in.has_header("Transfer-Encoding");
        std::string unsupported;
        const HttpBodyDecoder::Coding coding = HttpBodyDecoder::codingOf(servedCoding, &unsupported);
        if (hasBody && coding == HttpBodyDecoder::Coding::Unsupported) {
            out.status = 415;
            out.set_content(unsupported, "text/plain");
            return;
        }
        std::string body;
        // The intake read a body of known length into its own string already: it is taken as it is.
        if (servedConnection && servedConnection->takeBody(body)) return respond(in, std::move(body), out);
        // A chunked body is read by the rules the intake framed it by (httplib's reader refuses trailer fields).
        std::function<bool(const HttpBodyInflater::Receiver&)> source = reader;
        if (servedConnection && servedConnection->head().body() == HttpRequestHead::Body::Chunked)
            source = [&connection = *servedConnection](const HttpBodyInflater::Receiver& receive) {
                return HttpChunkCursor::readBody(
                    [&connection](char* into, std::size_t most) { return static_cast<long>(connection.read(into, most)); },
                    receive);
            };
        if (hasBody && servedConnection && budget_ && coding != HttpBodyDecoder::Coding::Identity) {
            HttpConnection& connection = *servedConnection;
            HttpConnection::Inflation& inflation = connection.startInflation();
            // The bytes on the wire move out of the blocks as they are read: they are held once.
            inflation.wire.reserve(connection.lease().bytes());
            if (!source([&inflation](const char* data, size_t length) {
                    inflation.wire.append(data, length);
                    return true;
                })) {
                connection.endInflation();
                return unread();
            }
            // The client has gone only when its socket failed, never when it merely closed its sending side.
            inflation.inflater = std::make_unique<HttpBodyInflater>(
                coding, *budget_, connection.lease(), max,
                [this, &connection] { return stopping_.load() || connection.clientGone(); });
            inflation.inflater->shareRoom(inflationRoom_, connection.address());
            // The inflating thread inflates it in turns (HttpServer::inflate) and a worker serves the request
            // again: this pass answers nothing.
            if (connection.compressedBody()) return connection.mute();
            if (inflateTurn(connection, {}) != HttpBodyInflater::Outcome::Whole) return answerRefused();
            body = std::move(inflation.body);
            connection.endInflation();
            return respond(in, std::move(body), out);
        }
        // One allocation of the declared length (growing by doubling would hold up to twice the body), with
        // the room past the end that lets a reader scan the body in wide steps in place.
        if (in.has_header("Content-Length"))
            body.reserve(std::strtoull(in.get_header_value("Content-Length").c_str(), nullptr, 10) +
                         HttpConnection::kBodyTailRoom);
        bool tooLong = false;
        const bool read = !hasBody || source([&](const char* data, size_t length) {
            if (body.size() + length > max) {
                tooLong = true;
                return false;
            }
            body.append(data, length);
            return true;
        });
        if (tooLong) return refuse();
        // As a compressed body whose bytes could not be read: never a part of it taken for the whole.
        if (!read) return unread();
        respond(in, std::move(body), out);
    };
    auto whole = [respond](const httplib::Request& in, httplib::Response& out) { respond(in, in.body, out); };
    if (method == "POST") server_->Post(pattern, collecting);
    else if (method == "GET") server_->Get(pattern, whole);
    else log("HttpServer: method \"%s\" is not served", method.c_str());
}

void HttpServer::dispatch(HttpRequest request, HttpResponse& response) const {
    auto it = handlers_.find({request.method, request.path});
    if (it == handlers_.end()) response.status = 404;
    else it->second(request, response);
    for (const auto& header : answerHeaders_) {
        const bool set = std::any_of(response.headers.begin(), response.headers.end(),
                                     [&](const auto& entry) { return strcasecmp(entry.first.c_str(), header.first.c_str()) == 0; });
        if (!set) response.headers.push_back(header);
    }
}

void HttpServer::serve(std::unique_ptr<HttpConnection> connection) {
    servedConnection = connection.get();
    bool closed = false;
    servedCoding.clear();
    const bool answered = server_->handle(*connection, connection->closeAfter(), closed, servedCoding);
    servedConnection = nullptr;
    finish(std::move(connection), answered, closed);
}

HttpBodyInflater::Outcome HttpServer::inflateTurn(HttpConnection& connection, const std::function<bool()>& yield) {
    HttpConnection::Inflation& inflation = *connection.inflation();
    const auto source = [&inflation](std::size_t from, const HttpBodyInflater::Receiver& receive) {
        return from >= inflation.wire.size() || receive(inflation.wire.data() + from, inflation.wire.size() - from);
    };
    const HttpBodyInflater::Outcome outcome = inflation.inflater->inflate(source, inflation.body, yield);
    switch (outcome) {
        case HttpBodyInflater::Outcome::Whole:
        case HttpBodyInflater::Outcome::Paused: break;
        case HttpBodyInflater::Outcome::TooLong: connection.setRefused(413, {}); break;
        case HttpBodyInflater::Outcome::Corrupt: connection.setRefused(400, inflation.inflater->reason()); break;
        case HttpBodyInflater::Outcome::Ended:
            // At a stop every queued one ends so: nothing to tell.
            if (!stopping_) log("HttpServer: a compressed body was given up: its client has gone");
            [[fallthrough]];
        case HttpBodyInflater::Outcome::NoRoom: connection.setRefused(503, {}); break;
    }
    return outcome;
}

void HttpServer::inflate(std::unique_ptr<HttpConnection> connection) {
    const int64_t startNs = WorkClock::threadProcessorNs();
    const std::string address = connection->address();
    if (beforeInflating_) beforeInflating_(address);
    if (!connection->inflation()) {
        // The first turn: the request's pass takes the body's framing off and starts its inflation, or answers
        // a refusal (a coding not served, a body too long or unreadable).
        const std::string head = connection->peek(0, connection->headLength());
        servedConnection = connection.get();
        bool closed = false;
        servedCoding.clear();
        const bool answered = server_->handle(*connection, connection->closeAfter(), closed, servedCoding);
        servedConnection = nullptr;
        if (!connection->inflation()) {
            intake_->inflated();
            return finish(std::move(connection), answered, closed);
        }
        connection->inflation()->head = head;
    }
    // A turn ends, when others wait for a thread, after its length of inflating: a body that takes long (an endless
    // stream of empty blocks) goes on in its next turn, and others' bodies are inflated meanwhile. One decoder call
    // cannot be cut (brotli fills its whole window, up to 16 MB, in one), so a turn may run over: the processor
    // time it took while others waited is charged to the address, whose next turn comes in proportion.
    const double turn = intake_->turnLength();
    const auto ends = std::chrono::steady_clock::now() + std::chrono::duration<double>(turn);
    int64_t contendedFromNs = intake_->othersWaitToInflate() ? startNs : -1;
    const HttpBodyInflater::Outcome outcome = inflateTurn(*connection, [&] {
        const bool othersWait = intake_->othersWaitToInflate();
        if (othersWait && contendedFromNs < 0) contendedFromNs = WorkClock::threadProcessorNs();
        return othersWait && std::chrono::steady_clock::now() >= ends;
    });
    const double contended = contendedFromNs < 0 ? 0 : static_cast<double>(WorkClock::threadProcessorNs() - contendedFromNs) * 1e-9;
    intake_->inflated(address, contended);
    if (outcome == HttpBodyInflater::Outcome::Paused) return intake_->requeue(std::move(connection));
    if (outcome == HttpBodyInflater::Outcome::Ended) return intake_->close(std::move(connection));
    HttpConnection::Inflation& inflation = *connection->inflation();
    const std::string head = std::move(inflation.head);
    // A refused body is served again empty: its answer says why.
    connection->keepInflated(connection->refusedStatus() != 0 ? std::string() : std::move(inflation.body));
    // The bytes on the wire are freed now, before the request is handled.
    connection->endInflation();
    connection->replayHead(head);
    enqueue(*workers_, std::move(connection));
}

void HttpServer::enqueue(HttpWorkerPool& pool, std::unique_ptr<HttpConnection> connection) {
    const bool inflating = &pool == inflaters_.get();
    // A request still queued when the server stops is dropped with its connection.
    pool.enqueue([this, inflating, raw = connection.release()](bool run) {
        std::unique_ptr<HttpConnection> owned(raw);
        if (run && inflating) inflate(std::move(owned));
        else if (run) serve(std::move(owned));
        else {
            if (inflating) intake_->inflated();
            intake_->close(std::move(owned));
        }
    });
}

void HttpServer::finish(std::unique_ptr<HttpConnection> connection, bool answered, bool closed) {
    connection->finishRequest();
    if (!answered || closed) connection->setCloseAfter();
    // An answer the socket has not taken whole is sent by the intake, which closes the connection after it
    // when asked to.
    if (connection->closeAfter() && !connection->hasPendingOutput()) intake_->close(std::move(connection));
    else intake_->resume(std::move(connection));
}

int HttpServer::connections() const { return intake_ ? intake_->connections() : 0; }

bool HttpServer::start(const Settings& settings) {
    if (thread_.joinable()) return true;
    stopping_ = false;
    server_->set_tcp_nodelay(true);
    payloadMaxLength_ = settings.payloadMaxLength;
    server_->set_payload_max_length(settings.payloadMaxLength);
    answerHeaders_ = settings.answerHeaders;
    httplib::Headers answerHeaders;
    for (const auto& [key, value] : answerHeaders_) answerHeaders.emplace(key, value);
    server_->set_default_headers(answerHeaders);
    // A head the intake refused is answered before any route, its body unread (the connection closes after).
    server_->set_pre_routing_handler([](const httplib::Request&, httplib::Response& response) {
        if (!servedConnection || servedConnection->head().refusal() == 0) return httplib::Server::HandlerResponse::Unhandled;
        response.status = servedConnection->head().refusal();
        response.set_content(servedConnection->head().reason(), "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    });
    // Address reuse only: a port that another server holds must stay busy (no shared ports).
    server_->set_socket_options([](int sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    int port = settings.port;
    if (port == 0) {
        port = server_->bind_to_any_port(settings.bindAddress);
        if (port < 0) port = 0;
    } else if (!server_->bind_to_port(settings.bindAddress, port)) {
        port = 0;
    }
    if (port == 0) {
        log("HttpServer: could not listen on %s:%d (port busy or refused); not serving",
            settings.bindAddress.c_str(), settings.port);
        return false;
    }
    port_ = port;
    server_->widenBacklog();
    budget_ = HttpBodyBudget::create(std::max(settings.bodyBytesInFlight, settings.payloadMaxLength));
    inflationRoom_ = std::make_shared<HttpInflationRoom>();
    HttpIntake::Limits limits;
    limits.headTimeoutSeconds = settings.headTimeoutSeconds;
    limits.bodyTimeoutSeconds = settings.bodyTimeoutSeconds;
    limits.progressTimeoutSeconds = settings.progressTimeoutSeconds;
    limits.writeTimeoutSeconds = settings.writeTimeoutSeconds;
    limits.maxConnectionsPerAddress = settings.maxConnectionsPerAddress;
    limits.payloadMaxLength = settings.payloadMaxLength;
    limits.maxConnections = HttpConnectionCap::withinDescriptorLimit(settings.maxConnections);
    workers_ = std::make_unique<HttpWorkerPool>(settings.workerThreads);
    inflaters_ = std::make_unique<HttpWorkerPool>(settings.inflateThreads);
    limits.inflatingAtOnce = std::max(1, settings.inflateThreads);
    beforeInflating_ = settings.beforeInflating;
    intake_ = std::make_unique<HttpIntake>(limits, budget_, [this](std::unique_ptr<HttpConnection> connection) {
        HttpWorkerPool& pool = connection->compressedBody() ? *inflaters_ : *workers_;
        enqueue(pool, std::move(connection));
    });
    intake_->start();
    server_->accepted = [intake = intake_.get()](int sock) { intake->add(sock); };
    server_->new_task_queue = [] { return new InlineQueue; };
    serverURL_ = "http://" + reachableAddress(settings.bindAddress) + ":" + std::to_string(port) + "/";
    thread_ = std::thread([server = server_.get()] { server->listen_after_bind(); });
    // A stop before the serving loop has begun would be missed and the loop would never end: start returns
    // once the loop runs.
    for (int i = 0; i < 5000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (onStarted_) onStarted_(serverURL_);
    if (!settings.serviceName.empty()) {
        announcer_ = std::make_unique<ServiceAnnouncer>();
        announcer_->announce(settings.serviceName, settings.serviceType, port, onServiceRegistered_);
    }
    return true;
}

void HttpServer::stop() {
    // Bodies being inflated are given up from here on.
    stopping_ = true;
    announcer_.reset();
    if (!thread_.joinable()) return;
    server_->stop();
    thread_.join();
    // No new sockets now; then no new requests; then the queued ones are dropped and the running handlers end.
    intake_->stop();
    inflaters_->stop();
    workers_->stop();
}

bool HttpServer::isRunning() const { return thread_.joinable() && server_->is_running(); }

std::string HttpServer::serviceURL() const { return announcer_ ? announcer_->serviceURL() : std::string(); }

}  // namespace platform
