/*
 * Reports a failed check on standard error, flushing it before abort, which need not flush stdio
 * streams.
 */
#include "platform/foundation/Assert.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

void assertionFailed(const char* file, int line, const char* function, const char* text) {
    std::fprintf(stderr, "*** Assertion failure in %s, %s:%d: %s\n", function, file, line, text);
    std::fflush(stderr);
    std::abort();
}

}  // namespace platform
