/*
 * Creates a file with mkostemp and hands its descriptor and path to a move-only owner. An empty
 * path means there is no name left to remove, and a descriptor of -1 means nothing to close. Moves
 * and reset() leave both that way, so a file is released by one owner.
 */
#include "platform/foundation/TempFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Log.h"

namespace platform {

std::optional<TempFile> TempFile::create(const std::string& prefix, Mode mode, Error* error) {
    std::string name = prefix.empty() ? std::string("tmp") : prefix;
    for (char& c : name)
        if (c == '/') c = '_';
    std::string path = AppContainer::temporaryPath() + "/" + name + ".XXXXXX";
    // Overwrites the X's in path with the chosen characters, so path then names the real file.
    int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        // Saved first, since log() may change errno.
        int err = errno;
        log("TempFile: cannot create %s: %s", path.c_str(), std::strerror(err));
        setError(error, kErrorDomain, err, std::strerror(err));
        return std::nullopt;
    }
    if (mode == Mode::Unlinked) {
        ::unlink(path.c_str());
        path.clear();
    }
    return TempFile(fd, std::move(path));
}

TempFile::TempFile(TempFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
    other.fd_ = -1;
    other.path_.clear();
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
        other.path_.clear();
    }
    return *this;
}

TempFile::~TempFile() { reset(); }

void TempFile::reset() {
    if (!path_.empty()) ::unlink(path_.c_str());
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
}

}  // namespace platform
