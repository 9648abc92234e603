// Fonts by name, looked up through fontconfig among the installed fonts and the files registered at run time.
//
// A name matches a font's PostScript name, full name or family name, ignoring case, spaces, '-' and '_'
// ("DejaVuSans", "DejaVu Sans" and "dejavu-sans" are one font); a family name picks its regular face.
// "Playlist-Script", the game's script face, is stood in by the installed Dancing Script.
// The system font (and the fallback for characters a font lacks) is DejaVu Sans.
//
// Metrics are unhinted and scale linearly with the point size. Vertical metrics are positive distances:
// ascent above the baseline, descent below it, leading (line gap) above the ascent; lineHeight is their sum.
// Glyph ink bounds are in a y-up frame whose origin is the pen position on the baseline.
// A size that is not a positive finite number becomes 12 points.
// Font objects are immutable and safe to share between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/graphics/Geometry.h"

typedef struct _cairo_font_face cairo_font_face_t;
typedef struct hb_font_t hb_font_t;

namespace platform {

struct FontFace;

class Font {
public:
    static constexpr double kDefaultSize = 12;

    // nullptr when no font has that name.
    static std::shared_ptr<const Font> named(const std::string& name, double pointSize);
    // DejaVu Sans (or the best sans-serif fontconfig knows); nullptr only on a machine without any font.
    static std::shared_ptr<const Font> systemFont(double pointSize);
    // named(), or the system font of that size when the name is unknown.
    static std::shared_ptr<const Font> namedOrSystem(const std::string& name, double pointSize);
    // Makes the fonts of a file known to named(); false with an error when the file holds no font.
    static bool registerFile(const std::string& path, Error* error = nullptr);

    Font(std::shared_ptr<FontFace> face, double pointSize);

    std::shared_ptr<const Font> withSize(double pointSize) const;

    const std::string& postScriptName() const;
    const std::string& familyName() const;
    double pointSize() const { return size_; }

    double ascent() const;
    double descent() const;
    double leading() const;
    double lineHeight() const { return ascent() + descent() + leading(); }

    // 0 when the font has no glyph for the character.
    uint32_t glyphForCharacter(char32_t c) const;
    double advance(uint32_t glyph) const;
    // Read from the font file once per face and glyph, then scaled to the size.
    Rect glyphInkBounds(uint32_t glyph) const;
    // How many glyphs the process has read from font files for their ink bounds.
    static uint64_t glyphLoads();

    // Same face and size.
    bool isEqual(const Font& other) const { return face_ == other.face_ && size_ == other.size_; }
    bool sameFace(const Font& other) const { return face_ == other.face_; }

    // For shaping and drawing: HarfBuzz font in font units, Cairo face at unit size.
    hb_font_t* harfBuzzFont() const;
    cairo_font_face_t* cairoFace() const;
    double unitsPerEm() const;

private:
    double scale() const;

    std::shared_ptr<FontFace> face_;
    double size_;
};

using FontRef = std::shared_ptr<const Font>;

}  // namespace platform
