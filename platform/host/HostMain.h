// The program's entry: raises the limit on open descriptors (DescriptorLimit.h), reads the host's options
// (HostOptions.h), prepares the container, the device profile and the crash reporter, then runs the app's
// delegate in the window host, or with --headless in the headless host (N frames of 1/60 s, then an optional
// PNG of the last one).
//
// Exit status: 0 when all went well; 1 when the host failed (no window, snapshot not written, the delegate
// refused to launch in headless mode); 2 for a bad command line (the message and the usage go to stderr), a
// --bundle that is no generated bundle, a --data-dir that names something other than a folder, a data
// folder where no file can be made (the root, Documents or tmp), one whose lock cannot be taken, or one
// another copy is using (a message naming it, and the reason, goes to stderr).
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/ApplicationDelegate.h"

namespace platform {

class HostMain {
public:
    using DelegateFactory = std::function<std::shared_ptr<ApplicationDelegate>()>;

    static int run(int argc, const char* const* argv, const DelegateFactory& makeDelegate);

    HostMain() = delete;
};

}  // namespace platform
