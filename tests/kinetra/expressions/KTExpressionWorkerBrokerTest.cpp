// What the host's broker opens for a worker: only what the read list holds once every link is followed, read-only,
// a file, a folder or the one listed device; "/proc/self" is the worker's entry, never the host's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "kinetra/expressions/KTExpressionWorkerBroker.h"
#include "kinetra/expressions/KTExpressionWorkerLookup.h"

namespace {

// The worker's pid in the /proc entry read, once opened.
std::string pidIn(int fd) {
    char bytes[4096];
    const ssize_t n = pread(fd, bytes, sizeof bytes - 1, 0);
    if (n <= 0) return {};
    const std::string status(bytes, static_cast<std::size_t>(n));
    const std::size_t at = status.find("\nPid:\t");
    return at == std::string::npos ? std::string() : status.substr(at + 6, status.find('\n', at + 6) - at - 6);
}

TEST(KTExpressionWorkerBroker, OpensOnlyWhatTheReadListHoldsOnceEveryLinkIsFollowed) {
    // Standing in for the worker: the test's parent, a process other than the one that opens.
    const pid_t worker = getppid();
    const std::string own = "/proc/" + std::to_string(worker);
    struct Case {
        std::string path;
        int flags, result;  // 0: a descriptor; else the error
    };
    const Case cases[] = {
        {"/etc/ld.so.cache", O_RDONLY, 0},
        {"/usr/share/zoneinfo", O_RDONLY | O_DIRECTORY, 0},
        {"/usr/lib/.//x86_64-linux-gnu/../", O_RDONLY | O_DIRECTORY, 0},
        {"/dev/urandom", O_RDONLY, 0},
        {"/proc/self/status", O_RDONLY, 0},
        {"/proc/self/netstat-kinetra", O_RDONLY, ENOENT},
        {own + "/task/" + std::to_string(worker) + "/status", O_RDONLY, 0},
        {"/usr/lib/kinetra-nothing-here", O_RDONLY, ENOENT},
        {"/etc/ld.so.cache", O_RDONLY | O_DIRECTORY, ENOTDIR},
        // Writing, creating, a bare path.
        {"/etc/ld.so.cache", O_WRONLY, EACCES},
        {"/etc/ld.so.cache", O_RDWR, EACCES},
        {"/usr/lib/kinetra-made", O_RDONLY | O_CREAT, EACCES},
        {"/etc/ld.so.cache", O_RDONLY | O_PATH, EACCES},
        // Outside the list, by name, by "..", by a link in a listed folder or in its own /proc entry.
        {"/etc/shadow", O_RDONLY, EACCES},
        {"/usr/lib/../../etc/shadow", O_RDONLY, EACCES},
        {"/usr/lib/ssl/openssl.cnf", O_RDONLY, access("/usr/lib/ssl/openssl.cnf", R_OK) == 0 ? EACCES : ENOENT},
        {"/proc/self/root/etc/shadow", O_RDONLY, EACCES},
        // Whether something outside is there: not told by a missing file (its root, its working folder).
        {"/proc/self/root/etc/kinetra-nothing-here", O_RDONLY, EACCES},
        {"/proc/self/cwd/kinetra-nothing-here", O_RDONLY, EACCES},
        {"/usr/lib/kinetra-nothing-here/either", O_RDONLY, ENOENT},
        {"/proc/self/cwd", O_RDONLY | O_DIRECTORY, EACCES},
        {"/proc/self/fd/0", O_RDONLY, EACCES},
        {"/proc/self/../1/environ", O_RDONLY, EACCES},
        {"/proc/" + std::to_string(getpid()) + "/mem", O_RDONLY, EACCES},
        {"/proc/thread-self/../../1/maps", O_RDONLY, EACCES},
        // Its network namespace's sockets, the host's among them.
        {"/proc/self/net/tcp", O_RDONLY, EACCES},
        {"/proc/thread-self/net/unix", O_RDONLY, EACCES},
        {"/proc/self/net", O_RDONLY | O_DIRECTORY, EACCES},
        // Devices but the one listed.
        {"/dev/tty", O_RDONLY, EACCES},
        {"/dev/null", O_RDONLY, EACCES},
        {"/dev/urandom/..", O_RDONLY, EACCES},
        // What cannot be resolved without the worker's own folder.
        {"etc/ld.so.cache", O_RDONLY, EACCES},
        {"", O_RDONLY, EACCES},
    };
    for (const Case& c : cases) {
        const int fd = KTExpressionWorkerBroker::openFor(KTExpressionWorkerBroker::resolved(c.path, worker, worker),
                                                         c.flags, worker);
        if (c.result == 0) {
            EXPECT_GE(fd, 0) << c.path << ": " << (fd < 0 ? std::strerror(-fd) : "");
            if (fd < 0) continue;
            // Opened for reading, without the flags it was asked for that would change what it does.
            const int flags = fcntl(fd, F_GETFL);
            EXPECT_EQ(flags & O_ACCMODE, O_RDONLY) << c.path;
            EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << c.path;
            if (c.path.find("status") != std::string::npos) {
                EXPECT_EQ(pidIn(fd), std::to_string(worker)) << c.path;
            }
            close(fd);
        } else {
            EXPECT_EQ(fd, -c.result) << c.path;
            if (fd >= 0) close(fd);
        }
    }
}

// Lookups by path answered for a worker: what the kernel says of the file, only where the read list holds the
// path and what its links lead to; EACCES elsewhere, whether or not the file is there.
TEST(KTExpressionWorkerBroker, LooksUpOnlyWhatTheReadListHoldsOnceEveryLinkIsFollowed) {
    // Standing in for the worker: this process, whose own descriptors and program the host may look at.
    const pid_t worker = getpid();
    const int held = open("/etc/ld.so.cache", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    struct stat cache {};
    ASSERT_EQ(stat("/etc/ld.so.cache", &cache), 0);
    char program[PATH_MAX];
    const ssize_t programLength = readlink("/proc/self/exe", program, sizeof program);
    ASSERT_GT(programLength, 0);
    struct Case {
        long call;
        std::uint64_t args[4];
        std::string path;
        long result;  // -errno, or what the call returns
        std::string bytes;  // what it gives back, if anything
    };
    const std::string cacheBytes(reinterpret_cast<const char*>(&cache), sizeof cache);
    const std::uint64_t here = static_cast<std::uint64_t>(AT_FDCWD);
    const Case cases[] = {
        {SYS_newfstatat, {here, 0, 0, 0}, "/etc/ld.so.cache", 0, cacheBytes},
        {SYS_newfstatat, {here, 0, 0, AT_SYMLINK_NOFOLLOW}, "/usr/lib/../etc/ld.so.cache", -EACCES, ""},
        {SYS_stat, {}, "/etc/ld.so.cache", 0, cacheBytes},
        {SYS_lstat, {}, "/usr/lib/kinetra-nothing-here", -ENOENT, ""},
        // fstat: a descriptor it holds, whatever it is; an empty path without the flag is no file.
        {SYS_newfstatat, {static_cast<std::uint64_t>(held), 0, 0, AT_EMPTY_PATH}, "", 0, cacheBytes},
        {SYS_newfstatat, {static_cast<std::uint64_t>(held), 0, 0, 0}, "", -ENOENT, ""},
        {SYS_newfstatat, {static_cast<std::uint64_t>(-5), 0, 0, AT_EMPTY_PATH}, "", -EBADF, ""},
        // Its own program: a link in its own entry, read; followed, it leads out of the list.
        {SYS_readlink, {0, 0, PATH_MAX}, "/proc/self/exe", programLength, std::string(program, programLength)},
        {SYS_readlinkat, {here, 0, 0, 4}, "/proc/self/exe", 4, std::string(program, 4)},
        {SYS_newfstatat, {here, 0, 0, 0}, "/proc/self/exe", -EACCES, ""},
        {SYS_readlink, {0, 0, PATH_MAX}, "/etc/ld.so.cache", -EINVAL, ""},
        {SYS_readlink, {0, 0, 0}, "/proc/self/exe", -EINVAL, ""},
        // Read, never written.
        {SYS_access, {0, R_OK}, "/etc/ld.so.cache", 0, ""},
        {SYS_faccessat, {here, 0, F_OK}, "/usr/share/zoneinfo", 0, ""},
        {SYS_access, {0, W_OK}, "/etc/ld.so.cache", -EACCES, ""},
        {SYS_access, {0, F_OK}, "/usr/lib/kinetra-nothing-here", -ENOENT, ""},
        // Outside the list, there or not; relative.
        {SYS_access, {0, F_OK}, "/etc/shadow", -EACCES, ""},
        {SYS_access, {0, F_OK}, "/etc/kinetra-nothing-here", -EACCES, ""},
        {SYS_newfstatat, {here, 0, 0, 0}, "/dev/tty", -EACCES, ""},
        {SYS_newfstatat, {here, 0, 0, 0}, "/proc/1/environ", -EACCES, ""},
        {SYS_readlink, {0, 0, PATH_MAX}, "/proc/self/cwd/etc/ld.so.cache", -EACCES, ""},
        {SYS_newfstatat, {here, 0, 0, 0}, "etc/ld.so.cache", -EACCES, ""},
        // Not a lookup.
        {SYS_openat, {here, 0, O_RDONLY}, "/etc/ld.so.cache", -EACCES, ""},
    };
    for (const Case& c : cases) {
        std::uint64_t args[6] = {c.args[0], c.args[1], c.args[2], c.args[3], 0, 0};
        const KTExpressionWorkerLookup::Answer answer = KTExpressionWorkerLookup::answer(c.call, args, c.path, worker, worker);
        EXPECT_EQ(answer.result, c.result) << c.call << " " << c.path;
        EXPECT_EQ(answer.bytes, c.bytes) << c.call << " " << c.path;
    }
    close(held);
}

}  // namespace
