#include "platform/net/HttpConnectionCap.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>

#include "platform/foundation/Log.h"

namespace platform {

namespace {

constexpr double kLogInterval = 60;
// A connection opened counts for its client in its window of this long and the next.
constexpr double kOpenedSeconds = 10;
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
    if (it != counts_.end() && --it->second <= 0) counts_.erase(it);
}

void HttpConnectionCap::Opened::roll(double at) {
    // (A clock set back, as tests do, starts again.)
    if (at < from || at >= from + 2 * kOpenedSeconds) {
        before = 0;
        now = 0;
        from = at;
    } else if (at >= from + kOpenedSeconds) {
        before = now;
        now = 0;
        from += kOpenedSeconds;
    }
}

void HttpConnectionCap::noteOpened(const std::string& address, double now) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto [it, added] = opened_.try_emplace(address);
    if (added) it->second.from = now;
    it->second.roll(now);
    ++it->second.now;
    // Only clients that opened connections in the last two windows are kept: about as many as connect.
    if (opened_.size() <= 2 * static_cast<std::size_t>(inAll_) + 16) return;
    for (auto entry = opened_.begin(); entry != opened_.end();) {
        entry->second.roll(now);
        entry = entry->second.now + entry->second.before == 0 ? opened_.erase(entry) : std::next(entry);
    }
}

int HttpConnectionCap::openedLately(const std::string& address, double now) const {
    const auto it = opened_.find(address);
    if (it == opened_.end()) return 0;
    Opened opened = it->second;
    opened.roll(now);
    return opened.now + opened.before;
}

int HttpConnectionCap::open() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

int HttpConnectionCap::choose(const std::vector<Candidate>& candidates, Over over, const std::string& address,
                              double now) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto countOf = [&](const std::string& of) {
        auto it = counts_.find(of);
        return it == counts_.end() ? 0 : it->second;
    };
    // Whether `a` goes before `b` of the same count: a connection waiting for its client before a request in
    // progress; of requests, that of the client that opened the most connections lately; then the stillest.
    // Ties go to the earlier candidate.
    const auto before = [&](const Candidate& a, const Candidate& b) {
        if (a.inProgress != b.inProgress) return !a.inProgress;
        if (a.inProgress) {
            const int openedA = openedLately(*a.address, now), openedB = openedLately(*b.address, now);
            if (openedA != openedB) return openedA > openedB;
        }
        return a.lastMoved < b.lastMoved;
    };
    int chosen = -1, chosenCount = 0;
    for (int i = 0; i < static_cast<int>(candidates.size()); ++i) {
        const Candidate& candidate = candidates[static_cast<size_t>(i)];
        if (over == Over::Address && *candidate.address != address) continue;
        const int count = countOf(*candidate.address);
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
