// Exclusive temporary files in the container's tmp folder.
//
// Rules: a file is created and opened in one step (mkstemp: O_CREAT|O_EXCL, mode 0600) under a name
// with a random part, so no other process can have opened or planted it and no name is ever predictable.
// Mode::Unlinked removes the name at once: the file lives only as the open descriptor and vanishes when
// it is closed, even after a crash. A Mode::Named file keeps its path while the TempFile lives and is
// removed by its destructor. The descriptor is closed by the destructor; it is not inherited by children.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Error.h"

namespace platform {

class TempFile {
public:
    enum class Mode { Named, Unlinked };
    static constexpr const char* kErrorDomain = "TempFile";

    // prefix starts the file's name (a '/' in it is replaced); the folder is AppContainer::temporaryPath().
    static std::optional<TempFile> create(const std::string& prefix, Mode mode, Error* error = nullptr);

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    int fd() const { return fd_; }
    // The file's path; empty for an unlinked file.
    const std::string& path() const { return path_; }

private:
    TempFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    void reset();

    int fd_ = -1;
    std::string path_;
};

}  // namespace platform
