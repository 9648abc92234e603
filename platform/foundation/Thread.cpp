/*
 * Compares the caller's thread id with the one saved during static initialisation.
 */
#include "platform/foundation/Thread.h"

namespace platform {
namespace {
const std::thread::id mainThread = std::this_thread::get_id();
}

bool isMainThread() { return std::this_thread::get_id() == mainThread; }

std::thread::id mainThreadId() { return mainThread; }

}  // namespace platform
