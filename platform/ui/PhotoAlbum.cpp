#include "platform/ui/PhotoAlbum.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/DispatchQueue.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// The number of "IMG_<n>.png", or nothing for another name.
std::optional<int> pictureNumber(const std::string& name) {
    int n = 0, used = 0;
    if (std::sscanf(name.c_str(), "IMG_%d.png%n", &n, &used) == 1 && used == static_cast<int>(name.size()) && n > 0)
        return n;
    return std::nullopt;
}

std::vector<std::pair<int, std::string>> numberedPictures() {
    std::vector<std::pair<int, std::string>> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(PhotoAlbum::folderPath(), ec))
        if (auto n = pictureNumber(entry.path().filename().string())) found.emplace_back(*n, entry.path().string());
    std::sort(found.begin(), found.end());
    return found;
}

Error write(const std::shared_ptr<const Image>& image) {
    if (!image) return {PhotoAlbum::kErrorDomain, 1, "no picture to save"};
    const std::string folder = PhotoAlbum::folderPath();
    if (!AppContainer::makeFolders(folder)) return {PhotoAlbum::kErrorDomain, 2, "cannot make " + folder};
    // Earlier saves cut short by a kill; saves run one at a time on the main thread.
    PhotoAlbum::removeLeftovers();
    const std::vector<uint8_t> png = image->encodePNG();
    if (png.empty()) return {PhotoAlbum::kErrorDomain, 3, "cannot encode the picture"};
    const auto pictures = numberedPictures();
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04d.png", pictures.empty() ? 1 : pictures.back().first + 1);
    Error error;
    if (!AtomicFile::write(folder + "/" + name,
                           std::string_view(reinterpret_cast<const char*>(png.data()), png.size()), &error))
        return {PhotoAlbum::kErrorDomain, 4, error.message};
    return {};
}

}  // namespace

std::string PhotoAlbum::folderPath() { return AppContainer::root() + "/PhotoAlbum"; }

std::vector<std::string> PhotoAlbum::pictures() {
    std::vector<std::string> paths;
    for (auto& [n, path] : numberedPictures()) paths.push_back(std::move(path));
    return paths;
}

void PhotoAlbum::removeLeftovers() { AtomicFile::removeLeftovers(folderPath()); }

void PhotoAlbum::writeImage(std::shared_ptr<const Image> image, Completion completion) {
    Error error = write(image);
    if (!completion) return;
    DispatchQueue::main().async([image = std::move(image), error, completion = std::move(completion)] {
        completion(image, error.isSet() ? &error : nullptr);
    });
}

}  // namespace platform
