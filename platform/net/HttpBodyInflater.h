// Inflates a request's compressed body (whole in its connection's buffer: inflating never waits for its
// client) into the string its handler takes, within the payload limit and the room of the body budget.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include <httplib.h>

#include "platform/net/HttpBodyBudget.h"

namespace platform {

class HttpConnection;

class HttpBodyInflater {
public:
    // What became of a compressed body.
    enum class Outcome { Whole, TooLong, NoRoom, Ended };

    HttpBodyInflater(HttpConnection& connection, HttpBodyBudget& budget, std::size_t max, const std::atomic<bool>& stopping)
        : connection_(connection), budget_(budget), max_(max), stopping_(stopping) {}

    // Once to count what it inflates to, then, with room taken for all of that at once or none, again into
    // `body`. A body that finds no room now gives up at once, and one whose client has gone, or whose server
    // stops, is given up within a megabyte of output: no worker ever waits for room, nor holds room while it waits.
    Outcome inflate(const httplib::ContentReader& reader, std::string& body);

private:
    HttpConnection& connection_;
    HttpBodyBudget& budget_;
    const std::size_t max_;
    const std::atomic<bool>& stopping_;
};

}  // namespace platform
