/*
 * Sends FFmpeg's error messages to the program's log and turns FFmpeg error codes into text.
 */
#include "platform/video/FFmpegSupport.h"

#include <cstdio>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

#include "platform/foundation/Log.h"

namespace platform {
namespace {

void forward(void* avcl, int level, const char* format, va_list args) {
    // The level is tested here too, because av_log_set_level() filters only in FFmpeg's default
    // callback; a custom one is handed every message.
    if (level > AV_LOG_ERROR) return;
    char line[1024];
    int prefix = 1;
    av_log_format_line(avcl, level, format, args, line, sizeof line, &prefix);
    logString(std::string("ffmpeg: ") + line);
}

}  // namespace

void initFFmpegLogging() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_ERROR);
        av_log_set_callback(forward);
    });
}

std::string ffmpegErrorText(int err) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(err, text, sizeof text);
    return text;
}

}  // namespace platform
