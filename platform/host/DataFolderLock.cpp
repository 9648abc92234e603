/*
 * Holds an exclusive flock through an open descriptor: fd_ is the lock itself, and -1 means none
 * is held.
 */
#include "platform/host/DataFolderLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/foundation/AppContainer.h"

namespace platform {

DataFolderLock::~DataFolderLock() { release(); }

DataFolderLock::Result DataFolderLock::acquire(const std::string& dir, std::string* error) {
    // Drops any lock already held first, so a call that does not return Locked leaves this object
    // holding nothing.
    release();
    AppContainer::makeFolders(dir);
    const std::string path = dir + "/.lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
        return Result::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close(), which may overwrite errno.
        const int code = errno;
        ::close(fd);
        if (code == EWOULDBLOCK) return Result::HeldByAnother;
        if (error) *error = "cannot lock " + path + ": " + std::strerror(code);
        return Result::Failed;
    }
    // Kept open from here on, since closing it would end the lock.
    fd_ = fd;
    return Result::Locked;
}

void DataFolderLock::release() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

}  // namespace platform
