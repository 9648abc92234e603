/*
 * Turns manifest text into a list of checked entries, each describing one resource. load reads the
 * main file and its side files and passes each to parseInto, while parse does the same for one
 * text; parseInto joins continued lines, splits them into tokens, validates the keys and expands
 * braces in the name. One seen set runs through all files to catch duplicates, and
 * checkZoneSources comes last because an image may name a zone map from a later line or file. The
 * first error ends the whole parse with no manifest.
 */
#include "bundle/Manifest.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace bundle {

namespace {

struct KindWord {
    Kind kind;
    const char* word;
};
// Read in both directions, by kindNamed and kindName, so a new kind needs a row here or its line
// is rejected as unknown. The word also goes into canonicalText, so renaming one changes that
// text.
constexpr KindWord kKinds[] = {
    {Kind::Movie, "movie"}, {Kind::Asset, "asset"},   {Kind::EyeCrop, "eyecrop"}, {Kind::Image, "image"},
    {Kind::ZoneMap, "zonemap"}, {Kind::Sound, "sound"}, {Kind::Font, "font"},     {Kind::String, "string"},
    {Kind::Text, "text"}, {Kind::Kna, "kna"},
};

// Splits a line into tokens; quotes may open anywhere in a token. False when a quote is left open.
bool tokenize(const std::string& line, std::vector<std::string>& out) {
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        if (i >= line.size()) break;
        std::string token;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
            if (line[i] != '"') {
                token += line[i++];
                continue;
            }
            // A quoted part joins the token around it: value="a b" becomes the single token
            // value=a b.
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // Inside quotes a backslash escapes just a quote or another backslash; before
                // other characters it stays as text.
                if (c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) c = line[i++];
                token += c;
            }
            if (!closed) return false;
        }
        out.push_back(std::move(token));
    }
    return true;
}

// Base 0 accepts 0x1F as 31 and reads 010 as octal 8. The whole text must be used up, so 12px
// fails, but value may be overwritten even then.
bool parseInt(const std::string& text, long& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 0);
    return end && *end == '\0';
}

// x and y may be negative, width and height must be at least 1, and the colour must fit 32 bits.
// 0,0,10,20,0xFF00FF00,left,top gives the label "left,top", since fields after the fifth are
// joined again with their commas.
std::optional<Zone> parseZone(const std::string& text) {
    std::vector<std::string> fields;
    std::stringstream in(text);
    std::string field;
    while (std::getline(in, field, ',')) fields.push_back(field);
    if (fields.size() < 5) return std::nullopt;
    long v[5];
    for (int i = 0; i < 5; ++i)
        if (!parseInt(fields[i], v[i])) return std::nullopt;
    if (v[2] <= 0 || v[3] <= 0 || v[4] < 0 || v[4] > 0xFFFFFFFFL) return std::nullopt;
    Zone z{int(v[0]), int(v[1]), int(v[2]), int(v[3]), uint32_t(v[4]), {}};
    for (size_t i = 5; i < fields.size(); ++i) z.label += (i > 5 ? "," : "") + fields[i];
    return z;
}

// Checks the keys a kind cannot do without; empty when the entry is usable.
std::string validate(const ManifestEntry& e) {
    // size gives 0,0 for a pair that is missing, malformed or above 8192, so the size messages
    // below cover all of these.
    auto [w, h] = e.size();
    switch (e.kind) {
        case Kind::Movie:
        case Kind::Asset:
        case Kind::EyeCrop:
            if (w <= 0 || h <= 0) return "needs size=WxH";
            if (w % 2 || h % 2) return "movie sides must be even";
            // The fallback 0 makes a missing or unreadable count fail like a zero one.
            if (e.kind == Kind::EyeCrop ? e.intParam("pairs", 0) <= 0 : e.intParam("frames", 0) <= 0)
                return e.kind == Kind::EyeCrop ? "needs pairs=N" : "needs frames=N";
            return {};
        case Kind::Image: {
            if (w <= 0 || h <= 0) return "needs size=WxH";
            const std::string art = e.param("art").value_or("card");
            for (const char* known : {"card", "dot", "paw", "pawtilted", "pawline", "brush", "brushline"})
                if (art == known) return {};
            return "unknown art '" + art + "' (card, dot, paw, pawtilted, pawline, brush, brushline)";
            return {};
        }
        case Kind::ZoneMap:
            if (w <= 0 || h <= 0) return "needs size=WxH";
            for (const auto& z : e.all("zone"))
                if (!parseZone(z)) return "bad zone '" + z + "' (x,y,w,h,0xFFRRGGBB[,label])";
            return {};
        case Kind::Sound:
            return e.doubleParam("seconds", 0) > 0 ? std::string() : "needs seconds=S";
        case Kind::Font:
        case Kind::Text:
            return e.param("source") ? std::string() : "needs source=PATH";
        case Kind::String:
            return e.param("value") ? std::string() : "needs value=TEXT";
        case Kind::Kna: {
            if (w <= 0 || h <= 0) return "needs size=WxH";
            auto [ew, eh] = e.size("egg");
            if (ew <= 0 || eh <= 0) return "needs egg=WxH";
            return e.point("to") ? std::string() : "needs to=X,Y";
        }
    }
    return {};
}

}  // namespace

// Mixes in one byte at a time by XOR and multiply, wrapping at 64 bits, so the order of the bytes
// matters. The result depends on the text alone, not on the standard library as std::hash would,
// and changing either constant changes the hashes.
uint64_t stableHash(const std::string& text) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// The first value wins when a key is repeated; all returns every one in manifest order.
std::optional<std::string> ManifestEntry::param(const std::string& key) const {
    for (const auto& [k, v] : params)
        if (k == key) return v;
    return std::nullopt;
}

std::vector<std::string> ManifestEntry::all(const std::string& key) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : params)
        if (k == key) out.push_back(v);
    return out;
}

std::pair<int, int> ManifestEntry::size(const std::string& key) const {
    auto s = param(key);
    if (!s) return {0, 0};
    auto x = s->find('x');
    long w = 0, h = 0;
    if (x == std::string::npos || !parseInt(s->substr(0, x), w) || !parseInt(s->substr(x + 1), h)) return {0, 0};
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192) return {0, 0};
    return {int(w), int(h)};
}

std::optional<std::pair<double, double>> ManifestEntry::point(const std::string& key) const {
    auto s = param(key);
    if (!s) return std::nullopt;
    char* end = nullptr;
    const double x = std::strtod(s->c_str(), &end);
    if (end == s->c_str() || *end != ',') return std::nullopt;
    const char* second = end + 1;
    const double y = std::strtod(second, &end);
    // isfinite also turns away inf, nan and numbers too large for a double, which strtod lets
    // through.
    if (end == second || *end != '\0' || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    return std::make_pair(x, y);
}

int ManifestEntry::intParam(const std::string& key, int fallback) const {
    long v = 0;
    auto s = param(key);
    return s && parseInt(*s, v) ? int(v) : fallback;
}

double ManifestEntry::doubleParam(const std::string& key, double fallback) const {
    auto s = param(key);
    if (!s || s->empty()) return fallback;
    char* end = nullptr;
    double v = std::strtod(s->c_str(), &end);
    return end && *end == '\0' ? v : fallback;
}

std::vector<Zone> ManifestEntry::zones() const {
    std::vector<Zone> out;
    // Bad zones are dropped here without a message; for zone maps validate has already rejected
    // them during parsing.
    for (const auto& text : all("zone"))
        if (auto z = parseZone(text)) out.push_back(*z);
    return out;
}

std::string ManifestEntry::relativePath() const {
    switch (kind) {
        case Kind::Asset:
            return std::string(Manifest::kDataAssetFolder) + "/" + name;
        case Kind::String:
            return param("table").value_or("Localizable") + ".plist";
        default:
            return name;
    }
}

// The separator keeps neighbouring parts from running together into the text of another entry.
// Parameters keep their order, so swapping two changes the text, while file and line are left out,
// so moving a line does not.
std::string ManifestEntry::canonicalText() const {
    std::string text = std::string(Manifest::kindName(kind)) + "\x1f" + name;
    for (const auto& [k, v] : params) text += "\x1f" + k + "=" + v;
    return text;
}

std::optional<Kind> Manifest::kindNamed(const std::string& word) {
    for (const auto& k : kKinds)
        if (word == k.word) return k.kind;
    return std::nullopt;
}

const char* Manifest::kindName(Kind kind) {
    for (const auto& k : kKinds)
        if (k.kind == kind) return k.word;
    return "?";
}

// The first group is expanded here and the rest by recursion, with the leftmost group varying
// slowest: egg{1,2}{a,b} gives egg1a, egg1b, egg2a, egg2b. Nested or unpaired braces give nullopt.
std::optional<std::vector<std::string>> Manifest::expand(const std::string& pattern) {
    auto open = pattern.find('{');
    if (open == std::string::npos) {
        if (pattern.find('}') != std::string::npos) return std::nullopt;
        return std::vector<std::string>{pattern};
    }
    auto close = pattern.find('}', open);
    if (close == std::string::npos || pattern.substr(0, open).find('}') != std::string::npos) return std::nullopt;
    const std::string head = pattern.substr(0, open);
    const std::string body = pattern.substr(open + 1, close - open - 1);
    if (body.find('{') != std::string::npos) return std::nullopt;
    auto tails = expand(pattern.substr(close + 1));
    if (!tails) return std::nullopt;
    std::vector<std::string> out;
    std::stringstream in(body);
    std::string choice;
    std::vector<std::string> choices;
    while (std::getline(in, choice, ',')) choices.push_back(choice);
    // getline reports no empty piece after a final comma, so {a,} needs this to yield both a and
    // the empty choice.
    if (!body.empty() && body.back() == ',') choices.push_back("");
    for (const auto& c : choices)
        for (const auto& t : *tails) out.push_back(head + c + t);
    return out;
}

namespace {

// Identity of the file an entry writes: two lines for one file would overwrite each other; strings share their
// table's file by design.
std::string identityOf(const ManifestEntry& e) {
    return e.kind == Kind::String ? e.relativePath() + "\x1f" + e.name : e.relativePath();
}

}  // namespace

std::optional<Manifest> Manifest::parse(const std::string& text, const std::string& fileName, std::string* error) {
    Manifest m;
    std::set<std::string> seen;
    if (!m.parseInto(text, fileName, seen, error) || !m.checkZoneSources(error)) return std::nullopt;
    return m;
}

bool Manifest::parseInto(const std::string& text, const std::string& fileName, std::set<std::string>& seen,
                         std::string* error) {
    Manifest& m = *this;
    std::stringstream in(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& message) {
        if (error) *error = fileName + ":" + std::to_string(number) + ": " + message;
        return false;
    };
    int next = 0;
    while (std::getline(in, line)) {
        number = ++next;
        // A line ending in a backslash goes on in the next one.
        while (!line.empty() && line.back() == '\\') {
            line.pop_back();
            std::string more;
            if (!std::getline(in, more)) break;
            ++next;
            line += " " + more;
        }
        auto first = line.find_first_not_of(" \t\r");
        // Tested after joining, so a comment ending in a backslash takes the next line with it.
        if (first == std::string::npos || line[first] == '#') continue;
        std::vector<std::string> tokens;
        if (!tokenize(line, tokens)) return fail("unclosed quote");
        auto kind = kindNamed(tokens[0]);
        if (!kind) return fail("unknown kind '" + tokens[0] + "'");
        if (tokens.size() < 2 || tokens[1].empty()) return fail("missing name");
        auto names = expand(tokens[1]);
        if (!names) return fail("unbalanced braces in '" + tokens[1] + "'");
        ManifestEntry entry;
        entry.kind = *kind;
        entry.line = number;
        for (size_t i = 2; i < tokens.size(); ++i) {
            // Only the first = splits, so value=a=b has the key value and the text a=b.
            auto eq = tokens[i].find('=');
            if (eq == std::string::npos || eq == 0) return fail("expected key=value, got '" + tokens[i] + "'");
            entry.params.emplace_back(tokens[i].substr(0, eq), tokens[i].substr(eq + 1));
        }
        // The name isn't set yet and needn't be: the checks read just kind and parameters, so one
        // call covers all expanded names.
        if (auto problem = validate(entry); !problem.empty()) return fail(tokens[0] + " " + tokens[1] + ": " + problem);
        for (const auto& name : *names) {
            entry.name = name;
            entry.file = fileName;
            // seen also holds the entries of files parsed earlier, so a clash between two files is
            // caught and reported at the later line.
            if (!seen.insert(identityOf(entry)).second) return fail("'" + name + "' is listed twice");
            m.entries_.push_back(entry);
        }
    }
    return true;
}

bool Manifest::checkZoneSources(std::string* error) const {
    for (const auto& e : entries_) {
        auto source = e.param("zones");
        if (e.kind != Kind::Image || !source) continue;
        const ManifestEntry* map = find(*source);
        if (!map || map->kind != Kind::ZoneMap) {
            if (error)
                *error = e.file + ":" + std::to_string(e.line) + ": image " + e.name + ": zones=" + *source +
                         " names no zone map";
            return false;
        }
    }
    return true;
}

std::optional<Manifest> Manifest::load(const std::string& path, std::string* error) {
    namespace fs = std::filesystem;
    // The main file, then each "manifest.d/*.txt" beside it in name order: one file per scene keeps their
    // resource lists apart.
    std::vector<fs::path> files{path};
    // A bare file name has an empty parent, which makes this manifest.d in the working directory.
    const fs::path parts = fs::path(path).parent_path() / "manifest.d";
    std::error_code ec;
    // With ec a missing folder is simply false, and the main file stands alone.
    if (fs::is_directory(parts, ec)) {
        std::vector<fs::path> more;
        for (const auto& f : fs::directory_iterator(parts, ec))
            if (f.path().extension() == ".txt") more.push_back(f.path());
        // Directory order is unspecified; sorting keeps the order of entries, and which duplicate
        // is reported, the same on each run.
        std::sort(more.begin(), more.end());
        files.insert(files.end(), more.begin(), more.end());
    }
    Manifest m;
    std::set<std::string> seen;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            if (error) *error = "cannot read " + file.string();
            return std::nullopt;
        }
        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string name = file == files.front() ? file.filename().string()
                                                        : "manifest.d/" + file.filename().string();
        if (!m.parseInto(buffer.str(), name, seen, error)) return std::nullopt;
    }
    if (!m.checkZoneSources(error)) return std::nullopt;
    return m;
}

// Returns the first match in manifest order, or null. The pointer leads into entries_, so it is
// good only while this manifest lives unchanged.
const ManifestEntry* Manifest::find(const std::string& name) const {
    for (const auto& e : entries_)
        if (e.name == name) return &e;
    return nullptr;
}

}  // namespace bundle
