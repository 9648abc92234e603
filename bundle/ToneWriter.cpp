/*
 * Synthesises a mono tone chunk by chunk and passes it to an mp3 encoder through EncodedOutput,
 * which is created, configured, started, fed and finished in that order.
 */
#include "bundle/ToneWriter.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>

#include "bundle/EncodedOutput.h"
#include "bundle/Manifest.h"

namespace bundle {

double ToneWriter::pitchForName(const std::string& name) {
    // Two octaves in semitone steps.
    const int semitone = int(stableHash(name) % 25);
    // Semitone 0 gives 220 Hz, 12 gives 440 and 24, the largest remainder, gives 880.
    return 220.0 * std::pow(2.0, semitone / 12.0);
}

bool ToneWriter::writeMP3(const std::string& path, double frequency, double seconds, std::string* error) {
    constexpr int kRate = 44100;
    EncodedOutput out;
    if (!out.create(path, "mp3", "libmp3lame", error)) return false;
    AVCodecContext* c = out.codec();
    c->sample_rate = kRate;
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&c->ch_layout, 1);
    c->bit_rate = 64000;
    c->time_base = AVRational{1, kRate};
    if (!out.start(nullptr, nullptr, error)) return false;

    AVFrame* frame = out.frame();
    const int total = std::max(1, int(seconds * kRate));
    const int chunk = c->frame_size > 0 ? c->frame_size : 1152;
    // Fades last 882 samples (20 ms), or a quarter of any tone under 3528 samples; total is at
    // least 1, so ramp is never zero as a divisor.
    const double ramp = std::min(0.02 * kRate, total / 4.0);
    for (int start = 0; start < total; start += chunk) {
        frame->nb_samples = std::min(chunk, total - start);
        frame->format = c->sample_fmt;
        frame->sample_rate = kRate;
        av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
        if (av_frame_get_buffer(frame, 0) < 0) {
            if (error) *error = "out of memory";
            return false;
        }
        auto* samples = reinterpret_cast<float*>(frame->data[0]);
        for (int i = 0; i < frame->nb_samples; ++i) {
            const int n = start + i;
            const double t = double(n) / kRate;
            const double edge = std::min({1.0, n / ramp, (total - n) / ramp});
            const double tremolo = 0.8 + 0.2 * std::sin(2 * M_PI * 3 * t);
            // Tremolo swings between 0.6 and 1, so samples stay within ±0.4.
            samples[i] = float(0.4 * edge * tremolo * std::sin(2 * M_PI * frequency * t));
        }
        // Counted in samples, matching the 1/kRate time base.
        frame->pts = start;
        const bool sent = out.send(frame, 0, error);
        // Frees the buffer and resets the frame's fields, so each round sets them again before
        // allocating.
        av_frame_unref(frame);
        if (!sent) return false;
    }
    return out.finish(0, error);
}

}  // namespace bundle
