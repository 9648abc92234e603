#include "platform/foundation/Thread.h"

#include <thread>

namespace platform {
namespace {
const std::thread::id mainThreadId = std::this_thread::get_id();
}

bool isMainThread() { return std::this_thread::get_id() == mainThreadId; }

}  // namespace platform
