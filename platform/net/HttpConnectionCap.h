// How many connections the HTTP server keeps open, per client address and in all, and which one goes when a
// new connection would pass either cap: of the clients holding the most connections, the connection that
// moved least recently (new bytes from its client, read or seen waiting in its socket, or bytes of an answer
// sent), whatever it waits for, its head, the rest of a body that stopped coming, or an inflating thread (a
// compressed body whose bytes have all come). A client over its own cap
// loses its own stillest connection.
//
// Refusals and closings are logged with the cap that caused them, at most one line a minute for each cap
// (the next line counts those not logged), so a flood of connections does not flood the log.
//
// tryAdd, remove and open are safe from any thread; the rest belongs to the thread that admits connections.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class HttpConnectionCap {
public:
    enum class Over { None, Address, All };
    // An open connection that may be closed to make room.
    struct Candidate {
        const std::string* address;
        double lastMoved;
    };

    HttpConnectionCap(int perAddress, int inAll) : perAddress_(perAddress), inAll_(inAll) {}

    // The most connections in all that fit under the process's soft limit on descriptors beside those open
    // now and those the rest of the process may open later (64, or half of what is left when that is less):
    // `wanted` or fewer, at least 1 (logged when fewer). Past the limit no connection could be accepted, and
    // the cap, which acts on accepted ones, would never make room for a new client.
    static int withinDescriptorLimit(int wanted);

    // Counts a new connection of `address` when neither cap is reached; otherwise the cap it would pass
    // (nothing counted).
    Over tryAdd(const std::string& address);
    void remove(const std::string& address);
    int open() const;

    // The candidate to close for a new connection of `address` that is `over` a cap; -1 when none may go.
    int choose(const std::vector<Candidate>& candidates, Over over, const std::string& address) const;
    // Logs a closing for a new connection (`closed`: the address of the connection closed) or, when
    // `closed` is null, a refusal; `now`: the process clock.
    void report(Over over, const std::string& address, const std::string* closed, double now);

private:
    const int perAddress_;
    const int inAll_;
    mutable std::mutex mutex_;
    std::map<std::string, int> counts_;
    int open_ = 0;

    struct Reported {
        double at = -1;  // when the last line went out (-1: never)
        int since = 0;   // events not logged since
    };
    Reported reported_[3];
};

}  // namespace platform
