// Writes a short tone as an mp3 file (libavcodec's libmp3lame encoder, mono, 44.1 kHz): a sine with a soft
// start and end so it does not click, and a gentle tremolo so loops are audible as such.
#pragma once

#include <string>

namespace bundle {

class ToneWriter {
public:
    // False with a message in *error on failure.
    static bool writeMP3(const std::string& path, double frequency, double seconds, std::string* error = nullptr);
    // A pitch between 220 and 880 Hz that follows from the name, so each sound is told apart by ear.
    static double pitchForName(const std::string& name);

    ToneWriter() = delete;
};

}  // namespace bundle
