// The placeholder backgrounds drawn over zone maps: each zone's label must be written inside that zone, so a
// player tapping a label taps its zone.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "bundle/Manifest.h"
#include "bundle/PlaceholderArt.h"
#include "platform/graphics/Image.h"

namespace {

// The background as the generator draws it, with the label of zone `blank` left out (-1: every label).
cairo_surface_t* drawBackground(const bundle::ManifestEntry& e, const bundle::ManifestEntry& map, int blank) {
    const auto [w, h] = e.size();
    const auto [mapWidth, mapHeight] = map.size();
    auto zones = map.zones();
    // The zones are a local copy, so clearing a label leaves the manifest as it was. The zone
    // stays in the list with its rectangle, and the indexes of the others don't shift. The sign is
    // tested first because -1 cast to size_t would be a huge index.
    if (blank >= 0) zones[size_t(blank)].label.clear();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    // With clear ground no card is drawn, and the overlay lies on the transparent pixels a new
    // cairo image surface starts with.
    if (e.param("ground").value_or("") != "clear")
        bundle::PlaceholderArt::drawCard(cr, w, h, e.name, e.param("text").value_or(""),
                                         bundle::PlaceholderArt::CardStyle::Backdrop);
    bundle::PlaceholderArt::drawZoneOverlay(cr, w, h, mapWidth, mapHeight, zones);
    cairo_destroy(cr);
    // Cairo must finish pending drawing before the pixel bytes are read directly. The caller owns
    // the returned surface and destroys it.
    cairo_surface_flush(surface);
    return surface;
}

// The stride counts bytes, so the row is found on the byte pointer and only then read as 32-bit
// pixels.
uint32_t pixelOf(cairo_surface_t* surface, int x, int y) {
    const auto* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const uint32_t*>(row)[x];
}

// Compares the four 8-bit channels one by one. The limit itself still passes: with a limit of 2,
// channels 0x10 and 0x12 count as equal, 0x10 and 0x13 do not.
bool differs(uint32_t a, uint32_t b, int by) {
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > by) return true;
    return false;
}

}  // namespace

TEST(Bundle, ZoneLabelsOfBackgroundsLieInsideTheirZones) {
    std::string error;
    const auto manifest = bundle::Manifest::load(PURRWICK_MANIFEST, &error);
    ASSERT_TRUE(manifest) << error;
    int backgrounds = 0;
    for (const auto& e : manifest->entries()) {
        const auto mapName = e.param("zones");
        // JPEG pictures are lossy: the pixel comparison below needs the exact picture.
        const bool jpeg = e.name.size() > 4 && e.name.substr(e.name.size() - 4) == ".jpg";
        if (e.kind != bundle::Kind::Image || !mapName || e.param("region") || jpeg) continue;
        SCOPED_TRACE(e.name);
        ++backgrounds;
        const bundle::ManifestEntry* map = manifest->find(*mapName);
        ASSERT_TRUE(map);
        auto generated = platform::Image::decodeFile(std::string(PURRWICK_BUNDLE_DIR) + "/" + e.relativePath());
        ASSERT_TRUE(generated);
        const auto [w, h] = e.size();
        // The loops below index both pictures with the manifest's size, so a picture of another
        // size has to stop the test here.
        ASSERT_EQ(std::make_pair(generated->width(), generated->height()), e.size());

        // The drawing below is the generated picture: the labels found by leaving each out are its labels.
        cairo_surface_t* whole = drawBackground(e, *map, -1);
        int mismatched = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) mismatched += differs(pixelOf(whole, x, y), generated->pixelARGB(x, y), 2);
        // Destroyed before the assertion, which returns from the test when it fails.
        cairo_surface_destroy(whole);
        ASSERT_EQ(mismatched, 0);

        const auto [mapWidth, mapHeight] = map->size();
        // Scales map pixels to background pixels. For a map 1024 wide under a background 2048 wide
        // sx is 2, so a zone at x 100 with width 50 covers columns 200 to 299.
        const double sx = double(w) / mapWidth, sy = double(h) / mapHeight;
        const auto zones = map->zones();
        for (size_t k = 0; k < zones.size(); ++k) {
            const auto& z = zones[k];
            if (z.label.empty()) continue;
            SCOPED_TRACE(z.label);
            cairo_surface_t* without = drawBackground(e, *map, int(k));
            int ink = 0, outside = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // A pixel is the label's ink when leaving the label out changes some channel
                    // by more than 8.
                    if (!differs(pixelOf(without, x, y), generated->pixelARGB(x, y), 8)) continue;
                    ++ink;
                    // The zone's edges are rounded outwards, so a pixel the scaled zone covers
                    // only in part counts as inside.
                    const bool inside = x >= std::floor(z.x * sx) && x < std::ceil((z.x + z.width) * sx) &&
                                        y >= std::floor(z.y * sy) && y < std::ceil((z.y + z.height) * sy);
                    outside += !inside;
                }
            cairo_surface_destroy(without);
            // Without this check a label that is not drawn would pass, having no ink outside its
            // zone either.
            EXPECT_GT(ink, 0) << "the label is not drawn";
            EXPECT_EQ(outside, 0) << "of " << ink << " pixels of ink";
        }
    }
    // Keeps the test from passing because the filter above skipped nearly everything.
    EXPECT_GE(backgrounds, 6);
}
