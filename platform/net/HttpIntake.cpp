#include "platform/net/HttpIntake.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/foundation/Log.h"
#include "platform/foundation/MediaClock.h"
#include "platform/foundation/ProcessMemory.h"
#include "platform/net/HttpBodyDecoder.h"
#include "platform/net/HttpChunkCursor.h"
#include "platform/net/HttpRequestHead.h"

namespace platform {

namespace {

constexpr std::size_t kMaxHead = 64u << 10;
constexpr double kNever = std::numeric_limits<double>::infinity();
// How often the sockets of bodies waiting for room are looked at.
constexpr double kLookSeconds = 0.1;
// Accepted sockets not yet counted against the cap, at most.
constexpr std::size_t kMostAccepted = 8;
// How long a compressed body is inflated at a turn when others wait; shorter when many wait, so that a round of
// turns takes about kRound and a newcomer's body waits about that long, down to kShortestTurn (each turn costs
// a trip through the intake).
constexpr double kTurn = 0.020;
constexpr double kShortestTurn = 0.004;
constexpr double kRound = 1.0;
// What a turn being taken is charged before it is charged what it took.
constexpr double kLeastCharge = 1e-6;

// What the head says of the body that follows it.
struct Framing {
    enum Kind { None, Length, Chunked, HeadOnly } kind = None;
    std::size_t length = 0;
    bool encoded = false;         // compressed: inflates beyond its length
    bool expectContinue = false;
    bool closeAfter = false;      // the body is not read: the connection cannot go on
};

// How the intake frames and routes the request, by the head's one reading: a head refused is handed on
// alone (its answer says why) and the connection closes after it.
Framing framingOf(const HttpRequestHead& head, std::size_t payloadMaxLength) {
    Framing framing;
    // Only a post's body is ever inflated: no other request reads one.
    const HttpBodyDecoder::Coding coding = HttpBodyDecoder::codingOf(head.contentCoding());
    framing.encoded = head.method() == "POST" && coding != HttpBodyDecoder::Coding::Identity &&
                      coding != HttpBodyDecoder::Coding::Unsupported;
    framing.expectContinue = head.expectsContinue();
    if (head.refusal() != 0 || (head.body() == HttpRequestHead::Body::Length && head.length() > payloadMaxLength)) {
        framing.kind = Framing::HeadOnly;
        framing.closeAfter = true;
        return framing;
    }
    if (head.body() == HttpRequestHead::Body::Chunked) framing.kind = Framing::Chunked;
    else if (head.body() == HttpRequestHead::Body::Length && head.length() > 0) framing.kind = Framing::Length;
    framing.length = head.length();
    return framing;
}

// The most of a waiting socket looked through for the end of a chunked body.
constexpr std::size_t kMaxPeek = 64u << 10;

// Follows a chunked body on through the bytes waiting unread in its socket (at most kMaxPeek of them), from
// `at` among them, where the last look stopped.
HttpChunkCursor::End followUnread(int fd, std::size_t pending, HttpChunkCursor& cursor, std::size_t& at,
                                  std::size_t body, std::size_t limit) {
    std::string bytes(std::min(pending, kMaxPeek), '\0');
    const ssize_t n = bytes.empty() ? 0 : ::recv(fd, bytes.data(), bytes.size(), MSG_PEEK | MSG_DONTWAIT);
    if (n <= 0 || static_cast<std::size_t>(n) <= at) return HttpChunkCursor::End::Open;
    const auto peek = [&bytes](std::size_t from, std::size_t length) { return bytes.substr(from, length); };
    return cursor.follow(at, static_cast<std::size_t>(n), 0, body, limit, peek);
}

}  // namespace

struct HttpIntake::Entry {
    // Inflate: a compressed body, whole, waiting for an inflating thread.
    enum class Stage { Head, Body, Write, Inflate };

    std::unique_ptr<HttpConnection> connection;
    Stage stage = Stage::Head;
    double deadline = kNever;
    double lastMoved = 0;        // new bytes last came, or went (the progress deadline), see notePending
    std::size_t credited = 0;    // bytes of the body that moved it on: read, or seen in its socket
    double paused = -1;          // seconds the body had left when it began to wait for room (-1: not waiting)
    double paceFrom = 0;         // once it holds a turn: when its window of the pace it must keep began
    std::size_t paceBase = 0;    // bytes credited then
    bool waiting = false;        // for room: not polled until some is given back
    std::size_t scanned = 0;     // head: bytes searched for its end; chunked body: bytes followed
    std::size_t headLength = 0;
    Framing framing;
    // The order bodies take room in: by how many bodies of the same client were on their way when its bytes
    // began to come, then by when they began.
    std::pair<std::size_t, unsigned long long> place{0, 0};
    // Among the compressed bodies waiting to be inflated: when it began to wait (turnOf).
    unsigned long long inflateTicket = 0;
    bool apart = false;             // read into a string of its own (HttpConnection::startBody)
    std::size_t requestEnd = 0;     // once the body is whole (or refused): the request's length
    bool closeAfter = false;        // the body was refused, or its framing could not be followed
    HttpChunkCursor chunks;
    // A chunked body's bytes as last looked through for its end, read or in its socket: how many there were
    // (the same bytes while no new ones come), and what they came to. The look goes on from where it stopped
    // (`look` at `lookAt` in the socket) while nothing more is read, so each byte is followed once however
    // often a client adds one.
    std::size_t peeked = std::string::npos;
    HttpChunkCursor::End peekedEnd = HttpChunkCursor::End::Open;
    std::size_t lookedFrom = std::string::npos;  // the bytes read when the look began
    HttpChunkCursor look;
    std::size_t lookAt = 0, lookBody = 0;
};

HttpIntake::HttpIntake(const Limits& limits, std::shared_ptr<HttpBodyBudget> budget, Deliver deliver)
    : limits_(limits),
      budget_(std::move(budget)),
      deliver_(std::move(deliver)),
      cap_(limits.maxConnectionsPerAddress, limits.maxConnections) {}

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
    taken_.notify_all();
    budget_->setOnReleased(nullptr);
    wake();
    thread_.join();
}

void HttpIntake::wake() {
    const uint64_t one = 1;
    if (wakeFd_) (void)!::write(*wakeFd_, &one, sizeof one);
}

void HttpIntake::add(int fd) {
    // Read now: once the client has reset the connection the socket no longer names it.
    int port = 0;
    std::string address = HttpConnection::peerAddress(fd, &port);
    auto connection = std::make_unique<HttpConnection>(fd, std::move(address), port);
    {
        // Accepting waits while a few accepted sockets wait for the cap: a burst of connections never takes the
        // descriptors the cap leaves to the rest of the process.
        std::unique_lock<std::mutex> lock(mutex_);
        taken_.wait(lock, [this] { return !running_ || added_.size() < kMostAccepted; });
        if (running_) added_.push_back(std::move(connection));
    }
    if (!connection) wake();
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

void HttpIntake::requeue(std::unique_ptr<HttpConnection> connection) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (running_) {
            ++toInflate_;
            requeued_.push_back(std::move(connection));
        }
    }
    if (connection) close(std::move(connection));
    else wake();
}

void HttpIntake::close(std::unique_ptr<HttpConnection> connection) {
    if (!connection) return;
    cap_.remove(connection->address());
    connection.reset();
}

int HttpIntake::connections() const { return cap_.open(); }

void HttpIntake::takeIncoming() {
    std::vector<std::unique_ptr<HttpConnection>> added, resumed, requeued;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        added.swap(added_);
        resumed.swap(resumed_);
        requeued.swap(requeued_);
    }
    taken_.notify_all();
    for (auto& connection : requeued) {
        // Counted in toInflate_ already.
        Entry entry;
        entry.connection = std::move(connection);
        entry.stage = Entry::Stage::Inflate;
        entry.lastMoved = MediaClock::now();
        entry.inflateTicket = ++tickets_;
        entries_.push_back(std::move(entry));
    }
    for (auto& connection : added) {
        if (!makeRoomFor(connection->address())) continue;
        const int fd = connection->fd();
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        int yes = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        admit(std::move(connection));
    }
    for (auto& connection : resumed) admit(std::move(connection));
}

bool HttpIntake::makeRoomFor(const std::string& address) {
    std::vector<HttpConnectionCap::Candidate> candidates;
    std::vector<EntryRef> refs;
    for (;;) {
        const HttpConnectionCap::Over over = cap_.tryAdd(address);
        if (over == HttpConnectionCap::Over::None) return true;
        candidates.clear();
        refs.clear();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            const bool inProgress = it->stage == Entry::Stage::Inflate;
            candidates.push_back({&it->connection->address(), it->lastMoved, inProgress,
                                  inProgress ? turnOf(*it) : std::tuple<double, int, unsigned long long>{}});
            refs.push_back(it);
        }
        const int chosen = cap_.choose(candidates, over, address, MediaClock::now());
        const std::string closed = chosen < 0 ? std::string() : *candidates[static_cast<size_t>(chosen)].address;
        cap_.report(over, address, chosen < 0 ? nullptr : &closed, MediaClock::now());
        if (chosen < 0) return false;
        const EntryRef victim = refs[static_cast<size_t>(chosen)];
        // A body closed while waiting for its turn is charged as a turn of its address: an address whose bodies
        // keep being closed (it keeps coming while the cap is full) comes after the others.
        if (victim->stage == Entry::Stage::Inflate) turns_[closed] = std::get<0>(turnOf(*victim)) + turnLength();
        drop(victim);
    }
}

void HttpIntake::admit(std::unique_ptr<HttpConnection> connection) {
    Entry entry;
    entry.connection = std::move(connection);
    // The rest of the last answer goes out before the next request is read.
    const bool answering = entry.connection->hasPendingOutput();
    entry.stage = answering ? Entry::Stage::Write : Entry::Stage::Head;
    entry.lastMoved = MediaClock::now();
    entry.deadline = entry.lastMoved + (answering ? limits_.writeTimeoutSeconds : limits_.headTimeoutSeconds);
    entries_.push_back(std::move(entry));
    // What came after the last request may hold the next one whole.
    if (!answering) advance(std::prev(entries_.end()));
}

void HttpIntake::inflated(const std::string& address, double spent) {
    // Charged before the thread counts as free, so the next turn is given knowing it.
    if (spent > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        charges_.emplace_back(address, spent);
    }
    --inflating_;
    wake();
}

double HttpIntake::turnLength() const {
    return std::clamp(kRound * limits_.inflatingAtOnce / std::max(1, toInflate_.load()), kShortestTurn, kTurn);
}

void HttpIntake::chargeTurns() {
    std::vector<std::pair<std::string, double>> charges;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        charges.swap(charges_);
    }
    for (const auto& [address, spent] : charges) {
        double& due = turns_[address];
        due = std::max(due, shareClock_) + spent;
    }
}

void HttpIntake::drop(EntryRef it) {
    recheck_ = recheck_ || it->place.second != 0;
    toInflate_ -= it->stage == Entry::Stage::Inflate;
    std::unique_ptr<HttpConnection> connection = std::move(it->connection);
    entries_.erase(it);
    close(std::move(connection));
}

void HttpIntake::deliver(EntryRef it, std::size_t requestLength, bool closeAfter) {
    recheck_ = recheck_ || it->place.second != 0;
    // A body to inflate is handed on as such: it is inflated apart from the other requests.
    const bool compressed = it->framing.encoded && it->stage == Entry::Stage::Body;
    if (compressed && !closeAfter) {
        // It waits here for an inflating thread, out of the order of bodies taking room.
        Entry& entry = *it;
        entry.stage = Entry::Stage::Inflate;
        entry.requestEnd = requestLength;
        entry.deadline = kNever;
        entry.waiting = false;
        entry.place = {0, 0};
        entry.inflateTicket = ++tickets_;
        ++toInflate_;
        return handOnInflating();
    }
    std::unique_ptr<HttpConnection> connection = std::move(it->connection);
    entries_.erase(it);
    connection->setRequestLength(requestLength);
    if (closeAfter) connection->setCloseAfter();
    deliver_(std::move(connection));
}

std::tuple<double, int, unsigned long long> HttpIntake::turnOf(const Entry& entry) const {
    const auto it = turns_.find(entry.connection->address());
    const double due = it == turns_.end() ? shareClock_ : std::max(it->second, shareClock_);
    return {due, entry.connection->inflation() ? 1 : 0, entry.inflateTicket};
}

void HttpIntake::handOnInflating() {
    chargeTurns();
    while (toInflate_ > 0 && inflating_ < limits_.inflatingAtOnce) {
        auto next = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->stage == Entry::Stage::Inflate && (next == entries_.end() || turnOf(*it) < turnOf(*next)))
                next = it;
        // (Bodies requeued are counted before they are taken in.)
        if (next == entries_.end()) break;
        // The shared clock moves on to the turn given. Until the turn is charged, the address's other bodies come
        // after those due now.
        shareClock_ = std::get<0>(turnOf(*next));
        turns_[next->connection->address()] = shareClock_ + kLeastCharge;
        std::erase_if(turns_, [this](const auto& turn) { return turn.second <= shareClock_; });
        --toInflate_;
        ++inflating_;
        std::unique_ptr<HttpConnection> connection = std::move(next->connection);
        // A body requeued after a turn keeps its place in its inflation.
        if (!connection->inflation()) {
            connection->setRequestLength(next->requestEnd);
            connection->setCompressedBody(next->headLength);
        }
        entries_.erase(next);
        deliver_(std::move(connection));
    }
}

void HttpIntake::sendPending(EntryRef it) {
    HttpConnection& connection = *it->connection;
    if (!connection.sendPending()) return drop(it);
    it->lastMoved = MediaClock::now();
    if (it->stage != Entry::Stage::Write || connection.hasPendingOutput()) return;
    if (connection.closeAfter()) return drop(it);
    it->stage = Entry::Stage::Head;
    it->deadline = MediaClock::now() + limits_.headTimeoutSeconds;
    advance(it);
}

void HttpIntake::readHead(EntryRef it) {
    static thread_local char buffer[64u << 10];
    HttpConnection& connection = *it->connection;
    // One read: what the client sends past its head is not counted yet.
    for (;;) {
        const ssize_t n = ::recv(connection.fd(), buffer, sizeof buffer, 0);
        if (n > 0) {
            connection.append(buffer, static_cast<std::size_t>(n));
            it->lastMoved = MediaClock::now();
            break;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return drop(it);  // closed by the client, or failed
    }
    advance(it);
}

std::size_t HttpIntake::target(const Entry& entry) const {
    // Bytes of a chunked body are taken up to the limit, where it is refused. A compressed body takes room for
    // its bytes here like any other, and for what it inflates to only once it is whole, as it inflates
    // (HttpBodyInflater): room claimed ahead for it would keep every body behind it waiting on room it may never use.
    if (entry.framing.kind == Framing::Chunked) return limits_.payloadMaxLength;
    return entry.framing.length;
}

std::size_t HttpIntake::arrived(const Entry& entry) const {
    const HttpConnection& connection = *entry.connection;
    if (entry.apart) return connection.bodyLength() - connection.bodyMissing();
    const std::size_t past = connection.buffered() - entry.headLength;
    return entry.framing.kind == Framing::Length ? std::min(past, entry.framing.length) : past;
}

std::size_t HttpIntake::roomFor(const Entry& entry, std::size_t wanted, bool whole) const {
    const std::size_t room = budget_->room();
    // Bytes that have all come leave as soon as their handler is done with them, whoever waits.
    if (whole) return wanted <= room ? wanted : 0;
    std::size_t ahead = 0;
    for (const Entry& other : entries_)
        if (other.place.second != 0 && other.place < entry.place)
            ahead += target(other) - std::min(target(other), other.connection->lease().bytes());
    return room > ahead ? std::min(wanted, room - ahead) : 0;
}

void HttpIntake::notePending(Entry& entry, double now) {
    const int fd = entry.connection->fd();
    int pending = 0, buffer = 0;
    socklen_t size = sizeof buffer;
    if (ioctl(fd, FIONREAD, &pending) != 0 || getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, &size) != 0) return;
    // The client keeps up while its bytes still come in, or once its socket is full (it can send no more until
    // the body is read), or when the rest of the body is there (for a chunked body: its last chunk). A few bytes
    // that stay put are a client that stopped: they would otherwise keep a stalled body's place, and move it on
    // again once read.
    const std::size_t seen = arrived(entry) + static_cast<std::size_t>(std::max(pending, 0));
    const bool full = pending > 0 && pending >= buffer / 4;
    const HttpConnection& connection = *entry.connection;
    const std::size_t received = connection.buffered() + static_cast<std::size_t>(std::max(pending, 0));
    if (entry.framing.kind == Framing::Chunked && !full && received != entry.peeked) {
        if (entry.lookedFrom != connection.buffered()) {
            // Bytes that came with the head are not followed until the body may take room: they come first.
            const auto buffered = [&connection](std::size_t at, std::size_t length) { return connection.peek(at, length); };
            entry.look = entry.chunks;
            std::size_t at = entry.scanned;
            entry.peekedEnd = entry.look.follow(at, connection.buffered(), entry.headLength, 0, limits_.payloadMaxLength,
                                                buffered);
            entry.lookedFrom = connection.buffered();
            entry.lookAt = 0;
            entry.lookBody = at - entry.headLength;
        }
        if (entry.peekedEnd == HttpChunkCursor::End::Open)
            entry.peekedEnd = followUnread(fd, static_cast<std::size_t>(pending), entry.look, entry.lookAt, entry.lookBody,
                                           limits_.payloadMaxLength);
        entry.peeked = received;
    }
    const bool rest = entry.framing.kind == Framing::Length
                          ? seen >= entry.framing.length
                          : entry.framing.kind == Framing::Chunked && !full && entry.peeked == received &&
                                entry.peekedEnd == HttpChunkCursor::End::Whole;
    if (seen > entry.credited || full || rest) entry.lastMoved = now;
    entry.credited = std::max(entry.credited, seen);
    // Held back by the server, not by its client: its pace counts from when it may move again.
    if (entry.waiting && (full || rest)) {
        entry.paceFrom = now;
        entry.paceBase = entry.credited;
    }
}

bool HttpIntake::keepsPace(Entry& entry, double now, bool othersWait) {
    notePending(entry, now);
    const double window = limits_.progressTimeoutSeconds;
    if (now - entry.paceFrom < window) return true;
    const std::size_t wire = entry.framing.kind == Framing::Length ? entry.framing.length : limits_.payloadMaxLength;
    const double perWindow = static_cast<double>(wire) * window / limits_.bodyTimeoutSeconds;
    const std::size_t need = std::min(static_cast<std::size_t>(perWindow), wire - std::min(wire, entry.paceBase));
    if (othersWait && entry.credited - std::min(entry.credited, entry.paceBase) < need) return false;
    entry.paceFrom = now;
    entry.paceBase = entry.credited;
    return true;
}

void HttpIntake::waitForRoom(Entry& entry) {
    entry.waiting = true;
    notePending(entry, MediaClock::now());
    if (entry.paused < 0) entry.paused = std::max(0.0, entry.deadline - MediaClock::now());
    entry.deadline = kNever;  // waiting for room is not the client's delay
}

void HttpIntake::feed(EntryRef it, bool readable) {
    static thread_local char buffer[64u << 10];
    Entry& entry = *it;
    HttpConnection& connection = *entry.connection;
    if (entry.paused >= 0) {
        entry.deadline = MediaClock::now() + entry.paused;
        entry.paused = -1;
    }
    const bool known = entry.framing.kind == Framing::Length;
    const std::size_t wire = known ? entry.framing.length : limits_.payloadMaxLength;
    for (int reads = 0; reads < 16 && entry.requestEnd == 0; ++reads) {
        const std::size_t have = arrived(entry);
        int pending = 0;
        if (have < wire && ioctl(connection.fd(), FIONREAD, &pending) != 0) pending = 0;
        const std::size_t ready = std::min(static_cast<std::size_t>(std::max(pending, 0)), wire - have);
        if (ready == 0 && readable && have < wire) {
            // Readable with nothing to read: closed by the client, or failed.
            char probe;
            const ssize_t n = ::recv(connection.fd(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return drop(it);
        }
        const std::size_t held = connection.lease().bytes();
        const bool whole = known && have + ready >= wire;
        const std::size_t step = known && !entry.framing.encoded ? std::size_t{1} << 20 : sizeof buffer;
        const std::size_t wanted = whole ? target(entry) - held : have + std::min(ready, step) - held;
        if (wanted == 0) break;
        if (entry.place.second == 0) {
            // A client's second body waits behind every other client's first.
            for (const Entry& other : entries_)
                entry.place.first += other.place.second != 0 && other.connection->address() == connection.address();
            entry.place.second = ++tickets_;
            entry.paceFrom = MediaClock::now();
            entry.paceBase = entry.credited;
        }
        const std::size_t room = roomFor(entry, wanted, whole);
        // Room for no more than is held already (bytes that came with the head) does not move the body on.
        if (room == 0 || (room < wanted && held + room <= have)) return waitForRoom(entry);
        budget_->tryReserve(room, connection.lease());  // the intake alone takes room: it fits
        std::size_t more = std::min(ready, held + room > have ? held + room - have : 0);
        if (known && !entry.framing.encoded && !entry.apart) {
            connection.startBody(entry.headLength, entry.framing.length);
            entry.apart = true;
        }
        while (more > 0) {
            const ssize_t n = entry.apart ? connection.receiveBody(more)
                                          : ::recv(connection.fd(), buffer, std::min(more, sizeof buffer), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            if (!entry.apart) connection.append(buffer, static_cast<std::size_t>(n));
            more -= static_cast<std::size_t>(n);
        }
        if (arrived(entry) > entry.credited) {
            entry.credited = arrived(entry);
            entry.lastMoved = MediaClock::now();
        }
        // Room taken for bytes that did not come is given back (a whole body keeps what it needs).
        if (!whole || arrived(entry) < wire) connection.lease().shrinkTo(arrived(entry));
        advance(it);
        if (entry.requestEnd != 0 || ready == 0) break;
    }
    if (entry.requestEnd == 0) return;
    if (entry.closeAfter) return deliver(it, entry.requestEnd, true);
    deliver(it, entry.requestEnd, false);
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
    if (entry.stage != Entry::Stage::Body) return;
    const auto end = [&](std::size_t length, bool closeAfter) {
        entry.requestEnd = length;
        entry.closeAfter = closeAfter;
    };
    const auto tooLong = [&] {
        // The handler answers 413 without reading: what it refuses is never read either.
        connection.setBodyTooLong();
        end(buffered, true);
    };
    if (entry.framing.kind == Framing::Length) {
        if (arrived(entry) == entry.framing.length) end(entry.headLength + entry.framing.length, false);
        return;
    }
    const auto peek = [&connection](std::size_t at, std::size_t length) { return connection.peek(at, length); };
    switch (entry.chunks.follow(entry.scanned, buffered, entry.headLength, 0, limits_.payloadMaxLength, peek)) {
        case HttpChunkCursor::End::Whole: return end(entry.scanned, false);
        case HttpChunkCursor::End::Malformed:
            // Refused unread on either path, compressed or not.
            connection.setBodyMalformed();
            return end(entry.scanned, true);
        case HttpChunkCursor::End::TooLong: return tooLong();
        case HttpChunkCursor::End::Open: break;
    }
    if (buffered - entry.headLength >= limits_.payloadMaxLength) tooLong();
}

void HttpIntake::headArrived(EntryRef it, std::size_t headLength) {
    Entry& entry = *it;
    entry.headLength = headLength;
    HttpRequestHead head(entry.connection->peek(0, headLength));
    entry.framing = framingOf(head, limits_.payloadMaxLength);
    entry.connection->setHead(std::move(head));
    if (entry.framing.kind == Framing::None || entry.framing.kind == Framing::HeadOnly)
        return deliver(it, headLength, entry.framing.closeAfter);
    entry.stage = Entry::Stage::Body;
    entry.credited = arrived(entry);
    entry.scanned = headLength;
    entry.deadline = MediaClock::now() + limits_.bodyTimeoutSeconds;
    if (entry.framing.expectContinue) {
        entry.connection->write("HTTP/1.1 100 Continue\r\n\r\n");
        entry.connection->setContinueSent();
    }
    feed(it, false);
}

bool HttpIntake::awaitsClient(const Entry& entry) const {
    // A body whose bytes have all come waits for the server alone, for room or for its handler.
    if (entry.stage != Entry::Stage::Body || entry.requestEnd != 0) return false;
    return entry.framing.kind != Framing::Length || arrived(entry) < entry.framing.length;
}

void HttpIntake::sweep() {
    const double now = MediaClock::now();
    // (A clock set back, as tests do, looks at once.)
    const bool look = now >= nextLook_ || now < nextLook_ - kLookSeconds;
    if (look) nextLook_ = now + kLookSeconds;
    int waiting = 0;
    for (const Entry& entry : entries_) waiting += entry.waiting;
    for (auto it = entries_.begin(); it != entries_.end();) {
        auto next = std::next(it);
        if (look && it->waiting && it->stage == Entry::Stage::Body) notePending(*it, now);
        const bool pacing = awaitsClient(*it) && it->place.second != 0;
        const bool stalled = awaitsClient(*it) && now - it->lastMoved >= limits_.progressTimeoutSeconds;
        const bool slow = pacing && now - it->paceFrom >= limits_.progressTimeoutSeconds &&
                          !keepsPace(*it, now, waiting > (it->waiting ? 1 : 0));
        if (it->deadline <= now || stalled || slow) drop(it);
        it = next;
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
        handOnInflating();
        if (budget_->takeIdleAfterLargeBodies()) ProcessMemory::returnFreedMemory("request bodies given back");
        if (recheck_) {
            recheck_ = false;
            for (auto it = entries_.begin(); it != entries_.end();) {
                auto next = std::next(it);
                if (it->waiting) {
                    it->waiting = false;
                    feed(it, false);
                }
                it = next;
            }
        }
        polled.assign(1, pollfd{*wakeFd_, POLLIN, 0});
        owners.clear();
        double soonest = kNever;
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            soonest = std::min(soonest, it->deadline);
            if (awaitsClient(*it))
                soonest = std::min(soonest, it->lastMoved + limits_.progressTimeoutSeconds);
            if (awaitsClient(*it) && it->place.second != 0)
                soonest = std::min(soonest, it->paceFrom + limits_.progressTimeoutSeconds);
            if (it->waiting || it->stage == Entry::Stage::Inflate) continue;
            const bool sending = it->connection->hasPendingOutput();
            const short events = it->stage == Entry::Stage::Write ? POLLOUT : POLLIN | (sending ? POLLOUT : 0);
            polled.push_back(pollfd{it->connection->fd(), events, 0});
            owners.push_back(it);
        }
        // A short wait at most: the manual clock of the tests moves without waking anyone.
        const double wait = recheck_ ? 0 : std::clamp(soonest - MediaClock::now(), 0.0, 0.1);
        ::poll(polled.data(), polled.size(), recheck_ ? 0 : static_cast<int>(wait * 1000) + 1);
        if (polled[0].revents & POLLIN) {
            uint64_t count = 0;
            (void)!::read(*wakeFd_, &count, sizeof count);
            recheck_ = true;
        }
        for (size_t i = 1; i < polled.size(); ++i) {
            const short revents = polled[i].revents;
            if (!revents) continue;
            const EntryRef it = owners[i - 1];
            if (it->stage == Entry::Stage::Write) {
                sendPending(it);
            } else {
                if ((revents & POLLOUT) && !it->connection->sendPending()) {
                    drop(it);
                    continue;
                }
                if (!(revents & (POLLIN | POLLHUP | POLLERR))) continue;
                if (it->stage == Entry::Stage::Head) readHead(it);
                else feed(it, true);
            }
        }
        sweep();
    }
    while (!entries_.empty()) drop(entries_.begin());
    std::vector<std::unique_ptr<HttpConnection>> added, resumed, requeued;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        added.swap(added_);
        resumed.swap(resumed_);
        requeued.swap(requeued_);
    }
    for (auto& connection : resumed) close(std::move(connection));
    for (auto& connection : requeued) close(std::move(connection));
}

}  // namespace platform
