/*
 * Lifts the soft RLIMIT_NOFILE to the hard one: with 1024 soft and 4096 hard, success returns
 * 4096, a refusal 1024.
 */
#include "platform/host/DescriptorLimit.h"

#include <sys/resource.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/foundation/Log.h"

namespace platform {

long DescriptorLimit::raiseToHard() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
    if (limit.rlim_cur != limit.rlim_max) {
        const rlim_t soft = limit.rlim_cur;
        limit.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            log("purrwick: the limit of %ld open descriptors could not be raised (%s)", static_cast<long>(soft),
                std::strerror(errno));
            limit.rlim_cur = soft;
        }
    }
    // Cast directly, RLIM_INFINITY would become -1 on Linux, the result that means the limit was
    // unreadable.
    return limit.rlim_cur == RLIM_INFINITY ? LONG_MAX : static_cast<long>(limit.rlim_cur);
}

}  // namespace platform
