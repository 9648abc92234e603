/*
 * Looks up bundle resources and reads files whole through POSIX calls, reporting failure by an
 * empty result instead of an error code.
 */
#include "app/scenes/painting/fileUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/shell/BundleResources.h"

std::optional<std::string> bundleResourcePath(const char* name) {
    if (!name) return std::nullopt;
    std::string path = BundleResources::pathForResource(name);
    if (path.empty()) return std::nullopt;
    return path;
}

std::unique_ptr<char[]> readWholeFile(const char* path) {
    if (!path) return nullptr;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || status.st_size < 0) {
        ::close(fd);
        return nullptr;
    }
    const auto size = static_cast<size_t>(status.st_size);
    // One byte more than the file's size, so the closing NUL fits even when every byte is read.
    std::unique_ptr<char[]> buffer(new char[size + 1]);
    size_t done = 0;
    // A read may deliver less than asked, so it repeats from where the last one ended; an
    // interrupted call is simply retried.
    while (done < size) {
        const ssize_t n = ::read(fd, buffer.get() + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return nullptr;
        }
        if (n == 0) break;  // the file shrank since its status was read
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    buffer[done] = '\0';
    return buffer;
}
