#include "platform/foundation/AtomicFile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Log.h"

namespace platform {
namespace {

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr size_t kRandomPart = 6;
constexpr std::string_view kTemporarySuffix = ".purrwick-partial";

// ".<name>.", a random part and the suffix, beside path; empty when the system gives no random bytes.
std::string temporaryNameOf(const std::string& path) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[kRandomPart];
    size_t got = 0;
    while (got < sizeof random) {
        const ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
        if (n > 0) got += static_cast<size_t>(n);
        else if (errno != EINTR) return {};
    }
    std::string name = folderOf(path) + "/." + baseName(path) + ".";
    for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
    return name += kTemporarySuffix;
}

// A new temporary file beside path, created exclusively under an unpredictable name. Made with mode 0666 so
// the umask (and a default ACL) shape it as any new file; then, when it replaces a file, it takes that
// file's mode.
int createTemporary(const std::string& path, std::string& temp) {
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = temporaryNameOf(path);
        if (temp.empty()) return -1;
        fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST) return -1;
    }
    if (fd < 0) return -1;
    struct stat old {};
    if (::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);
    return fd;
}

// ".<name>.<6 letters or digits>.purrwick-partial", as temporaryNameOf makes it.
bool isTemporaryName(std::string_view name) {
    if (!name.ends_with(kTemporarySuffix)) return false;
    name.remove_suffix(kTemporarySuffix.size());
    if (name.size() < 3 + kRandomPart || name.front() != '.') return false;
    const size_t dot = name.size() - kRandomPart - 1;
    if (name[dot] != '.') return false;
    for (char c : name.substr(dot + 1))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

// Renames from to to unless an entry named to exists (EEXIST). Where the file system cannot rename that
// way, a hard link, which fails the same on an existing name, then the temporary name goes.
int renameWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (::link(from.c_str(), to.c_str()) != 0) return -1;
    ::unlink(from.c_str());
    return 0;
}

bool writeAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

bool fail(Error* error, const std::string& path, const char* step, int err, bool logged = true) {
    std::string message = std::string(step) + ": " + std::strerror(err);
    if (logged) log("AtomicFile: cannot write %s (%s)", path.c_str(), message.c_str());
    setError(error, AtomicFile::kErrorDomain, err, message);
    return false;
}

enum class Existing { Replace, Keep };

bool store(const std::string& path, std::string_view bytes, Existing existing, Error* error) {
    if (path.empty() || path.back() == '/') return fail(error, path, "no file name", EINVAL);
    const std::string folder = folderOf(path);
    std::string temp;
    int fd = createTemporary(path, temp);
    if (fd < 0) return fail(error, path, "create temporary file", errno);

    const char* step = nullptr;
    if (!writeAll(fd, bytes)) step = "write";
    else if (::fsync(fd) != 0) step = "fsync";
    int err = step ? errno : 0;
    if (::close(fd) != 0 && !step) {
        step = "close";
        err = errno;
    }
    if (!step && (existing == Existing::Replace ? ::rename(temp.c_str(), path.c_str())
                                                : renameWithoutReplacing(temp, path)) != 0) {
        step = "rename";
        err = errno;
    }
    if (step) {
        ::unlink(temp.c_str());
        return fail(error, path, step, err, existing == Existing::Replace || err != EEXIST);
    }
    // The rename is durable only once the folder's entry is on disk. The new content is in place
    // already, so a failure here is logged but not reported as a failed write.
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0 || ::fsync(dirFd) != 0) log("AtomicFile: cannot flush folder %s: %s", folder.c_str(), std::strerror(errno));
    if (dirFd >= 0) ::close(dirFd);
    return true;
}

}  // namespace

bool AtomicFile::write(const std::string& path, std::string_view bytes, Error* error) {
    return store(path, bytes, Existing::Replace, error);
}

bool AtomicFile::create(const std::string& path, std::string_view bytes, Error* error) {
    return store(path, bytes, Existing::Keep, error);
}

void AtomicFile::removeLeftovers(const std::string& folder) { AppContainer::removeFilesIn(folder, isTemporaryName); }

std::optional<std::string> AtomicFile::read(const std::string& path, size_t maxBytes, Error* error) {
    // Non-blocking, so a FIFO without a writer (or a device) cannot hold the open before the kind is checked;
    // a regular file reads the same either way.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        int err = errno;
        setError(error, kErrorDomain, err, path + ": " + std::strerror(err));
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        setError(error, kErrorDomain, EINVAL, path + ": not a regular file");
        return std::nullopt;
    }
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        ::close(fd);
        setError(error, kErrorDomain, EFBIG, path + ": file too large");
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            setError(error, kErrorDomain, err, path + ": " + std::strerror(err));
            return std::nullopt;
        }
        if (n == 0) break;
        // The file may grow while it is read; the limit holds all the same.
        if (bytes.size() + static_cast<size_t>(n) > maxBytes) {
            ::close(fd);
            setError(error, kErrorDomain, EFBIG, path + ": file too large");
            return std::nullopt;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

}  // namespace platform
