// Pixels per point of the main screen, readable below the user-interface layer: layers that keep a backing
// store (gradients, strokes drawn into contents) size it by this so they stay sharp on 2x and 3x screens.
// The device profile in use sets it; until one does it is 1.
#pragma once

namespace platform {

class DisplayScale {
public:
    static double main();
    // Values that are not finite and positive are ignored.
    static void setMain(double scale);

    DisplayScale() = delete;
};

}  // namespace platform
