#include "kinetra/expressions/KTExpressionWorkerBroker.h"

#include <fcntl.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "kinetra/expressions/KTExpressionWorkerLookup.h"
#include "kinetra/expressions/KTExpressionWorkerReadList.h"

namespace {

// One worker served: its channel until it has sent its listener and memory, then those.
struct Served {
    std::uint64_t ticket = 0;
    pid_t worker = 0;
    int channel = -1, listener = -1, memory = -1;
    void close() {
        for (int fd : {channel, listener, memory})
            if (fd >= 0) ::close(fd);
        channel = listener = memory = -1;
    }
};

struct Broker {
    std::mutex mutex;
    std::vector<Served> arriving;  // handed over by serve(), taken by the thread
    std::vector<std::uint64_t> leaving;  // named by forget(), let go of by the thread
    std::condition_variable left;
    std::uint64_t tickets = 0;
    int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::once_flag started;
    // The kernel's sizes of a notification and its answer (a newer kernel's may be larger than these headers').
    seccomp_notif_sizes sizes{};
};

Broker& broker() {
    static Broker* kept = new Broker();  // never destroyed: a worker may open a file while the program ends
    return *kept;
}

// The NUL-ended path at `address` in the worker's memory, read a page at a time (a path may end just before an
// unmapped page); false when unreadable or longer than PATH_MAX.
bool readPath(int memory, std::uint64_t address, std::string& path) {
    path.clear();
    char bytes[4096];
    while (path.size() < PATH_MAX) {
        const std::size_t toPageEnd = 4096 - (address & 4095);
        const ssize_t n = pread(memory, bytes, toPageEnd, static_cast<off_t>(address));
        if (n <= 0) return false;
        const char* end = static_cast<const char*>(std::memchr(bytes, '\0', static_cast<std::size_t>(n)));
        path.append(bytes, end ? end - bytes : n);
        if (end) return path.size() < PATH_MAX;
        address += static_cast<std::uint64_t>(n);
    }
    return false;
}

// Answers one open or lookup: the descriptor put into the worker as its result, or what the lookup gives, or an
// error. Nothing when the worker's call is gone (its thread interrupted or the worker ended).
void answer(const Served& served) {
    const Broker& kept = broker();
    std::vector<char> requestBytes(std::max<std::size_t>(kept.sizes.seccomp_notif, sizeof(seccomp_notif))),
        responseBytes(std::max<std::size_t>(kept.sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)));
    auto* request = reinterpret_cast<seccomp_notif*>(requestBytes.data());
    auto* response = reinterpret_cast<seccomp_notif_resp*>(responseBytes.data());
    if (ioctl(served.listener, SECCOMP_IOCTL_NOTIF_RECV, request) != 0) return;
    response->id = request->id;
    long result = -EACCES;
    const long call = request->data.nr;
    const int at = call == SYS_openat ? 1 : KTExpressionWorkerLookup::pathArgument(call);
    std::string path;
    const bool read = at >= 0 && readPath(served.memory, request->data.args[at], path);
    // The path was read from the process the notification came from only if the call is still waiting.
    if (at >= 0 && ioctl(served.listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &request->id) != 0) return;
    const auto thread = static_cast<pid_t>(request->pid);
    if (at < 0) result = -EACCES;
    else if (!read) result = path.size() >= PATH_MAX ? -ENAMETOOLONG : -EFAULT;
    else if (call != SYS_openat) {
        std::uint64_t args[6];
        std::copy(std::begin(request->data.args), std::end(request->data.args), args);
        const KTExpressionWorkerLookup::Answer looked =
            KTExpressionWorkerLookup::answer(call, args, path, served.worker, thread);
        result = looked.result;
        // Written only while the call still waits for it: the thread's buffer is still its own.
        if (!looked.bytes.empty()) {
            if (ioctl(served.listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &request->id) != 0) return;
            const ssize_t put = pwrite(served.memory, looked.bytes.data(), looked.bytes.size(),
                                       static_cast<off_t>(looked.address));
            if (put != static_cast<ssize_t>(looked.bytes.size())) result = -EFAULT;
        }
    } else if (path.empty()) {
        result = -ENOENT;
    } else {
        const int flags = static_cast<int>(request->data.args[2]);
        const int opened = KTExpressionWorkerBroker::openFor(
            KTExpressionWorkerBroker::resolved(path, served.worker, thread), flags, served.worker);
        result = opened;
        if (opened >= 0) {
            seccomp_notif_addfd add{};
            add.id = request->id;
            add.flags = SECCOMP_ADDFD_FLAG_SEND;
            add.srcfd = static_cast<std::uint32_t>(opened);
            add.newfd_flags = static_cast<std::uint32_t>(flags & O_CLOEXEC);
            // One step where the kernel can (5.14 on): the descriptor and the answer together.
            int added = ioctl(served.listener, SECCOMP_IOCTL_NOTIF_ADDFD, &add);
            const bool sent = added >= 0;
            if (!sent && errno == EINVAL) {
                add.flags = 0;
                added = ioctl(served.listener, SECCOMP_IOCTL_NOTIF_ADDFD, &add);
            }
            close(opened);
            if (sent) return;
            result = added >= 0 ? added : -EACCES;
        }
    }
    response->val = result >= 0 ? result : 0;
    response->error = result >= 0 ? 0 : static_cast<std::int32_t>(result);
    ioctl(served.listener, SECCOMP_IOCTL_NOTIF_SEND, response);
}

// Takes the listener and memory a worker sends; false when it sent none (the worker runs without them or is
// gone).
bool receive(Served& served) {
    char byte;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    do n = recvmsg(served.channel, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n < 0 && errno == EAGAIN) return true;
    std::vector<int> fds;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); n > 0 && header; header = CMSG_NXTHDR(&message, header))
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS)
            for (std::size_t i = 0; i < (header->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++i) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
                fds.push_back(fd);
            }
    if (fds.size() != 2 || (message.msg_flags & MSG_CTRUNC)) {
        for (int fd : fds) close(fd);
        return false;
    }
    close(served.channel);
    served.channel = -1;
    served.listener = fds[0];
    served.memory = fds[1];
    return true;
}

void run() {
    Broker& kept = broker();
    std::vector<Served> served;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(kept.mutex);
            for (Served& arrived : kept.arriving) served.push_back(arrived);
            kept.arriving.clear();
            if (!kept.leaving.empty()) {
                for (Served& s : served)
                    if (std::find(kept.leaving.begin(), kept.leaving.end(), s.ticket) != kept.leaving.end()) s.close();
                kept.leaving.clear();
                kept.left.notify_all();
            }
        }
        served.erase(std::remove_if(served.begin(), served.end(), [](const Served& s) { return s.channel < 0 && s.listener < 0; }),
                     served.end());
        std::vector<pollfd> fds{{kept.wake, POLLIN, 0}};
        for (const Served& s : served) fds.push_back({s.listener >= 0 ? s.listener : s.channel, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents) {
            std::uint64_t count;
            [[maybe_unused]] const ssize_t ignored = read(kept.wake, &count, sizeof count);
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            Served& s = served[i - 1];
            bool keep = true;
            if (s.listener < 0 && fds[i].revents) keep = receive(s);
            else if (fds[i].revents & POLLIN) answer(s);
            // Every thread of the worker is gone (its filter has no user left).
            else if (fds[i].revents) keep = false;
            if (!keep) s.close();
        }
    }
}

}  // namespace

std::uint64_t KTExpressionWorkerBroker::serve(pid_t worker, int channel) {
    Broker& kept = broker();
    std::call_once(kept.started, [&] {
        if (syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &kept.sizes) != 0) kept.sizes = {};
        std::thread(run).detach();
    });
    Served served;
    {
        std::lock_guard<std::mutex> lock(kept.mutex);
        served.ticket = ++kept.tickets;
        served.worker = worker;
        served.channel = channel;
        kept.arriving.push_back(served);
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = write(kept.wake, &one, sizeof one);
    return served.ticket;
}

void KTExpressionWorkerBroker::forget(std::uint64_t ticket) {
    if (ticket == 0) return;
    Broker& kept = broker();
    std::unique_lock<std::mutex> lock(kept.mutex);
    kept.leaving.push_back(ticket);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = write(kept.wake, &one, sizeof one);
    kept.left.wait(lock, [&] { return std::find(kept.leaving.begin(), kept.leaving.end(), ticket) == kept.leaving.end(); });
}

std::string KTExpressionWorkerBroker::resolved(const std::string& path, pid_t worker, pid_t thread) {
    std::string normal = KTExpressionWorkerReadList::normalised(path);
    const std::string own = "/proc/" + std::to_string(worker);
    const std::pair<std::string, std::string> selves[] = {
        {"/proc/self", own}, {"/proc/thread-self", own + "/task/" + std::to_string(thread)}};
    for (const auto& [self, entry] : selves)
        if (normal.compare(0, self.size(), self) == 0 && (normal.size() == self.size() || normal[self.size()] == '/'))
            return entry + normal.substr(self.size());
    return normal;
}

namespace {

// Where the file found as `fd` really lies ("" when unknown).
std::string whereLies(int fd) {
    char real[PATH_MAX];
    const ssize_t length = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), real, sizeof real - 1);
    return length > 0 ? std::string(real, static_cast<std::size_t>(length)) : std::string();
}

// Whether `path` (normalised) failed to be found only for want of an entry in a folder that really lies within
// the read list: the deepest folder on the way that is there lies within it, and has no entry of the next name
// at all (not even a link). Otherwise the failure could tell what is there outside the list (a link leading out
// of it, or the worker's own root or working folder).
bool missingWithin(const std::string& path, pid_t worker) {
    for (std::size_t end = path.rfind('/'); end != std::string::npos && end > 0; end = path.rfind('/', end - 1)) {
        const int folder = open(path.substr(0, end).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) continue;
        const std::size_t next = path.find('/', end + 1);
        const std::string name = path.substr(end + 1, next == std::string::npos ? next : next - end - 1);
        struct stat status {};
        const bool within = KTExpressionWorkerReadList::allows(whereLies(folder), worker);
        const bool absent = fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
        close(folder);
        return within && absent;
    }
    return false;
}

}  // namespace

int KTExpressionWorkerBroker::find(const std::string& path, bool followLast, pid_t worker, std::string* where) {
    if (path.empty() || !KTExpressionWorkerReadList::allows(path, worker)) return -EACCES;
    // Found without being opened (no device's open, no fifo's wait): where it really lies is checked on that.
    const int found = open(path.c_str(), O_PATH | O_CLOEXEC | (followLast ? 0 : O_NOFOLLOW));
    if (found < 0) {
        const int error = errno;
        return missingWithin(path, worker) ? -error : -EACCES;
    }
    const std::string lies = whereLies(found);
    if (lies.empty() || !KTExpressionWorkerReadList::allows(lies, worker)) {
        close(found);
        return -EACCES;
    }
    if (where) *where = lies;
    return found;
}

int KTExpressionWorkerBroker::openFor(const std::string& path, int flags, pid_t worker) {
    // The C library's __O_TMPFILE holds O_DIRECTORY too: only its own bit is refused.
    constexpr int kTemporary = __O_TMPFILE & ~O_DIRECTORY;
    if ((flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC | O_PATH | kTemporary))) return -EACCES;
    // Every link followed: what it really is is checked on the file found, and then that very file opened.
    std::string where;
    const int found = find(path, true, worker, &where);
    if (found < 0) return found;
    struct stat status {};
    int result = -EACCES;
    if (fstat(found, &status) == 0) {
        const bool kind = S_ISREG(status.st_mode) || S_ISDIR(status.st_mode) ||
                          (S_ISCHR(status.st_mode) && where == KTExpressionWorkerReadList::kDevice);
        if (!kind) result = -EACCES;
        else if ((flags & O_DIRECTORY) && !S_ISDIR(status.st_mode)) result = -ENOTDIR;
        else {
            const std::string self = "/proc/self/fd/" + std::to_string(found);
            result = open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (flags & (O_DIRECTORY | O_NONBLOCK)));
            if (result < 0) result = -errno;
        }
    }
    close(found);
    return result;
}
