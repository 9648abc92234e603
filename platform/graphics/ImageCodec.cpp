#include "platform/graphics/ImageCodec.h"

#include <csetjmp>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

namespace platform::imagecodec {
namespace {

// Larger pictures are refused before any allocation (a hostile header cannot ask for gigabytes).
constexpr uint32_t kMaxSide = 16384;
constexpr uint64_t kMaxPixels = 64ull * 1024 * 1024;
// Encoders write up to a dozen or two scans; every scan walks the whole picture, and a scan costs as little as
// 10 bytes of the file, so a file of many is refused before its first is read.
constexpr int kMaxJpegScans = 100;
// What libpng holds beside the pixels and its two rows: the inflater's state and window, the buffer IDAT is
// read through, the palette. Other chunks are skipped unread (never inflated, never kept).
constexpr size_t kPngWorkingBytes = 64u << 10;
// The longest chunk libpng accepts (IDAT aside), as its own default: longer ones end the decode.
constexpr png_alloc_size_t kPngMaxChunkBytes = 8000000;
// Ancillary chunks libpng may keep: none are, as none is asked for.
constexpr png_uint_32 kPngMaxKeptChunks = 32;

bool sizeAcceptable(uint32_t w, uint32_t h, std::string* error) {
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide || uint64_t(w) * h > kMaxPixels) {
        *error = "unsupported size " + std::to_string(w) + "x" + std::to_string(h);
        return false;
    }
    return true;
}

// Same rounding as the drawing library's own premultiplication.
inline uint32_t premultiply(uint32_t c, uint32_t a) {
    uint32_t t = c * a + 0x80;
    return (t + (t >> 8)) >> 8;
}

struct PngReader {
    const uint8_t* data;
    size_t length;
    size_t offset;
    char message[200];
};

void pngRead(png_structp png, png_bytep out, png_size_t count) {
    auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
    if (count > r->length - r->offset) png_error(png, "truncated data");
    std::memcpy(out, r->data + r->offset, count);
    r->offset += count;
}

void pngError(png_structp png, png_const_charp message) {
    auto* r = static_cast<PngReader*>(png_get_error_ptr(png));
    std::snprintf(r->message, sizeof r->message, "%s", message);
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// The size in the first chunk of PNG data (its signature checked), read straight from the bytes; false when
// that is not IHDR.
bool pngHeaderSize(const uint8_t* bytes, size_t length, uint32_t* width, uint32_t* height) {
    if (length < 24 || std::memcmp(bytes + 12, "IHDR", 4) != 0) return false;
    *width = uint32_t(bytes[16]) << 24 | uint32_t(bytes[17]) << 16 | uint32_t(bytes[18]) << 8 | bytes[19];
    *height = uint32_t(bytes[20]) << 24 | uint32_t(bytes[21]) << 16 | uint32_t(bytes[22]) << 8 | bytes[23];
    return true;
}

// Two rows of up to 16-bit RGBA (the row being read and the one before, for the filters) and the rest of
// libpng's working memory.
size_t pngWorkingBytes(uint32_t width) { return 2 * (size_t(width) * 8 + 64) + kPngWorkingBytes; }

void premultiplyRow(uint32_t* row, uint32_t width) {
    for (uint32_t* p = row; p != row + width; ++p) {
        uint32_t a = *p >> 24;
        if (a == 0xFF) continue;
        *p = a << 24 | premultiply((*p >> 16) & 0xFF, a) << 16 | premultiply((*p >> 8) & 0xFF, a) << 8 |
             premultiply(*p & 0xFF, a);
    }
}

// Only plain data crosses the longjmp: the rows are written into memory the caller owns. Row by row (every
// pass of an interlaced picture), so that `stop` is heard between rows.
bool readPng(PngReader* reader, const Stop& stop, std::unique_ptr<uint32_t[]>* pixels, int* width, int* height,
             std::string* error) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, reader, pngError, pngWarning);
    if (!png) {
        *error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        *error = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        *error = reader->message;
        return false;
    }
    png_set_read_fn(png, reader, pngRead);
    // Only IHDR, PLTE, tRNS, IDAT and IEND are read: text (zTXt and iTXt inflate to megabytes each), profiles
    // and every other chunk are skipped unread. The library's own limits stand behind that and the size check.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_chunk_cache_max(png, kPngMaxKeptChunks);
    png_set_chunk_malloc_max(png, kPngMaxChunkBytes);
    png_set_user_limits(png, kMaxSide, kMaxSide);
    uint32_t declaredWidth = 0, declaredHeight = 0;
    if (pngHeaderSize(reader->data, reader->length, &declaredWidth, &declaredHeight) &&
        !sizeAcceptable(declaredWidth, declaredHeight, error)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if (!sizeAcceptable(w, h, error)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    int colorType = png_get_color_type(png, info);
    // To 8-bit B, G, R, A in memory (one little-endian 0xAARRGGBB word); gamma and ICC are left alone.
    png_set_expand(png);
    png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(w) * 4) {
        png_destroy_read_struct(&png, &info, nullptr);
        *error = "unexpected row layout";
        return false;
    }
    const auto stopped = [&] {
        if (!stop || !stop()) return false;
        png_destroy_read_struct(&png, &info, nullptr);
        *error = "stopped";
        return true;
    };
    if (stopped()) return false;
    *pixels = std::make_unique_for_overwrite<uint32_t[]>(size_t(w) * h);
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < h; ++y) {
            if (stopped()) return false;
            uint32_t* row = pixels->get() + size_t(y) * w;
            png_read_row(png, reinterpret_cast<png_bytep>(row), nullptr);
            // A row is whole once the last pass has been over it.
            if (pass == passes - 1) premultiplyRow(row, w);
        }
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    *width = int(w);
    *height = int(h);
    return true;
}

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    bool truncated;
    bool stopped = false;
    bool tooManyScans = false;
    const Stop* stop = nullptr;
    char message[JMSG_LENGTH_MAX];
};

// The scans of JPEG data as the decoder meets them, counted up to `most` + 1 without decoding: marker segments
// are passed over by their lengths, entropy-coded data up to its next marker (stuffed bytes, restart markers
// and fill bytes are no markers).
int countJpegScans(const uint8_t* bytes, size_t length, int most) {
    int scans = 0;
    size_t at = 2;  // past SOI
    while (at + 1 < length) {
        const void* mark = std::memchr(bytes + at, 0xFF, length - at - 1);
        if (!mark) break;
        at = size_t(static_cast<const uint8_t*>(mark) - bytes) + 1;
        const uint8_t code = bytes[at];
        if (code == 0xFF) continue;
        ++at;
        if (code == 0x00 || code == 0x01 || code == 0xD8 || (code >= 0xD0 && code <= 0xD7)) continue;
        if (code == 0xD9 || at + 1 >= length) break;
        if (code == 0xDA && ++scans > most) break;
        at += std::max<size_t>(2, size_t(bytes[at]) << 8 | bytes[at + 1]);
    }
    return scans;
}

std::string tooManyScansError() { return "more than " + std::to_string(kMaxJpegScans) + " scans"; }

bool tooManyScans(const uint8_t* bytes, size_t length, std::string* error) {
    if (countJpegScans(bytes, length, kMaxJpegScans) <= kMaxJpegScans) return false;
    *error = tooManyScansError();
    return true;
}

void jpegExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void jpegMessage(j_common_ptr cinfo, int level) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    // Level -1 is a warning about the data; running out of it means the file was cut short.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) err->truncated = true;
}

// Runs before every scanline, and between the rows of blocks a file of several scans is read in before its
// first scanline: the way out of a decode that is told to stop, or that meets more scans than were counted
// before it began (the count and the decoder read markers alike; this holds if they ever differ).
void jpegProgress(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    if (!cinfo->is_decompressor) return;
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans) {
        err->tooManyScans = true;
        std::longjmp(err->jump, 1);
    }
    if (!*err->stop || !(*err->stop)()) return;
    err->stopped = true;
    std::longjmp(err->jump, 1);
}

bool readJpeg(const uint8_t* bytes, size_t length, const Stop& stop, std::unique_ptr<uint32_t[]>* pixels,
              int* width, int* height, std::string* error) {
    jpeg_decompress_struct cinfo;
    jpeg_progress_mgr progress{};
    JpegError err;
    err.truncated = false;
    err.stop = &stop;
    err.message[0] = 0;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegExit;
    err.mgr.emit_message = jpegMessage;
    if (tooManyScans(bytes, length, error)) return false;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        *error = err.stopped ? "stopped" : err.tooManyScans ? tooManyScansError() : std::string(err.message);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    progress.progress_monitor = jpegProgress;
    cinfo.progress = &progress;
    jpeg_mem_src(&cinfo, bytes, static_cast<unsigned long>(length));
    jpeg_read_header(&cinfo, TRUE);
    if (!sizeAcceptable(cinfo.image_width, cinfo.image_height, error)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    uint32_t w = cinfo.output_width, h = cinfo.output_height;
    if (stop && stop()) {
        jpeg_destroy_decompress(&cinfo);
        *error = "stopped";
        return false;
    }
    *pixels = std::make_unique_for_overwrite<uint32_t[]>(size_t(w) * h);
    while (cinfo.output_scanline < h && !err.truncated) {
        JSAMPROW dest = reinterpret_cast<JSAMPROW>(pixels->get() + size_t(cinfo.output_scanline) * w);
        jpeg_read_scanlines(&cinfo, &dest, 1);
    }
    if (err.truncated) {
        jpeg_destroy_decompress(&cinfo);
        *error = "truncated data";
        return false;
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    if (err.truncated) {
        *error = "truncated data";
        return false;
    }
    *width = int(w);
    *height = int(h);
    return true;
}

// The sizes a JPEG header declares, and whether it is progressive (its coefficients are then held whole).
bool readJpegHeader(const uint8_t* bytes, size_t length, uint32_t* width, uint32_t* height, size_t* coefficientBytes) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    err.truncated = false;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegExit;
    err.mgr.emit_message = jpegMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes, static_cast<unsigned long>(length));
    jpeg_read_header(&cinfo, TRUE);
    *width = cinfo.image_width;
    *height = cinfo.image_height;
    // Every component in 8x8 blocks of 2-byte coefficients, at full resolution at most.
    *coefficientBytes = jpeg_has_multiple_scans(&cinfo) ? size_t(*width + 7) / 8 * ((*height + 7) / 8) * 128 *
                                                              size_t(std::max(cinfo.num_components, 1))
                                                        : 0;
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

size_t decodeBytes(const uint8_t* bytes, size_t length) {
    uint32_t w = 0, h = 0;
    size_t extra = 0;
    if (isPNG(bytes, length)) {
        if (!pngHeaderSize(bytes, length, &w, &h)) return 0;
        extra = pngWorkingBytes(w);
    } else if (isJPEG(bytes, length)) {
        std::string refused;
        if (length > std::numeric_limits<unsigned long>::max() || tooManyScans(bytes, length, &refused) ||
            !readJpegHeader(bytes, length, &w, &h, &extra))
            return 0;
    } else {
        return 0;
    }
    std::string refused;
    if (!sizeAcceptable(w, h, &refused)) return 0;
    return size_t(w) * h * 4 + extra;
}

bool isPNG(const uint8_t* bytes, size_t length) {
    return length >= 8 && png_sig_cmp(const_cast<png_bytep>(bytes), 0, 8) == 0;
}

bool isJPEG(const uint8_t* bytes, size_t length) {
    return length >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

bool decodePNG(const uint8_t* bytes, size_t length, Decoded* out, std::string* error, const Stop& stop) {
    PngReader reader{bytes, length, 0, {}};
    if (readPng(&reader, stop, &out->pixels, &out->width, &out->height, error)) return true;
    out->pixels.reset();
    return false;
}

bool decodeJPEG(const uint8_t* bytes, size_t length, Decoded* out, std::string* error, const Stop& stop) {
    if (length > std::numeric_limits<unsigned long>::max()) {
        *error = "too large";
        return false;
    }
    if (readJpeg(bytes, length, stop, &out->pixels, &out->width, &out->height, error)) return true;
    out->pixels.reset();
    return false;
}

}  // namespace platform::imagecodec
