/*
 * Adds up the attached voices into one stereo buffer whenever the SDL audio thread asks for
 * samples. The device callback turns SDL's byte count into frames and calls render(), which
 * advances the cursors and loop counts that the players set. Voices are borrowed pointers guarded
 * by mutex_, so an owner must detach its voice before freeing it. The device has a lock of its
 * own: closing it waits for a running callback, which may itself be waiting for mutex_, so closing
 * under mutex_ could deadlock.
 */
#include "platform/media/AudioMixer.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "platform/foundation/Log.h"

namespace platform {
namespace {

// SDL counts bytes: a stereo float frame takes 8, so a length of 8192 asks for 1024 frames.
void deviceCallback(void* userdata, Uint8* stream, int length) {
    auto* mixer = static_cast<AudioMixer*>(userdata);
    mixer->render(reinterpret_cast<float*>(stream), length / int(sizeof(float) * AudioMixer::kChannels));
}

}  // namespace

AudioMixer& AudioMixer::shared() {
    // Never destroyed: players held by static objects may outlive any destruction order.
    static AudioMixer* mixer = new AudioMixer();
    return *mixer;
}

AudioMixer::~AudioMixer() { stopDevice(); }

bool AudioMixer::startDevice() {
    std::lock_guard<std::mutex> guard(deviceMutex_);
    if (device_) return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        log("AudioMixer: no audio output: %s", SDL_GetError());
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = kSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = kChannels;
    want.samples = 1024;
    want.callback = deviceCallback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No allowed changes: SDL converts to whatever the hardware wants.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0) {
        log("AudioMixer: cannot open the audio device: %s", SDL_GetError());
        // Balances the SDL_InitSubSystem above, since stopDevice() does nothing while device_ is
        // 0.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    device_ = id;
    // SDL opens devices paused; no callback comes until this call.
    SDL_PauseAudioDevice(id, 0);
    return true;
}

void AudioMixer::stopDevice() {
    std::lock_guard<std::mutex> guard(deviceMutex_);
    if (!device_) return;
    SDL_CloseAudioDevice(device_);  // waits for a callback in progress
    device_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool AudioMixer::isDeviceRunning() const {
    std::lock_guard<std::mutex> guard(deviceMutex_);
    return device_ != 0;
}

void AudioMixer::attach(AudioVoice* voice) {
    std::lock_guard<std::mutex> guard(mutex_);
    voices_.push_back(voice);
}

void AudioMixer::detach(AudioVoice* voice) {
    // render() holds the same lock for its whole mixing pass, so once this returns the voice is no
    // longer in use.
    std::lock_guard<std::mutex> guard(mutex_);
    voices_.erase(std::remove(voices_.begin(), voices_.end(), voice), voices_.end());
}

int AudioMixer::activeVoiceCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return int(std::count_if(voices_.begin(), voices_.end(), [](const AudioVoice* v) { return v->active; }));
}

void AudioMixer::render(float* out, int frames) {
    if (frames <= 0) return;
    std::memset(out, 0, sizeof(float) * size_t(frames) * kChannels);
    std::lock_guard<std::mutex> guard(mutex_);
    for (AudioVoice* voice : voices_) {
        // The empty check also protects the wrap below: an endless loop over no frames would read
        // past the samples.
        if (!voice->active || !voice->pcm || voice->pcm->frames() == 0) continue;
        const AudioPCM& pcm = *voice->pcm;
        const float* src = pcm.samples.data();
        const std::int64_t length = pcm.frames();
        for (int i = 0; i < frames; ++i) {
            // The wrap happens just before a frame is needed. With 3 frames, one loop left and 8
            // frames asked for, outputs 0 to 5 play the sound twice, and at 6 the voice goes
            // inactive. A count of -1 is never lowered.
            if (voice->cursor >= length) {
                if (voice->loopsLeft == 0) {
                    voice->active = false;
                    break;
                }
                voice->cursor = 0;
                if (voice->loopsLeft > 0) --voice->loopsLeft;
            }
            const float* frame = src + voice->cursor * kChannels;
            out[2 * i] += frame[0] * voice->gainLeft;
            out[2 * i + 1] += frame[1] * voice->gainRight;
            ++voice->cursor;
        }
    }
    // Clipping waits until every voice is in, so 0.8 + 0.7 - 0.6 gives 0.9 and not 0.4.
    for (int i = 0; i < frames * kChannels; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

}  // namespace platform
