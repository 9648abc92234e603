// Which thread is the main thread: the one that initialised the process's static data, which is the
// thread that runs main() and the main run loop.
#pragma once

#include <thread>

namespace platform {

bool isMainThread();
std::thread::id mainThreadId();

}  // namespace platform
