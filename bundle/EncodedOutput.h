// One encoder feeding one muxer into a file: the part that movie and tone writing share. Create it, set the
// encoder's parameters on codec(), start(), send frames, finish(). Everything is freed on destruction.
#pragma once

#include <cstdint>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace bundle {

class EncodedOutput {
public:
    EncodedOutput() = default;
    ~EncodedOutput();
    EncodedOutput(const EncodedOutput&) = delete;
    EncodedOutput& operator=(const EncodedOutput&) = delete;

    // The muxer `format` for path and a context of the encoder named `encoder`. False with *error set.
    bool create(const std::string& path, const char* format, const char* encoder, std::string* error);
    AVCodecContext* codec() { return codec_; }
    AVFrame* frame() { return frame_; }
    // Opens the encoder with the parameters set on codec(), creates the file and writes its header with the
    // muxer options given as "key", "value" (may be null).
    bool start(const char* optionKey, const char* optionValue, std::string* error);
    // Sends the frame (null: end of stream) and writes every packet the encoder has ready, each given
    // packetDuration (in the encoder's time base) when that is not 0.
    bool send(AVFrame* frame, int64_t packetDuration, std::string* error);
    // Drains the encoder (packets as in send) and writes the file's trailer.
    bool finish(int64_t packetDuration, std::string* error);

    static std::string errorText(int err);

private:
    std::string path_;
    const AVCodec* encoder_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVStream* stream_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
};

}  // namespace bundle
