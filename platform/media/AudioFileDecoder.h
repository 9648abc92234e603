// Decodes a whole sound file (mp3, caf, wav, anything libavformat reads) into interleaved float PCM at
// the mixer's rate and channel count, for AudioPlayer.
//
// Rules:
// - Fails (null, error filled, one log line) when the file is missing or empty, is not a sound file, has
//   no audio stream, no decoder exists for it, or yields no sound at all.
// - A file that ends before the length its container declares (a cut-off wav, or an mp3 whose header
//   counts more frames than it holds) is truncated and fails too: it never passes for a shorter sound.
//   Lengths that the container only estimates from the bit rate are not held against the file.
// - Damaged packets inside an otherwise whole file are skipped. Decoding always ends: every read either
//   moves on through the file or ends it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"

namespace platform {

struct AudioPCM {
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> samples;  // interleaved, frames() * channels

    std::int64_t frames() const { return channels ? std::int64_t(samples.size()) / channels : 0; }
    double duration() const { return sampleRate ? double(frames()) / sampleRate : 0.0; }
};

class AudioFileDecoder {
public:
    static constexpr const char* kErrorDomain = "AudioFileDecoder";

    static std::shared_ptr<const AudioPCM> decode(const std::string& path, int sampleRate, int channels,
                                                  Error* error = nullptr);

    AudioFileDecoder() = delete;
};

}  // namespace platform
