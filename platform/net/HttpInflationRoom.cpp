/*
 * Keeps one locked list of paused bodies: they join on pausing and leave on resuming, or when
 * makeRoom has them give up their room.
 */
#include "platform/net/HttpInflationRoom.h"

#include <map>

#include "platform/net/HttpBodyInflater.h"

namespace platform {

void HttpInflationRoom::paused(HttpBodyInflater& body, const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_.push_back({&body, address});
}

void HttpInflationRoom::resumed(HttpBodyInflater& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Finds nothing when makeRoom has already dropped the body.
    paused_.remove_if([&body](const Paused& entry) { return entry.body == &body; });
}

std::size_t HttpInflationRoom::pausedBodies() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return paused_.size();
}

bool HttpInflationRoom::makeRoom(const HttpBodyBudget& budget, const std::string& address, std::size_t holding,
                                 std::size_t bytes) {
    // Under the lock no paused body inflates or is destroyed: giving way is done for it here.
    std::lock_guard<std::mutex> lock(mutex_);
    std::map<std::string, std::size_t> held;
    for (const Paused& entry : paused_) held[entry.address] += entry.body->roomHeld();
    // With 10 paused, 5 in holding and 20 asked, this is 35: an address holding 35 is spared, one
    // holding 36 may be chosen.
    const std::size_t mine = held[address] + holding + bytes;
    bool gave = false;
    while (budget.room() < bytes) {
        auto most = held.end();
        for (auto it = held.begin(); it != held.end(); ++it)
            if (it->first != address && it->second > mine && (most == held.end() || it->second > most->second)) most = it;
        // Room may still be short here, even if some bodies gave way.
        if (most == held.end()) break;
        for (auto it = paused_.rbegin(); it != paused_.rend(); ++it) {
            if (it->address != most->first || it->body->roomHeld() == 0) continue;
            // Read before giveWay, which frees what is counted here.
            most->second -= it->body->roomHeld();
            it->body->giveWay();
            // A reverse iterator's base lies one element further on, hence the step.
            paused_.erase(std::next(it).base());
            gave = true;
            break;
        }
    }
    return gave;
}

}  // namespace platform
