// The photo album: pictures saved as PNG files into the folder "PhotoAlbum" of the app container
// ("<root>/PhotoAlbum", made on demand with mode 0700), named "IMG_0001.png", "IMG_0002.png", ... after the
// highest number already there.
//
// Rules:
// - A save never replaces a file. Numbers go up to kLargestNumber; a name with a larger one ("IMG_<n>.png"
//   with more digits than that) is none of the album's pictures and does not count. Past the largest
//   number, the lowest free one is taken. A name that turns out to be taken when the file is made (by
//   another program writing into the folder) is passed over for the next free number.
// - writeImage encodes and writes the picture at once (atomically), then runs the completion on the main
//   loop, never inline: with no error on success; with an error (domain kErrorDomain) when there is no
//   picture, the folder cannot be made or the file cannot be written. Nothing is written on failure.
// - What saves cut short by a kill leave in the folder goes at the next start (removeLeftovers, called
//   at launch while the data folder is this process's alone) and before each save.
// - Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/graphics/Image.h"

namespace platform {

class PhotoAlbum {
public:
    static constexpr const char* kErrorDomain = "PhotoAlbum";
    static constexpr long long kLargestNumber = 2147483647;
    using Completion = std::function<void(const std::shared_ptr<const Image>& image, const Error* error)>;

    static void writeImage(std::shared_ptr<const Image> image, Completion completion);
    static std::string folderPath();
    // The saved pictures' paths, oldest first.
    static std::vector<std::string> pictures();
    // Removes the temporaries of saves cut short (a missing folder is fine; a folder linked in from
    // elsewhere is left as it is).
    static void removeLeftovers();

    PhotoAlbum() = delete;
};

}  // namespace platform
