#include "platform/net/HttpBodyInflater.h"

#include "platform/foundation/Log.h"
#include "platform/net/HttpConnection.h"

namespace platform {

HttpBodyInflater::Outcome HttpBodyInflater::inflate(const httplib::ContentReader& reader, std::string& body) {
    constexpr std::size_t kLookEvery = 1u << 20;
    HttpConnection& connection = connection_;
    const auto ended = [&] { return stopping_.load() || connection.clientGone(); };
    if (ended()) return Outcome::Ended;
    Outcome result = Outcome::Whole;
    std::size_t size = 0, looked = 0;
    // Whether inflating may go on to `total` bytes.
    const auto goesOn = [&](std::size_t total, std::size_t most) {
        if (total > most) result = Outcome::TooLong;
        else if (total - looked >= kLookEvery && (looked = total, ended())) result = Outcome::Ended;
        return result == Outcome::Whole;
    };
    connection.holdReads();
    reader([&](const char*, size_t length) { return goesOn(size += length, max_); });
    connection.replayHeld();
    if (result != Outcome::Whole) return result;
    HttpBodyBudget::Lease& lease = connection.lease();
    if (size > lease.bytes() && !budget_.tryReserve(size - lease.bytes(), lease)) {
        log("HttpServer: no room to inflate a compressed body to %zu bytes now; refused", size);
        return Outcome::NoRoom;
    }
    body.reserve(size + HttpConnection::kBodyTailRoom);
    looked = 0;
    // The same bytes inflate alike: never past the size counted.
    reader([&](const char* data, size_t length) {
        if (!goesOn(body.size() + length, size)) return false;
        body.append(data, length);
        return true;
    });
    return result;
}

}  // namespace platform
