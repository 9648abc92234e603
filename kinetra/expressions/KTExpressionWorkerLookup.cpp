#include "kinetra/expressions/KTExpressionWorkerLookup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "kinetra/expressions/KTExpressionWorkerBroker.h"

namespace {

enum class Kind { Status, Access, Link };

// Where each call holds its path, what it gives back, and its flags or mode.
struct Form {
    long call;
    int path;
    Kind kind;
    int out;  // the buffer's argument (Status, Link), or the mode's (Access)
    int flags;  // -1: none (Status follows the last link unless `lastLink`)
    bool lastLink;
    int size;  // Link: the buffer size's argument
};

constexpr Form kForms[] = {
    {SYS_newfstatat, 1, Kind::Status, 2, 3, false, -1}, {SYS_stat, 0, Kind::Status, 1, -1, false, -1},
    {SYS_lstat, 0, Kind::Status, 1, -1, true, -1},      {SYS_access, 0, Kind::Access, 1, -1, false, -1},
    {SYS_faccessat, 1, Kind::Access, 2, -1, false, -1}, {SYS_readlink, 0, Kind::Link, 1, -1, true, 2},
    {SYS_readlinkat, 1, Kind::Link, 2, -1, true, 3},
};

const Form* formOf(long call) {
    for (const Form& form : kForms)
        if (form.call == call) return &form;
    return nullptr;
}

std::string bytesOf(const struct stat& status) {
    return std::string(reinterpret_cast<const char*>(&status), sizeof status);
}

}  // namespace

int KTExpressionWorkerLookup::pathArgument(long call) {
    const Form* form = formOf(call);
    return form ? form->path : -1;
}

KTExpressionWorkerLookup::Answer KTExpressionWorkerLookup::answer(long call, const std::uint64_t* args,
                                                                  const std::string& path, pid_t worker,
                                                                  pid_t thread) {
    Answer answer;
    const Form* form = formOf(call);
    if (!form) return answer.result = -EACCES, answer;
    const int flags = form->flags >= 0 ? static_cast<int>(args[form->flags]) : 0;
    answer.address = args[form->out];
    if (path.empty()) {
        // fstat: the status of a descriptor the worker holds (or of its working folder), whatever it is; the
        // host finds it through the worker's own /proc entry.
        if (form->kind != Kind::Status || !(flags & AT_EMPTY_PATH)) return answer.result = -ENOENT, answer;
        const int fd = static_cast<int>(args[0]);
        if (fd < 0 && fd != AT_FDCWD) return answer.result = -EBADF, answer;
        const std::string own = "/proc/" + std::to_string(worker) + (fd == AT_FDCWD ? "/cwd" : "/fd/" + std::to_string(fd));
        struct stat status {};
        if (stat(own.c_str(), &status) != 0) return answer.result = errno == ENOENT ? -EBADF : -errno, answer;
        answer.bytes = bytesOf(status);
        return answer;
    }
    const bool followLast = !form->lastLink && !(flags & AT_SYMLINK_NOFOLLOW);
    const int found =
        KTExpressionWorkerBroker::find(KTExpressionWorkerBroker::resolved(path, worker, thread), followLast, worker);
    if (found < 0) return answer.result = found, answer;
    switch (form->kind) {
    case Kind::Status: {
        struct stat status {};
        if (fstat(found, &status) != 0) answer.result = -errno;
        else answer.bytes = bytesOf(status);
        break;
    }
    case Kind::Access: {
        // Nothing is written through the worker; reading and running as the host may (it opens for the worker).
        const int mode = static_cast<int>(args[form->out]);
        if (mode & ~(R_OK | W_OK | X_OK)) answer.result = -EINVAL;
        else if (mode & W_OK) answer.result = -EACCES;
        else if (access(("/proc/self/fd/" + std::to_string(found)).c_str(), mode) != 0) answer.result = -errno;
        break;
    }
    case Kind::Link: {
        // What is not a link is EINVAL, as for readlink by path (by an empty path, the kernel says ENOENT).
        const long size = static_cast<long>(static_cast<int>(args[form->size]));
        struct stat status {};
        char target[PATH_MAX];
        const bool link = fstat(found, &status) == 0 && S_ISLNK(status.st_mode);
        const ssize_t length = size > 0 && link ? readlinkat(found, "", target, sizeof target) : -1;
        if (size <= 0 || !link) answer.result = -EINVAL;
        else if (length < 0) answer.result = -errno;
        else {
            answer.bytes.assign(target, static_cast<std::size_t>(std::min<long>(length, size)));
            answer.result = static_cast<long>(answer.bytes.size());
        }
        break;
    }
    }
    close(found);
    return answer;
}
