// Undoes the content coding of a request body (Content-Encoding), over zlib and libbrotli, in steps whose
// input the caller bounds: a stream that inflates to nothing costs each step no more than one that inflates
// to much. The body is read to its end and checked there: every member of a gzip body with its CRC and length,
// a zlib (deflate) or brotli stream to its last block; a corrupt body, one cut short or one with bytes after its
// end is an error that names the reason, never a prefix taken as the whole.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace platform {

class HttpBodyDecoder {
public:
    enum class Coding { Identity, Gzip, Deflate, Brotli, Unsupported };

    // The coding a Content-Encoding value lists (all its fields joined with commas): a comma-separated list of
    // tokens, any case, with optional whitespace and empty items. "gzip" (or "x-gzip"), "deflate" (the zlib
    // format) and "br" are served, "identity" is none; any other token, or more than one coding (stacked
    // codings were never served), is Unsupported, and `why` says so.
    static Coding codingOf(const std::string& contentEncoding, std::string* why = nullptr);

    // Gzip, Deflate or Brotli.
    explicit HttpBodyDecoder(Coding coding);
    ~HttpBodyDecoder();
    HttpBodyDecoder(const HttpBodyDecoder&) = delete;
    HttpBodyDecoder& operator=(const HttpBodyDecoder&) = delete;

    // Decodes from `in` (at most `inLength` bytes) into `out` (at most `outLength`), moving both past what
    // was taken and written. False once the body is found wrong (error() says how); it stays so.
    bool step(const char*& in, std::size_t& inLength, char*& out, std::size_t& outLength);
    // After the body's last byte: whether it ended whole (else error()).
    bool finish();
    const std::string& error() const { return error_; }

private:
    struct Codec;
    bool fail(const std::string& why);

    const Coding coding_;
    std::unique_ptr<Codec> codec_;
    bool ended_ = false;  // the stream (for gzip: its last member so far) ended
    std::string error_;
};

}  // namespace platform
