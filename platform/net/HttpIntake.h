// Reads requests off the HTTP server's connections, all of them on one thread of its own, until a request's
// head and body have arrived whole; only then is the connection handed on (to a worker), so a slow or silent
// client costs a socket and its buffer, never a worker. Answers the socket did not take at once are sent from
// here too, before the connection's next request is read.
//
// Limits: the head must arrive within headTimeoutSeconds of the connection (or of the answer before it), the
// body within bodyTimeoutSeconds of its head (time spent waiting for room not counted), the rest of an answer
// within writeTimeoutSeconds; a connection that misses any is closed. A body that still misses bytes is also
// closed once its client has sent none for progressTimeoutSeconds (10 s by default, well inside the 60 s a slow
// but live body may take). Bytes read count; a body that waits for room is not read, and counts as moving
// while bytes still come into its socket or once its socket is full (the wait is the server's, not the
// client's), but one whose socket holds nothing, or a little that stays put, runs out of time as one being
// read does (a body whose bytes have all come waits as long as the server needs). So stalled bodies lose
// their turns and their room all at once, after one progress deadline, however many there are and wherever
// they stand in the order.
//
// Pace: while another body waits for room, a body still arriving must keep a pace that finishes it within the
// body limit. Over each window of progressTimeoutSeconds from when it took its place in the order, it must
// have received a progress/body-limit share of its announced length (a chunked body counts as the payload
// limit: it holds a turn that large), or what is left if less: read, or seen in its socket while it waits.
// With the defaults that is a sixth of the body every 10 s: 1.1 MB/s for 64 MiB, 175 KB/s for 10 MB, 17 KB/s
// for 1 MB. One that falls short is closed without an answer (its unread bytes would reset the connection
// over one), so bodies that drip ahead of a waiting one all lose their turns and their room within one
// window, not one body limit each. A body waiting for room with a full socket, or with the rest of it there
// (a chunked one: up to its last chunk, looked for unread in the socket), is held back by the server, not its
// client: its window starts again when it may move (so one whose client filled its socket and stopped keeps
// its place until its turn, and loses it a window later: unread, it looks like one the server holds back). A
// body whose bytes have all come owes no pace, and one that nobody waits on is held only to the deadlines above.
//
// Bodies take room in the body budget as their bytes arrive, never for what a head announces, and every byte
// counts (chunk size lines, extensions and trailers too), as it does against the payload limit. A body whose
// bytes have all arrived takes what it needs from whatever room there is. A compressed body takes room here for
// its bytes on the wire only: what it inflates to takes room once it is whole, as it inflates (HttpBodyInflater),
// so it never holds a turn or room it does not fill. Bodies still arriving take room in turn by client (a client's second body after every
// other client's first), then in the order their bytes began to come, each only while the room left covers
// what the ones before it may still need, so the first can always finish; the others wait unread in their
// sockets. A body of known length goes straight into the string its handler takes.
// Over maxConnectionsPerAddress connections from one address, or over maxConnections in all, a connection
// held here is closed to make room (HttpConnectionCap: of the clients with the most connections, the one that
// moved least recently of those waiting for their client, their head or a stalled body, once still for a
// second); a whole compressed body waiting for its turn to inflate is a request in progress: it goes after
// those, the one whose turn comes last first, and before a connection that moved within the second. The new
// one is refused only when every connection is with a handler or being inflated. A compressed body (whole) is handed on once fewer than inflatingAtOnce are being
// inflated (inflated() tells), by client address, sharing the inflating threads' time (start-time fair queuing):
// each turn is charged to its address, the processor time it took while others waited (a turn runs over its
// length when one decoder call takes long: brotli fills its whole window, up to 16 MB, in one), and the body
// whose address's next turn is due first goes next; an address's next turn is due where its last one's charge
// ended, or now if that has passed. So an address that took long waits in proportion while the others have
// theirs, however many connections it posts on and whenever they came, and one that takes little (a designer's
// small documents) is due whenever it posts. Of bodies due at once, one not yet begun goes before one that has
// had turns, so a newcomer's document is not held behind the next turns of bodies that each ran long; then in
// the order they came whole. A body the cap closes is charged as a turn of its address. Until then it waits here,
// unpolled, so no set of clients fills the inflating threads' queue and shuts others out. A head over 64 KiB closes the connection. A body longer than the payload
// limit, or a framing the intake cannot follow, is handed on without it and the connection closes after its
// answer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/net/HttpBodyBudget.h"
#include "platform/net/HttpConnection.h"
#include "platform/net/HttpConnectionCap.h"

namespace platform {

class HttpIntake {
public:
    struct Limits {
        double headTimeoutSeconds = 10;
        double bodyTimeoutSeconds = 60;
        double writeTimeoutSeconds = 5;
        double progressTimeoutSeconds = 10;
        int maxConnectionsPerAddress = 16;
        int maxConnections = 256;
        std::size_t payloadMaxLength = 64u << 20;
        int inflatingAtOnce = 2;  // compressed bodies handed on and not yet inflated()
    };
    // Receives a connection whose next request (setRequestLength) has arrived whole. Called on the intake's
    // thread; must not block.
    using Deliver = std::function<void(std::unique_ptr<HttpConnection>)>;

    HttpIntake(const Limits& limits, std::shared_ptr<HttpBodyBudget> budget, Deliver deliver);
    ~HttpIntake();
    HttpIntake(const HttpIntake&) = delete;
    HttpIntake& operator=(const HttpIntake&) = delete;

    void start();
    // Closes every connection it holds; connections given back later are closed at once.
    void stop();

    // Any thread, at once after accepting it: the client's address is read here. A newly accepted socket
    // (the intake owns it from here); waits while 8 accepted ones are not yet taken in, so that accepting
    // never runs far ahead of the connection cap.
    void add(int fd);
    // Any thread. A connection whose answer went out, to read its next request.
    void resume(std::unique_ptr<HttpConnection> connection);
    // Any thread. A connection that is done.
    void close(std::unique_ptr<HttpConnection> connection);
    // Open connections, held here or handed on.
    int connections() const;
    // Any thread. A compressed body handed on has been inflated (or dropped), or its turn ended: the next may go.
    // The turn took `spent` seconds of its thread's processor time while others waited: charged to `address`
    // before the next turn is given.
    void inflated(const std::string& address = {}, double spent = 0);
    // Any thread. How long a turn is, in seconds, when others wait: about a second for a round of every body
    // waiting now, between the shortest and the longest turn.
    double turnLength() const;
    // Any thread. A compressed body whose turn ended before it was inflated waits for its next turn, as a
    // request in progress.
    void requeue(std::unique_ptr<HttpConnection> connection);
    // Any thread. Whether compressed bodies wait for a turn.
    bool othersWaitToInflate() const { return toInflate_ > 0; }

private:
    struct Entry;
    void run();
    void wake();
    void takeIncoming();
    void admit(std::unique_ptr<HttpConnection> connection);
    bool makeRoomFor(const std::string& address);
    using EntryRef = std::list<Entry>::iterator;
    void readHead(EntryRef it);
    // Moves the entry on with what it buffered: to its body, or hands the request on when it is whole.
    void advance(EntryRef it);
    void headArrived(EntryRef it, std::size_t headLength);
    // Takes room for the body's bytes and reads them; `readable`: the socket was reported readable.
    void feed(EntryRef it, bool readable);
    // The room the body may take now, up to `wanted` (all of it or nothing when its bytes have all arrived).
    std::size_t roomFor(const Entry& entry, std::size_t wanted, bool whole) const;
    std::size_t target(const Entry& entry) const;
    std::size_t arrived(const Entry& entry) const;
    void waitForRoom(Entry& entry);
    // A body waiting for room cannot be read: whether its client keeps up shows in its socket.
    void notePending(Entry& entry, double now);
    // Whether a body that holds a turn received, over its last window, what its pace asks (see above), or no
    // other body waits on it (`othersWait` false); a body that does starts its next window.
    bool keepsPace(Entry& entry, double now, bool othersWait);
    void sendPending(EntryRef it);
    void deliver(EntryRef it, std::size_t requestLength, bool closeAfter);
    // Hands on the compressed bodies waiting to be inflated that there are inflating threads for.
    void handOnInflating();
    // Where a compressed body waiting to be inflated comes in the turns: when its address's next turn is due, then
    // a body not yet begun first, then when it began to wait.
    std::tuple<double, int, unsigned long long> turnOf(const Entry& entry) const;
    // Charges the turns inflated() reported to their addresses.
    void chargeTurns();
    void drop(EntryRef it);
    // Closes what ran out of time; a body waiting for room whose client sends counts as moving.
    void sweep();
    // A body still missing bytes from its client (its progress deadline runs).
    bool awaitsClient(const Entry& entry) const;

    const Limits limits_;
    const std::shared_ptr<HttpBodyBudget> budget_;
    const Deliver deliver_;
    // An event counter that wakes the thread; shared with the budget's callback, which may run late.
    std::shared_ptr<int> wakeFd_;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable taken_;  // accepted sockets were taken in
    bool running_ = false;
    std::vector<std::unique_ptr<HttpConnection>> added_;
    std::vector<std::unique_ptr<HttpConnection>> resumed_;
    std::vector<std::unique_ptr<HttpConnection>> requeued_;
    HttpConnectionCap cap_;

    std::list<Entry> entries_;  // the intake thread's own, oldest first
    unsigned long long tickets_ = 0;
    bool recheck_ = false;  // room may have been given back: bodies waiting for it try again
    double nextLook_ = 0;   // when the sockets of bodies waiting for room are looked at next
    std::atomic<int> toInflate_{0};  // entries waiting to be inflated (and bodies requeued, not yet taken in)
    // The inflating threads' shared time, in seconds charged: where the last turn given was due, and where each
    // address's next turn is due (an address not named, or due before now, is due now).
    double shareClock_ = 0;
    std::map<std::string, double> turns_;
    std::vector<std::pair<std::string, double>> charges_;  // reported by inflated(), not yet charged
    std::atomic<int> inflating_{0};  // compressed bodies handed on and not yet inflated
};

}  // namespace platform
