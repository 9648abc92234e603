// How many connections the HTTP server keeps open, per client address and in all, and which one goes when a
// new connection would pass either cap: of the clients holding the most connections, first the connection
// waiting for its client (its head, or the rest of a body) that moved least recently (new bytes from its
// client, read or seen waiting in its socket, or bytes of an answer sent), once it has been still for a
// second; then a request in progress (a compressed body whose bytes have all come, waiting for its turn to
// inflate), the one whose turn comes last; then a connection that moved within the last second (a client
// that just connected has time to send its head). So a crowd whose bodies wait for their turns, and that
// reconnects as soon as one is closed, closes its own latest bodies, not a body whose turn is near nor a
// newcomer's request. A client over its own cap loses its own connection so chosen.
//
// Refusals and closings are logged with the cap that caused them, at most one line a minute for each cap
// (the next line counts those not logged), so a flood of connections does not flood the log.
//
// tryAdd, remove and open are safe from any thread; the rest belongs to the thread that admits connections.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace platform {

class HttpConnectionCap {
public:
    enum class Over { None, Address, All };
    // An open connection that may be closed to make room.
    struct Candidate {
        const std::string* address;
        double lastMoved;
        // A request in progress, and where its turn comes (later ones larger: HttpIntake's order of turns).
        bool inProgress = false;
        std::tuple<double, int, unsigned long long> turn{0, 0, 0};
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

    // The candidate to close for a new connection of `address` that is `over` a cap (`now`: the process clock);
    // -1 when none may go.
    int choose(const std::vector<Candidate>& candidates, Over over, const std::string& address, double now) const;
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
