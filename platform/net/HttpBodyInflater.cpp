#include "platform/net/HttpBodyInflater.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/net/HttpConnection.h"

namespace platform {

namespace {

// The string's first room, at least.
constexpr std::size_t kFirstRoom = 64u << 10;
// A string with more room than this past its body is cut to its size at the end.
constexpr std::size_t kMostSlack = 4u << 10;

// The body bytes `body` has room for, its tail room left out.
std::size_t roomOf(const std::string& body) {
    return body.capacity() > HttpConnection::kBodyTailRoom ? body.capacity() - HttpConnection::kBodyTailRoom : 0;
}

// Moves `body` into a string of room for exactly `room` bytes and the tail room (reserve rounds a growing
// string up to twice its room).
void regrow(std::string& body, std::size_t room) {
    std::string next;
    next.reserve(room + HttpConnection::kBodyTailRoom);
    next.append(body);
    body.swap(next);
}

}  // namespace

HttpBodyInflater::HttpBodyInflater(HttpBodyDecoder::Coding coding, HttpBodyBudget& budget, HttpBodyBudget::Lease& lease,
                                   std::size_t max, std::function<bool()> ended)
    : coding_(coding), budget_(budget), lease_(lease), max_(max), wire_(lease.bytes()), ended_(std::move(ended)) {}

HttpBodyInflater::~HttpBodyInflater() {
    if (room_) room_->resumed(*this);
}

void HttpBodyInflater::shareRoom(std::shared_ptr<HttpInflationRoom> room, std::string address) {
    room_ = std::move(room);
    address_ = std::move(address);
}

bool HttpBodyInflater::takeRoom(std::size_t bytes, bool share) {
    // The bytes on the wire stay until the body is inflated: the string's room comes on top of theirs.
    const std::size_t held = wire_ + bytes;
    if (lease_.bytes() >= held || budget_.tryReserve(held - lease_.bytes(), lease_)) return true;
    return share && room_ && room_->makeRoom(budget_, address_, roomHeld(), held - lease_.bytes()) &&
           budget_.tryReserve(held - lease_.bytes(), lease_);
}

void HttpBodyInflater::stopKeeping(std::string& body) {
    counting_ = true;
    counted_ = body.size();
    std::string().swap(body);
    lease_.shrinkTo(wire_);
}

bool HttpBodyInflater::keep(const char* data, std::size_t length, std::string& body) {
    const std::size_t need = (counting_ ? counted_ : body.size()) + length;
    if (need > max_) {
        outcome_ = Outcome::TooLong;
        return false;
    }
    if (counting_) {
        counted_ = need;
        return true;
    }
    const std::size_t room = roomOf(body);
    if (need > room) {
        // Twice the room, or when that is not there, an eighth more.
        const std::size_t doubled = std::min(max_, std::max({need, 2 * room, kFirstRoom}));
        const std::size_t least = std::min(max_, std::max(need, room + room / 8));
        if (takeRoom(doubled, false)) {
            regrow(body, doubled);
        } else if (takeRoom(least, true)) {
            regrow(body, least);
        } else {
            // Another body may hold the room this one needs, and wait for this one's: neither would be served.
            stopKeeping(body);
            counted_ = need;
            return true;
        }
    }
    body.append(data, length);
    return true;
}

bool HttpBodyInflater::pass(const Source& source, std::string& body, const std::function<bool()>& yield) {
    const auto receive = [&](const char* data, std::size_t length) {
        for (;;) {
            std::size_t in = std::min(length, kInputStep), space = kOutputStep;
            const std::size_t offered = in;
            char* out = buffer_.get();
            ++steps_;
            if (!decoder_->step(data, in, out, space)) {
                reason_ = decoder_->error();
                outcome_ = Outcome::Corrupt;
                return false;
            }
            const std::size_t took = offered - in;
            length -= took;
            taken_ += took;
            const std::size_t produced = kOutputStep - space;
            if (produced > 0 && !keep(buffer_.get(), produced, body)) return false;
            pending_ = produced == kOutputStep;
            sinceLook_ += took + produced;
            if (sinceLook_ >= kLookAfter) {
                sinceLook_ = 0;
                ++looks_;
                if (ended_()) {
                    outcome_ = Outcome::Ended;
                    return false;
                }
                if (yield && yield()) {
                    outcome_ = Outcome::Paused;
                    return false;
                }
            }
            // Done with these bytes once all are taken and nothing waits to come out of the decoder.
            if (length == 0 && !pending_) return true;
            if (produced == 0 && took == 0) {
                reason_ = "the body could not be decoded";
                outcome_ = Outcome::Corrupt;
                return false;
            }
        }
    };
    // What the decoder held back when it stopped comes out first.
    const char none = 0;
    if (pending_ && !receive(&none, 0)) return false;
    const bool read = source(taken_, receive);
    if (outcome_ != Outcome::Whole) return false;
    if (!read || !decoder_->finish()) {
        reason_ = read ? decoder_->error() : "the body could not be read";
        outcome_ = Outcome::Corrupt;
        return false;
    }
    return true;
}

HttpBodyInflater::Outcome HttpBodyInflater::inflate(const Source& source, std::string& body,
                                                    const std::function<bool()>& yield) {
    // Out of the shared room's reach while it inflates.
    if (room_) room_->resumed(*this);
    paused_ = nullptr;
    // Looked at on each call: a body that waited for its next turn may have lost its client meanwhile.
    if (ended_()) return outcome_ = Outcome::Ended;
    if (!started_) {
        started_ = true;
        buffer_ = std::make_unique<char[]>(kOutputStep);
        decoder_ = std::make_unique<HttpBodyDecoder>(coding_);
    }
    outcome_ = Outcome::Whole;
    while (pass(source, body, yield)) {
        if (!counting_) {
            if (roomOf(body) > body.size() + kMostSlack) regrow(body, body.size());
            return outcome_;
        }
        if (!takeRoom(counted_, true)) {
            log("HttpServer: no room to inflate a compressed body to %zu bytes now; refused", counted_);
            return outcome_ = Outcome::NoRoom;
        }
        // The same bytes inflate alike: the room taken holds them.
        counting_ = false;
        regrow(body, counted_);
        decoder_ = std::make_unique<HttpBodyDecoder>(coding_);
        taken_ = 0;
        pending_ = false;
    }
    if (outcome_ == Outcome::Paused && room_ && roomHeld() > 0) {
        paused_ = &body;
        room_->paused(*this, address_);
    }
    return outcome_;
}

}  // namespace platform
