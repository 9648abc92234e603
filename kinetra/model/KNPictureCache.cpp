/*
 * Turns a picture name into a bundle path, reads and decodes the file, and remembers the outcome
 * by path, failures included. A picture refused for lack of room is the exception: it stays
 * unremembered and reports the bytes it needs, so that a later call can succeed. One mutex guards
 * the map and both totals, and it is held through reading and decoding, so threads asking for the
 * same picture at once still decode it once.
 */
#include "kinetra/model/KNPictureCache.h"

#include <algorithm>
#include <cerrno>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/Image.h"

namespace {

// A picture file larger than this is not read: its pixels would outgrow any document's model.
constexpr std::size_t kMostFileBytes = 256u << 20;

}  // namespace

std::shared_ptr<platform::Image> KNPictureCache::picture(const std::string& name, std::size_t room,
                                                         std::size_t* tooLarge) {
    if (tooLarge) *tooLarge = 0;
    // Any two dots in a row are refused, even inside a file name such as a..b.png.
    if (name.empty() || name.find("..") != std::string::npos) return nullptr;
    const std::string path = platform::AppContainer::bundlePath() + "/" + name;
    const bool orPNG = name.find('.') == std::string::npos;
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t needs = 0;
    std::shared_ptr<platform::Image> image = pictureAtPath(path, room, needs, orPNG);
    // A file that was found but did not fit ends the search: its need is reported instead of
    // trying the PNG name.
    if (!image && !needs && orPNG) image = pictureAtPath(path + ".png", room, needs, false);
    if (tooLarge) *tooLarge = needs;
    return image;
}

std::shared_ptr<platform::Image> KNPictureCache::pictureAtPath(const std::string& path, std::size_t room,
                                                               std::size_t& needs, bool quietWhenMissing) {
    // A known picture is returned whatever the room, since it takes no further memory; a known
    // failure returns null with needs still 0.
    if (auto known = pictures_.find(path); known != pictures_.end()) return known->second;
    platform::Error error;
    // Compressed pixels larger than the room would hardly fit it once decoded.
    const std::size_t most = std::min(room, kMostFileBytes);
    const std::optional<std::string> bytes = platform::AtomicFile::read(path, most, &error);
    // When the room is the smaller limit, the file failed only for this call. A file over the
    // fixed limit with more room than that falls through and is remembered as unreadable. Here
    // room is at most 256 MiB, so adding one cannot overflow.
    if (!bytes && error.code == EFBIG && most == room) {
        needs = room + 1;  // not remembered: a later call may have more room
        return nullptr;
    }
    if (!bytes) {
        // The bare name is only a first guess, so its absence is not logged; other read errors
        // are.
        if (!quietWhenMissing || error.code != ENOENT) platform::log("Picture: cannot read %s", error.message.c_str());
        pictures_.emplace(path, nullptr);
        return nullptr;
    }
    const std::size_t peak = platform::Image::decodeBytes(bytes->data(), bytes->size());
    if (peak > room) {
        needs = peak;  // not remembered: a later call may have more room
        return nullptr;
    }
    std::shared_ptr<platform::Image> image = platform::Image::decode(bytes->data(), bytes->size());
    if (!image) {
        platform::log("Picture: %s is not a readable image", path.c_str());
    } else {
        bytes_ += image->bytesPerRow() * static_cast<std::size_t>(image->height());
        ++decoded_;
    }
    pictures_.emplace(path, image);
    return image;
}

std::size_t KNPictureCache::bytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
}

std::size_t KNPictureCache::decoded() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return decoded_;
}
