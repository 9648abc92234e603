// Opens a movie file for reading with libavformat. Streams are probed (which decodes frames) only when the
// container's header leaves a video or audio stream undescribed; mp4, mov and avi headers say it all.
#pragma once

#include <string>

#include "platform/video/FFmpegSupport.h"

namespace platform {

// Null on failure, with *err set to FFmpeg's error code.
FormatContextPtr openMovieInput(const std::string& path, int* err);

}  // namespace platform
