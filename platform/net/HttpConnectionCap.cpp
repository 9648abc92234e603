/*
 * Keeps a count of open connections for each address and in total, and uses it to admit a
 * connection, pick one to close and log what was done. tryAdd names the cap that stands in the
 * way, and that value is what choose and report then work from. choose only returns an index: the
 * count falls when remove is called, once for each successful tryAdd and with the same address.
 * The counts and the log state share one mutex.
 */
#include "platform/net/HttpConnectionCap.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>

#include "platform/foundation/Log.h"

namespace platform {

namespace {

constexpr double kLogInterval = 60;
// A connection waiting for its client that moved within this long is closed only after requests in progress.
constexpr double kFreshSeconds = 1;
// Descriptors left for the rest of the process (files, fetches, the display, audio) beside the connections.
constexpr long kOthersNeed = 64;

// Descriptors the process has open; -1 when they cannot be counted.
long openDescriptors() {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    long count = 0;
    while (const dirent* entry = readdir(dir))
        count += entry->d_name[0] != '.';
    closedir(dir);
    return count - 1;  // the listing's own
}

}  // namespace

// With a limit of 1024 and 24 open, 1000 are spare and 64 are set aside, so 936 fit; with 80
// spare, half is less than 64, so 40 fit. When the limit or the open count can't be learned,
// `wanted` stands.
int HttpConnectionCap::withinDescriptorLimit(int wanted) {
    rlimit limit{};
    const long open = openDescriptors();
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || open < 0) return wanted;
    const long spare = std::max(0L, static_cast<long>(limit.rlim_cur) - open);
    const long fits = std::max(1L, spare - std::min(kOthersNeed, spare / 2));
    if (fits >= wanted) return wanted;
    log("HttpServer: %ld descriptors may be open and %ld are; at most %ld connections are kept (not %d)",
        static_cast<long>(limit.rlim_cur), open, fits, wanted);
    return static_cast<int>(fits);
}

// Test and count happen under one lock, so two threads can't both take the last place. The
// address's cap is tested first: a client at both caps gets Address, which confines choose to its
// own connections.
HttpConnectionCap::Over HttpConnectionCap::tryAdd(const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = counts_.find(address);
    if (it != counts_.end() && it->second >= perAddress_) return Over::Address;
    if (open_ >= inAll_) return Over::All;
    ++counts_[address];
    ++open_;
    return Over::None;
}

void HttpConnectionCap::remove(const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    --open_;
    auto it = counts_.find(address);
    // An address leaves the map with its last connection, so the map doesn't grow with every
    // client ever seen.
    if (it != counts_.end() && --it->second <= 0) counts_.erase(it);
}

int HttpConnectionCap::open() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

int HttpConnectionCap::choose(const std::vector<Candidate>& candidates, Over over, const std::string& address,
                              double now) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counts all open connections of the address, not just those among the candidates.
    const auto countOf = [&](const std::string& of) {
        auto it = counts_.find(of);
        return it == counts_.end() ? 0 : it->second;
    };
    // Whether `a` goes before `b` of the same count: a still connection, a request in progress, a connection
    // that moved lately; the stillest of connections, the request whose turn comes last. Ties go to the earlier
    // candidate.
    const auto rank = [now](const Candidate& c) { return c.inProgress ? 1 : now - c.lastMoved >= kFreshSeconds ? 0 : 2; };
    const auto before = [&](const Candidate& a, const Candidate& b) {
        if (rank(a) != rank(b)) return rank(a) < rank(b);
        return a.inProgress ? a.turn > b.turn : a.lastMoved < b.lastMoved;
    };
    int chosen = -1, chosenCount = 0;
    for (int i = 0; i < static_cast<int>(candidates.size()); ++i) {
        const Candidate& candidate = candidates[static_cast<size_t>(i)];
        if (over == Over::Address && *candidate.address != address) continue;
        const int count = countOf(*candidate.address);
        // The count outweighs stillness: a client with 5 open loses one before a client with 3,
        // however long the latter's has been still.
        if (chosen < 0 || count > chosenCount ||
            (count == chosenCount && before(candidate, candidates[static_cast<size_t>(chosen)]))) {
            chosen = i;
            chosenCount = count;
        }
    }
    return chosen;
}

void HttpConnectionCap::report(Over over, const std::string& address, const std::string* closed, double now) {
    int open = 0, held = 0, since = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Reported& reported = reported_[static_cast<int>(over)];
        // Events at 0, 10, 30 and 61 seconds give lines at 0 and 61, the second saying "2 more".
        if (reported.at >= 0 && now - reported.at < kLogInterval) {
            ++reported.since;
            return;
        }
        since = reported.since;
        reported = Reported{now, 0};
        open = open_;
        auto it = counts_.find(closed ? *closed : address);
        held = it == counts_.end() ? 0 : it->second;
    }
    // The lock is released by here, so writing the log holds up no thread that adds or removes
    // connections.
    const std::string more = since > 0 ? " (" + std::to_string(since) + " more since the last line)" : "";
    if (over == Over::All && closed)
        log("HttpServer: %d connections open, the most kept in all; the stillest of %s's %d closed for a new one%s",
            open, closed->c_str(), held, more.c_str());
    else if (over == Over::All)
        log("HttpServer: %d connections open, the most kept in all, every one being answered; a new one from %s refused%s",
            open, address.c_str(), more.c_str());
    else if (closed)
        log("HttpServer: %s has %d connections open, the most kept per client; its stillest closed for a new one%s",
            address.c_str(), held, more.c_str());
    else
        log("HttpServer: %s has %d connections open, the most kept per client, every one being answered; one more refused%s",
            address.c_str(), held, more.c_str());
}

}  // namespace platform
