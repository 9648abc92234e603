/*
 * Keeps a map from name to builder, created on first use, and runs the matching builder with the
 * controller as its owner. Registering a name again replaces its builder.
 */
#include "platform/ui/Nib.h"

#include <map>

#include "platform/foundation/Log.h"
#include "platform/ui/View.h"

namespace platform {

namespace {

std::map<std::string, Nib::Builder>& nibs() {
    static std::map<std::string, Nib::Builder> all;
    return all;
}

}  // namespace

void Nib::registerNib(const std::string& name, Builder builder) { nibs()[name] = std::move(builder); }

bool Nib::exists(const std::string& name) { return nibs().count(name) != 0; }

std::shared_ptr<View> Nib::instantiate(const std::string& name, ViewController& owner) {
    auto it = nibs().find(name);
    // An empty builder counts as unknown, since calling an empty std::function throws; exists()
    // still reports such a name as registered.
    if (it == nibs().end() || !it->second) {
        log("Nib: no nib named \"%s\"", name.c_str());
        return nullptr;
    }
    return it->second(owner);
}

void Nib::resetAll() { nibs().clear(); }

}  // namespace platform
