#include "platform/net/HttpChunkCursor.h"

#include <algorithm>

#include "platform/net/HttpText.h"

namespace platform {

namespace {

constexpr std::size_t kMaxChunkLine = 1024;

}  // namespace

HttpChunkCursor::End HttpChunkCursor::follow(std::size_t& at, std::size_t upto, std::size_t origin, std::size_t body,
                                             std::size_t limit, const Peek& peek) {
    while (at < upto) {
        const std::size_t available = upto - at;
        if (part_ == Part::Data) {
            const std::size_t take = std::min(left_, available);
            at += take;
            left_ -= take;
            if (left_ == 0) part_ = Part::DataEnd;
            continue;
        }
        const std::string line = peek(at, std::min(available, kMaxChunkLine));
        const size_t newline = line.find('\n');
        if (newline == std::string::npos) {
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
        } else {
            const std::string digits = text.substr(0, text.find(';'));
            if (digits.empty() || digits.size() > 15 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                return End::Malformed;
            left_ = std::stoull(digits, nullptr, 16);
            if (body + (at - origin) + left_ > limit) return End::TooLong;
            part_ = left_ == 0 ? Part::Trailer : Part::Data;
        }
    }
    return End::Open;
}

}  // namespace platform
