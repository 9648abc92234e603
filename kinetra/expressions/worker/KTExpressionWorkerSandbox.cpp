#include "kinetra/expressions/worker/KTExpressionWorkerSandbox.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/landlock.h>
#include <linux/sched.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "kinetra/expressions/KTExpressionWorkerLookup.h"
#include "kinetra/expressions/KTExpressionWorkerReadList.h"
#include "kinetra/expressions/KTSanitizerBuild.h"
#include "platform/foundation/Log.h"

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

namespace {

// Calls that act only on the worker itself, its memory and the descriptors it holds.
constexpr int kAllowed[] = {
    // Memory: the allocators, the engine's heap and its JIT (executable anonymous pages), mapped font files
    // (mmap is checked below).
    SCMP_SYS(brk), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(mprotect), SCMP_SYS(madvise),
    SCMP_SYS(membarrier),
    // Threads: the engine's collector, JIT and signal-sender threads (clone is checked below).
    SCMP_SYS(set_robust_list), SCMP_SYS(rseq), SCMP_SYS(futex), SCMP_SYS(sched_yield), SCMP_SYS(gettid),
    SCMP_SYS(getpid), SCMP_SYS(exit), SCMP_SYS(exit_group),
    // Clocks: the engine's time limits read the threads' processor time.
    SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday), SCMP_SYS(time), SCMP_SYS(nanosleep),
    SCMP_SYS(clock_nanosleep),
    // Signals within the process: the collector suspends its own threads with signals (sending is checked below).
    // A suspended thread waits in its handler (rt_sigsuspend) for the signal that resumes it: refused, it ran on
    // while the collector scanned its stack, and the worker crashed.
    SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigsuspend),
    SCMP_SYS(sigaltstack), SCMP_SYS(restart_syscall),
    // The host's socket, the engine's event descriptors and files opened for reading.
    SCMP_SYS(read), SCMP_SYS(pread64), SCMP_SYS(readv), SCMP_SYS(write), SCMP_SYS(writev), SCMP_SYS(recvfrom),
    SCMP_SYS(sendto), SCMP_SYS(poll), SCMP_SYS(ppoll), SCMP_SYS(close), SCMP_SYS(lseek), SCMP_SYS(eventfd2),
    // What the descriptors it holds are (lookups by path go to the host's broker, below); its working folder is
    // the root.
    SCMP_SYS(fstat), SCMP_SYS(getdents64), SCMP_SYS(fstatfs), SCMP_SYS(fadvise64), SCMP_SYS(getcwd),
    // The machine's size and randomness (the engine's heap sizing, hash seeds).
    SCMP_SYS(sysinfo), SCMP_SYS(uname), SCMP_SYS(getrandom), SCMP_SYS(getrusage), SCMP_SYS(getuid),
    SCMP_SYS(geteuid), SCMP_SYS(getgid), SCMP_SYS(getegid),
};

// A Landlock domain of its own, where the kernel has Landlock, a second wall behind the filter: the kernel then
// refuses the worker ptrace access to every process outside it, which also closes /proc/PID/mem and
// process_vm_readv on its host; writes through paths are refused there too, and reads outside the read list
// (where the host's broker opens files for it, its opens never reach the kernel's own checks). False without
// Landlock.
bool enterOwnDomain() {
    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1) return false;
    landlock_ruleset_attr attributes{};
    attributes.handled_access_fs = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                                   LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                                   LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                                   LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                                   LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM |
                                   LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
    const long ruleset = syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0);
    if (ruleset < 0) return false;
    const auto allowRead = [&](const std::string& path) {
        // Kept open for the worker's life: a /proc entry's rule holds while its directory does.
        const int at = open(path.c_str(), O_PATH | O_CLOEXEC);
        if (at < 0) return;
        struct stat status {};
        landlock_path_beneath_attr beneath{};
        beneath.parent_fd = at;
        beneath.allowed_access = LANDLOCK_ACCESS_FS_READ_FILE;
        if (fstat(at, &status) == 0 && S_ISDIR(status.st_mode)) beneath.allowed_access |= LANDLOCK_ACCESS_FS_READ_DIR;
        syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0);
    };
    for (const char* path : KTExpressionWorkerReadList::kPaths) allowRead(path);
    allowRead("/proc/" + std::to_string(getpid()));
    const bool entered = syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    close(static_cast<int>(ruleset));
    return entered;
}

// glibc's fstat is newfstatat with an empty path and AT_EMPTY_PATH, which the filter traps (SIGSYS) rather than hand
// to the host, as the engine makes it a few times a frame: the status of a descriptor the worker holds, asked of
// the kernel as fstat; a call with a path goes on to the broker without the flag. Code that replaces this
// handler gains nothing: fstat is allowed anyway.
void answerStatusOfDescriptor(int, siginfo_t*, void* context) {
    greg_t* registers = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
    const int fd = static_cast<int>(registers[REG_RDI]);
    const char* path = reinterpret_cast<const char*>(registers[REG_RSI]);
    void* status = reinterpret_cast<void*>(registers[REG_RDX]);
    const int flags = static_cast<int>(registers[REG_R10]) & ~AT_EMPTY_PATH;
    const int saved = errno;
    long result = !path || path[0] == '\0' ? syscall(SYS_fstat, fd, status)
                                           : syscall(SYS_newfstatat, fd, path, status, flags);
    if (result == -1) result = -errno;
    errno = saved;
    registers[REG_RAX] = result;
}

// No capability left, also for a worker started as root: the bounding set first (dropping from it takes
// CAP_SETPCAP), then the ambient, inheritable, permitted and effective sets.
void dropCapabilities() {
    for (int capability = 0; capability < 64; ++capability)
        if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0 && errno == EINVAL) break;
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    syscall(SYS_capset, &header, none);
}

}  // namespace

bool KTExpressionWorkerSandbox::restrictSystemCalls(int channel, bool landlock) {
    // No core file from a worker its script crashed. It stays dumpable: the host's broker opens its /proc
    // entries for it (the C library reads /proc/self/maps, the engine /proc/self/statm), which the kernel allows
    // another process only for a dumpable one; it holds nothing the host does not.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // No privileges gained by exec.
    dropCapabilities();
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    // Its own memory, for the host's broker to read the paths it opens by and to write what its lookups give
    // back (opened now: once the filter is in, every open waits for the broker; and for writing before its
    // Landlock domain, which would refuse that).
    struct stat channelStatus {};
    const bool brokered = fstat(channel, &channelStatus) == 0 && S_ISSOCK(channelStatus.st_mode);
    const int memory = brokered ? open("/proc/self/mem", O_RDWR | O_CLOEXEC) : -1;
    if (landlock) enterOwnDomain();
    // No folder of the host's named to it (getcwd, /proc/self/cwd).
    if (chdir("/") != 0) platform::log("kinetra-expression-worker: no way to the root folder: %s", std::strerror(errno));
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (!filter) return false;
    int failed = seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS);
    const auto allow = SCMP_ACT_ALLOW;
    for (int call : kAllowed) failed |= seccomp_rule_add(filter, allow, call, 0);
    // Threads only: the flags a thread is made with, and no namespace of its own. clone3's flags are behind a
    // pointer a filter cannot read: ENOSYS makes the C library fall back to clone.
    const scmp_datum_t thread = CLONE_THREAD | CLONE_VM | CLONE_SIGHAND;
    const scmp_datum_t namespaces = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC | CLONE_NEWUSER |
                                    CLONE_NEWPID | CLONE_NEWNET;
    failed |= seccomp_rule_add(filter, allow, SCMP_SYS(clone), 1, SCMP_A0(SCMP_CMP_MASKED_EQ, thread | namespaces, thread));
    failed |= seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
    // Signals only to itself (its own threads: the thread-group id is the process's).
    const scmp_datum_t self = static_cast<scmp_datum_t>(getpid());
    for (int call : {SCMP_SYS(kill), SCMP_SYS(tgkill), SCMP_SYS(rt_sigqueueinfo), SCMP_SYS(rt_tgsigqueueinfo)})
        failed |= seccomp_rule_add(filter, allow, call, 1, SCMP_A0(SCMP_CMP_EQ, self));
    // Files opened for reading only (openat2's flags are behind a pointer: ENOSYS, the C library uses openat),
    // and only by the host's broker, which reads the path, opens what the read list allows and hands the
    // descriptor in (KTExpressionWorkerBroker). A kernel without user notification, or a worker without a
    // broker, opens nothing.
    // The C library's __O_TMPFILE holds O_DIRECTORY, which a folder is opened with: only its own bit is checked.
    const scmp_datum_t writing = O_ACCMODE | O_CREAT | O_TRUNC | (__O_TMPFILE & ~O_DIRECTORY);
    const scmp_arg_cmp reading = SCMP_A2(SCMP_CMP_MASKED_EQ, writing, 0);
    const bool notified = memory >= 0 && seccomp_rule_add(filter, SCMP_ACT_NOTIFY, SCMP_SYS(openat), 1, reading) == 0;
    if (!notified) failed |= seccomp_rule_add(filter, SCMP_ACT_ERRNO(EACCES), SCMP_SYS(openat), 1, reading);
    failed |= seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(openat2), 0);
    // Lookups by path (stat, access, readlink; fstat is a lookup with an empty path) likewise go to the broker,
    // which looks only at what the read list allows (KTExpressionWorkerLookup); a path is read from memory that
    // another thread may change, so the host answers from the copy it read and never lets the call go on. statx
    // and faccessat2 fail with ENOSYS, which the C library answers through the calls above; any other call taking
    // a path (statfs, the xattr calls, chdir, inotify, name_to_handle_at, ...) fails with EPERM.
    const uint32_t lookUp = notified ? SCMP_ACT_NOTIFY : SCMP_ACT_ERRNO(EACCES);
    for (long call : KTExpressionWorkerLookup::kCalls)
        if (call != SYS_newfstatat) failed |= seccomp_rule_add(filter, lookUp, static_cast<int>(call), 0);
    struct sigaction trapped {};
    trapped.sa_sigaction = answerStatusOfDescriptor;
    trapped.sa_flags = SA_SIGINFO;
    const bool trapping = sigaction(SIGSYS, &trapped, nullptr) == 0;
    failed |= seccomp_rule_add(filter, trapping ? SCMP_ACT_TRAP : lookUp, SCMP_SYS(newfstatat), 1,
                               SCMP_A3(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH));
    failed |= seccomp_rule_add(filter, lookUp, SCMP_SYS(newfstatat), 1, SCMP_A3(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, 0));
    for (int call : {SCMP_SYS(statx), SCMP_SYS(faccessat2)}) failed |= seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), call, 0);
    // Memory of its own only: private, or a file it opened for reading mapped shared (fontconfig's caches).
    // Shared anonymous memory, and memory that grows down as a stack does, would escape its data segment's bound.
    const scmp_datum_t mapping = MAP_SHARED | MAP_PRIVATE | MAP_ANONYMOUS | MAP_GROWSDOWN;
    for (scmp_datum_t kind : {MAP_PRIVATE, MAP_PRIVATE | MAP_ANONYMOUS, MAP_SHARED, MAP_SHARED_VALIDATE})
        failed |= seccomp_rule_add(filter, allow, SCMP_SYS(mmap), 1, SCMP_A3(SCMP_CMP_MASKED_EQ, mapping, kind));
    // The one message that hands the broker its listener, on the channel only.
    if (brokered)
        failed |= seccomp_rule_add(filter, allow, SCMP_SYS(sendmsg), 1,
                                   SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(channel)));
    // Descriptor flags; not F_SETOWN, which would aim SIGIO at another process.
    for (scmp_datum_t command : {F_GETFD, F_SETFD, F_GETFL, F_SETFL})
        failed |= seccomp_rule_add(filter, allow, SCMP_SYS(fcntl), 1, SCMP_A1(SCMP_CMP_EQ, command));
    // Naming its threads; reading its own limits (the stack's size), never setting one: the host bounds its data
    // segment from outside (KTExpressionWorkerProcess::boundDataSegment), and no limit can be raised from inside.
    for (scmp_datum_t option : {PR_SET_NAME, PR_GET_NAME})
        failed |= seccomp_rule_add(filter, allow, SCMP_SYS(prctl), 1, SCMP_A0(SCMP_CMP_EQ, option));
    failed |= seccomp_rule_add(filter, allow, SCMP_SYS(prlimit64), 2, SCMP_A0(SCMP_CMP_EQ, 0), SCMP_A2(SCMP_CMP_EQ, 0));
    // Scheduling only of itself (pid 0 or its own), and only the ordinary policy. The engine makes its threads
    // with that policy set on the new thread's id and reads their stacks through their affinity: for any other id
    // the policy is reported set without being set (the thread has the ordinary one already) and the affinity
    // unknown (ENOSYS, which the C library's thread attributes take as none), so no other process's scheduling
    // changes and no other id is told to exist. The rules for itself come first and win over the ranges.
    const scmp_datum_t ordinary[] = {SCHED_OTHER, SCHED_OTHER | SCHED_RESET_ON_FORK};
    const auto others = [&](int call, uint32_t action, const scmp_arg_cmp* also = nullptr) {
        int added = 0;
        for (scmp_compare side : {SCMP_CMP_LT, SCMP_CMP_GT}) {
            const scmp_arg_cmp pid = SCMP_A0(side, self);
            added |= also ? seccomp_rule_add(filter, action, call, 2, pid, *also)
                          : seccomp_rule_add(filter, action, call, 1, pid);
        }
        return added;
    };
    for (scmp_datum_t pid : {scmp_datum_t{0}, self})
        for (scmp_datum_t policy : ordinary)
            failed |= seccomp_rule_add(filter, allow, SCMP_SYS(sched_setscheduler), 2, SCMP_A0(SCMP_CMP_EQ, pid),
                                       SCMP_A1(SCMP_CMP_EQ, policy));
    for (scmp_datum_t policy : ordinary) {
        const scmp_arg_cmp same = SCMP_A1(SCMP_CMP_EQ, policy);
        failed |= others(SCMP_SYS(sched_setscheduler), SCMP_ACT_ERRNO(0), &same);
    }
    for (int call : {SCMP_SYS(sched_getaffinity), SCMP_SYS(sched_getscheduler), SCMP_SYS(sched_getparam)}) {
        for (scmp_datum_t pid : {scmp_datum_t{0}, self})
            failed |= seccomp_rule_add(filter, allow, call, 1, SCMP_A0(SCMP_CMP_EQ, pid));
        failed |= others(call, SCMP_ACT_ERRNO(ENOSYS));
    }
    const bool installed = failed == 0 && seccomp_load(filter) == 0;
    // Handed to the host with the memory; closed here, so that a listener the host never got makes every open
    // fail.
    const int listener = installed ? seccomp_notify_fd(filter) : -1;
    if (listener >= 0 && memory >= 0) {
        const int fds[2] = {listener, memory};
        char byte = 0;
        iovec data{&byte, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)] = {};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof fds);
        std::memcpy(CMSG_DATA(header), fds, sizeof fds);
        sendmsg(channel, &message, MSG_NOSIGNAL);
    }
    seccomp_release(filter);
    for (int fd : {listener, memory, channel})
        if (fd >= 0) close(fd);
    return installed;
}
