// How a video layer fits its pictures into its bounds. Each gravity is drawn by the layer's contents
// gravity of the same meaning.
#pragma once

namespace platform {

enum class VideoGravity {
    ResizeAspect,      // whole picture, aspect kept, bars on two sides
    ResizeAspectFill,  // bounds filled, aspect kept, picture cropped
    Resize,            // picture stretched to the bounds
};

inline const char* contentsGravityFor(VideoGravity gravity) {
    switch (gravity) {
        case VideoGravity::ResizeAspectFill: return "resizeAspectFill";
        case VideoGravity::Resize: return "resize";
        case VideoGravity::ResizeAspect: break;
    }
    return "resizeAspect";
}

}  // namespace platform
