/*
 * Keeps the latest value noted per property under a stamp from one process-wide counter.
 */
#include "kinetra/model/KNHostValues.h"

#include <atomic>

namespace {
std::atomic<std::uint64_t> stamps{0};
}  // namespace

void KNHostValues::note(const KNProperty* property, const KTObject& value) {
    // The first stamp is 1, so visitSince(0) reaches the whole map.
    values_.insert_or_assign(property, Entry{value, ++stamps});
}

void KNHostValues::visitSince(std::uint64_t stamp,
                              const std::function<void(const KNProperty*, const KTObject&)>& visit) const {
    for (const auto& [property, entry] : values_)
        if (entry.stamp > stamp) visit(property, entry.value);
}

std::uint64_t KNHostValues::latestStamp() { return stamps.load(); }
