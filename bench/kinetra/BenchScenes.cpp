/*
 * Prepares benchmark scenes by searching and splicing their JSON as plain text. On the way to the
 * 1000-layer scene, the stored file is read whole, its layer array is cut into ranges, the copies
 * are spliced back in, and the path of the written result is kept in scene1000Path for later
 * calls. A failure along that route travels as an empty string. The parent chain is instead
 * assembled from scratch, and animationFromText turns document text into a player.
 */
#include "bench/kinetra/BenchScenes.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "kinetra/model/KTReader.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "kinetra/render/KTPlayerLoading.h"

namespace benchscenes {

std::string scenePath(const std::string& name) {
    const char* dir = std::getenv("BENCH_SCENES");
    return std::string(dir ? dir : "/work/shared/bench-scenes") + "/" + name;
}

std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // A file that can't be opened leaves the stream empty, so the result is "", which
    // repeatedLayers in turn answers with "".
    out << in.rdbuf();
    return out.str();
}

// Where the value of `"key":` starts at or after `from` (npos when absent).
size_t valueOf(const std::string& text, const std::string& key, size_t from) {
    // The first quoted match wins at whatever depth, so the wanted key must come before any nested
    // one of the same name.
    size_t at = text.find("\"" + key + "\"", from);
    if (at == std::string::npos) return at;
    // Steps over the key and its two quotes.
    at += key.size() + 2;
    while (at < text.size() && (text[at] == ' ' || text[at] == ':')) ++at;
    return at;
}

// The elements of the JSON array that starts at `open` ('['), as [begin, end) ranges.
std::vector<std::pair<size_t, size_t>> arrayElements(const std::string& text, size_t open) {
    std::vector<std::pair<size_t, size_t>> elements;
    int depth = 0;
    bool inString = false;
    size_t begin = open + 1;
    // Starts on the bracket itself, which raises depth to 1, so only commas at depth 1 separate
    // elements. For [{"a":[1,2]},3] the comma at 8 sits at depth 3 and is passed over, giving [1,
    // 12) and [13, 14).
    for (size_t i = open; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            // Skips the escaped character, so that \" doesn't end the string.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[' || c == '{') ++depth;
        else if ((c == ',' && depth == 1) || ((c == ']' || c == '}') && --depth == 0)) {
            size_t first = text.find_first_not_of(" \n\t", begin);
            // In an empty array the first non-blank is the closing bracket at i itself, so nothing
            // is added.
            if (first < i) elements.emplace_back(first, i);
            begin = i + 1;
            if (depth == 0) break;
        }
    }
    return elements;
}

// The scene with each layer of its top-level array (under `arrayKey`) repeated kCopies times in place; each copy
// gets a fresh `idKey` so that both players see distinct layers.
std::string repeatedLayers(const std::string& scene, const std::string& arrayKey, const std::string& idKey) {
    size_t open = valueOf(scene, arrayKey);
    if (open == std::string::npos || scene[open] != '[') return "";
    auto elements = arrayElements(scene, open);
    if (elements.empty()) return "";
    std::string out = scene.substr(0, open + 1);
    long nextId = 100000;
    for (size_t e = 0; e < elements.size(); ++e) {
        std::string layer = scene.substr(elements[e].first, elements[e].second - elements[e].first);
        size_t id = valueOf(layer, idKey);
        if (id == std::string::npos) return "";
        size_t idEnd = layer.find_first_not_of("0123456789", id);
        for (int copy = 0; copy < kCopies; ++copy) {
            if (e || copy) out += ", ";
            // Ids run on across layers: with kCopies at 10, copy 3 of the element at index 2 gets
            // 100023.
            out += layer.substr(0, id) + std::to_string(nextId++) + layer.substr(idEnd);
        }
    }
    return out + scene.substr(elements.back().second);
}

namespace {

std::string scene1000Path;  // made on first use, removed at exit

}  // namespace

std::string kinetraScene1000() {
    // A failed attempt leaves the path empty, so the next call tries again.
    if (scene1000Path.empty()) scene1000Path = [] {
        std::string text = repeatedLayers(contentsOf(scenePath("anchor100.kna")), "sL", "ID");
        char name[] = "/tmp/anchor1000-XXXXXX.kna";
        // The 4 is the length of ".kna", which must stay after the part mkstemps replaces.
        int fd = mkstemps(name, 4);
        if (fd < 0 || text.empty()) return std::string();
        bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(fd);
        if (!written) return std::string();
        // atexit takes a plain function, so the lambda can't capture and reads the path from the
        // namespace-level string.
        std::atexit([] { std::remove(scene1000Path.c_str()); });
        return std::string(name);
    }();
    return scene1000Path;
}


std::string parentChainScene(int count) {
    auto number = [](double v) { return std::to_string(v); };
    std::string layers;
    for (int id = 1; id <= count; ++id) {
        // A small step and turn per layer keeps the end of the chain on the picture.
        std::string transform = "{\"n\":\"atg\",\"p\":[{\"n\":\"a\",\"t\":1,\"v\":[0,0,0]},"
                                "{\"n\":\"p\",\"t\":1,\"k\":[{\"t\":0,\"v\":[1,0.5,0]},{\"t\":2,\"v\":[" +
                                number(1 + (id % 3)) + ",1,0]}]},{\"n\":\"rZ\",\"t\":5,\"k\":[{\"t\":0,\"v\":0},"
                                "{\"t\":2,\"v\":0.2}]}]}";
        std::string properties = "{\"n\":\"n\",\"t\":15,\"v\":\"L" + std::to_string(id) + "\"}," + transform;
        // Only the last layer gets the "w" and "h" entries.
        properties += id < count ? ",{\"n\":\"lt\",\"t\":15,\"v\":\"null\"}"
                                 : ",{\"n\":\"w\",\"t\":5,\"v\":20},{\"n\":\"h\",\"t\":5,\"v\":20}";
        // Layer 1 heads the chain without a "pa"; layer 5 names 4.
        if (id > 1) properties += ",{\"n\":\"pa\",\"t\":5,\"v\":" + std::to_string(id - 1) + "}";
        layers += (id > 1 ? "," : "") + std::string("{\"ID\":") + std::to_string(id) + ",\"p\":[" + properties + "]}";
    }
    return "{\"v\":1.005,\"duration\":2,\"frameRate\":60,\"rootLayer\":{\"ID\":0,\"p\":[{\"n\":\"n\",\"t\":15,"
           "\"v\":\"Comp\"},{\"n\":\"w\",\"t\":5,\"v\":512},{\"n\":\"h\",\"t\":5,\"v\":512}],\"sL\":[" +
           layers + "]}}";
}

std::shared_ptr<KTKinetraAnimation> animationFromText(const std::string& text, std::string* why) {
    KTReader reader;
    // Shared by reading and building, so the message in `why` can come from either.
    platform::Error error;
    auto animation = KTPlayerLoading::playerFor<KTKinetraAnimation>(reader.parseData(text, &error), &error);
    if (!animation) {
        if (why) *why = error.message;
        return nullptr;
    }
    animation->setFrame(platform::Rect(0, 0, 512, 512));
    return animation;
}

}  // namespace benchscenes
