// Opens files for the expression workers. A worker's filter hands each of its opens for reading to the host
// (seccomp's user notification) and the worker waits; one thread here, outside every worker, reads the path from
// the worker's memory, opens it read-only if KTExpressionWorkerReadList allows it and puts the descriptor into
// the worker, or answers EACCES. The worker's own threads never decide what it opens (code running in it may be
// an attacker's), and the check holds on every kernel, with or without Landlock.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

class KTExpressionWorkerBroker {
public:
    // Serves the worker `worker` once it sends, over `channel` (the host's end of a socket pair, taken over
    // here), its filter's listener and a descriptor of its own memory; a worker that sends none is forgotten
    // when it closes its end. Starts the broker's thread at the first call. The ticket names it to forget().
    static std::uint64_t serve(pid_t worker, int channel);
    // Lets go of what it holds for the worker (once it has ended), by the time it returns: a reaped worker
    // leaves no descriptor in the host.
    static void forget(std::uint64_t ticket);

    // The path a worker's open names, as the broker opens it: normalised, its own /proc entry for "/proc/self"
    // (and the calling thread's for "/proc/thread-self"); empty when relative.
    static std::string resolved(const std::string& path, pid_t worker, pid_t thread);
    // The file `path` (as resolved()) names, found without being opened (O_PATH): every link followed, or all but
    // the last (`followLast` false); where it really lies put in `where`. EACCES unless the read list allows both
    // the path and where it lies, else -errno.
    static int find(const std::string& path, bool followLast, pid_t worker, std::string* where = nullptr);
    // Opens `path` (as resolved()) read-only for `worker` with the open flags it asked for: a descriptor, or
    // -errno. Only what the read list allows after every link is followed, and only a file, a folder or the
    // listed device.
    static int openFor(const std::string& path, int flags, pid_t worker);
};
