// A media time as a rational number value/timescale, as sample timing carries it. Re-encoded clips use the
// timescale 600, which divides evenly by the usual frame rates (24, 25, 30, 60).
#pragma once

#include <cstdint>

namespace platform {

inline constexpr int32_t kMediaTimescale600 = 600;

struct MediaTime {
    int64_t value = 0;
    int32_t timescale = 0;
    bool valid = false;

    static constexpr MediaTime make(int64_t value, int32_t timescale) {
        return MediaTime{value, timescale, timescale > 0};
    }
    static constexpr MediaTime invalid() { return MediaTime{}; }

    bool isValid() const { return valid; }
    double seconds() const { return valid ? static_cast<double>(value) / timescale : 0.0; }
    bool operator==(const MediaTime& o) const {
        return valid == o.valid && (!valid || (value == o.value && timescale == o.timescale));
    }
};

// Timing of one sample.
struct SampleTiming {
    MediaTime duration;
    MediaTime presentationTimeStamp;
    MediaTime decodeTimeStamp;
};

}  // namespace platform
