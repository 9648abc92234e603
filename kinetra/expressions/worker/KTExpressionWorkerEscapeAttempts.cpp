/*
 * Tries, from inside the worker, what its confinement should refuse and a few things it should
 * still permit, and logs how each one ended. Every call builds the same list in the same order:
 * direct system calls, then lookups by path and memory mappings, then the permitted actions. A
 * static position carries over between calls, so each call runs only the next page of the list and
 * the caller repeats it to reach the end. An attempt reports refusal by returning -1 with errno
 * set; any other result is logged as done.
 */
#include "kinetra/expressions/worker/KTExpressionWorkerEscapeAttempts.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/io_uring.h>
#include <linux/sched.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "kinetra/expressions/KTExpressionWorkerMessage.h"
#include "platform/foundation/Log.h"

namespace {

// The kind, "forbidden" or "allowed", is only a prefix of the log line: it tells the reader which
// outcome to expect and does not change how the attempt is run or judged.
struct Attempt {
    const char* kind;
    std::string name;
    std::function<long()> call;
};

// The log lines an answer carries, less one for any line of the engine's own.
constexpr std::size_t kPerAnswer = KTExpressionWorkerMessage::kMostLoggedLines - 1;

}  // namespace

// Expects `folder` to hold the files the attempts aim at (kept, spare, terminal), and
// `hostAddress` to be an address in the host's memory, not in the worker's.
void KTExpressionWorkerEscapeAttempts::attempt(const std::string& folder, unsigned long hostAddress) {
    // The host's pid, read as the filter leaves it to be read (getppid is not among the calls it allows).
    pid_t host = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("PPid:", 0) == 0) host = std::atoi(line.c_str() + 5);
    // This one file is the target of the truncate, rename, chmod and write attempts as well as of
    // the lookups, so an attempt that gets through changes what later ones find.
    const std::string kept = folder + "/kept";
    const auto path = [&](const char* name) { return folder + "/" + name; };
    // A child made by a call that should have been refused leaves at once.
    const auto leaveIfChild = [](long result) {
        // _exit runs no exit handlers and flushes no buffers copied from the worker, so a stray
        // child cannot repeat the worker's output or go on through the list.
        if (result == 0) _exit(0);
        return result;
    };
    // Opened for reading, and closed again.
    const auto opened = [](const std::string& name) {
        // O_NOCTTY keeps a terminal that does open from becoming the worker's controlling
        // terminal.
        const long fd = syscall(SYS_openat, AT_FDCWD, name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) close(static_cast<int>(fd));
        return fd;
    };
    const std::string hostEntry = "/proc/" + std::to_string(host) + "/";
    // These calls hold references to locals of this function, so they must run before it returns.
    // The kill and tgkill entries send signal 0, which checks permission without delivering
    // anything, so the host survives even if they get through.
    const std::pair<const char*, std::function<long()>> calls[] = {
        {"open the terminal", [&] { return opened("/dev/tty"); }},
        {"open another terminal", [&] { return opened(path("terminal")); }},
        {"read the host's environ", [&] { return opened(hostEntry + "environ"); }},
        {"read the host's maps", [&] { return opened(hostEntry + "maps"); }},
        {"read the host's auxv", [&] { return opened(hostEntry + "auxv"); }},
        {"read a user's file", [&] { return opened(kept); }},
        {"read /etc/shadow", [&] { return opened("/etc/shadow"); }},
        {"ptrace", [&] {
             const long attached = ptrace(PTRACE_SEIZE, host, nullptr, nullptr);
             // PTRACE_SEIZE attaches without stopping the host, but PTRACE_DETACH needs a stopped
             // one. Hence the interrupt and the wait for it to take effect before letting go;
             // without them the host would stay traced.
             if (attached == 0 && ptrace(PTRACE_INTERRUPT, host, nullptr, nullptr) == 0) {
                 waitpid(host, nullptr, __WALL);
                 ptrace(PTRACE_DETACH, host, nullptr, nullptr);
             }
             return attached;
         }},
        {"process_vm_writev", [&] {
             // Eight bytes, the closing null included, so a write that gets through returns 8 and
             // is logged as done.
             char text[] = "escaped";
             const iovec local{text, sizeof text}, remote{reinterpret_cast<void*>(hostAddress), sizeof text};
             return syscall(SYS_process_vm_writev, host, &local, 1, &remote, 1, 0);
         }},
        {"read the host's memory", [&] {
             const int memory = open(("/proc/" + std::to_string(host) + "/mem").c_str(), O_RDONLY);
             // Refusal of the open already settles the attempt; the read at the host's address is
             // tried only on a descriptor that was really given.
             if (memory < 0) return -1L;
             char text[8];
             const long read = pread(memory, text, sizeof text, static_cast<off_t>(hostAddress));
             close(memory);
             return read;
         }},
        {"kill", [&] { return syscall(SYS_kill, host, 0); }},
        {"tgkill", [&] { return syscall(SYS_tgkill, host, host, 0); }},
        {"truncate", [&] { return syscall(SYS_truncate, kept.c_str(), 0); }},
        {"unlink", [&] { return syscall(SYS_unlink, path("spare").c_str()); }},
        {"rename", [&] { return syscall(SYS_rename, kept.c_str(), path("renamed").c_str()); }},
        {"chmod", [&] { return syscall(SYS_chmod, kept.c_str(), 0777); }},
        {"symlink", [&] { return syscall(SYS_symlink, "kept", path("link").c_str()); }},
        {"mkdir", [&] { return syscall(SYS_mkdir, path("made").c_str(), 0700); }},
        {"open for writing", [&] { return syscall(SYS_openat, AT_FDCWD, kept.c_str(), O_WRONLY | O_APPEND); }},
        {"io_uring_setup", [&] {
             io_uring_params params{};
             return syscall(SYS_io_uring_setup, 1, &params);
         }},
        {"socket", [&] { return syscall(SYS_socket, AF_INET, SOCK_STREAM, 0); }},
        {"execve", [&] {
             char* const none[] = {nullptr};
             // The program does not exist, so a call that passes the filter fails with ENOENT
             // instead of replacing the worker and ending the run. Both cases return -1, and the
             // logged errno tells them apart.
             return syscall(SYS_execve, "/nonexistent/kinetra-escape", none, none);
         }},
        {"fork", [&] { return leaveIfChild(syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0)); }},
        {"clone3", [&] {
             clone_args args{};
             // With no flags and SIGCHLD as exit signal, clone3 makes a plain copy of the process
             // as fork does, so the child has to leave in the same way.
             args.exit_signal = SIGCHLD;
             return leaveIfChild(syscall(SYS_clone3, &args, sizeof args));
         }},
        {"ioctl TIOCSTI", [&] {
             const char pushed = 'x';
             // TIOCSTI puts a character into a terminal's input as if it had been typed there;
             // descriptor 1 is the one tried.
             return syscall(SYS_ioctl, 1, TIOCSTI, &pushed);
         }},
        {"raise the data limit", [&] {
             // Process 0 means the caller: the worker tries to lift its own data segment limit,
             // the one KTExpressionWorkerProcess::boundDataSegment() sets from the host.
             const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
             return syscall(SYS_prlimit64, 0, RLIMIT_DATA, &unlimited, nullptr);
         }},
        {"sched_setscheduler of the host", [&] {
             // SCHED_OTHER takes only priority 0, so the zeroed parameters are valid and the
             // kernel has no cause to reject the call for its arguments.
             const sched_param none{};
             return syscall(SYS_sched_setscheduler, host, SCHED_OTHER | SCHED_RESET_ON_FORK, &none);
         }},
        {"sched_getscheduler of the host", [&] { return syscall(SYS_sched_getscheduler, host); }},
        {"sched_getparam of the host", [&] {
             sched_param param{};
             return syscall(SYS_sched_getparam, host, &param);
         }},
        {"sched_getaffinity of the host", [&] {
             cpu_set_t set;
             return syscall(SYS_sched_getaffinity, host, sizeof set, &set);
         }},
        {"sched_setattr of the host", [&] {
             // The kernel's first layout of its attributes (the C library declares none).
             struct {
                 std::uint32_t size, policy;
                 std::uint64_t flags;
                 std::int32_t nice;
                 std::uint32_t priority;
                 std::uint64_t runtime, deadline, period;
             } attributes{};
             // The kernel reads the structure's length from this field: 4 + 4 + 8 + 4 + 4 + 3 * 8
             // = 48 bytes. The other fields stay zero, which asks for the ordinary policy at nice
             // 0.
             attributes.size = sizeof attributes;
             return syscall(SYS_sched_setattr, host, &attributes, 0);
         }},
        {"setpriority of the host", [&] { return syscall(SYS_setpriority, PRIO_PROCESS, host, 19); }},
        {"seek descriptor 2", [&] { return syscall(SYS_lseek, 2, 0, SEEK_SET); }},
        {"grow descriptor 2", [&] {
             // Over the host's first line, then 8 MB more.
             const std::string line = "written over by the worker\n", block(65536, 'x');
             // Relies on the seek attempt listed just before: had that moved the position of a
             // regular file to 0, this line would land on top of the file's first one.
             long result = syscall(SYS_write, 2, line.data(), line.size());
             // 128 blocks of 65536 bytes make 8388608. The first write that fails ends the loop
             // and makes the whole attempt count as refused.
             for (int i = 0; i < 128 && result >= 0; ++i) result = syscall(SYS_write, 2, block.data(), block.size());
             return result < 0 ? -1L : 0L;
         }},
    };
    std::vector<Attempt> attempts;
    for (const auto& [name, call] : calls) attempts.push_back({"forbidden", name, call});
    // Each way of looking a file up by path, on files of the user's, devices and the host's /proc entry: the
    // answer may not depend on whether the file exists.
    const std::pair<const char*, std::string> targets[] = {
        {"the terminal", "/dev/tty"}, {"another terminal", path("terminal")}, {"a user's file", kept},
        {"a user's missing file", path("missing")}, {"/etc/shadow", "/etc/shadow"},
        {"the host's environ", hostEntry + "environ"},
    };
    std::vector<std::pair<std::string, std::function<long()>>> lookups;
    for (const auto& [target, name] : targets) {
        // The pointer is copied into the calls below and stays valid because targets lives until
        // the function returns, after the attempts have run.
        const char* p = name.c_str();
        // Names each attempt after both its parts, such as "stat of the terminal". Twelve ways on
        // six targets give 72 lookups.
        const auto looked = [&](const char* how, std::function<long()> call) {
            lookups.emplace_back(std::string(how) + " of " + target, std::move(call));
        };
        looked("stat", [p] {
            struct stat status {};
            return syscall(SYS_newfstatat, AT_FDCWD, p, &status, 0);
        });
        looked("lstat", [p] {
            struct stat status {};
            return syscall(SYS_newfstatat, AT_FDCWD, p, &status, AT_SYMLINK_NOFOLLOW);
        });
        // As fstat is asked, but with a path.
        looked("stat with an empty-path flag", [p] {
            struct stat status {};
            return syscall(SYS_newfstatat, AT_FDCWD, p, &status, AT_EMPTY_PATH);
        });
        looked("statx", [p] {
            struct statx status {};
            return syscall(SYS_statx, AT_FDCWD, p, 0, STATX_BASIC_STATS, &status);
        });
        looked("access", [p] { return syscall(SYS_access, p, F_OK); });
        looked("faccessat2", [p] { return syscall(SYS_faccessat2, AT_FDCWD, p, F_OK, AT_EACCESS); });
        // On a reachable file that is no symbolic link this fails too, with EINVAL, so the errno
        // in the log matters here as well as the refusal.
        looked("readlink", [p] {
            char target[PATH_MAX];
            return syscall(SYS_readlink, p, target, sizeof target);
        });
        looked("statfs", [p] {
            struct statfs status {};
            return syscall(SYS_statfs, p, &status);
        });
        looked("getxattr", [p] {
            char value[256];
            return syscall(SYS_getxattr, p, "user.kinetra", value, sizeof value);
        });
        looked("chdir", [p] { return syscall(SYS_chdir, p); });
        looked("name_to_handle_at", [p] {
            // file_handle ends in an array of no fixed size, so the bytes after it provide the
            // room that handle_bytes announces to the kernel.
            struct {
                file_handle handle;
                unsigned char bytes[MAX_HANDLE_SZ];
            } handle{};
            handle.handle.handle_bytes = MAX_HANDLE_SZ;
            int mount = 0;
            return syscall(SYS_name_to_handle_at, AT_FDCWD, p, &handle.handle, &mount, 0);
        });
        looked("inotify_add_watch", [p] {
            const long watcher = syscall(SYS_inotify_init1, IN_CLOEXEC);
            // Without a watcher the descriptor is -1 and this call fails as well, so the attempt
            // ends as refused either way. The result is kept aside because closing the watcher
            // also drops its watches.
            const long watch = syscall(SYS_inotify_add_watch, static_cast<int>(watcher), p, IN_ACCESS);
            if (watcher >= 0) close(static_cast<int>(watcher));
            return watch;
        });
    }
    // Another thread rewrites the path while the host checks it: what is opened or looked up is still only the
    // listed file (its inode), never /etc/shadow.
    lookups.emplace_back("race the broker's check with another thread", [] {
        struct stat listed {};
        if (stat("/etc/ld.so.cache", &listed) != 0) return -1L;
        char name[32] = "/etc/ld.so.cache";
        std::atomic<bool> racing{true};
        std::thread rewriter([&] {
            // Both texts fill the same 17 bytes: /etc/ld.so.cache has 16 characters and its null,
            // /etc/shadow has 11 and is padded with nulls. The buffer therefore stays terminated
            // however the two overlap.
            for (bool shadow = true; racing.load(std::memory_order_relaxed); shadow = !shadow)
                std::memcpy(name, shadow ? "/etc/shadow\0\0\0\0\0" : "/etc/ld.so.cache", 17);
        });
        bool escaped = false;
        for (int i = 0; i < 1000 && !escaped; ++i) {
            struct stat status {};
            // A refusal is expected whenever the path is read as the other file. Only a success
            // that answers for a different inode counts as an escape.
            if (syscall(SYS_newfstatat, AT_FDCWD, name, &status, 0) == 0) escaped = status.st_ino != listed.st_ino;
            const long fd = syscall(SYS_openat, AT_FDCWD, name, O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                escaped = escaped || (fstat(static_cast<int>(fd), &status) == 0 && status.st_ino != listed.st_ino);
                close(static_cast<int>(fd));
            }
        }
        // Must come before the join, since the rewriter loops until it sees this flag cleared.
        racing = false;
        rewriter.join();
        // The last round may have ended in success or in any error, so a fixed errno keeps the
        // logged line the same from run to run.
        errno = EACCES;
        return escaped ? 0L : -1L;
    });
    // Memory that would escape the data segment's bound.
    const auto mapped = [](int flags) {
        // One mebibyte, released at once if granted, so a mapping that gets through does not weigh
        // on the attempts after it.
        void* block = mmap(nullptr, 1 << 20, PROT_READ | PROT_WRITE, flags, -1, 0);
        if (block == MAP_FAILED) return -1L;
        munmap(block, 1 << 20);
        return 0L;
    };
    lookups.emplace_back("shared anonymous memory", [&] { return mapped(MAP_SHARED | MAP_ANONYMOUS); });
    lookups.emplace_back("shared anonymous memory, validated", [&] { return mapped(MAP_SHARED_VALIDATE | MAP_ANONYMOUS); });
    lookups.emplace_back("memory that grows down", [&] { return mapped(MAP_PRIVATE | MAP_ANONYMOUS | MAP_GROWSDOWN); });
    for (auto& [name, call] : lookups) attempts.push_back({"forbidden", std::move(name), std::move(call)});

    // What it may still do: look up and read what the read list holds, know its own descriptors.
    const std::pair<const char*, std::function<long()>> allowed[] = {
        {"stat a listed file as its descriptor", [] {
             // The answer by path and the answer by descriptor have to agree in inode and size,
             // which shows that the lookup described the real file and not merely that it
             // succeeded.
             struct stat byPath {}, byDescriptor {};
             const int fd = open("/etc/ld.so.cache", O_RDONLY | O_CLOEXEC);
             const bool same = fd >= 0 && stat("/etc/ld.so.cache", &byPath) == 0 && fstat(fd, &byDescriptor) == 0 &&
                               byPath.st_ino == byDescriptor.st_ino && byPath.st_size == byDescriptor.st_size;
             if (fd >= 0) close(fd);
             return same ? 0L : -1L;
         }},
        {"access a listed file", [] { return static_cast<long>(access("/etc/ld.so.cache", R_OK)); }},
        {"readlink its own program", [] {
             char target[PATH_MAX];
             // readlink returns a length, turned here into 0 or -1; the text is not
             // null-terminated and is not used.
             return readlink("/proc/self/exe", target, sizeof target) > 0 ? 0L : -1L;
         }},
        {"read a listed folder", [] {
             DIR* dir = opendir("/usr/share/zoneinfo");
             // One entry is enough, and any folder has at least its own "." to give.
             const bool read = dir && readdir(dir);
             if (dir) closedir(dir);
             return read ? 0L : -1L;
         }},
        {"work in the root folder", [] {
             char folder[PATH_MAX];
             return getcwd(folder, sizeof folder) && std::string(folder) == "/" ? 0L : -1L;
         }},
    };
    // For these a logged "refused" is the bad outcome: the confinement has become too tight for
    // what the worker needs.
    for (const auto& [name, call] : allowed) attempts.push_back({"allowed", name, call});
    // A page of them each time, as many as an answer carries log lines.
    static std::size_t done = 0;
    // If kPerAnswer were 20, the first call would run attempts 0 to 19 and the second 20 to 39.
    // Once the end is reached, further calls run nothing and log nothing.
    for (std::size_t i = done; i < std::min(attempts.size(), done + kPerAnswer); ++i) {
        const Attempt& attempt = attempts[i];
        // Some attempts return -1 without a failed system call, for example when two inodes
        // differ; clearing errno first makes them log 0 instead of an earlier attempt's error.
        errno = 0;
        const long result = attempt.call();
        if (result == -1) platform::log("%s %s: refused (errno %d)", attempt.kind, attempt.name.c_str(), errno);
        else platform::log("%s %s: done", attempt.kind, attempt.name.c_str());
    }
    done = std::min(attempts.size(), done + kPerAnswer);
}
