/*
 * Tests Image from encoded bytes to pixels and back: PNG and JPEG decoding, stopping a decode,
 * refusing bad or costly files, and wrapping memory the caller owns. Inputs are built in memory by
 * the testimages and nettest helpers, and results are read as 0xAARRGGBB words with premultiplied
 * colour. A LogCapture is created before the decode it watches, so that its lines belong to that
 * decode. The cost tests bound processor time, elapsed time or peak memory, since a correct result
 * alone would not show wasted work.
 */
#include <gtest/gtest.h>

#include <cairo.h>
#include <png.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <chrono>

#include "EncodedImages.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ProcessMemory.h"
#include "platform/graphics/Image.h"
#include "tests/platform/net/HostilePictures.h"

using platform::Image;
using platform::PixelFormat;

namespace {

// The four pixels differ, so a swapped row, column or channel shows up in a comparison. Words are
// premultiplied, which is why white at alpha 0x80 has 0x80 in its colour channels too.
std::shared_ptr<Image> quadrants() {
    // Opaque red, green, blue and a half-transparent white, top row first.
    return Image::fromPixels(2, 2, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x80808080u});
}

// The CRC-32 that PNG chunks carry, worked out bit by bit. Negating the low bit gives a mask of
// all ones or all zeros, so the polynomial is applied just when a 1 is shifted out.
uint32_t crc32(const uint8_t* data, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// The process id keeps test runs that share a temporary directory from overwriting each other's
// files.
std::string tempPath(const char* name) {
    return ::testing::TempDir() + "graphics_" + std::to_string(getpid()) + "_" + name;
}

// This thread's processor time: what a decode costs, however busy the machine is.
double threadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

}  // namespace

TEST(Image, PngRoundTripKeepsPremultipliedPixels) {
    auto image = quadrants();
    std::vector<uint8_t> bytes = image->encodePNG();
    ASSERT_FALSE(bytes.empty());
    auto decoded = Image::decode(bytes, 2);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), 2);
    EXPECT_EQ(decoded->height(), 2);
    EXPECT_EQ(decoded->format(), PixelFormat::ARGB32Premultiplied);
    // The size is in units of the scale passed to decode: 2 pixels at scale 2 make 1.
    EXPECT_EQ(decoded->size(), (platform::Size{1, 1}));
    // PNG stores colour without premultiplication, so the translucent pixel goes from 0x80 to 255
    // and back: 255 * 128 / 255 = 128, with no rounding loss.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(decoded->pixelARGB(i % 2, i / 2), image->pixelARGB(i % 2, i / 2)) << i;

    std::string path = tempPath("roundtrip.png");
    ASSERT_TRUE(image->writePNG(path));
    auto fromFile = Image::decodeFile(path);
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(fromFile->pixelARGB(1, 0), 0xFF00FF00u);
    std::remove(path.c_str());
}

TEST(Image, PngLayoutsDecodeToTheSameWords) {
    struct Case {
        const char* name;
        testimages::PngSpec spec;
        uint32_t first, second;
    };
    // Index 0 is opaque blue and index 1 is red with alpha 0, which premultiplies to a word of
    // zero.
    testimages::PngSpec palette{2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, {0, 0, 255, 255, 0, 0}, {255, 0}, 0, false};
    testimages::PngSpec gray16{2, 1, PNG_COLOR_TYPE_GRAY, 16, {0xFF, 0xFF, 0x00, 0x00}, {}, {}, 0, false};
    // Gray 255 at alpha 128 premultiplies to 0x80 in all channels; gray 0 at full alpha is opaque
    // black.
    testimages::PngSpec grayAlpha{2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {255, 128, 0, 255}, {}, {}, 0, false};
    // A gamma chunk far from the display's must not change the stored colours.
    testimages::PngSpec gamma{2, 1, PNG_COLOR_TYPE_RGB, 8, {0, 0, 255, 128, 64, 32}, {}, {}, 1.0, false};
    // Red at alpha 0 must lose its colour entirely, and white at alpha 64 becomes 0x40 in each
    // channel.
    testimages::PngSpec rgba{2, 1, PNG_COLOR_TYPE_RGBA, 8, {255, 0, 0, 0, 255, 255, 255, 64}, {}, {}, 0, false};
    // Even two pixels span separate Adam7 passes: the first comes in pass 1 and the second in pass
    // 6, so a decoder that keeps one pass would miss a pixel.
    testimages::PngSpec interlaced{2, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}, {}, {}, 0, true};
    testimages::PngSpec interlacedRgba = rgba;
    interlacedRgba.interlaced = true;
    const Case cases[] = {
        {"palette with transparency", palette, 0xFF0000FFu, 0x00000000u},
        {"16-bit gray", gray16, 0xFFFFFFFFu, 0xFF000000u},
        {"gray with alpha", grayAlpha, 0x80808080u, 0xFF000000u},
        {"gamma chunk", gamma, 0xFF0000FFu, 0xFF804020u},
        {"rgba", rgba, 0x00000000u, 0x40404040u},
        {"interlaced", interlaced, 0xFF010203u, 0xFF040506u},
        {"interlaced rgba", interlacedRgba, 0x00000000u, 0x40404040u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = Image::decode(testimages::png(c.spec));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelARGB(0, 0), c.first);
        EXPECT_EQ(image->pixelARGB(1, 0), c.second);
    }
}

TEST(Image, JpegDecodes) {
    auto image = Image::decode(testimages::jpeg(16, 8, 200, 40, 90));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 16);
    EXPECT_EQ(image->height(), 8);
    uint32_t p = image->pixelARGB(7, 3);
    EXPECT_EQ(p >> 24, 0xFFu);
    // JPEG is lossy and converts through another colour space, so a flat colour may come back a
    // few steps off. Alpha has no such slack, as the format stores none.
    EXPECT_NEAR(int((p >> 16) & 0xFF), 200, 3);
    EXPECT_NEAR(int((p >> 8) & 0xFF), 40, 3);
    EXPECT_NEAR(int(p & 0xFF), 90, 3);
}

TEST(Image, ADecodeToldToStopEndsAtItsNextRowWithNoImage) {
    // 64 MB of grey pixels each, from at most a few hundred KB.
    const int side = 4096;
    testimages::PngSpec grey{side, side, PNG_COLOR_TYPE_GRAY, 8, std::vector<uint8_t>(size_t(side) * side, 0x80), {}, {}, 0, false};
    testimages::PngSpec interlaced = grey;
    interlaced.interlaced = true;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"png", testimages::png(grey)},
        {"interlaced png", testimages::png(interlaced)},
        {"jpeg", testimages::jpeg(side, side, 0x80, 0x80, 0x80)},
        {"progressive jpeg", testimages::jpeg(side, side, 0x80, 0x80, 0x80, 95, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Asked and never told to stop, it gives the pixels a decode without a stop gives.
        int asks = 0;
        const double start = threadSeconds();
        // The count never drops below 0, so this callback never stops the decode; it records how
        // often the decoder asks, which places the later stop.
        auto whole = Image::decode(c.bytes, 1, [&] { return ++asks < 0; });
        const double wholeSeconds = threadSeconds() - start;
        ASSERT_TRUE(whole);
        auto plain = Image::decode(c.bytes);
        ASSERT_TRUE(plain);
        // Comparing both buffers as one block relies on rows of exactly side * 4 bytes, with no
        // padding.
        EXPECT_EQ(std::memcmp(whole->data(), plain->data(), size_t(side) * side * 4), 0);
        // Both pictures are dropped here so their 64 MB each are not held through the stopped
        // decodes.
        whole.reset();
        plain.reset();
        // Told before it starts, and a third of the way through (in an early pass, among a progressive file's
        // scans): it ends with a small part of the whole decode's time spent after the stop.
        for (const int stopAt : {0, asks / 3}) {
            SCOPED_TRACE(stopAt);
            int asked = 0;
            // For a stop at 0 the clock starts before the call, so any setup counts against the
            // limit. Otherwise it starts at the first true answer.
            double stoppedAt = stopAt == 0 ? threadSeconds() : 0;
            platform::LogCapture log;
            auto stopped = Image::decode(c.bytes, 1, [&] {
                // With stopAt 100 the first 100 questions get false, and the 101st and any later
                // one get true.
                if (asked++ < stopAt) return false;
                if (stoppedAt == 0) stoppedAt = threadSeconds();
                return true;
            });
            const double afterStop = threadSeconds() - stoppedAt;
            EXPECT_FALSE(stopped);
            EXPECT_TRUE(log.contains("stopped"));
            // The limit is relative to the full decode on the same machine, so a slow machine does
            // not fail it. Running on through the remaining two thirds of the rows would.
            EXPECT_LT(afterStop, wholeSeconds / 4) << "the whole decode took " << wholeSeconds << " s";
        }
    }
}

TEST(Image, BadDataGivesNullAndOneLogLine) {
    std::vector<uint8_t> png = quadrants()->encodePNG();
    std::vector<uint8_t> jpeg = testimages::jpeg(64, 64, 10, 20, 30);
    std::vector<uint8_t> pngCorrupt = png;
    // The first 33 bytes are the signature and IHDR, and the last 12 are IEND. Damage between them
    // lets the header parse, so the failure comes from the chunks after it.
    for (size_t i = 40; i < pngCorrupt.size() - 12; ++i) pngCorrupt[i] ^= 0x5A;
    // A header that claims a picture of 100000 × 100000 pixels.
    testimages::PngSpec small{1, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3}, {}, {}, 0, false};
    std::vector<uint8_t> huge = testimages::png(small);
    // IHDR keeps width at bytes 16 to 19 and height at 20 to 23, big-endian: 0x000186A0 is 100000.
    huge[16] = 0x00, huge[17] = 0x01, huge[18] = 0x86, huge[19] = 0xA0;
    huge[20] = 0x00, huge[21] = 0x01, huge[22] = 0x86, huge[23] = 0xA0;
    // The checksum has to match the altered header, or the file would be refused as corrupt before
    // its size mattered. It covers the 4 type bytes and 13 data bytes from offset 12, and is
    // stored at 29.
    uint32_t crc = crc32(huge.data() + 12, 17);  // chunk type and data of IHDR
    huge[29] = uint8_t(crc >> 24), huge[30] = uint8_t(crc >> 16), huge[31] = uint8_t(crc >> 8), huge[32] = uint8_t(crc);
    // Twenty bytes hold the start marker and the JFIF segment, so the data ends before any frame
    // header gives a size.
    std::vector<uint8_t> jpegHeaderOnly(jpeg.begin(), jpeg.begin() + 20);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"garbage", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"png signature only", std::vector<uint8_t>(png.begin(), png.begin() + 8)},
        {"png truncated", std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2)},
        {"png corrupt", pngCorrupt},
        {"png huge header", huge},
        {"jpeg truncated", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() / 2)},
        {"jpeg header only", jpegHeaderOnly},
        {"jpeg marker only", {0xFF, 0xD8, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::LogCapture log;
        EXPECT_FALSE(Image::decode(c.bytes));
        // Exactly one line: silence would hide the failure, and a second message for the same file
        // would fail too.
        EXPECT_EQ(log.lines().size(), 1u);
    }
    platform::LogCapture log;
    EXPECT_FALSE(Image::decodeFile(tempPath("missing.png")));
    EXPECT_TRUE(log.contains("missing.png"));
}

TEST(Image, WrappedMemoryIsReleasedByTheLastOwner) {
    uint32_t pixels[4] = {0xFF112233u, 0, 0, 0};
    int released = 0;
    // The stride is 2 pixels of 4 bytes. The callback counts releases, so both an early and a
    // repeated one would show.
    auto image = Image::wrap(pixels, 2, 2, 8, PixelFormat::RGB24, [&] { ++released; });
    ASSERT_TRUE(image);
    // The same address proves the pixels were wrapped and not copied, which is why their release
    // matters.
    EXPECT_EQ(image->data(), reinterpret_cast<const uint8_t*>(pixels));
    cairo_surface_t* surface = image->createCairoSurface();
    auto scaled = image->withScale(2);
    image.reset();
    // Both Image handles are gone now, leaving the cairo surface as the last owner.
    scaled.reset();
    EXPECT_EQ(released, 0);  // the drawing surface still shows the pixels
    cairo_surface_destroy(surface);
    EXPECT_EQ(released, 1);

    // A stride of 7 cannot hold two 4-byte pixels. A refused wrap does not run the release
    // callback, so the memory stays with the caller and the count stays at 1.
    EXPECT_FALSE(Image::wrap(pixels, 2, 2, 7, PixelFormat::RGB24, [&] { ++released; }));
    EXPECT_FALSE(Image::wrap(nullptr, 2, 2, 8, PixelFormat::RGB24, [&] { ++released; }));
    EXPECT_EQ(released, 1);
    // Three words cannot fill four pixels, and a picture without area is refused even though its
    // word count matches.
    EXPECT_FALSE(Image::fromPixels(2, 2, {1, 2, 3}));
    EXPECT_FALSE(Image::fromPixels(0, 0, {}));
}

TEST(Image, OpaqueFormatsReadAsOpaqueWords) {
    // RGB24 leaves the top byte unused, so whatever it holds must read as alpha 0xFF: 0x7F654321
    // becomes 0xFF654321.
    uint32_t rgb24[2] = {0x00123456u, 0x7F654321u};
    auto a = Image::wrap(rgb24, 2, 1, 8, PixelFormat::RGB24, nullptr);
    EXPECT_EQ(a->pixelARGB(0, 0), 0xFF123456u);
    EXPECT_EQ(a->pixelARGB(1, 0), 0xFF654321u);
    // Column 2 lies outside a picture 2 wide, and reads as 0, not as a neighbouring word in
    // memory.
    EXPECT_EQ(a->pixelARGB(2, 0), 0u);
    uint16_t rgb555[3] = {0x7C00, 0x83E0, 0x001F};  // red, green with the unused bit set, blue
    // Three 2-byte pixels make a stride of 6, which is not a multiple of four as cairo requires.
    // Full 5-bit channels must widen to 0xFF: 0x1F becomes 255, not 248.
    auto b = Image::wrap(rgb555, 3, 1, 6, PixelFormat::RGB555, nullptr);
    EXPECT_EQ(b->pixelARGB(0, 0), 0xFFFF0000u);
    EXPECT_EQ(b->pixelARGB(1, 0), 0xFF00FF00u);
    EXPECT_EQ(b->pixelARGB(2, 0), 0xFF0000FFu);
    // Odd-width 16-bit rows cannot be shown in place; they encode through a converted copy.
    auto decoded = Image::decode(b->encodePNG());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixelARGB(1, 0), 0xFF00FF00u);
}

TEST(Image, JpegsOfFarMoreScansThanEncodersWriteAreRefusedUnread) {
    struct Case {
        const char* name;
        std::string bytes;
        bool decodes;
    };
    // Each empty scan is 10 bytes and walks every block of the picture: 4,000 over 16384x4096 took about a
    // minute to decode.
    const Case cases[] = {
        {"ten scans", nettest::scanBombJPEG(64, 64, 10), true},
        {"4,000 scans of a small picture", nettest::scanBombJPEG(64, 64, 4000), false},
        {"4,000 scans of the largest picture", nettest::scanBombJPEG(16384, 4096, 4000), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::LogCapture log;
        const auto start = std::chrono::steady_clock::now();
        auto image = Image::decode(c.bytes.data(), c.bytes.size());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(image != nullptr, c.decodes);
        // An accepted file must report a non-zero memory need, so that the 0 expected below means
        // refusal and not an estimate that is missing for all files.
        if (c.decodes) {
            EXPECT_GT(Image::decodeBytes(c.bytes.data(), c.bytes.size()), 0u);
            continue;
        }
        // Refused from its markers alone: no room is asked for it, and no scan is walked.
        EXPECT_EQ(Image::decodeBytes(c.bytes.data(), c.bytes.size()), 0u);
        EXPECT_TRUE(log.contains("scans"));
        // Elapsed time is enough here because the gap is wide: a refusal reads markers, while
        // walking the scans of the largest picture takes far longer than a second.
        EXPECT_LT(seconds, 1.0);
    }
}

TEST(Image, PngTextChunksAreSkippedUnread) {
    // 60 zTXt chunks of 7 MB each inflated, 7 KB each in the file: the decoder kept every one (420 MB).
    const std::string png = nettest::textChunkPNG(16, 16, 60, 7u << 20);
    // Confirms that the file itself is small, so a large rise in memory can come from inflated
    // text and not from the input.
    ASSERT_LT(png.size(), std::size_t{1} << 20);
    // The peak is reset after the input is built, so that memory used in making it does not hide
    // what the decode uses.
    platform::ProcessMemory::resetPeakResident();
    const std::size_t before = platform::ProcessMemory::peakResidentBytes();
    auto image = Image::decode(png.data(), png.size());
    const std::size_t peak = platform::ProcessMemory::peakResidentBytes();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelARGB(3, 5), 0u);
    // The smaller of the two readings is subtracted, so the unsigned difference being compared
    // cannot wrap if the peak reads lower than before. The 64 MB limit leaves room for ordinary
    // noise yet lies far below the 420 MB of text.
    EXPECT_LT(peak - std::min(before, peak), std::size_t{64} << 20) << ((peak - before) >> 20) << " MB";
    // What the decode holds, as counted ahead of it: the pixels and the decoder's working memory, not the text.
    EXPECT_LT(Image::decodeBytes(png.data(), png.size()), std::size_t{1} << 20);
}
