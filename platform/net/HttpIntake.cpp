#include "platform/net/HttpIntake.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/foundation/Log.h"
#include "platform/foundation/MediaClock.h"
#include "platform/foundation/ProcessMemory.h"

namespace platform {

namespace {

constexpr std::size_t kMaxHead = 64u << 10;
constexpr std::size_t kMaxChunkLine = 1024;
constexpr double kNever = std::numeric_limits<double>::infinity();

std::string trimmed(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

// What the head says of the body that follows it.
struct Framing {
    enum Kind { None, Length, Chunked, HeadOnly } kind = None;
    std::size_t length = 0;
    bool encoded = false;         // compressed: inflates beyond its length
    bool expectContinue = false;
    bool closeAfter = false;      // the body is not read: the connection cannot go on
};

Framing framingOf(const std::string& head, std::size_t payloadMaxLength) {
    std::string contentLength, transferEncoding;
    bool hasLength = false, hasTransfer = false;
    Framing framing;
    size_t at = head.find('\n');
    while (at != std::string::npos && at + 1 < head.size()) {
        const size_t end = head.find('\n', at + 1);
        const std::string line = head.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        at = end;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string name = trimmed(line.substr(0, colon));
        const std::string value = trimmed(line.substr(colon + 1));
        // The first of a name counts, as for the handlers.
        if (strcasecmp(name.c_str(), "Content-Length") == 0 && !hasLength) {
            hasLength = true;
            contentLength = value;
        } else if (strcasecmp(name.c_str(), "Transfer-Encoding") == 0 && !hasTransfer) {
            hasTransfer = true;
            transferEncoding = value;
        } else if (strcasecmp(name.c_str(), "Content-Encoding") == 0) {
            framing.encoded = framing.encoded || strcasecmp(value.c_str(), "identity") != 0;
        } else if (strcasecmp(name.c_str(), "Expect") == 0) {
            framing.expectContinue = strcasecmp(value.c_str(), "100-continue") == 0;
        }
    }
    const auto headOnly = [&] {
        framing.kind = Framing::HeadOnly;
        framing.closeAfter = true;
        return framing;
    };
    if (hasTransfer) {
        if (strcasecmp(transferEncoding.c_str(), "chunked") != 0) return headOnly();
        framing.kind = Framing::Chunked;
        return framing;
    }
    if (!hasLength) return framing;
    if (contentLength.empty() || contentLength.size() > 18 ||
        contentLength.find_first_not_of("0123456789") != std::string::npos)
        return headOnly();
    framing.length = std::stoull(contentLength);
    if (framing.length > payloadMaxLength) return headOnly();
    framing.kind = framing.length > 0 ? Framing::Length : Framing::None;
    return framing;
}

}  // namespace

struct HttpIntake::Entry {
    enum class Stage { Head, Budget, Body, Chunked };
    enum class Chunk { Size, Data, DataEnd, Trailer };

    std::unique_ptr<HttpConnection> connection;
    Stage stage = Stage::Head;
    double deadline = kNever;
    std::size_t scanned = 0;     // head: bytes searched for its end; chunked body: bytes followed
    std::size_t headLength = 0;
    Framing framing;
    unsigned long long ticket = 0;  // the order bodies wait for the budget in
    Chunk chunk = Chunk::Size;
    std::size_t chunkLeft = 0;
    std::size_t chunkTotal = 0;
};

HttpIntake::HttpIntake(const Limits& limits, std::shared_ptr<HttpBodyBudget> budget, Deliver deliver)
    : limits_(limits), budget_(std::move(budget)), deliver_(std::move(deliver)) {}

HttpIntake::~HttpIntake() { stop(); }

void HttpIntake::start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_) return;
    wakeFd_ = std::shared_ptr<int>(new int(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), [](int* fd) {
        ::close(*fd);
        delete fd;
    });
    running_ = true;
    budget_->setOnReleased([fd = wakeFd_] {
        const uint64_t one = 1;
        (void)!::write(*fd, &one, sizeof one);
    });
    thread_ = std::thread([this] { run(); });
}

void HttpIntake::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_) return;
        running_ = false;
    }
    budget_->setOnReleased(nullptr);
    wake();
    thread_.join();
}

void HttpIntake::wake() {
    const uint64_t one = 1;
    if (wakeFd_) (void)!::write(*wakeFd_, &one, sizeof one);
}

void HttpIntake::add(int fd) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (running_) {
            added_.push_back(fd);
            fd = -1;
        }
    }
    if (fd >= 0) ::close(fd);
    else wake();
}

void HttpIntake::resume(std::unique_ptr<HttpConnection> connection) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (running_) {
            resumed_.push_back(std::move(connection));
        }
    }
    if (connection) close(std::move(connection));
    else wake();
}

void HttpIntake::close(std::unique_ptr<HttpConnection> connection) {
    if (!connection) return;
    forget(connection->address());
    connection.reset();
}

int HttpIntake::connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

void HttpIntake::forget(const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    --open_;
    if (--perAddress_[address] <= 0) perAddress_.erase(address);
}

void HttpIntake::takeIncoming() {
    std::vector<int> added;
    std::vector<std::unique_ptr<HttpConnection>> resumed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        added.swap(added_);
        resumed.swap(resumed_);
    }
    for (int fd : added) {
        const std::string address = HttpConnection::peerAddress(fd);
        if (!makeRoomFor(address)) {
            ::close(fd);
            continue;
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        int yes = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        admit(std::make_unique<HttpConnection>(fd, address, limits_.writeTimeoutSeconds));
    }
    for (auto& connection : resumed) admit(std::move(connection));
}

bool HttpIntake::makeRoomFor(const std::string& address) {
    for (;;) {
        bool overAddress = false, overAll = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = perAddress_.find(address);
            overAddress = it != perAddress_.end() && it->second >= limits_.maxConnectionsPerAddress;
            overAll = open_ >= limits_.maxConnections;
            if (!overAddress && !overAll) {
                ++perAddress_[address];
                ++open_;
                return true;
            }
        }
        auto oldest = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
            return entry.stage == Entry::Stage::Head && (!overAddress || entry.connection->address() == address);
        });
        if (oldest == entries_.end()) {
            log("HttpServer: %s has too many connections open; one more refused", address.c_str());
            return false;
        }
        drop(oldest);
    }
}

void HttpIntake::admit(std::unique_ptr<HttpConnection> connection) {
    Entry entry;
    entry.connection = std::move(connection);
    entry.deadline = MediaClock::now() + limits_.headTimeoutSeconds;
    entries_.push_back(std::move(entry));
    // What came after the last request may hold the next one whole.
    advance(std::prev(entries_.end()));
}

void HttpIntake::drop(EntryRef it) {
    std::unique_ptr<HttpConnection> connection = std::move(it->connection);
    entries_.erase(it);
    close(std::move(connection));
}

void HttpIntake::deliver(EntryRef it, std::size_t requestLength, bool closeAfter) {
    std::unique_ptr<HttpConnection> connection = std::move(it->connection);
    entries_.erase(it);
    connection->setRequestLength(requestLength);
    if (closeAfter) connection->setCloseAfter();
    deliver_(std::move(connection));
}

void HttpIntake::readFrom(EntryRef it) {
    static thread_local char buffer[64u << 10];
    HttpConnection& connection = *it->connection;
    // Before its head is whole a connection gets one read at a time: what it sends beyond is not budgeted yet.
    const int most = it->stage == Entry::Stage::Head ? 1 : 16;
    for (int reads = 0; reads < most; ++reads) {
        if (connection.bodyMissing() > 0) {
            const ssize_t n = connection.receiveBody();
            if (n > 0 && connection.bodyMissing() > 0) continue;
            if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) break;
            if (n < 0 && errno == EINTR) continue;
            return drop(it);
        }
        const ssize_t n = ::recv(connection.fd(), buffer, sizeof buffer, 0);
        if (n > 0) {
            connection.append(buffer, static_cast<std::size_t>(n));
            if (static_cast<std::size_t>(n) < sizeof buffer) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return drop(it);  // closed by the client, or failed
    }
    advance(it);
}

void HttpIntake::advance(EntryRef it) {
    Entry& entry = *it;
    HttpConnection& connection = *entry.connection;
    const std::size_t buffered = connection.buffered();
    if (entry.stage == Entry::Stage::Head) {
        const std::size_t from = entry.scanned >= 2 ? entry.scanned - 2 : 0;
        const std::size_t upto = std::min(buffered, kMaxHead + 2);
        const std::string text = from < upto ? connection.peek(from, upto - from) : std::string();
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '\n') continue;
            size_t end = 0;
            if (i + 1 < text.size() && text[i + 1] == '\n') end = i + 2;
            else if (i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n') end = i + 3;
            if (end) return headArrived(it, from + end);
        }
        entry.scanned = buffered;
        if (buffered > kMaxHead) {
            log("HttpServer: a request head from %s is longer than %zu bytes; connection closed",
                connection.address().c_str(), kMaxHead);
            drop(it);
        }
        return;
    }
    if (entry.stage == Entry::Stage::Body) {
        const std::size_t length = entry.headLength + entry.framing.length;
        if (entry.framing.encoded ? buffered >= length : connection.bodyMissing() == 0) deliver(it, length, false);
        return;
    }
    if (entry.stage != Entry::Stage::Chunked) return;
    // Follows the chunks to the end of the body without copying their data.
    while (entry.scanned < buffered) {
        const std::size_t available = buffered - entry.scanned;
        if (entry.chunk == Entry::Chunk::Data) {
            const std::size_t take = std::min(entry.chunkLeft, available);
            entry.scanned += take;
            entry.chunkLeft -= take;
            if (entry.chunkLeft == 0) entry.chunk = Entry::Chunk::DataEnd;
            continue;
        }
        const std::string line = connection.peek(entry.scanned, std::min(available, kMaxChunkLine));
        const size_t newline = line.find('\n');
        if (newline == std::string::npos) {
            if (available >= kMaxChunkLine) return deliver(it, buffered, true);
            return;
        }
        const std::string text = trimmed(line.substr(0, newline));
        entry.scanned += newline + 1;
        if (entry.chunk == Entry::Chunk::DataEnd) {
            if (!text.empty()) return deliver(it, entry.scanned, true);
            entry.chunk = Entry::Chunk::Size;
        } else if (entry.chunk == Entry::Chunk::Trailer) {
            if (text.empty()) return deliver(it, entry.scanned, false);
            if (entry.scanned - entry.headLength > entry.chunkTotal + kMaxHead) return deliver(it, entry.scanned, true);
        } else {
            const std::string digits = text.substr(0, text.find(';'));
            if (digits.empty() || digits.size() > 15 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                return deliver(it, entry.scanned, true);
            entry.chunkLeft = std::stoull(digits, nullptr, 16);
            entry.chunkTotal += entry.chunkLeft;
            // The handler sees the body over the limit and refuses it.
            if (entry.chunkTotal > limits_.payloadMaxLength) return deliver(it, buffered, true);
            entry.chunk = entry.chunkLeft == 0 ? Entry::Chunk::Trailer : Entry::Chunk::Data;
        }
    }
}

void HttpIntake::headArrived(EntryRef it, std::size_t headLength) {
    Entry& entry = *it;
    entry.headLength = headLength;
    entry.framing = framingOf(entry.connection->peek(0, headLength), limits_.payloadMaxLength);
    if (entry.framing.kind == Framing::None || entry.framing.kind == Framing::HeadOnly)
        return deliver(it, headLength, entry.framing.closeAfter);
    entry.stage = Entry::Stage::Budget;
    entry.ticket = ++tickets_;
    entry.deadline = kNever;  // waiting for room is not the client's delay
    startBodies();
}

void HttpIntake::startBodies() {
    for (;;) {
        auto next = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->stage == Entry::Stage::Budget && (next == entries_.end() || it->ticket < next->ticket)) next = it;
        if (next == entries_.end()) return;
        const bool whole = next->framing.kind == Framing::Length && !next->framing.encoded;
        const std::size_t bytes = whole ? next->framing.length : limits_.payloadMaxLength;
        // First come, first served: a large body is not overtaken by small ones for ever.
        if (!budget_->tryReserve(bytes, next->connection->lease())) return;
        next->stage = next->framing.kind == Framing::Chunked ? Entry::Stage::Chunked : Entry::Stage::Body;
        next->scanned = next->headLength;
        // A body of known length that the handler takes as it comes is read straight into its string.
        if (whole) next->connection->startBody(next->headLength, next->framing.length);
        next->deadline = MediaClock::now() + limits_.bodyTimeoutSeconds;
        if (next->framing.expectContinue) {
            next->connection->write("HTTP/1.1 100 Continue\r\n\r\n");
            next->connection->setContinueSent();
        }
        advance(next);
    }
}

void HttpIntake::run() {
    std::vector<pollfd> polled;
    std::vector<std::list<Entry>::iterator> owners;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!running_) break;
        }
        takeIncoming();
        if (budget_->takeIdleAfterLargeBodies()) ProcessMemory::returnFreedMemory("request bodies given back");
        startBodies();
        polled.assign(1, pollfd{*wakeFd_, POLLIN, 0});
        owners.clear();
        double soonest = kNever;
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            soonest = std::min(soonest, it->deadline);
            if (it->stage == Entry::Stage::Budget) continue;
            polled.push_back(pollfd{it->connection->fd(), POLLIN, 0});
            owners.push_back(it);
        }
        // A short wait at most: the manual clock of the tests moves without waking anyone.
        const double wait = std::clamp(soonest - MediaClock::now(), 0.0, 0.1);
        ::poll(polled.data(), polled.size(), static_cast<int>(wait * 1000) + 1);
        if (polled[0].revents & POLLIN) {
            uint64_t count = 0;
            (void)!::read(*wakeFd_, &count, sizeof count);
        }
        for (size_t i = 1; i < polled.size(); ++i)
            if (polled[i].revents & (POLLIN | POLLHUP | POLLERR)) readFrom(owners[i - 1]);
        const double now = MediaClock::now();
        for (auto it = entries_.begin(); it != entries_.end();) {
            auto next = std::next(it);
            if (it->deadline <= now) drop(it);
            it = next;
        }
    }
    while (!entries_.empty()) drop(entries_.begin());
    std::vector<int> added;
    std::vector<std::unique_ptr<HttpConnection>> resumed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        added.swap(added_);
        resumed.swap(resumed_);
    }
    for (int fd : added) ::close(fd);
    for (auto& connection : resumed) close(std::move(connection));
}

}  // namespace platform
