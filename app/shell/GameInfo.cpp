#include "app/shell/GameInfo.h"

#include <cerrno>
#include <cmath>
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

// A number from any numeric value, as the record's readers have always accepted; nullopt for other types.
std::optional<std::int64_t> integerOf(const PropertyList& v) {
    if (auto i = v.asInteger()) return *i;
    if (auto b = v.asBoolean()) return *b ? 1 : 0;
    if (auto r = v.asReal())
        if (std::isfinite(*r) && *r > -9.2e18 && *r < 9.2e18) return static_cast<std::int64_t>(*r);
    return std::nullopt;
}

std::optional<bool> booleanOf(const PropertyList& v) {
    if (auto b = v.asBoolean()) return *b;
    if (auto i = v.asInteger()) return *i != 0;
    if (auto r = v.asReal())
        if (!std::isnan(*r)) return *r != 0;
    return std::nullopt;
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
    Error error;
    std::optional<PropertyList> file = PropertyList::parseFile(path, &error);
    if (!file) {
        if (error.domain == platform::AtomicFile::kErrorDomain && error.code == ENOENT)
            platform::log("GameInfo: no saved record yet at %s, starting with defaults", path.c_str());
        else
            platform::log("GameInfo: cannot read %s (%s), using defaults", path.c_str(), error.message.c_str());
    } else if (file->type() != PropertyList::Type::Dictionary) {
        platform::log("GameInfo: %s holds no dictionary, using defaults", path.c_str());
    } else {
        std::string wrong;
        auto note = [&wrong](const char* key) { wrong += (wrong.empty() ? "" : ", ") + std::string(key); };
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
            platform::log("GameInfo: %s has keys of the wrong type (%s), using their defaults", path.c_str(), wrong.c_str());
    }
    lastDraw_ = loadImage();
}

void GameInfo::save() {
    PropertyList record = PropertyList::dictionary();
    record.set("nrOfFishes", PropertyList::integer(nrOfFishes_));
    record.set("timeForSleep", PropertyList::integer(timeForSleep_));
    record.set("musicOn", PropertyList::boolean(musicOn_));
    for (int i = 0; i < kFlagCount; ++i) record.set(kFlagKeys[i], PropertyList::boolean(flags_[static_cast<size_t>(i)]));
    record.writeFile(filePath());  // a failure is logged and leaves the old file whole
}

void GameInfo::saveImage(const std::shared_ptr<platform::Image>& image) {
    if (!image) return;
    std::vector<uint8_t> png = image->encodePNG();
    if (png.empty()) return;  // logged by the encoder
    platform::AtomicFile::write(paintingPath(), std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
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
