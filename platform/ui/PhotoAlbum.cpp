/*
 * Saves a picture under the next free number in the album's folder. The folder itself is the
 * record: write() makes it, clears leftovers, encodes the picture and lists the numbers in use
 * before it tries to create a file. pictures() uses the same listing, so both agree on which names
 * count.
 */
#include "platform/ui/PhotoAlbum.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string_view>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/DispatchQueue.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// Attempts at a name taken meanwhile before the save gives up.
constexpr int kNameAttempts = 100;

// The number of "IMG_<digits>.png" within 1...kLargestNumber, or nothing for another name.
std::optional<long long> pictureNumber(std::string_view name) {
    if (!name.starts_with("IMG_") || !name.ends_with(".png")) return std::nullopt;
    // The prefix and suffix cannot overlap, so the name has at least 8 characters and the
    // subtraction cannot wrap. "IMG_0042.png" leaves "0042", which gives 42.
    const std::string_view digits = name.substr(4, name.size() - 8);
    if (digits.empty()) return std::nullopt;
    long long n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
        // Checked after each digit, so a long run of digits is refused before it can overflow.
        if (n > PhotoAlbum::kLargestNumber) return std::nullopt;
    }
    if (n == 0) return std::nullopt;
    return n;
}

std::vector<std::pair<long long, std::string>> numberedPictures() {
    std::vector<std::pair<long long, std::string>> found;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(PhotoAlbum::folderPath(), ec))
        if (auto n = pictureNumber(entry.path().filename().string())) found.emplace_back(*n, entry.path().string());
    // Sorted by number, as by name "IMG_10000.png" would come before "IMG_9999.png".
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
    std::set<long long> taken;
    for (const auto& picture : numberedPictures()) taken.insert(picture.first);
    const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
    long long number = taken.empty() ? 0 : *taken.rbegin();
    Error error;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        // With 1, 2 and 5 taken the next is 6. After the largest number the search wraps to 1, and
        // with 1 and 2 taken it stops at 3. The size test ends the loop if no number is free.
        do number = number < PhotoAlbum::kLargestNumber ? number + 1 : 1;
        while (taken.count(number) && taken.size() < static_cast<size_t>(PhotoAlbum::kLargestNumber));
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04lld.png", number);
        error = {};
        if (AtomicFile::create(folder + "/" + name, bytes, &error)) return {};
        // Only a name already in use is worth another number; other errors would come back with
        // the next name too.
        if (error.code != EEXIST) break;
        taken.insert(number);
    }
    return {PhotoAlbum::kErrorDomain, 4, error.message};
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
    // The closure owns the image and the error, so the error pointer is valid only during the
    // completion call.
    DispatchQueue::main().async([image = std::move(image), error, completion = std::move(completion)] {
        completion(image, error.isSet() ? &error : nullptr);
    });
}

}  // namespace platform
