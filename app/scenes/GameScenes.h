// The game scenes the bedroom and the close-up open by storyboard identifier. The program's entry registers
// them beside the shell's own screens, so the shell, which the scenes build on, names none of them; a new
// scene adds itself here.
#pragma once

namespace platform {
class Storyboard;
}

class GameScenes {
public:
    // Registers the nine scenes under their identifiers (a second call replaces the same factories).
    static void registerIn(platform::Storyboard& storyboard);

    GameScenes() = delete;
};
