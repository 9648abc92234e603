/*
 * Keeps one process-wide scale in an atomic, so threads may read and set it without a lock.
 */
#include "platform/graphics/DisplayScale.h"

#include <atomic>
#include <cmath>

namespace platform {

namespace {
std::atomic<double> gMainScale{1.0};
}

double DisplayScale::main() { return gMainScale.load(std::memory_order_relaxed); }

void DisplayScale::setMain(double scale) {
    if (std::isfinite(scale) && scale > 0) gMainScale.store(scale, std::memory_order_relaxed);
}

}  // namespace platform
