/*
 * Turns a manifest entry into its file under the bundle folder, with a writer chosen by kind.
 * generate writes each file under a temporary name and renames it on success, so a failed run
 * leaves an older file in place. String entries go through generateTable instead, which writes a
 * whole table in place. An image may be given a zone map's entry, whose zones are then painted
 * over it. The counter for temporary names is the only state kept between calls, and it is atomic
 * so that threads can generate side by side.
 */
#include "bundle/ResourceGenerator.h"

#include <cairo.h>
#include <jpeglib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <tuple>

#include "bundle/KnaWriter.h"
#include "bundle/MovieWriter.h"
#include "bundle/PlaceholderArt.h"
#include "bundle/ToneWriter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/Image.h"

namespace bundle {

namespace fs = std::filesystem;

namespace {

// A unique temporary name beside the final file (same folder, so the rename is atomic).
std::string temporaryBeside(const std::string& path) {
    // The process id keeps processes apart and the counter keeps calls within one apart. The name
    // no longer ends in the file's extension, so a writer must not pick its format from the path
    // it is given.
    static std::atomic<unsigned> counter{0};
    return path + ".part-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

// Runs write(temp) and renames temp over path; removes temp on failure.
template <typename Write>
bool writeAtomically(const std::string& path, std::string* error, Write write) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    const std::string temp = temporaryBeside(path);
    bool ok = write(temp);
    // A message set by write is kept, and the general one is used only when *error is still empty,
    // so callers should pass in an empty string.
    if (ok) {
        fs::rename(temp, path, ec);
        if (ec) {
            ok = false;
            if (error) *error = "cannot rename into " + path + ": " + ec.message();
        }
    } else if (error && error->empty()) {
        *error = "cannot write " + path;
    }
    // This also covers a failed rename, when the temporary file is complete but has no place to
    // go.
    if (!ok) fs::remove(temp, ec);
    return ok;
}

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool writeJPEG(cairo_surface_t* surface, const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The error handler has to be in place before jpeg_create_compress, which can already report
    // through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set before this call; the quality
    // comes after it because the defaults would replace it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<unsigned char> row(size_t(width) * 3);
    // jpeg_write_scanlines advances next_scanline, so the loop needs no counter of its own.
    while (info.next_scanline < info.image_height) {
        const auto* src = reinterpret_cast<const uint32_t*>(data + size_t(info.next_scanline) * stride);
        for (int x = 0; x < width; ++x) {
            // Cairo's pixels are native 32-bit words, so the shifts do not depend on byte order:
            // 0xFF336699 becomes 0x33, 0x66, 0x99. The alpha byte is dropped.
            row[x * 3] = (src[x] >> 16) & 0xFF;
            row[x * 3 + 1] = (src[x] >> 8) & 0xFF;
            row[x * 3 + 2] = src[x] & 0xFF;
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::fclose(file) == 0;
}

// "x,y,w,h" in whole numbers.
bool parseRect(const std::string& text, Zone& out) {
    // All four numbers must be present and the size positive: "10,20,0,50" is refused, although
    // out has been filled by then.
    return std::sscanf(text.c_str(), "%d,%d,%d,%d", &out.x, &out.y, &out.width, &out.height) == 4 && out.width > 0 &&
           out.height > 0;
}

void drawStill(cairo_t* cr, const ManifestEntry& e, int w, int h, bool kitten, const ManifestEntry* zoneSource) {
    using Style = PlaceholderArt::CardStyle;
    // A zone source decides the style before the kitten flag does.
    const Style style = zoneSource ? Style::Backdrop : kitten ? Style::Picture : Style::Label;
    const auto region = e.param("region");
    if (zoneSource && region) {
        // A picture of controls laid over part of a screen: only the zones of that part, where the map puts
        // them, on a transparent ground.
        Zone part;
        // This stays empty when the region cannot be read, and the picture is then left
        // transparent.
        std::vector<Zone> inside;
        if (parseRect(*region, part))
            for (Zone z : zoneSource->zones())
                if (z.x >= part.x && z.y >= part.y && z.x + z.width <= part.x + part.width &&
                    z.y + z.height <= part.y + part.height) {
                    // Only zones wholly inside the region get here, and they are moved to its
                    // origin: x = 300 in a region that starts at 250 becomes 50. z is a copy, so
                    // the map's own zones are untouched.
                    z.x -= part.x;
                    z.y -= part.y;
                    // A key "label." followed by the zone's label replaces the text for this
                    // picture only.
                    if (auto renamed = e.param("label." + z.label)) z.label = *renamed;
                    inside.push_back(z);
                }
        // The region's size serves as the map size, so the part is stretched over the whole
        // picture.
        PlaceholderArt::drawZoneOverlay(cr, w, h, part.width, part.height, inside);
        return;
    }
    // ground=clear leaves the picture transparent under its zones (an overlay laid over video).
    if (e.param("ground").value_or("") != "clear")
        PlaceholderArt::drawCard(cr, w, h, e.name, e.param("text").value_or(""), style);
    if (zoneSource) {
        auto [mapWidth, mapHeight] = zoneSource->size();
        PlaceholderArt::drawZoneOverlay(cr, w, h, mapWidth, mapHeight, zoneSource->zones());
    }
}

bool writeImage(const ManifestEntry& e, const std::string& path, std::string* error, const ManifestEntry* zoneSource) {
    auto [w, h] = e.size();
    const std::string kittenParam = e.param("kitten").value_or("");
    // Without the key, both sides must reach 200 for a kitten: 400 × 180 gets a plain label card.
    // Any value other than "yes" means no kitten.
    const bool kitten = kittenParam.empty() ? (w >= 200 && h >= 200) : kittenParam == "yes";
    // JPEG has no alpha: draw opaque.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    // An art value other than "card" replaces the whole still, so text, kitten and zones are not
    // drawn.
    if (const std::string art = e.param("art").value_or("card"); art != "card") {
        PlaceholderArt::drawBrush(cr, w, h, art);
        zoneSource = nullptr;
    } else {
        drawStill(cr, e, w, h, kitten, zoneSource);
    }
    cairo_destroy(cr);
    // Pending drawing must reach the surface before writeJPEG reads its pixels directly.
    cairo_surface_flush(surface);
    bool ok = writeAtomically(path, error, [&](const std::string& temp) {
        // The format follows the entry's name, as temp ends in the part suffix. The match is
        // case-sensitive, and all other names are written as PNG.
        if (endsWith(e.name, ".jpg") || endsWith(e.name, ".jpeg")) return writeJPEG(surface, temp);
        return cairo_surface_write_to_png(surface, temp.c_str()) == CAIRO_STATUS_SUCCESS;
    });
    cairo_surface_destroy(surface);
    return ok;
}

bool writeZoneMap(const ManifestEntry& e, const std::string& path, std::string* error) {
    auto [w, h] = e.size();
    // Base 0 accepts hexadecimal with 0x as well as decimal. Text that is no number reads as 0,
    // which the forced alpha turns into opaque black.
    const long background = std::strtol(e.param("background").value_or("0xFF000000").c_str(), nullptr, 0);
    std::vector<uint32_t> pixels(size_t(w) * h, uint32_t(background) | 0xFF000000u);
    for (const Zone& z : e.zones()) {
        // Zones are clipped to the picture: x = -10 with width 30 fills columns 0 to 19. Pixels
        // are set without blending, so each keeps one exact colour, and a later zone wins where
        // two overlap.
        const int x0 = std::max(0, z.x), y0 = std::max(0, z.y);
        const int x1 = std::min(w, z.x + z.width), y1 = std::min(h, z.y + z.height);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) pixels[size_t(y) * w + x] = z.color | 0xFF000000u;
    }
    auto image = platform::Image::fromPixels(w, h, std::move(pixels));
    if (!image) {
        if (error) *error = "cannot make the zone picture";
        return false;
    }
    return writeAtomically(path, error, [&](const std::string& temp) { return image->writePNG(temp); });
}

bool writeMovie(const ManifestEntry& e, const std::string& path, std::string* error) {
    // Plain variables: the frame lambdas capture them, which some compilers refuse for structured bindings.
    const auto [width, height] = e.size();
    const int w = width, h = height;
    const int fps = e.intParam("fps", 24);
    // The picture shows the resource's base name (an asset's name, or a file name without its folder).
    const std::string label = e.name;
    // codes=yes: each frame also shows its index (a pair's index on eye crops) as a patch.
    const bool codes = e.param("codes").value_or("") == "yes";
    return writeAtomically(path, error, [&](const std::string& temp) {
        if (e.kind == Kind::EyeCrop) {
            // Each pair takes two frames, colour on the even one and alpha on the odd one: 8 pairs
            // make 16 frames, and frame 5 is the alpha of position 2.
            const int pairs = e.intParam("pairs", 1);
            return MovieWriter::write(
                temp, w, h, pairs * 2, fps,
                [&](cairo_t* cr, int i) {
                    PlaceholderArt::drawEyeFrame(cr, w, h, label, i / 2, pairs, i % 2 == 1);
                    if (codes) PlaceholderArt::drawIndexPatch(cr, w, h, i / 2, i % 2 == 1);
                },
                error);
        }
        const int frames = e.intParam("frames", 24);
        return MovieWriter::write(
            temp, w, h, frames, fps,
            [&](cairo_t* cr, int i) {
                PlaceholderArt::drawKittenFrame(cr, w, h, label, i, frames);
                // The patch goes on last, because the floor, marker and frame number also lie
                // along the bottom edge.
                if (codes) PlaceholderArt::drawIndexPatch(cr, w, h, i, false);
            },
            error);
    });
}

}  // namespace

std::string ResourceGenerator::sourcePath(const ManifestEntry& entry, const std::string& sourceDir) {
    const std::string source = entry.param("source").value_or("");
    // Only a relative source is joined to the folder: "fonts/a.ttf" with "/src" gives
    // "/src/fonts/a.ttf". An absolute one, or any source when no folder is given, comes back as
    // written.
    if (source.empty() || fs::path(source).is_absolute() || sourceDir.empty()) return source;
    return (fs::path(sourceDir) / source).string();
}

// zoneSource matters only to images, and sourceDir only to fonts and texts; the other kinds ignore
// them.
bool ResourceGenerator::generate(const ManifestEntry& entry, const std::string& bundleDir, std::string* error,
                                 const ManifestEntry* zoneSource, const std::string& sourceDir) {
    const std::string path = bundleDir + "/" + entry.relativePath();
    switch (entry.kind) {
        case Kind::Movie:
        case Kind::Asset:
        case Kind::EyeCrop:
            return writeMovie(entry, path, error);
        case Kind::Image:
            return writeImage(entry, path, error, zoneSource);
        case Kind::ZoneMap:
            return writeZoneMap(entry, path, error);
        case Kind::Sound: {
            const double pitch = entry.doubleParam("pitch", ToneWriter::pitchForName(entry.name));
            const double seconds = entry.doubleParam("seconds", 0.5);
            return writeAtomically(path, error, [&](const std::string& temp) {
                return ToneWriter::writeMP3(temp, pitch, seconds, error);
            });
        }
        case Kind::Font:
        case Kind::Text: {
            const std::string source = sourcePath(entry, sourceDir);
            return writeAtomically(path, error, [&](const std::string& temp) {
                std::error_code ec;
                fs::copy_file(source, temp, fs::copy_options::overwrite_existing, ec);
                if (ec && error) *error = "cannot copy " + source + ": " + ec.message();
                return !ec;
            });
        }
        case Kind::Kna: {
            FallingEgg egg;
            std::tie(egg.sceneWidth, egg.sceneHeight) = entry.size();
            std::tie(egg.eggWidth, egg.eggHeight) = entry.size("egg");
            // A missing or malformed "to" counts as 0,0.
            std::tie(egg.toX, egg.toY) = entry.point("to").value_or(std::make_pair(0.0, 0.0));
            egg.seconds = entry.doubleParam("seconds", 1.5);
            egg.fps = entry.intParam("fps", 24);
            egg.rgb = KnaWriter::colorForName(entry.name);
            return writeAtomically(path, error, [&](const std::string& temp) { return KnaWriter::write(temp, egg, error); });
        }
        case Kind::String:
            break;
    }
    // Only string entries reach this line, since every other kind returns from its case.
    if (error) *error = "strings are written by table";
    return false;
}

bool ResourceGenerator::generateTable(const std::vector<const ManifestEntry*>& entries, const std::string& bundleDir,
                                      std::string* error) {
    // No entries counts as success, and no file is written.
    if (entries.empty()) return true;
    auto table = platform::PropertyList::dictionary();
    for (const ManifestEntry* e : entries) table.set(e->name, platform::PropertyList::string(e->param("value").value_or("")));
    platform::Error failure;
    // The path comes from the first entry alone, so all the entries passed in must belong to the
    // same table.
    const std::string path = bundleDir + "/" + entries.front()->relativePath();
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    // Made anew, so it takes a new file's mode rather than keeping an old table's.
    fs::remove(path, ec);
    if (!table.writeFile(path, &failure)) {
        if (error) *error = "cannot write " + path + ": " + failure.message;
        return false;
    }
    return true;
}

}  // namespace bundle
