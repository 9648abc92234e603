// Entry point of the game.
#include <cstdio>

int main(int, char**) {
    std::puts("purrwick: the game's screens are not built yet; this build holds the platform layer, the saved\n"
              "record, the device classes and the zone-map buffer, which the test suite exercises.");
    return 0;
}
