/*
 * Looks a key up in a table that is parsed on first use and cached by its full path. One mutex
 * guards the cache for both lookup and reload(), and it stays locked while a file is read, so two
 * threads do not parse the same table twice.
 */
#include "platform/ui/LocalizedStrings.h"

#include <map>
#include <mutex>
#include <optional>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

namespace platform {

namespace {

struct Tables {
    std::mutex mutex;
    // An empty optional records a table that could not be read, so it is neither read nor logged
    // again until reload().
    std::map<std::string, std::optional<PropertyList>> byPath;
};

Tables& tables() {
    static Tables t;
    return t;
}

}  // namespace

std::string LocalizedStrings::localizedString(const std::string& key, const std::string& table) {
    std::string path = AppContainer::bundlePath() + "/" + table + ".plist";
    auto& t = tables();
    std::lock_guard lock(t.mutex);
    auto it = t.byPath.find(path);
    if (it == t.byPath.end()) {
        Error error;
        auto list = PropertyList::parseFile(path, &error);
        if (list && list->type() != PropertyList::Type::Dictionary) {
            list.reset();
            error.message = "not a dictionary";
        }
        if (!list) log("LocalizedStrings: cannot read table %s: %s", path.c_str(), error.message.c_str());
        it = t.byPath.emplace(path, std::move(list)).first;
    }
    if (!it->second) return key;
    const PropertyList* value = it->second->find(key);
    const std::string* text = value ? value->asString() : nullptr;
    // The text is copied while the lock is held, since reload() destroys the tables that `text`
    // points into.
    return text ? *text : key;
}

void LocalizedStrings::reload() {
    auto& t = tables();
    std::lock_guard lock(t.mutex);
    t.byPath.clear();
}

}  // namespace platform
