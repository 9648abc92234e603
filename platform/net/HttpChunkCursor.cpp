/*
 * Follows the framing of a chunked body as a small state machine: a size line, that many data
 * bytes, the line end after them, and so on until a zero size leads to the trailer lines and a
 * closing empty line. follow keeps its state between calls, so a body may arrive in pieces;
 * readBody drives it over a blocking-style read function and hands on only the data.
 */
#include "platform/net/HttpChunkCursor.h"

#include <algorithm>
#include <limits>

#include "platform/net/HttpRequestHead.h"
#include "platform/net/HttpText.h"

namespace platform {

namespace {

constexpr std::size_t kMaxChunkLine = 1024;

}  // namespace

HttpChunkCursor::End HttpChunkCursor::follow(std::size_t& at, std::size_t upto, std::size_t origin, std::size_t body,
                                             std::size_t limit, const Peek& peek, const Data& data) {
    while (at < upto) {
        const std::size_t available = upto - at;
        if (part_ == Part::Data) {
            // A chunk may span calls: left_ carries what is still to come.
            const std::size_t take = std::min(left_, available);
            if (data && take > 0) data(at, take);
            at += take;
            left_ -= take;
            if (left_ == 0) part_ = Part::DataEnd;
            continue;
        }
        const std::string line = peek(at, std::min(available, kMaxChunkLine));
        const size_t newline = line.find('\n');
        if (newline == std::string::npos) {
            // The line is not complete yet. at stays at its start, so the caller must offer these
            // bytes again with more behind them.
            if (available < kMaxChunkLine) return End::Open;
            at = upto;
            return End::Malformed;
        }
        const std::string text = httpTrimmed(line.substr(0, newline));
        at += newline + 1;
        if (part_ == Part::DataEnd) {
            if (!text.empty()) return End::Malformed;
            part_ = Part::Size;
        } else if (part_ == Part::Trailer) {
            if (text.empty()) return End::Whole;
            const std::string field = line.substr(0, newline > 0 && line[newline - 1] == '\r' ? newline - 1 : newline);
            if (!HttpRequestHead::isFieldLine(field)) return End::Malformed;
        } else {
            const std::string digits = text.substr(0, text.find(';'));
            // Fifteen hex digits stay below 2^60, so stoull cannot overflow. In "1a;x=y" the part
            // from the semicolon is ignored and the size is 26.
            if (digits.empty() || digits.size() > 15 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                return End::Malformed;
            left_ = std::stoull(digits, nullptr, 16);
            // Framing counts too, and a chunk is refused before its data arrives: with 90 bytes
            // before origin, a 3-byte size line and a size of 10, the sum of 103 breaks a limit of
            // 100.
            if (body + (at - origin) + left_ > limit) return End::TooLong;
            part_ = left_ == 0 ? Part::Trailer : Part::Data;
        }
    }
    return End::Open;
}

bool HttpChunkCursor::readBody(const std::function<long(char* into, std::size_t most)>& read,
                               const std::function<bool(const char* data, std::size_t length)>& receive) {
    constexpr std::size_t kPiece = 16u << 10;
    HttpChunkCursor cursor;
    // The bytes not followed yet: a line cut by the end of a piece waits here for the rest of it.
    std::string window;
    // The data callback cannot stop follow, so a refusal is remembered here and receive is not
    // called again.
    bool stopped = false;
    const auto peek = [&window](std::size_t at, std::size_t length) { return window.substr(at, length); };
    const auto data = [&](std::size_t at, std::size_t length) {
        stopped = stopped || !receive(window.data() + at, length);
    };
    for (;;) {
        const std::size_t kept = window.size();
        window.resize(kept + kPiece);
        const long n = read(window.data() + kept, kPiece);
        window.resize(kept + static_cast<std::size_t>(std::max(n, 0L)));
        if (n <= 0) return false;
        std::size_t at = 0;
        const End end = cursor.follow(at, window.size(), 0, 0, std::numeric_limits<std::size_t>::max(), peek, data);
        if (stopped || end == End::Malformed || end == End::TooLong) return false;
        if (end == End::Whole) return true;
        // Only an unfinished line is left, shorter than kMaxChunkLine, so the window stays small
        // however long the body is.
        window.erase(0, at);
    }
}

}  // namespace platform
