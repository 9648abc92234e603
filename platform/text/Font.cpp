/*
 * Turns font names into open faces and answers metric and glyph questions about them at a given
 * size. A name is normalized, looked up in an index built from fontconfig's list, and its file is
 * opened once for FreeType, Cairo and HarfBuzz; the resulting face is cached and shared by every
 * size. Face data stays in font units and a Font multiplies it by size over units per em on the
 * way out. The registry's mutex is taken first and the FreeType library mutex inside it, while ink
 * boxes have a mutex per face.
 */
#include "platform/text/Font.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ot.h>
#include <hb.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/foundation/Log.h"

namespace platform {

// One font file face, shared by every size of it. Lives as long as the process's registry.
struct FontFace {
    std::string file;
    int index = 0;
    std::string postScriptName;
    std::string familyName;
    FT_Face ft = nullptr;  // guarded by ftMutex
    std::mutex ftMutex;
    // Ink boxes in font units (x, y of the bottom-left, width, height), read once per glyph: a long text
    // repeats few glyphs. Guarded by ftMutex.
    std::unordered_map<uint32_t, std::array<FT_Pos, 4>> inkUnits;
    hb_face_t* hbFace = nullptr;
    hb_font_t* hbFont = nullptr;
    // Made over a FreeType face of its own that Cairo locks while it loads glyphs, and that stays open as
    // long as the Cairo face: Cairo closes faces it opened from a pattern when more than ten are open, even
    // one another thread is loading glyphs from, but never a face it was given.
    cairo_font_face_t* cairo = nullptr;
    // A divisor in Font::scale(), so it must not be 0; faceFor keeps 1000 when the file reports no
    // positive value.
    double unitsPerEm = 1000;
    double ascender = 0, descender = 0, lineGap = 0;  // font units, positive

    ~FontFace();
};

namespace {

// FreeType wants the faces of one library opened and closed one at a time; glyphs of distinct faces may be
// loaded at once.
std::mutex& libraryMutex() {
    static std::mutex* mutex = new std::mutex();  // Cairo may let go of a face during static destruction
    return *mutex;
}

// Has the signature of a Cairo destroy callback, as cairoFaceFor hands it over as one. It locks
// libraryMutex(), which is not recursive, so whoever drops the last reference to a face must not
// hold that mutex.
void closeFace(void* face) {
    std::lock_guard lock(libraryMutex());
    FT_Done_Face(static_cast<FT_Face>(face));
}

// A Cairo face over a new FreeType face of the file, unhinted; null when the file does not open.
cairo_font_face_t* cairoFaceFor(FT_Library library, const std::string& file, int index) {
    FT_Face ft = nullptr;
    {
        std::lock_guard lock(libraryMutex());
        if (FT_New_Face(library, file.c_str(), index, &ft) != 0) return nullptr;
    }
    cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(ft, FT_LOAD_NO_HINTING);
    // Cairo identifies user data by the address of its key, hence the static. Attaching the
    // FreeType face with closeFace ties its life to the Cairo face: it closes when Cairo drops its
    // last reference, which may be later than our own destroy call.
    static const cairo_user_data_key_t kOwnedFace{};
    if (cairo_font_face_set_user_data(face, &kOwnedFace, ft, closeFace) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(face);
        // The callback was not attached, so nothing else would close the FreeType face. The Cairo
        // face goes first because it still refers to it.
        closeFace(ft);
        return nullptr;
    }
    return face;
}

// The key form for both indexing and lookup, so the two must change together: "DejaVu Sans-Bold"
// and "dejavu_sans_bold" both give "dejavusansbold". The loop reads unsigned chars because
// std::tolower is undefined for negative values.
std::string normalized(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if (c == ' ' || c == '-' || c == '_') continue;
        out.push_back(static_cast<char>(std::tolower(c)));
    }
    return out;
}

struct Candidate {
    std::string file;
    int index = 0;
    int score = 0;  // lower is closer to the regular face
};

// The public methods take mutex_ and the private ones expect it to be held already; calling a
// public method from inside another would deadlock.
class Registry {
public:
    static Registry& shared() {
        static Registry* r = new Registry();  // never destroyed: fonts may outlive static destruction
        return *r;
    }

    std::shared_ptr<FontFace> faceNamed(const std::string& name) {
        std::lock_guard lock(mutex_);
        buildIndexIfNeeded();
        std::string key = normalized(name);
        // An alias replaces the key before the index is consulted, so it wins over an indexed font
        // of the same name. It is followed one step only.
        if (auto alias = aliases_.find(key); alias != aliases_.end()) key = alias->second;
        auto it = index_.find(key);
        if (it == index_.end()) return nullptr;
        return faceFor(it->second.file, it->second.index);
    }

    // A face that was found is kept for good, even if fonts are registered later. A failure is not
    // remembered, so the next call searches again.
    std::shared_ptr<FontFace> systemFace() {
        std::lock_guard lock(mutex_);
        if (system_) return system_;
        buildIndexIfNeeded();
        auto it = index_.find(normalized("DejaVu Sans"));
        if (it != index_.end()) {
            system_ = faceFor(it->second.file, it->second.index);
        } else {
            FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
            FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
            FcDefaultSubstitute(pattern);
            FcResult result;
            FcPattern* match = FcFontMatch(nullptr, pattern, &result);
            FcChar8* file = nullptr;
            int index = 0;
            if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
                FcPatternGetInteger(match, FC_INDEX, 0, &index);
                // The file string belongs to the match pattern, so faceFor must copy it before the
                // pattern is destroyed below.
                system_ = faceFor(reinterpret_cast<const char*>(file), index);
            }
            if (match) FcPatternDestroy(match);
            FcPatternDestroy(pattern);
        }
        if (!system_) log("Font: no system font installed");
        return system_;
    }

    bool registerFile(const std::string& path, Error* error) {
        std::lock_guard lock(mutex_);
        FcInit();
        int count = 0;
        FcFontSet* set = FcFontSetCreate();
        // Scans into a throwaway set just to count the fonts, so that a file without any is turned
        // down before it is added to fontconfig's configuration.
        FcBool ok = FcFileScan(set, nullptr, nullptr, nullptr, reinterpret_cast<const FcChar8*>(path.c_str()), FcTrue);
        count = set->nfont;
        FcFontSetDestroy(set);
        if (!ok || count == 0 || !FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str()))) {
            setError(error, "Font", 1, "no font in " + path);
            return false;
        }
        // The next lookup by name rebuilds the index with the new file in it. Faces already open
        // stay in faces_, so existing Font objects are unaffected.
        indexed_ = false;
        return true;
    }

private:
    Registry() {
        FT_Init_FreeType(&library_);
        aliases_[normalized("Playlist-Script")] = normalized("Dancing Script");
    }

    void buildIndexIfNeeded() {
        if (indexed_) return;
        FcInit();
        index_.clear();
        // An empty pattern matches every font. The object set lists the properties to return; one
        // read below but not listed here would look missing.
        FcPattern* all = FcPatternCreate();
        FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FULLNAME, FC_POSTSCRIPT_NAME, FC_FILE, FC_INDEX,
                                                FC_WEIGHT, FC_SLANT, FC_WIDTH, nullptr);
        FcFontSet* set = FcFontList(nullptr, all, objects);
        for (int i = 0; set && i < set->nfont; ++i) {
            FcPattern* font = set->fonts[i];
            FcChar8* file = nullptr;
            if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
            Candidate c;
            c.file = reinterpret_cast<const char*>(file);
            FcPatternGetInteger(font, FC_INDEX, 0, &c.index);
            // These defaults stand when a font lacks the property or holds it as something other
            // than a number, so such a font counts as regular in that respect.
            int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN, width = FC_WIDTH_NORMAL;
            FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
            FcPatternGetInteger(font, FC_SLANT, 0, &slant);
            FcPatternGetInteger(font, FC_WIDTH, 0, &width);
            // Distance from the regular face. An upright bold of normal width scores 200 - 80 =
            // 120, a condensed regular (100 - 75) * 10 = 250 and an italic at least 1000, so an
            // upright bold is preferred to an italic.
            c.score = std::abs(weight - FC_WEIGHT_REGULAR) + (slant != FC_SLANT_ROMAN ? 1000 : 0) +
                      std::abs(width - FC_WIDTH_NORMAL) * 10;
            FcChar8* s = nullptr;
            // A font can carry several names, for instance one per language, and each becomes a
            // key. The score of -1 is below any computed one, as those are sums of absolute
            // values.
            for (int k = 0; FcPatternGetString(font, FC_POSTSCRIPT_NAME, k, &s) == FcResultMatch; ++k)
                add(reinterpret_cast<const char*>(s), Candidate{c.file, c.index, -1});
            for (int k = 0; FcPatternGetString(font, FC_FULLNAME, k, &s) == FcResultMatch; ++k)
                add(reinterpret_cast<const char*>(s), Candidate{c.file, c.index, -1});
            for (int k = 0; FcPatternGetString(font, FC_FAMILY, k, &s) == FcResultMatch; ++k)
                add(reinterpret_cast<const char*>(s), c);
        }
        if (set) FcFontSetDestroy(set);
        FcObjectSetDestroy(objects);
        FcPatternDestroy(all);
        indexed_ = true;
    }

    // Exact names (score -1) win over family names; among a family the most regular face wins, then the
    // first file in path order so the choice is stable.
    void add(const std::string& name, const Candidate& c) {
        std::string key = normalized(name);
        auto it = index_.find(key);
        // The comparisons are strict, so on equal score and path the entry already there stays: of
        // two such faces in one collection file, the one listed first is kept.
        if (it == index_.end() || c.score < it->second.score ||
            (c.score == it->second.score && c.file < it->second.file))
            index_[key] = c;
    }

    // Opens a face or returns the cached one, keyed by file and index, such as "fonts.ttc#1". A
    // face that fails to open is not cached, so a later request tries again.
    std::shared_ptr<FontFace> faceFor(const std::string& file, int index) {
        std::string key = file + "#" + std::to_string(index);
        if (auto it = faces_.find(key); it != faces_.end()) return it->second;
        auto face = std::make_shared<FontFace>();
        face->file = file;
        face->index = index;
        std::unique_lock library(libraryMutex());
        const bool opened = FT_New_Face(library_, file.c_str(), index, &face->ft) == 0;
        // Released before cairoFaceFor and before any return, since both that function and the
        // FontFace destructor lock the same mutex through closeFace or directly.
        library.unlock();
        if (!opened) {
            face->ft = nullptr;
            log("Font: cannot open %s", file.c_str());
            return nullptr;
        }
        FT_Face ft = face->ft;
        face->cairo = cairoFaceFor(library_, file, index);
        if (!face->cairo) {
            log("Font: cannot open %s", file.c_str());
            return nullptr;
        }
        face->unitsPerEm = ft->units_per_EM > 0 ? ft->units_per_EM : 1000;
        face->ascender = ft->ascender;
        // FreeType gives the descender as a negative number below the baseline; the sign is
        // flipped to get a distance.
        face->descender = -static_cast<double>(ft->descender);
        // FreeType's height is the full baseline distance, so the gap is what remains: height
        // 2500, ascender 1900 and descender 500 leave 100. The maximum with 0 covers fonts whose
        // height is less than the other two together.
        face->lineGap = std::max(0.0, static_cast<double>(ft->height) - face->ascender - face->descender);
        if (const char* ps = FT_Get_Postscript_Name(ft)) face->postScriptName = ps;
        if (ft->family_name) face->familyName = ft->family_name;

        hb_blob_t* blob = hb_blob_create_from_file(file.c_str());
        face->hbFace = hb_face_create(blob, index);
        // The HarfBuzz face keeps its own reference to the blob, so this only drops ours.
        hb_blob_destroy(blob);
        face->hbFont = hb_font_create(face->hbFace);
        int upem = static_cast<int>(face->unitsPerEm);
        // With the scale equal to the em, HarfBuzz reports advances and offsets in font units.
        // Font::advance and the text layout both multiply by size over em and would be wrong with
        // another scale.
        hb_font_set_scale(face->hbFont, upem, upem);
        hb_font_make_immutable(face->hbFont);

        // Stored last, so the cache holds only faces with all three libraries' objects set up.
        faces_[key] = face;
        return face;
    }

    std::mutex mutex_;
    FT_Library library_ = nullptr;
    bool indexed_ = false;
    std::unordered_map<std::string, Candidate> index_;
    std::unordered_map<std::string, std::string> aliases_;
    std::map<std::string, std::shared_ptr<FontFace>> faces_;
    std::shared_ptr<FontFace> system_;
};

std::atomic<uint64_t> gGlyphLoads{0};

double validSize(double size) { return std::isfinite(size) && size > 0 ? size : Font::kDefaultSize; }

}  // namespace

// Each check lets a face that faceFor gave up on halfway be destroyed. Cairo's separate FreeType
// face is closed by its callback, not here.
FontFace::~FontFace() {
    if (cairo) cairo_font_face_destroy(cairo);
    if (hbFont) hb_font_destroy(hbFont);
    if (hbFace) hb_face_destroy(hbFace);
    if (ft) closeFace(ft);
}

// The face must not be null, as the accessors use it unchecked; the factories return nullptr
// before getting here.
Font::Font(std::shared_ptr<FontFace> face, double pointSize) : face_(std::move(face)), size_(validSize(pointSize)) {}

std::shared_ptr<const Font> Font::named(const std::string& name, double pointSize) {
    if (name.empty()) return nullptr;
    auto face = Registry::shared().faceNamed(name);
    if (!face) return nullptr;
    return std::make_shared<const Font>(face, pointSize);
}

std::shared_ptr<const Font> Font::systemFont(double pointSize) {
    auto face = Registry::shared().systemFace();
    if (!face) return nullptr;
    return std::make_shared<const Font>(face, pointSize);
}

std::shared_ptr<const Font> Font::namedOrSystem(const std::string& name, double pointSize) {
    if (auto font = named(name, pointSize)) return font;
    return systemFont(pointSize);
}

bool Font::registerFile(const std::string& path, Error* error) { return Registry::shared().registerFile(path, error); }

std::shared_ptr<const Font> Font::withSize(double pointSize) const {
    return std::make_shared<const Font>(face_, pointSize);
}

const std::string& Font::postScriptName() const { return face_->postScriptName; }
const std::string& Font::familyName() const { return face_->familyName; }

// Points per font unit. At 12 points with 2048 units per em, an ascender of 1900 becomes 1900 * 12
// / 2048, about 11.13 points.
double Font::scale() const { return size_ / face_->unitsPerEm; }
double Font::ascent() const { return face_->ascender * scale(); }
double Font::descent() const { return face_->descender * scale(); }
double Font::leading() const { return face_->lineGap * scale(); }
double Font::unitsPerEm() const { return face_->unitsPerEm; }

uint32_t Font::glyphForCharacter(char32_t c) const {
    hb_codepoint_t glyph = 0;
    if (!hb_font_get_nominal_glyph(face_->hbFont, c, &glyph)) return 0;
    return glyph;
}

double Font::advance(uint32_t glyph) const { return hb_font_get_glyph_h_advance(face_->hbFont, glyph) * scale(); }

Rect Font::glyphInkBounds(uint32_t glyph) const {
    std::array<FT_Pos, 4> units{};
    {
        // Held across the load as well as the map access, because FT_Load_Glyph writes its result
        // into the face's single glyph slot.
        std::lock_guard lock(face_->ftMutex);
        auto found = face_->inkUnits.find(glyph);
        if (found != face_->inkUnits.end()) {
            units = found->second;
        } else {
            gGlyphLoads.fetch_add(1, std::memory_order_relaxed);
            // FT_LOAD_NO_SCALE yields font units without a size being set on the face, which is
            // what lets one cached box serve every size.
            if (FT_Load_Glyph(face_->ft, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
                const FT_Glyph_Metrics& m = face_->ft->glyph->metrics;
                // horiBearingY is the top edge above the baseline, so the bottom is that minus the
                // height: 1400 - 1450 = -50 for a glyph dipping slightly below.
                units = {m.horiBearingX, m.horiBearingY - m.height, m.width, m.height};
            }
            // A failed load is stored too, as an empty box, so the glyph is not tried again.
            face_->inkUnits.emplace(glyph, units);
        }
    }
    double s = scale();
    return Rect(units[0] * s, units[1] * s, units[2] * s, units[3] * s);
}

uint64_t Font::glyphLoads() { return gGlyphLoads.load(std::memory_order_relaxed); }

// Both pointers are borrowed: no reference is added, and they last as long as the face does.
hb_font_t* Font::harfBuzzFont() const { return face_->hbFont; }
cairo_font_face_t* Font::cairoFace() const { return face_->cairo; }

}  // namespace platform
