// Inflates a request's compressed body (whole in its connection's buffer: inflating never waits for its
// client) into the string its handler takes, within the payload limit and the room of the body budget. While it
// inflates, both the bytes on the wire and the string are held: the lease counts both.
//
// It inflates in steps of at most kInputStep bytes of input and kOutputStep of output, and looks at `ended`
// (the server stops, the client has gone: a system call) once the steps since its last look took or gave
// kLookAfter bytes, so a body is given up as promptly whether it inflates to much or to nothing, and a body
// handed over in many tiny pieces (chunks of a byte) is not looked at for each. It inflates once, into its string,
// taking room for the string before it grows (beside the bytes on the wire the lease holds); room is never waited for. When
// the room to grow is not there now, the body gives back what its string held and goes on only counting what
// it inflates to; then it takes room for all of that at once, and is inflated again from its bytes, or gets
// NoRoom at once. So of two bodies that each fit alone, one is always served, and a body is inflated twice only
// when it found the room short. At the end the string is cut to its size.
//
// It may stop at a look when asked to (`yield`: others wait for the thread) and go on later where it stopped,
// so a body that takes long to inflate (an endless stream of empty blocks) shares the thread by time. Paused,
// the room its text holds is shared by client address (shareRoom, HttpInflationRoom): another address's body
// that finds the room short may have it given way, and this one then goes on only counting, as when it found
// the room short itself; so may this body, finding the room short, have others' given way.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/net/HttpBodyBudget.h"
#include "platform/net/HttpBodyDecoder.h"
#include "platform/net/HttpInflationRoom.h"

namespace platform {

class HttpBodyInflater {
public:
    // What became of a compressed body.
    // Paused: it stopped when `yield` asked, and goes on at the next call.
    enum class Outcome { Whole, TooLong, NoRoom, Ended, Corrupt, Paused };
    // Hands the body's bytes, as they are on the wire (framing taken off), from byte `from` on, to a receiver
    // that returns false to stop; false when stopped.
    using Receiver = std::function<bool(const char* data, std::size_t length)>;
    using Source = std::function<bool(std::size_t from, const Receiver& receive)>;

    static constexpr std::size_t kInputStep = 16u << 10;
    static constexpr std::size_t kOutputStep = 64u << 10;
    static constexpr std::size_t kLookAfter = 4u << 10;

    // `lease` holds what the body holds now (its bytes on the wire) and grows with what it inflates to; `max`:
    // the payload limit, counted after inflating.
    HttpBodyInflater(HttpBodyDecoder::Coding coding, HttpBodyBudget& budget, HttpBodyBudget::Lease& lease,
                     std::size_t max, std::function<bool()> ended);
    ~HttpBodyInflater();
    HttpBodyInflater(const HttpBodyInflater&) = delete;
    HttpBodyInflater& operator=(const HttpBodyInflater&) = delete;

    // Shares the room of the body budget with the other bodies of `room`, as the body of client `address`.
    void shareRoom(std::shared_ptr<HttpInflationRoom> room, std::string address);

    // Inflates into `body`; after Paused, called again with the same source and body, goes on where it stopped.
    Outcome inflate(const Source& source, std::string& body, const std::function<bool()>& yield = {});
    // Why a Corrupt body is, for its answer.
    const std::string& reason() const { return reason_; }
    // Steps taken so far, and looks at `ended`.
    std::size_t steps() const { return steps_; }
    std::size_t looks() const { return looks_; }

private:
    friend class HttpInflationRoom;
    // The room its text holds, beyond the bytes on the wire.
    std::size_t roomHeld() const { return lease_.bytes() - std::min(lease_.bytes(), wire_); }
    // Paused: frees its text and goes on only counting.
    void giveWay() { stopKeeping(*paused_); }
    // Frees the text kept in `body` so far and goes on only counting what it inflates to.
    void stopKeeping(std::string& body);
    // One reading of the body, or the rest of it: kept, or only counted once the room ran short.
    bool pass(const Source& source, std::string& body, const std::function<bool()>& yield);
    // Keeps `length` inflated bytes in `body` when the limit and the room allow; false (the outcome set) otherwise.
    bool keep(const char* data, std::size_t length, std::string& body);
    // Takes room for `bytes` of text beside the bytes on the wire; `share`: paused bodies of other addresses may
    // be asked to give way for it.
    bool takeRoom(std::size_t bytes, bool share);

    const HttpBodyDecoder::Coding coding_;
    HttpBodyBudget& budget_;
    HttpBodyBudget::Lease& lease_;
    const std::size_t max_;
    const std::size_t wire_;
    const std::function<bool()> ended_;
    std::shared_ptr<HttpInflationRoom> room_;
    std::string address_;
    std::string* paused_ = nullptr;  // the body's text while paused in room_
    std::unique_ptr<char[]> buffer_;
    std::unique_ptr<HttpBodyDecoder> decoder_;  // of the reading under way
    std::size_t taken_ = 0;   // bytes of the body that reading took
    bool pending_ = false;    // output waits in the decoder
    bool started_ = false;
    bool counting_ = false;
    std::size_t counted_ = 0;
    std::size_t steps_ = 0;
    std::size_t looks_ = 0;
    std::size_t sinceLook_ = 0;  // bytes the steps took and gave since the last look
    Outcome outcome_ = Outcome::Whole;
    std::string reason_;
};

}  // namespace platform
