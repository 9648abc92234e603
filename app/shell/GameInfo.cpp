#include "app/shell/GameInfo.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

using platform::Error;
using platform::PropertyList;

namespace {

#define GAME_INFO_FLAG_KEY(name, setter, id) #name,
constexpr const char* kFlagKeys[GameInfo::kFlagCount] = {GAME_INFO_FLAGS(GAME_INFO_FLAG_KEY)};
#undef GAME_INFO_FLAG_KEY

// The bowl is tested twice, so an unfound bowl stands twice in the list.
constexpr int kGlowOrder[] = {9, 6, 8, 1, 2, 8, 13, 3, 5, 7, 20, 14, 4, 10, 11, 12, 15, 16, 17, 18, 19, 21, 22};

constexpr size_t kMaxPaintingBytes = 64u << 20;

std::shared_ptr<GameInfo>& instance() {
    static std::shared_ptr<GameInfo> record;
    return record;
}

std::string& cachedPath() {
    static std::string path;
    return path;
}

std::string paintingPath() {
    std::string record = GameInfo::filePath();
    return record.substr(0, record.rfind('/') + 1) + "test.png";
}

// Text read as a number the way the platform's string conversion does: leading blanks, an optional sign, the
// digits up to the first other character ("7 fish" is 7, "fish" 0), clamped to the 64-bit range.
std::int64_t integerOfText(const std::string& text) {
    size_t i = text.find_first_not_of(" \t\n\r\v\f");
    if (i == std::string::npos) return 0;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    std::uint64_t magnitude = 0;
    const std::uint64_t limit = negative ? std::uint64_t(INT64_MAX) + 1 : std::uint64_t(INT64_MAX);
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const unsigned digit = unsigned(text[i] - '0');
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    return negative ? std::int64_t(0 - magnitude) : std::int64_t(magnitude);
}

// Text read as a switch the way the platform's string conversion does: true when, after blanks, an optional
// sign and leading zeros, it starts with Y, y, T, t or a digit 1-9 ("YES", "true", "1"); "NO" is false.
bool booleanOfText(const std::string& text) {
    size_t i = text.find_first_not_of(" \t\n\r\v\f");
    if (i == std::string::npos) return false;
    if (text[i] == '+' || text[i] == '-') ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i == text.size()) return false;
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// A number from any numeric value or text, as the record's readers have always accepted; nullopt for others.
std::optional<std::int64_t> integerOf(const PropertyList& v) {
    if (auto i = v.asInteger()) return *i;
    if (auto b = v.asBoolean()) return *b ? 1 : 0;
    if (auto r = v.asReal())
        if (std::isfinite(*r) && *r > -9.2e18 && *r < 9.2e18) return static_cast<std::int64_t>(*r);
    if (const std::string* text = v.asString()) return integerOfText(*text);
    return std::nullopt;
}

std::optional<bool> booleanOf(const PropertyList& v) {
    if (auto b = v.asBoolean()) return *b;
    if (auto i = v.asInteger()) return *i != 0;
    if (auto r = v.asReal())
        if (!std::isnan(*r)) return *r != 0;
    if (const std::string* text = v.asString()) return booleanOfText(*text);
    return std::nullopt;
}

// A record that cannot be read at all (a FIFO or another odd file included; a folder is left where it is)
// is kept, under one name, before the first save replaces it. What became of it, for the load's one line.
std::string keepUnreadable(const std::string& record) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_type type = fs::symlink_status(record, ec).type();
    if (ec || type == fs::file_type::not_found || type == fs::file_type::directory) return {};
    const std::string copy = record + ".unreadable";
    if (std::rename(record.c_str(), copy.c_str()) == 0) return "; kept it as " + copy;
    return "; could not keep it as " + copy + ": " + std::strerror(errno);
}

}  // namespace

std::shared_ptr<GameInfo> GameInfo::currentGameInfo() {
    if (!instance()) {
        instance() = std::make_shared<GameInfo>();
        instance()->load();
    }
    return instance();
}

std::string GameInfo::filePath() {
    if (cachedPath().empty()) cachedPath() = platform::AppContainer::documentsPath() + "/abc.xml";
    return cachedPath();
}

void GameInfo::resetCurrentGameInfo() {
    instance().reset();
    cachedPath().clear();
}

void GameInfo::load() {
    const std::string path = filePath();
    // Saves of the record or the painting cut short left their temporaries beside them; the data folder
    // is this process's alone, so any there now are stale.
    platform::AtomicFile::removeLeftovers(std::filesystem::path(path).parent_path());
    Error error;
    std::vector<std::string> dropped;
    std::optional<PropertyList> file = PropertyList::parseFile(path, &error, &dropped);
    if (!file) {
        if (error.domain == platform::AtomicFile::kErrorDomain && error.code == ENOENT) {
            platform::log("GameInfo: no saved record yet at %s, starting with defaults", path.c_str());
        } else {
            const std::string kept = keepUnreadable(path);
            platform::log("GameInfo: cannot read %s (%s), using defaults%s", path.c_str(), error.message.c_str(),
                          kept.c_str());
        }
    } else if (file->type() != PropertyList::Type::Dictionary) {
        const std::string kept = keepUnreadable(path);
        platform::log("GameInfo: %s holds no dictionary, using defaults%s", path.c_str(), kept.c_str());
    } else {
        std::string wrong;
        auto note = [&wrong](const std::string& key) { wrong += (wrong.empty() ? "" : ", ") + key; };
        for (const auto& key : dropped) note(key);
        auto readInteger = [&](const char* key) -> std::int64_t {
            const PropertyList* v = file->find(key);
            if (!v) return 0;
            auto number = integerOf(*v);
            if (!number) note(key);
            return number.value_or(0);
        };
        auto readBoolean = [&](const char* key, bool& target) {
            if (const PropertyList* v = file->find(key)) {
                if (auto value = booleanOf(*v)) target = *value;
                else note(key);
            }
        };
        nrOfFishes_ = readInteger("nrOfFishes");
        timeForSleep_ = readInteger("timeForSleep");
        readBoolean("musicOn", musicOn_);
        for (int i = 0; i < kFlagCount; ++i) readBoolean(kFlagKeys[i], flags_[static_cast<size_t>(i)]);
        if (!wrong.empty())
            platform::log("GameInfo: %s has keys it cannot use (%s), using their defaults", path.c_str(), wrong.c_str());
    }
    lastDraw_ = loadImage();
}

void GameInfo::save() {
    PropertyList record = PropertyList::dictionary();
    record.set("nrOfFishes", PropertyList::integer(nrOfFishes_));
    record.set("timeForSleep", PropertyList::integer(timeForSleep_));
    record.set("musicOn", PropertyList::boolean(musicOn_));
    for (int i = 0; i < kFlagCount; ++i) record.set(kFlagKeys[i], PropertyList::boolean(flags_[static_cast<size_t>(i)]));
    Error error;
    if (record.writeFile(filePath(), &error)) {
        unsavedRecord_.reset();
        return;
    }
    // The old file stays whole and this record lives on in memory; a record that failed the same way
    // before (a tap on a toy already found) has nothing more to lose.
    auto text = record.serialize();
    if (unsavedRecord_ && text && *unsavedRecord_ == *text) return;
    unsavedRecord_ = text.value_or("");
    platform::log("GameInfo: the record could not be saved to %s (%s); fish, found toys and settings since its "
                  "last save are kept only until the game ends",
                  filePath().c_str(), error.message.c_str());
}

void GameInfo::saveImage(const std::shared_ptr<platform::Image>& image) {
    if (!image) return;
    std::vector<uint8_t> png = image->encodePNG();
    if (png.empty()) return;  // logged by the encoder
    Error error;
    const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
    if (!platform::AtomicFile::write(paintingPath(), bytes, &error))
        platform::log("GameInfo: the painting could not be saved to %s (%s); it is kept only until the game ends",
                      paintingPath().c_str(), error.message.c_str());
}

std::shared_ptr<platform::Image> GameInfo::loadImage() {
    const std::string path = paintingPath();
    Error error;
    auto bytes = platform::AtomicFile::read(path, kMaxPaintingBytes, &error);
    if (!bytes) {
        if (error.code != ENOENT) platform::log("GameInfo: cannot read %s (%s)", path.c_str(), error.message.c_str());
        return nullptr;
    }
    return platform::Image::decode(bytes->data(), bytes->size());
}

void GameInfo::createGlowObjectsArray() {
    glowOjects_.clear();
    for (int id : kGlowOrder)
        if (!flags_[static_cast<size_t>(id - 1)]) glowOjects_.push_back(id);
}
