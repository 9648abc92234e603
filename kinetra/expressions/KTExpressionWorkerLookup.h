// Looks files up for the expression workers (stat, access, readlink by path), as the host's broker opens them
// (KTExpressionWorkerBroker): the worker's filter hands each such call to the host, which looks at the path it
// read once from the worker's memory, and only at what KTExpressionWorkerReadList allows once every link is
// followed; anything else is EACCES, whether it exists or not. So the worker learns nothing of the user's files,
// devices or other processes, with or without Landlock (which does not cover lookups).
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

class KTExpressionWorkerLookup {
public:
    // The calls answered here. glibc's fstat is newfstatat with an empty path: the worker's own descriptor.
    static constexpr long kCalls[] = {SYS_newfstatat, SYS_stat,     SYS_lstat,     SYS_access,
                                      SYS_faccessat,  SYS_readlink, SYS_readlinkat};

    // What a call gives back: its result (or -errno) and the bytes to put at `address` in the worker's memory.
    struct Answer {
        long result = 0;
        std::uint64_t address = 0;
        std::string bytes;
    };

    // Which argument of `call` names the path; -1 for a call not answered here.
    static int pathArgument(long call);
    // Answers `call` with the arguments `args` and the path `path` read from them, for the thread `thread` of the
    // worker `worker`.
    static Answer answer(long call, const std::uint64_t* args, const std::string& path, pid_t worker, pid_t thread);
};
