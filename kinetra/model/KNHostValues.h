// The values a host set on a layer's properties through KTProperty, each with the stamp of its setting: a
// model made again from the same document elsewhere (an expression worker's) takes them over to match.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>

#include "kinetra/model/KTObject.h"

class KNProperty;

class KNHostValues {
public:
    void note(const KNProperty* property, const KTObject& value);
    // Each property's latest value set after `stamp`.
    void visitSince(std::uint64_t stamp, const std::function<void(const KNProperty*, const KTObject&)>& visit) const;
    // Rises with every value a host sets, in any model of the process.
    static std::uint64_t latestStamp();

private:
    struct Entry {
        KTObject value;
        std::uint64_t stamp;
    };
    std::unordered_map<const KNProperty*, Entry> values_;
};
