/*
 * Turns resource names into bundle paths, decoded images or raw bytes. Both image loaders share
 * imagePath, which settles the extension and checks that the file exists; data assets are read
 * straight from their folder.
 */
#include "app/shell/BundleResources.h"

#include <sys/stat.h>

#include <map>
#include <mutex>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/AtomicFile.h"

namespace {

// Clips are small; anything larger than this is not one of ours.
constexpr size_t kMaxAssetBytes = size_t(256) << 20;

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string BundleResources::resourcePath() { return platform::AppContainer::bundlePath(); }

std::string BundleResources::resourceFile(const std::string& name) { return resourcePath() + "/" + name; }

std::string BundleResources::pathForResource(const std::string& name) {
    if (name.empty()) return {};
    std::string path = resourceFile(name);
    return isRegularFile(path) ? path : std::string();
}

namespace {
std::string imagePath(const std::string& name) {
    if (name.empty()) return {};
    const auto slash = name.rfind('/');
    // Only a dot after the last slash counts, so "set.1/cat" becomes "set.1/cat.png". A name such
    // as "cat.v2" is tried as it stands, then as "cat.v2.png".
    const bool hasExtension = name.find('.', slash == std::string::npos ? 0 : slash + 1) != std::string::npos;
    std::string path = BundleResources::pathForResource(hasExtension ? name : name + ".png");
    if (path.empty() && hasExtension) path = BundleResources::pathForResource(name + ".png");
    return path;
}
}  // namespace

std::shared_ptr<platform::Image> BundleResources::imageNamed(const std::string& name) {
    const std::string path = imagePath(name);
    return path.empty() ? nullptr : platform::Image::decodeFile(path);
}

std::shared_ptr<const platform::Image> BundleResources::cachedImageNamed(const std::string& name) {
    const std::string path = imagePath(name);
    if (path.empty()) return nullptr;
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const platform::Image>> cache;
    // The lock is held through decoding, so two threads asking for one picture decode it once. A
    // failed decode leaves null in the map and is tried again next time.
    std::lock_guard<std::mutex> lock(mutex);
    auto& image = cache[path];
    if (!image) image = platform::Image::decodeFile(path);
    return image;
}

std::optional<std::string> BundleResources::dataAsset(const std::string& name) {
    // Refusing slashes keeps the lookup directly inside DataAssets.
    if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    return platform::AtomicFile::read(resourceFile("DataAssets/" + name), kMaxAssetBytes);
}
