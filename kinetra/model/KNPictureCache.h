// The app bundle's pictures that the footage layers of one animation name: each decoded once, however many
// layers name it, shared by them all and dropped with the animation. Only regular files are read, without
// waiting on anything else of that name (a FIFO, a device).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace platform {
class Image;
}

class KNPictureCache {
public:
    // The picture of the bundle by name; a name without extension is also tried as a PNG file. Null for a
    // name that could leave the bundle, for no readable picture, and for one whose decoding would hold more
    // than `room` bytes (then *tooLarge is set, if given, to the bytes it would hold). A name is tried once.
    std::shared_ptr<platform::Image> picture(const std::string& name, std::size_t room = SIZE_MAX,
                                             std::size_t* tooLarge = nullptr);
    // The pixels of the pictures decoded so far, in bytes.
    std::size_t bytes() const;
    // How many pictures were decoded.
    std::size_t decoded() const;

private:
    // By path: a path tried in vain holds null. `needs` is set when the picture would not fit the room.
    std::shared_ptr<platform::Image> pictureAtPath(const std::string& path, std::size_t room, std::size_t& needs,
                                                   bool quietWhenMissing);

    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<platform::Image>> pictures_;
    std::size_t bytes_ = 0;
    std::size_t decoded_ = 0;
};
