// Writes a short H.264 movie in an MP4 container (libx264 through libavcodec, libavformat's mp4 muxer with a
// video track timescale of 600, every packet with its duration), drawing each frame with Cairo. Runs on any
// thread; one encoder thread per movie, so callers parallelise across movies.
#pragma once

#include <functional>
#include <string>

typedef struct _cairo cairo_t;

namespace bundle {

class MovieWriter {
public:
    // Draws frame i into a cleared width × height ARGB32 context.
    using DrawFrame = std::function<void(cairo_t* cr, int frame)>;

    // Writes `frames` frames at `fps` to path (the mp4 format whatever the extension). False with a message in
    // *error on failure; a partial file may remain (callers write to a temporary name).
    static bool write(const std::string& path, int width, int height, int frames, int fps, const DrawFrame& draw,
                      std::string* error = nullptr);

    MovieWriter() = delete;
};

}  // namespace bundle
