// Writes a small animation document (".kna", JSON) of one falling egg: a composition of the scene's size
// holding one shape layer, a filled and stroked ellipse that falls from above the top edge onto a point and
// stays there. Version 1.005, the oldest the reader takes.
#pragma once

#include <string>

namespace bundle {

struct FallingEgg {
    int sceneWidth = 0, sceneHeight = 0;  // composition size in points
    int eggWidth = 0, eggHeight = 0;      // ellipse size
    double toX = 0, toY = 0;              // where the egg's centre comes to rest
    double seconds = 1.5;
    int fps = 24;
    unsigned rgb = 0xFFFFFF;  // fill; the stroke is the same colour at half brightness
};

class KnaWriter {
public:
    static std::string document(const FallingEgg& egg);
    // False with a message in *error on failure.
    static bool write(const std::string& path, const FallingEgg& egg, std::string* error = nullptr);
    // The fill of "egg<n>...": hue n × 24°, so egg1..egg14 differ; any other name gets white.
    static unsigned colorForName(const std::string& name);

    KnaWriter() = delete;
};

}  // namespace bundle
