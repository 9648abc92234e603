// A microphone recorder used for its level meters: average and peak power in dB relative to full scale,
// from SDL audio capture.
//
// Rules:
// - Metering only: the captured sound is measured and dropped; nothing is written to `path`.
// - create() checks the settings (1 or 2 channels, a sample rate above 0 and at most 192 kHz); bad
//   settings give null with the error filled and one log line.
// - record() opens the default capture device (SDL_AUDIODRIVER chooses the driver); when none can be
//   opened it logs and returns false, and the meters stay at kSilence.
// - updateMeters() turns what was captured since the previous update into the meters: average = 10·log10 of
//   the mean square, peak = 20·log10 of the largest magnitude, both clamped to [kSilence, 0]. An update
//   with no new samples keeps the previous values. Without metering enabled, or while not recording, the
//   meters read kSilence.
// - injectLevels() makes every recording recorder read the given levels at each update instead of the
//   microphone, and record() then opens no device (tests).
// - Main thread only (the capture callback runs on SDL's thread and meets the meters under a lock).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Error.h"

namespace platform {

class AudioRecorder {
public:
    static constexpr const char* kErrorDomain = "AudioRecorder";
    static constexpr float kSilence = -160.0f;

    struct Settings {
        double sampleRate = 44100.0;
        int channels = 1;
        std::uint32_t formatId = 0;  // the stored format; nothing is stored
        int quality = 0;
    };

    static std::shared_ptr<AudioRecorder> create(const std::string& path, const Settings& settings,
                                                 Error* error = nullptr);
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    const std::string& path() const { return path_; }
    bool prepareToRecord() { return true; }
    bool record();
    void stop();
    bool isRecording() const { return recording_; }

    bool isMeteringEnabled() const { return metering_; }
    void setMeteringEnabled(bool enabled) { metering_ = enabled; }
    void updateMeters();
    float averagePower(int channel) const;
    float peakPower(int channel) const;

    static void injectLevels(float averageDb, float peakDb);
    static void clearInjectedLevels();

private:
    struct Capture;
    AudioRecorder(std::string path, const Settings& settings);

    const std::string path_;
    const Settings settings_;
    std::unique_ptr<Capture> capture_;
    bool recording_ = false;
    bool metering_ = false;
    float average_[2] = {kSilence, kSilence};
    float peak_[2] = {kSilence, kSilence};
};

}  // namespace platform
