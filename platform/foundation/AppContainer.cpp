/*
 * Resolves the app's folders and creates, probes and cleans them. The chosen root and bundle
 * folder are process-wide strings guarded by one mutex, and the folder paths are built from root()
 * on each call, so a later setRoot affects paths asked for afterwards but not strings already
 * handed out. The mutex is not recursive: helpers that call root() must run without holding it.
 */
#include "platform/foundation/AppContainer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/Log.h"

namespace platform {
namespace {

std::mutex& containerMutex() {
    static std::mutex m;
    return m;
}

std::string& rootSlot() {
    static std::string root;
    return root;
}

std::string& bundleSlot() {
    static std::string bundle;
    return bundle;
}

// Stops at one character, so "/" stays the file system's root, while "/data//" becomes "/data".
std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string defaultRoot() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // Only an absolute XDG_DATA_HOME counts; a relative one is ignored and HOME is tried.
    if (xdg && *xdg == '/') return withoutTrailingSlash(xdg) + "/purrwick";
    const char* home = std::getenv("HOME");
    if (home && *home) return withoutTrailingSlash(home) + "/.local/share/purrwick";
    // A shared folder such as /tmp would let another user make it first.
    return {};
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string subfolder(const char* name) {
    const std::string top = AppContainer::root();
    if (top.empty()) {
        log("AppContainer: no data folder for %s: neither XDG_DATA_HOME nor HOME is set", name);
        return {};
    }
    std::string dir = top + "/" + name;
    if (!AppContainer::makeFolders(dir)) log("AppContainer: cannot create folder %s", dir.c_str());
    return dir;
}

}  // namespace

void AppContainer::setRoot(const std::string& dir) {
    std::lock_guard<std::mutex> lock(containerMutex());
    rootSlot() = withoutTrailingSlash(dir);
}

std::string AppContainer::root() {
    std::lock_guard<std::mutex> lock(containerMutex());
    // The default is worked out on first use and then kept, so later changes to the environment
    // have no effect. setRoot with an empty string clears the slot and brings the default back
    // here.
    if (rootSlot().empty()) rootSlot() = defaultRoot();
    return rootSlot();
}

void AppContainer::setBundlePath(const std::string& dir) {
    std::lock_guard<std::mutex> lock(containerMutex());
    bundleSlot() = dir.empty() ? std::string() : withoutTrailingSlash(dir);
}

std::string AppContainer::documentsPath() { return subfolder("Documents"); }

std::string AppContainer::temporaryPath() { return subfolder("tmp"); }

std::string AppContainer::bundlePath() {
    {
        // This scope releases the lock before root() takes the same mutex; holding it across that
        // call would deadlock.
        std::lock_guard<std::mutex> lock(containerMutex());
        if (!bundleSlot().empty()) return bundleSlot();
    }
    const std::string top = root();
    return top.empty() ? std::string() : top + "/bundle";
}

bool AppContainer::makeFolders(const std::string& dir) {
    if (dir.empty()) return false;
    if (isFolder(dir)) return true;
    // Create each missing component in turn; another process creating one meanwhile is fine.
    for (size_t pos = 1;; ++pos) {
        // The search starts at 1 to skip a leading slash. For "/a/b" the parts are "/a", then the
        // whole path when no further slash is found.
        pos = dir.find('/', pos);
        std::string part = dir.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (pos == std::string::npos) break;
    }
    // EEXIST also comes back when a plain file has the name, so the final check decides whether
    // dir is a folder.
    return isFolder(dir);
}

std::string AppContainer::fileCreationProblem() {
    const std::string top = root();
    if (top.empty()) return "no data folder: neither XDG_DATA_HOME nor HOME is set";
    // The result can be ignored: if the root could not be made, creating the probe in it fails
    // below and gives the reason.
    makeFolders(top);
    for (const std::string& dir : {top, documentsPath(), temporaryPath()}) {
        std::string probe = dir + "/.probe.XXXXXX";
        // mkostemp replaces the X characters in place, so probe then holds the real name that
        // unlink needs.
        const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
        if (fd < 0) return dir + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(probe.c_str());
    }
    return {};
}

void AppContainer::removeFilesIn(const std::string& dir, const std::function<bool(std::string_view name)>& match) {
    // Opened without following a link, and cleaned through that descriptor, so a link put in the folder's
    // place meanwhile is never followed either.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            log("AppContainer: %s is no folder of the game's own; nothing in it removed", dir.c_str());
        return;
    }
    // On success the stream owns dirFd, and closedir closes it; only the failure path closes it
    // directly.
    DIR* entries = ::fdopendir(dirFd);
    if (!entries) {
        ::close(dirFd);
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        struct stat st {};
        // The name is tested first, so match also sees "." and ".." and the names of folders. The
        // lookup does not follow links, so a link to a regular file is not taken for one and
        // stays.
        if (match(entry->d_name) && ::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode))
            ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(entries);
}

}  // namespace platform
