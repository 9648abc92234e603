// Follows the framing of a chunked body (size lines with their extensions, data, trailer fields) over bytes
// shown to it piece by piece, without copying their data; every byte of the body counts against a limit, the
// framing as much as the data, and a chunk that cannot fit is refused before its bytes come. A copy follows on
// from where the original stands: the server looks ahead through bytes it has not read yet with one. The
// server frames a chunked body and reads its data (readBody) by these same rules, so that a body the one
// takes whole the other reads whole; trailer fields are held to the form of a header's and then dropped.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace platform {

class HttpChunkCursor {
public:
    enum class End { Open, Whole, Malformed, TooLong };
    // The bytes from `at`, at most `length` of them (a line's worth).
    using Peek = std::function<std::string(std::size_t at, std::size_t length)>;
    // Told of each run of data bytes followed: where it starts and how long it is.
    using Data = std::function<void(std::size_t at, std::size_t length)>;

    // Follows the bytes from `at` up to `upto`; `at` moves past what was followed (to `upto` for a line that is
    // too long). `body`: how many bytes of the body lie before `origin`.
    End follow(std::size_t& at, std::size_t upto, std::size_t origin, std::size_t body, std::size_t limit,
               const Peek& peek, const Data& data = nullptr);

    // Reads a chunked body through its trailer fields from `read` (as a stream reads: 0 at its end), handing
    // its data to `receive`, which returns false to stop. False when the framing is wrong, the bytes end
    // before it does, or `receive` stopped.
    static bool readBody(const std::function<long(char* into, std::size_t most)>& read,
                         const std::function<bool(const char* data, std::size_t length)>& receive);

private:
    enum class Part { Size, Data, DataEnd, Trailer } part_ = Part::Size;
    std::size_t left_ = 0;  // of the chunk's data
};

}  // namespace platform
