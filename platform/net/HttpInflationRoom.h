// The body budget's room held by compressed bodies paused between their turns to inflate, shared by client
// address as the turns are. A body that finds the room short takes it back from paused bodies of other addresses
// that hold more than its own address would with what it asks: the address holding most gives way first, its
// latest paused body first. A body that gives way frees the text it inflated so far and goes on only counting
// (HttpBodyInflater), so it takes room for all of its text at once when it ends. So a crowd of addresses whose
// paused bodies fill the budget never keeps a small body out, and a body never takes room from one holding less.
//
// All functions are safe from any thread. A body is asked to give way only while it is paused: it leaves the
// registry (resumed) before it inflates again, and before it is destroyed.
#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <string>

#include "platform/net/HttpBodyBudget.h"

namespace platform {

class HttpBodyInflater;

class HttpInflationRoom {
public:
    // `body` paused holding room for its text; it stays here until resumed or asked to give way.
    void paused(HttpBodyInflater& body, const std::string& address);
    void resumed(HttpBodyInflater& body);
    // Until `bytes` fit in the budget's room, asks paused bodies of other addresses, each holding more than
    // `address` would hold (its paused bodies, `holding` and `bytes`), to give way. Whether any did.
    bool makeRoom(const HttpBodyBudget& budget, const std::string& address, std::size_t holding, std::size_t bytes);
    // Paused bodies holding room now.
    std::size_t pausedBodies() const;

private:
    struct Paused {
        HttpBodyInflater* body;
        std::string address;
    };
    mutable std::mutex mutex_;
    std::list<Paused> paused_;  // in the order they paused
};

}  // namespace platform
