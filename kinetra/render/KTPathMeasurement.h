// Arc-length measurement of one path value (start point, then six numbers per cubic segment), used to cut
// the path at a fraction of its length.
#pragma once

#include <cstdint>
#include <vector>

// One sample along a path.
struct KTPathSample {
    float fraction = 0.0f;       // arc length from the start to the sample ÷ total length
    float parameter = 0.0f;      // curve parameter within the segment
    std::int64_t segment = 0;    // number index at which the segment begins (0, 6, 12 …)
};

struct KTPathMeasurement {
    double length = 0.0;  // sum of the chords between samples
    std::vector<KTPathSample> samples;
};
