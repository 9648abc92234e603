/*
 * Picks a decoder from a Content-Encoding value and runs zlib or brotli over the body a piece at a
 * time. The constructor opens the one codec the coding needs, step moves the caller's input and
 * output positions forward, and finish tells a whole body from one cut short. The first failure is
 * kept in error_, and from then on step and finish return false without touching the codec.
 */
#include "platform/net/HttpBodyDecoder.h"

#include <brotli/decode.h>
#include <strings.h>
#include <zlib.h>

#include <algorithm>

#include "platform/net/HttpText.h"

namespace platform {

namespace {

const char* nameOf(HttpBodyDecoder::Coding coding) {
    switch (coding) {
        case HttpBodyDecoder::Coding::Gzip: return "gzip";
        case HttpBodyDecoder::Coding::Deflate: return "deflate";
        case HttpBodyDecoder::Coding::Brotli: return "br";
        default: return "identity";
    }
}

}  // namespace

struct HttpBodyDecoder::Codec {
    // Zeroed, so zlib finds null allocator hooks and uses its own defaults.
    z_stream zlib{};
    bool zlibOpen = false;
    BrotliDecoderState* brotli = nullptr;
    // Only what was opened is closed: a failed or skipped inflateInit2 leaves zlibOpen false, and
    // a brotli state that was never made stays null.
    ~Codec() {
        if (zlibOpen) inflateEnd(&zlib);
        if (brotli) BrotliDecoderDestroyInstance(brotli);
    }
};

// Walks the comma-separated items and keeps the single real coding among them. " GZIP , ,identity"
// gives Gzip, since case, blanks and empty items do not matter, while "gzip, br" is Unsupported.
// An empty value gives Identity.
HttpBodyDecoder::Coding HttpBodyDecoder::codingOf(const std::string& contentEncoding, std::string* why) {
    Coding found = Coding::Identity;
    std::size_t at = 0;
    // The end of the string counts as a last comma: at then becomes size + 1, which ends the loop,
    // so a value ending in a comma just yields one more empty item.
    while (at <= contentEncoding.size()) {
        std::size_t end = contentEncoding.find(',', at);
        if (end == std::string::npos) end = contentEncoding.size();
        std::string item = contentEncoding.substr(at, end - at);
        at = end + 1;
        const std::size_t first = item.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        item = item.substr(first, item.find_last_not_of(" \t") + 1 - first);
        Coding coding = Coding::Unsupported;
        if (strcasecmp(item.c_str(), "identity") == 0) continue;
        if (strcasecmp(item.c_str(), "gzip") == 0 || strcasecmp(item.c_str(), "x-gzip") == 0) coding = Coding::Gzip;
        else if (strcasecmp(item.c_str(), "deflate") == 0) coding = Coding::Deflate;
        else if (strcasecmp(item.c_str(), "br") == 0) coding = Coding::Brotli;
        const auto unsupported = [&](const std::string& reason) {
            if (why) *why = reason;
            return Coding::Unsupported;
        };
        // strcasecmp stops at a NUL byte, so an item could match "gzip" and still carry bytes
        // after it; the check over the whole item catches those.
        if (coding == Coding::Unsupported || !std::all_of(item.begin(), item.end(), httpIsTokenChar))
            return unsupported("the content coding \"" + item + "\" is not supported");
        // The same coding twice is stacked too, so "gzip, gzip" is refused.
        if (found != Coding::Identity)
            return unsupported("more than one content coding (\"" + contentEncoding + "\") is not supported");
        found = coding;
    }
    return found;
}

HttpBodyDecoder::HttpBodyDecoder(Coding coding) : coding_(coding), codec_(std::make_unique<Codec>()) {
    if (coding == Coding::Brotli) {
        codec_->brotli = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
        if (!codec_->brotli) fail("no memory for the brotli decoder");
    } else if (coding == Coding::Gzip || coding == Coding::Deflate) {
        // The gzip wrapper alone for gzip, the zlib one alone for deflate: never a guess between them.
        codec_->zlibOpen = inflateInit2(&codec_->zlib, coding == Coding::Gzip ? 16 + MAX_WBITS : MAX_WBITS) == Z_OK;
        if (!codec_->zlibOpen) fail("no memory for the inflater");
    } else {
        fail("no coding to decode");
    }
}

HttpBodyDecoder::~HttpBodyDecoder() = default;

// Keeps the first reason, which is the cause, and returns false so that callers can return its
// result directly.
bool HttpBodyDecoder::fail(const std::string& why) {
    if (error_.empty()) error_ = why;
    return false;
}

bool HttpBodyDecoder::step(const char*& in, std::size_t& inLength, char*& out, std::size_t& outLength) {
    if (!error_.empty()) return false;
    const std::string name = nameOf(coding_);
    // An earlier step reached the end of the stream and more input has come. 0x1f is the first
    // byte of a gzip header; inflate checks the rest of the header after the reset.
    if (ended_ && inLength > 0) {
        // Only another whole gzip member may follow a gzip member.
        if (coding_ != Coding::Gzip || static_cast<unsigned char>(*in) != 0x1f)
            return fail("the " + name + " body has bytes after its end");
        inflateReset(&codec_->zlib);
        ended_ = false;
    }
    // No new input after the end: there is nothing to do, and ended_ stays set for finish.
    if (ended_) return true;
    if (coding_ == Coding::Brotli) {
        // Both libraries report what is left rather than what was used, so the positions move by
        // the difference: 100 bytes offered with 30 left means 70 were taken.
        std::size_t availIn = inLength, availOut = outLength;
        const auto* nextIn = reinterpret_cast<const uint8_t*>(in);
        auto* nextOut = reinterpret_cast<uint8_t*>(out);
        const BrotliDecoderResult result =
            BrotliDecoderDecompressStream(codec_->brotli, &availIn, &nextIn, &availOut, &nextOut, nullptr);
        in += inLength - availIn;
        inLength = availIn;
        out += outLength - availOut;
        outLength = availOut;
        if (result == BROTLI_DECODER_RESULT_ERROR)
            return fail("the br body is corrupt (" +
                        std::string(BrotliDecoderErrorString(BrotliDecoderGetErrorCode(codec_->brotli))) + ")");
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            ended_ = true;
            if (inLength > 0) return fail("the br body has bytes after its end");
        }
        // The decoder wants more input or more room for output; neither is an error, and the
        // caller steps again.
        return true;
    }
    z_stream& zlib = codec_->zlib;
    // One step takes all the input it is handed, however many gzip members it holds: a body of many tiny
    // members costs its looks by its bytes, not one look for each member.
    for (;;) {
        // zlib counts in 32 bits: a step never needs more.
        const uInt takeIn = static_cast<uInt>(std::min<std::size_t>(inLength, 1u << 30));
        const uInt takeOut = static_cast<uInt>(std::min<std::size_t>(outLength, 1u << 30));
        zlib.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
        zlib.avail_in = takeIn;
        zlib.next_out = reinterpret_cast<Bytef*>(out);
        zlib.avail_out = takeOut;
        const int result = inflate(&zlib, Z_NO_FLUSH);
        in += takeIn - zlib.avail_in;
        inLength -= takeIn - zlib.avail_in;
        out += takeOut - zlib.avail_out;
        outLength -= takeOut - zlib.avail_out;
        if (result == Z_STREAM_END) {
            ended_ = true;
            // With no input left, another member may still come in a later step, and with no
            // output room left the next one has to wait. Either way ended_ stays true, and the
            // check at the top of step takes it up from there.
            if (coding_ != Coding::Gzip || inLength == 0 || outLength == 0) return true;
            if (static_cast<unsigned char>(*in) != 0x1f) return fail("the gzip body has bytes after its end");
            inflateReset(&zlib);
            ended_ = false;
            continue;
        }
        // Z_BUF_ERROR only says that no progress was possible with the input and room given; the
        // stream is still good and can go on.
        if (result == Z_OK || result == Z_BUF_ERROR) return true;
        if (result == Z_NEED_DICT) return fail("the " + name + " body asks for a preset dictionary");
        if (result == Z_MEM_ERROR) return fail("no memory for the inflater");
        return fail("the " + name + " body is corrupt (" + std::string(zlib.msg ? zlib.msg : "bad data") + ")");
    }
}

// ended_ is cleared when a further gzip member begins, so a body cut inside its second member
// fails here even though the first was whole. An empty body fails too, as no stream ever ended.
bool HttpBodyDecoder::finish() {
    if (!error_.empty()) return false;
    if (!ended_) return fail(std::string("the ") + nameOf(coding_) + " body is cut short");
    return true;
}

}  // namespace platform
