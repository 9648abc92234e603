// The modes of a run loop; see RunLoop.h for which entries run in which mode.
#pragma once

namespace platform {

enum class RunLoopMode {
    Default,   // the loop's normal mode
    Common,    // scheduling only: eligible in Default and in Tracking
    Tracking,  // while a touch drags a scroll view; only Common and Tracking entries run
};

}  // namespace platform
