// What a hard kill in the middle of an atomic write leaves behind, made for real: a child process starts
// AtomicFile::write and the kernel kills it (SIGXFSZ) once the temporary file passes a size cap.
#pragma once

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/foundation/AtomicFile.h"

// True when the writer died part way, its temporary file left beside path.
inline bool killMidWrite(const std::string& path) {
    const std::string bytes(1 << 16, 'x');
    const pid_t pid = ::fork();
    if (pid == 0) {
        const struct rlimit noCore {0, 0}, cap {4096, 4096};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::setrlimit(RLIMIT_FSIZE, &cap);
        std::signal(SIGXFSZ, SIG_DFL);
        sigset_t xfsz;
        sigemptyset(&xfsz);
        sigaddset(&xfsz, SIGXFSZ);
        ::sigprocmask(SIG_UNBLOCK, &xfsz, nullptr);
        platform::AtomicFile::write(path, bytes);
        ::_exit(0);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
}
