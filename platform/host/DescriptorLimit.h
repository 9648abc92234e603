// The process's limit on open descriptors. The host raises its soft limit to the hard one at start: a low soft
// limit (256 on some systems) would leave the live-preview server's connections and the game's own files
// fighting over a few hundred descriptors. The server fits its connection cap under whatever limit it finds.
#pragma once

namespace platform {

class DescriptorLimit {
public:
    // Raises the soft limit to the hard one; the soft limit in force afterwards (logged when it could not be
    // raised; LONG_MAX when unlimited), -1 when it cannot be read.
    static long raiseToHard();

    DescriptorLimit() = delete;
};

}  // namespace platform
