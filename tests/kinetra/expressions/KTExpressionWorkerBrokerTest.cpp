// What the host's broker opens for a worker: only what the read list holds once every link is followed, read-only,
// a file, a folder or the one listed device; "/proc/self" is the worker's entry, never the host's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "kinetra/expressions/KTExpressionWorkerBroker.h"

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

}  // namespace
