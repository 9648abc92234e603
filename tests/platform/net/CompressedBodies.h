// Compressed bodies for the tests: made with zlib and brotli, and shapes no compressor makes.
#pragma once

#include <brotli/encode.h>
#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace nettest {

// `bytes` compressed for the Content-Encoding `encoding` ("gzip", "br", or "deflate": the zlib format; "raw":
// deflate without it).
inline std::string packed(const std::string& bytes, const std::string& encoding) {
    std::string out;
    const auto append = [&out](const char* data, size_t n) {
        out.append(data, n);
        return true;
    };
    if (encoding == "br") {
        httplib::detail::brotli_compressor().compress(bytes.data(), bytes.size(), true, append);
    } else if (encoding == "deflate" || encoding == "raw") {
        z_stream z{};
        deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, encoding == "raw" ? -MAX_WBITS : MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        out.resize(deflateBound(&z, bytes.size()));
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        z.avail_in = static_cast<uInt>(bytes.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_FINISH);
        out.resize(z.total_out);
        deflateEnd(&z);
    } else {
        httplib::detail::gzip_compressor().compress(bytes.data(), bytes.size(), true, append);
    }
    return out;
}

// A gzip body of `size` bytes that inflates to "{}": empty fixed-code deflate blocks (ten bits each), then one
// stored block.
inline std::string emptyBlockStream(std::size_t size) {
    std::string out("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10);
    // Four empty blocks fill five bytes.
    while (out.size() < size) out.append("\x02\x08\x20\x80\x00", 5);
    out.append("\x01\x02\x00\xfd\xff{}", 7);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>("{}"), 2);
    for (int i = 0; i < 4; ++i) out += static_cast<char>(crc >> (8 * i));
    return out + std::string("\x02\0\0\0", 4);
}

// A gzip body that inflates to `zeros` zeros at once, then takes long to end: `emptyBlocks` bytes of empty
// deflate blocks, then "{}".
inline std::string zerosThenEmptyBlocks(std::size_t zeros, std::size_t emptyBlocks) {
    std::string out("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10);
    const std::string text(zeros, '\0');
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string packed(deflateBound(&z, text.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = static_cast<uInt>(packed.size());
    // A sync flush ends on a byte, without a last block: the empty blocks follow.
    deflate(&z, Z_SYNC_FLUSH);
    out.append(packed.data(), z.total_out);
    deflateEnd(&z);
    for (std::size_t end = out.size() + emptyBlocks; out.size() < end;) out.append("\x02\x08\x20\x80\x00", 5);
    out.append("\x01\x02\x00\xfd\xff{}", 7);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
    crc = crc32(crc, reinterpret_cast<const Bytef*>("{}"), 2);
    const std::size_t size = zeros + 2;
    for (int i = 0; i < 4; ++i) out += static_cast<char>(crc >> (8 * i));
    for (int i = 0; i < 4; ++i) out += static_cast<char>(size >> (8 * i));
    return out;
}

// A brotli body with a window of 16 MB that inflates to `zeros` zeros (the decoder fills its whole window at its
// first call), then takes long to end: `metadata` bytes of empty metadata blocks, then an empty last block.
inline std::string brotliZerosThenMetadata(std::size_t zeros, std::size_t metadata) {
    BrotliEncoderState* state = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
    BrotliEncoderSetParameter(state, BROTLI_PARAM_QUALITY, 5);
    BrotliEncoderSetParameter(state, BROTLI_PARAM_LGWIN, 24);
    const std::string text(zeros, '\0');
    std::size_t availIn = text.size();
    const auto* nextIn = reinterpret_cast<const uint8_t*>(text.data());
    std::vector<uint8_t> buffer(64u << 10);
    std::string out;
    // A flush ends on a byte, without a last block: the metadata blocks follow.
    do {
        std::size_t availOut = buffer.size();
        uint8_t* nextOut = buffer.data();
        BrotliEncoderCompressStream(state, BROTLI_OPERATION_FLUSH, &availIn, &nextIn, &availOut, &nextOut, nullptr);
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - availOut);
    } while (availIn > 0 || BrotliEncoderHasMoreOutput(state));
    BrotliEncoderDestroyInstance(state);
    // Each byte a block: not last, metadata, no bytes skipped. Then the last block, empty.
    return out + std::string(metadata, '\x06') + '\x03';
}

// A gzip body of `size` zeros, made a megabyte at a time (a bomb that costs its maker nothing).
inline std::string gzipOfZeros(std::size_t size) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    const std::string zeros(1u << 20, '\0');
    std::string out, buffer(64u << 10, '\0');
    for (std::size_t left = size;;) {
        const std::size_t take = std::min(left, zeros.size());
        left -= take;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        z.avail_in = static_cast<uInt>(take);
        int result;
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer.data());
            z.avail_out = static_cast<uInt>(buffer.size());
            result = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer.data(), buffer.size() - z.avail_out);
        } while (z.avail_out == 0 || (left == 0 && result != Z_STREAM_END));
        if (left == 0) break;
    }
    deflateEnd(&z);
    return out;
}

// A post to `path` of the bytes `wire`, sent with `encoding`, by its length or in chunks of 4 KB.
inline std::string postOf(const std::string& wire, const std::string& encoding, bool chunked = false,
                          const std::string& path = "/size") {
    std::string post = "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Encoding: " + encoding + "\r\n";
    if (!chunked) return post + "Content-Length: " + std::to_string(wire.size()) + "\r\n\r\n" + wire;
    post += "Transfer-Encoding: chunked\r\n\r\n";
    for (std::size_t at = 0; at < wire.size(); at += 4096) {
        const std::string chunk = wire.substr(at, 4096);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
        post += size + chunk + "\r\n";
    }
    return post + "0\r\n\r\n";
}

// A post to `path` of `body`, compressed with `encoding`, by its length or in chunks of 4 KB.
inline std::string compressedPost(const std::string& body, const std::string& encoding, bool chunked = false,
                                  const std::string& path = "/size") {
    return postOf(packed(body, encoding), encoding, chunked, path);
}

}  // namespace nettest
