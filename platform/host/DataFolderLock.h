// An exclusive hold on the app's data folder for the life of the process, so that two copies of the game never
// share one saved record or scratch folder. The lock is an advisory flock on "<dir>/.lock"; the system drops it
// when the process ends however it ends, so a crash never leaves the folder locked.
#pragma once

#include <string>

namespace platform {

class DataFolderLock {
public:
    DataFolderLock() = default;
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    enum class Result { Locked, HeldByAnother, Failed };
    // Creates the folder when missing. Failed (with a reason in *error) when the lock file cannot be opened.
    Result acquire(const std::string& dir, std::string* error = nullptr);
    void release();

private:
    int fd_ = -1;
};

}  // namespace platform
