#include "kinetra/expressions/worker/KTExpressionWorkerSandbox.h"

#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "kinetra/expressions/KTSanitizerBuild.h"

bool KTExpressionWorkerSandbox::limitMemory(double bytes) {
#ifdef KINETRA_SANITIZED
    (void)bytes;
    return false;
#else
    if (!(bytes > 0)) return false;
    double data = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmData:", 0) == 0) data = std::atof(line.c_str() + 7) * 1024;
    const rlimit limit{static_cast<rlim_t>(data + bytes), static_cast<rlim_t>(data + bytes)};
    return setrlimit(RLIMIT_DATA, &limit) == 0;
#endif
}

bool KTExpressionWorkerSandbox::restrictSystemCalls() {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (!filter) return false;
    const auto refuse = SCMP_ACT_ERRNO(EPERM);
    int failed = 0;
    // No network: the worker's socket is made already.
    for (int call : {SCMP_SYS(socket), SCMP_SYS(socketpair), SCMP_SYS(connect), SCMP_SYS(bind), SCMP_SYS(listen),
                     SCMP_SYS(accept), SCMP_SYS(accept4)})
        failed |= seccomp_rule_add(filter, refuse, call, 0);
    // No process start: threads only (clone3's flags cannot be read by a filter; the C library then uses clone).
    for (int call : {SCMP_SYS(fork), SCMP_SYS(vfork), SCMP_SYS(execve), SCMP_SYS(execveat)})
        failed |= seccomp_rule_add(filter, refuse, call, 0);
    failed |= seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
    failed |= seccomp_rule_add(filter, refuse, SCMP_SYS(clone), 1, SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0));
    // No file opened for writing.
    for (scmp_datum_t flag : {scmp_datum_t(O_WRONLY), scmp_datum_t(O_RDWR), scmp_datum_t(O_CREAT),
                              scmp_datum_t(O_TRUNC), scmp_datum_t(O_APPEND)}) {
        failed |= seccomp_rule_add(filter, refuse, SCMP_SYS(open), 1, SCMP_A1(SCMP_CMP_MASKED_EQ, flag, flag));
        failed |= seccomp_rule_add(filter, refuse, SCMP_SYS(openat), 1, SCMP_A2(SCMP_CMP_MASKED_EQ, flag, flag));
    }
    failed |= seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(openat2), 0);
    failed |= seccomp_rule_add(filter, refuse, SCMP_SYS(creat), 0);
    const bool installed = failed == 0 && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return installed;
}
