/*
 * Picks a given location or works out an even one: of three colours, colour 1 falls at 0.5.
 */
#include "platform/graphics/Gradient.h"

namespace platform {

double Gradient::locationAt(size_t i) const {
    if (locations.size() == colors.size() && i < locations.size()) return locations[i];
    if (colors.size() < 2) return 0;
    return static_cast<double>(i) / static_cast<double>(colors.size() - 1);
}

}  // namespace platform
