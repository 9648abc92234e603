/*
 * Captures microphone input through SDL and reduces it to an average and a peak level per channel.
 * The audio thread adds each buffer to running totals in Capture, and updateMeters() turns them
 * into decibels and starts them again from zero. averagePower() and peakPower() return only what
 * the last updateMeters() stored, so callers must update first. Injected levels, shared by all
 * recorders in the process, take the place of the device: record() then opens none and
 * updateMeters() reports them instead.
 */
#include "platform/media/AudioRecorder.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

#include "platform/foundation/Log.h"

namespace platform {
namespace {

struct Injected {
    float average;
    float peak;
};

// Built on first use, so levels can be injected even while other static objects are being
// constructed.
std::mutex& injectionMutex() {
    static std::mutex m;
    return m;
}

// Hands out a reference to shared state: hold injectionMutex() while using it. currentInjection()
// gives a copy that needs no lock.
std::optional<Injected>& injection() {
    static std::optional<Injected> value;
    return value;
}

std::optional<Injected> currentInjection() {
    std::lock_guard<std::mutex> guard(injectionMutex());
    return injection();
}

float toDecibels(double power, double factor) {
    if (!(power > 0.0)) return AudioRecorder::kSilence;
    return float(std::clamp(factor * std::log10(power), double(AudioRecorder::kSilence), 0.0));
}

}  // namespace

// The capture device and what its callback has gathered since the last update.
struct AudioRecorder::Capture {
    int channels = 1;
    SDL_AudioDeviceID device = 0;
    // Guards the totals below, which the audio thread writes and updateMeters() reads and clears.
    std::mutex mutex;
    // Two slots are enough because create() refuses more than two channels.
    double sumSquares[2] = {0, 0};
    float peak[2] = {0, 0};
    std::int64_t frames = 0;

    static void callback(void* userdata, Uint8* stream, int length) {
        auto* self = static_cast<Capture*>(userdata);
        const auto* samples = reinterpret_cast<const float*>(stream);
        const int count = length / int(sizeof(float));
        std::lock_guard<std::mutex> guard(self->mutex);
        for (int i = 0; i < count; ++i) {
            // Samples are interleaved: in stereo, even indexes belong to channel 0 and odd ones to
            // channel 1.
            const int c = i % self->channels;
            // A single NaN or infinity would spoil the sum for the whole metering interval, so it
            // counts as silence.
            const float s = std::isfinite(samples[i]) ? std::fabs(samples[i]) : 0.0f;
            self->sumSquares[c] += double(s) * s;
            self->peak[c] = std::max(self->peak[c], s);
        }
        self->frames += count / self->channels;
    }

    ~Capture() {
        // The device is closed here, before the mutex and totals that its callback uses are
        // destroyed. If opening failed, device is 0 and record() has already given back the audio
        // subsystem, so it is not released twice.
        if (device) {
            SDL_CloseAudioDevice(device);  // waits for a callback in progress
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
    }
};

std::shared_ptr<AudioRecorder> AudioRecorder::create(const std::string& path, const Settings& settings,
                                                     Error* error) {
    // Written as !(rate > 0) so that a NaN rate is refused too.
    if (settings.channels < 1 || settings.channels > 2 || !(settings.sampleRate > 0.0) ||
        settings.sampleRate > 192000.0) {
        log("AudioRecorder: unsupported settings (%d channels at %g Hz)", settings.channels, settings.sampleRate);
        setError(error, kErrorDomain, 1, "unsupported recording settings");
        return nullptr;
    }
    return std::shared_ptr<AudioRecorder>(new AudioRecorder(path, settings));
}

AudioRecorder::AudioRecorder(std::string path, const Settings& settings)
    : path_(std::move(path)), settings_(settings) {}

AudioRecorder::~AudioRecorder() { stop(); }

bool AudioRecorder::record() {
    if (recording_) return true;
    // No device is opened here, so capture_ stays null for this recording.
    if (currentInjection()) {
        recording_ = true;
        return true;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        log("AudioRecorder: no audio input: %s", SDL_GetError());
        return false;
    }
    auto capture = std::make_unique<Capture>();
    capture->channels = settings_.channels;
    SDL_AudioSpec want{};
    want.freq = int(settings_.sampleRate);
    want.format = AUDIO_F32SYS;
    want.channels = Uint8(settings_.channels);
    want.samples = 1024;
    want.callback = Capture::callback;
    // The callback keeps this raw pointer; moving the unique_ptr into capture_ later leaves the
    // object at the same address.
    want.userdata = capture.get();
    SDL_AudioSpec have{};
    capture->device = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
    if (capture->device == 0) {
        log("AudioRecorder: cannot open the microphone: %s", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_PauseAudioDevice(capture->device, 0);
    capture_ = std::move(capture);
    recording_ = true;
    return true;
}

void AudioRecorder::stop() {
    // Destroying the capture waits for a running callback, so none arrives after this. Harmless
    // when nothing is being recorded.
    capture_.reset();
    recording_ = false;
}

void AudioRecorder::updateMeters() {
    if (!recording_ || !metering_) {
        std::fill(std::begin(average_), std::end(average_), kSilence);
        std::fill(std::begin(peak_), std::end(peak_), kSilence);
        return;
    }
    if (auto levels = currentInjection()) {
        std::fill(std::begin(average_), std::end(average_), std::clamp(levels->average, kSilence, 0.0f));
        std::fill(std::begin(peak_), std::end(peak_), std::clamp(levels->peak, kSilence, 0.0f));
        return;
    }
    if (!capture_) return;
    std::lock_guard<std::mutex> guard(capture_->mutex);
    // No buffer has arrived since the last update: keep the previous readings rather than divide
    // by zero or drop to silence.
    if (capture_->frames == 0) return;
    for (int c = 0; c < capture_->channels; ++c) {
        // The sum of squares over the frame count is the mean square; clearing the totals
        // afterwards makes each reading cover only the time since the one before.
        average_[c] = toDecibels(capture_->sumSquares[c] / double(capture_->frames), 10.0);
        peak_[c] = toDecibels(capture_->peak[c], 20.0);
        capture_->sumSquares[c] = 0;
        capture_->peak[c] = 0;
    }
    capture_->frames = 0;
}

float AudioRecorder::averagePower(int channel) const {
    // A channel outside the configured range reads as silence instead of indexing past the array.
    return channel >= 0 && channel < settings_.channels ? average_[channel] : kSilence;
}

float AudioRecorder::peakPower(int channel) const {
    return channel >= 0 && channel < settings_.channels ? peak_[channel] : kSilence;
}

void AudioRecorder::injectLevels(float averageDb, float peakDb) {
    // Stored as given; updateMeters() clamps the values to the meter's range when it reads them.
    std::lock_guard<std::mutex> guard(injectionMutex());
    injection() = Injected{averageDb, peakDb};
}

void AudioRecorder::clearInjectedLevels() {
    std::lock_guard<std::mutex> guard(injectionMutex());
    injection().reset();
}

}  // namespace platform
