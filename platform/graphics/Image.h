// An immutable picture: pixels in one of the PixelFormat layouts, a size in pixels and a scale (pixels per
// point). Images are shared (std::shared_ptr) and never change after creation.
//
// Decoding reads PNG (any bit depth and colour type, no colour management: gamma and ICC chunks are ignored so
// flat colours stay exact; every chunk but IHDR, PLTE, tRNS, IDAT and IEND is skipped unread, so text that would
// inflate to megabytes costs nothing) and JPEG (one of more than 100 scans, each of which walks the whole
// picture, is refused before any is read). Bad, truncated or unknown data gives null and one log line, never a
// crash. Decoded images are ARGB32Premultiplied.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/PixelFormat.h"

typedef struct _cairo_surface cairo_surface_t;

namespace platform {

class Image : public std::enable_shared_from_this<Image> {
public:
    // Pixels handed in (ARGB32Premultiplied words, width × height, top row first). Null when the sizes do not
    // match or are not positive.
    static std::shared_ptr<Image> fromPixels(int width, int height, std::vector<uint32_t> pixels, double scale = 1);
    // Outside memory used in place, without a copy. `release` runs once, when the last reference to the image
    // (or to a drawing surface made from it) goes, on whichever thread drops it. Null when the arguments cannot
    // describe a picture; `release` is then not called (the memory stays the caller's).
    static std::shared_ptr<Image> wrap(const void* pixels, int width, int height, size_t bytesPerRow,
                                       PixelFormat format, std::function<void()> release, double scale = 1);

    // `stop`, when given, is asked between rows (in every pass of an interlaced PNG, and while a progressive
    // JPEG's scans are read): once it answers true the decode frees what it took and gives null.
    static std::shared_ptr<Image> decode(const void* bytes, size_t length, double scale = 1,
                                         const std::function<bool()>& stop = {});
    static std::shared_ptr<Image> decode(const std::vector<uint8_t>& bytes, double scale = 1,
                                         const std::function<bool()>& stop = {});
    static std::shared_ptr<Image> decodeFile(const std::string& path, double scale = 1);
    // The memory decoding these bytes would hold at its peak, read from the header alone (the pixels, and a
    // progressive JPEG's coefficients); 0 for data decode refuses before it allocates (unknown, unreadable
    // header, size over the limit).
    static size_t decodeBytes(const void* bytes, size_t length);

    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    double scale() const { return scale_; }
    // Size in points: pixels divided by the scale.
    Size size() const { return {width_ / scale_, height_ / scale_}; }
    PixelFormat format() const { return format_; }
    size_t bytesPerRow() const { return bytesPerRow_; }
    const uint8_t* data() const { return data_; }

    // The pixel at (x, y) from the top left as a premultiplied 0xAARRGGBB word (opaque formats read alpha
    // 0xFF); 0 outside the picture.
    uint32_t pixelARGB(int x, int y) const;
    // The same pixels with another scale.
    std::shared_ptr<Image> withScale(double scale) const;

    // PNG bytes (8-bit RGBA, or RGB for opaque formats); empty on failure.
    std::vector<uint8_t> encodePNG() const;
    bool writePNG(const std::string& path) const;

    // A new reference to a Cairo image surface showing the pixels (ARGB32, or RGB24 for the opaque formats).
    // 32-bit pixels are shared, and the surface keeps this image alive; RGB555 pixels are converted into a new
    // surface. The caller destroys it. Never null (an error surface on failure).
    cairo_surface_t* createCairoSurface() const;

private:
    Image() = default;
    static std::shared_ptr<Image> make(int width, int height, double scale, PixelFormat format, size_t bytesPerRow,
                                       const uint8_t* data);

    int width_ = 0;
    int height_ = 0;
    double scale_ = 1;
    PixelFormat format_ = PixelFormat::ARGB32Premultiplied;
    size_t bytesPerRow_ = 0;
    const uint8_t* data_ = nullptr;
    std::vector<uint32_t> owned_;
    std::shared_ptr<const Image> sharedFrom_;  // withScale keeps the original alive
    std::function<void()> release_;
};

}  // namespace platform
