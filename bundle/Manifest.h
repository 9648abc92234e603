// The placeholder bundle's manifest: one resource per line, read by make-bundle and by the bundle tests.
//
// Line form:   kind name [key=value ...]      ('#' starts a comment line; blank lines are skipped)
// - Tokens are separated by blanks; a token (or the value after '=') may be written in double quotes to hold
//   blanks, '#' or '='; inside quotes \" and \\ stand for themselves.
// - A name may hold brace groups, "clip_{2048,1920}.mp4": the line stands for one resource per combination,
//   groups expanded left to right. Values are not expanded.
// - A line that ends in a backslash continues on the next line.
// - A key may repeat (zone maps list several "zone=" values); order is kept.
// The kinds and their keys are described at the top of bundle/manifest.txt.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace bundle {

enum class Kind { Movie, Asset, EyeCrop, Image, ZoneMap, Sound, Font, String, Text, Kna };

struct Zone {
    int x = 0, y = 0, width = 0, height = 0;  // pixels, top-left origin
    uint32_t color = 0;                       // 0xFFRRGGBB
    std::string label;
};

struct ManifestEntry {
    Kind kind = Kind::Movie;
    std::string name;  // after brace expansion
    std::vector<std::pair<std::string, std::string>> params;
    int line = 0;
    std::string file;  // the manifest file the line is in

    // The first value of a key, or nullopt.
    std::optional<std::string> param(const std::string& key) const;
    std::vector<std::string> all(const std::string& key) const;
    // "WxH" of "size" (or of another key); {0, 0} when absent or malformed.
    std::pair<int, int> size(const std::string& key = "size") const;
    // "X,Y" of a key; nullopt when absent or malformed.
    std::optional<std::pair<double, double>> point(const std::string& key) const;
    int intParam(const std::string& key, int fallback) const;
    double doubleParam(const std::string& key, double fallback) const;
    // Zone maps: the parsed "zone=" values (x,y,w,h,0xFFRRGGBB[,label]).
    std::vector<Zone> zones() const;

    // File of the resource relative to the bundle folder. String entries share their table's file.
    std::string relativePath() const;
    // Identity of what the entry generates: kind, name and parameters in a stable text form.
    std::string canonicalText() const;
};

class Manifest {
public:
    // Entries in file order; nullopt with "manifest.txt:LINE: message" in *error for a malformed line
    // (unknown kind, missing name, bad size, unbalanced braces or quotes, odd movie size, bad zone).
    static std::optional<Manifest> parse(const std::string& text, const std::string& fileName,
                                         std::string* error = nullptr);
    // The file at path, then every "manifest.d/*.txt" beside it in name order, as one manifest: a name listed
    // in two files is an error like one listed twice in one.
    static std::optional<Manifest> load(const std::string& path, std::string* error = nullptr);

    const std::vector<ManifestEntry>& entries() const { return entries_; }
    const ManifestEntry* find(const std::string& name) const;

    // Folder of data assets inside the bundle; an asset named N is the file "<folder>/N" (no extension added).
    static constexpr const char* kDataAssetFolder = "DataAssets";
    static std::optional<Kind> kindNamed(const std::string& word);
    static const char* kindName(Kind kind);
    // Brace expansion of one name; nullopt when braces do not balance.
    static std::optional<std::vector<std::string>> expand(const std::string& pattern);

private:
    bool parseInto(const std::string& text, const std::string& fileName, std::set<std::string>& seen,
                   std::string* error);
    bool checkZoneSources(std::string* error) const;

    std::vector<ManifestEntry> entries_;
};

// 64-bit FNV-1a, the cache's and the art's stable hash.
uint64_t stableHash(const std::string& text);

}  // namespace bundle
