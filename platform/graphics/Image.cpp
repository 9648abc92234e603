/*
 * Builds images over pixel memory and hands them on to Cairo or out as PNG. make() sets the common
 * fields, and its callers then differ in what keeps the memory alive: a vector inside the image, a
 * release function or another image. decode() picks a codec by the data's signature and ends in
 * wrap(), with the decoded buffer held by the release function. On the way out, writePNG() uses
 * encodePNG(), which in turn uses createCairoSurface(). Nothing here writes to an image's pixels
 * once it is made, so surfaces and rescaled images can share them.
 */
#include "platform/graphics/Image.h"

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/foundation/Log.h"
#include "platform/graphics/ImageCodec.h"

namespace platform {
namespace {

// Cairo tells user data apart by the address of its key, so the contents do not matter.
cairo_user_data_key_t kImageKey;

// Cairo hands over the PNG in pieces; closure is the vector that encodePNG() passed, and the
// pieces are joined in order.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::vector<uint8_t>*>(closure)->insert(static_cast<std::vector<uint8_t>*>(closure)->end(), data,
                                                          data + length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// Checks only the scale: callers must have checked the sizes and must store whatever keeps data
// alive. The constructor is private, so std::make_shared cannot be used.
std::shared_ptr<Image> Image::make(int width, int height, double scale, PixelFormat format, size_t bytesPerRow,
                                   const uint8_t* data) {
    std::shared_ptr<Image> image(new Image());
    image->width_ = width;
    image->height_ = height;
    // size() divides by the scale, so zero, negative and non-finite values become 1.
    image->scale_ = std::isfinite(scale) && scale > 0 ? scale : 1;
    image->format_ = format;
    image->bytesPerRow_ = bytesPerRow;
    image->data_ = data;
    return image;
}

std::shared_ptr<Image> Image::fromPixels(int width, int height, std::vector<uint32_t> pixels, double scale) {
    // The product is taken in size_t, since two large ints could overflow; a 3x2 picture needs
    // exactly 6 words.
    if (width <= 0 || height <= 0 || pixels.size() != size_t(width) * size_t(height)) return nullptr;
    auto image = make(width, height, scale, PixelFormat::ARGB32Premultiplied, size_t(width) * 4,
                      reinterpret_cast<const uint8_t*>(pixels.data()));
    image->owned_ = std::move(pixels);  // moving a vector keeps its storage
    return image;
}

std::shared_ptr<Image> Image::wrap(const void* pixels, int width, int height, size_t bytesPerRow,
                                   PixelFormat format, std::function<void()> release, double scale) {
    // Rows may be longer than their pixels need (padding), but not shorter.
    if (!pixels || width <= 0 || height <= 0 || bytesPerRow < size_t(width) * bytesPerPixel(format)) return nullptr;
    auto image = make(width, height, scale, format, bytesPerRow, static_cast<const uint8_t*>(pixels));
    image->release_ = std::move(release);
    return image;
}

std::shared_ptr<Image> Image::decode(const void* bytes, size_t length, double scale,
                                     const std::function<bool()>& stop) {
    const auto* data = static_cast<const uint8_t*>(bytes);
    imagecodec::Decoded decoded;
    std::string error;
    bool ok = false;
    if (data && imagecodec::isPNG(data, length)) {
        ok = imagecodec::decodePNG(data, length, &decoded, &error, stop);
        if (!ok) log("Image: cannot decode PNG (%zu bytes): %s", length, error.c_str());
    } else if (data && imagecodec::isJPEG(data, length)) {
        ok = imagecodec::decodeJPEG(data, length, &decoded, &error, stop);
        if (!ok) log("Image: cannot decode JPEG (%zu bytes): %s", length, error.c_str());
    } else {
        log("Image: unknown image data (%zu bytes)", length);
    }
    // A stopped decode also ends here, with null and a log line.
    if (!ok) return nullptr;
    // std::function needs a copyable callable, so the buffer moves from a unique_ptr to a
    // shared_ptr that the lambda below can capture. The buffer is then freed when the image lets
    // go of it.
    std::shared_ptr<uint32_t[]> pixels(std::move(decoded.pixels));
    return wrap(pixels.get(), decoded.width, decoded.height, size_t(decoded.width) * 4,
                PixelFormat::ARGB32Premultiplied, [pixels]() mutable { pixels.reset(); }, scale);
}

size_t Image::decodeBytes(const void* bytes, size_t length) {
    return bytes ? imagecodec::decodeBytes(static_cast<const uint8_t*>(bytes), length) : 0;
}

std::shared_ptr<Image> Image::decode(const std::vector<uint8_t>& bytes, double scale,
                                     const std::function<bool()>& stop) {
    return decode(bytes.data(), bytes.size(), scale, stop);
}

// Holds the whole file in memory while decoding. A file that opens but does not decode gives two
// log lines: the reason from decode(), then the path.
std::shared_ptr<Image> Image::decodeFile(const std::string& path, double scale) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        log("Image: cannot open %s", path.c_str());
        return nullptr;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        log("Image: cannot read %s", path.c_str());
        return nullptr;
    }
    auto image = decode(bytes, scale);
    if (!image) log("Image: %s is not a readable image", path.c_str());
    return image;
}

// An image from withScale() has no release_ of its own; it holds its source, so the memory is
// released only after both are gone.
Image::~Image() {
    if (release_) release_();
}

uint32_t Image::pixelARGB(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    const uint8_t* row = data_ + size_t(y) * bytesPerRow_;
    switch (format_) {
    case PixelFormat::ARGB32Premultiplied: return reinterpret_cast<const uint32_t*>(row)[x];
    // The top byte of an RGB24 word carries no meaning, so alpha is forced to 0xFF.
    case PixelFormat::RGB24: return reinterpret_cast<const uint32_t*>(row)[x] | 0xFF000000u;
    case PixelFormat::RGB555: {
        uint16_t v;
        std::memcpy(&v, row + size_t(x) * 2, 2);
        // Five bits each for red, green and blue from the top down: 0x7C00 holds red 31, green 0
        // and blue 0.
        return 0xFF000000u | expand5((v >> 10) & 0x1F) << 16 | expand5((v >> 5) & 0x1F) << 8 | expand5(v & 0x1F);
    }
    }
    return 0;
}

std::shared_ptr<Image> Image::withScale(double scale) const {
    auto image = make(width_, height_, scale, format_, bytesPerRow_, data_);
    // Without this reference the shared pixels could be freed while the new image still points at
    // them.
    image->sharedFrom_ = shared_from_this();
    return image;
}

cairo_surface_t* Image::createCairoSurface() const {
    if (format_ == PixelFormat::RGB555) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return surface;
        // Cairo asks for a flush before its pixels are touched directly and for mark_dirty
        // afterwards.
        cairo_surface_flush(surface);
        unsigned char* dst = cairo_image_surface_get_data(surface);
        int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < height_; ++y) {
            // Cairo chooses the stride of its own surface, so rows are stepped by that and not by
            // width.
            auto* out = reinterpret_cast<uint32_t*>(dst + size_t(y) * stride);
            for (int x = 0; x < width_; ++x) out[x] = pixelARGB(x, y);
        }
        cairo_surface_mark_dirty(surface);
        return surface;
    }
    cairo_format_t format = format_ == PixelFormat::RGB24 ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
    int stride = static_cast<int>(bytesPerRow_);
    // Cairo wants a stride that is a multiple of 4 and fits an int. A value too big for int does
    // not survive the cast and back, and is refused too.
    if (bytesPerRow_ % 4 != 0 || size_t(stride) != bytesPerRow_) {
        return cairo_image_surface_create(CAIRO_FORMAT_INVALID, 0, 0);
    }
    // Cairo takes a non-const pointer but only reads an image used as a source.
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(const_cast<uint8_t*>(data_), format, width_, height_, stride);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return surface;
    // The surface owns this heap-held reference; Cairo calls the deleter when the surface goes,
    // which lets the image go in turn.
    auto* keeper = new std::shared_ptr<const Image>(shared_from_this());
    cairo_surface_set_user_data(surface, &kImageKey, keeper,
                                [](void* p) { delete static_cast<std::shared_ptr<const Image>*>(p); });
    return surface;
}

std::vector<uint8_t> Image::encodePNG() const {
    std::vector<uint8_t> bytes;
    cairo_surface_t* surface = createCairoSurface();
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
        cairo_surface_write_to_png_stream(surface, appendBytes, &bytes) != CAIRO_STATUS_SUCCESS) {
        // A write that fails halfway leaves part of a PNG behind; clearing it keeps empty as the
        // one sign of failure.
        bytes.clear();
    }
    if (bytes.empty()) log("Image: cannot encode %dx%d PNG", width_, height_);
    cairo_surface_destroy(surface);
    return bytes;
}

bool Image::writePNG(const std::string& path) const {
    // Encoding comes before opening, so a failed encode leaves an existing file at the path
    // untouched.
    std::vector<uint8_t> bytes = encodePNG();
    if (bytes.empty()) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing flushes what is still buffered, so the check below also catches a late write error,
    // as well as a failed open.
    out.close();
    if (!out) {
        log("Image: cannot write %s", path.c_str());
        return false;
    }
    return true;
}

}  // namespace platform
