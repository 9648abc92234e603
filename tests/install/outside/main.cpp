// Plays a document whose square is moved by an expression and checks where the square is drawn.
// Usage: kinetra-outside DOCUMENT. Exit status 0 when the frame shows the expression's position.
#include <cstdint>
#include <cstdio>

#include "kinetra/model/KTReader.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "platform/foundation/MediaClock.h"
#include "platform/layers/Compositor.h"

namespace {

bool red(std::uint32_t pixel) { return pixel == 0xFFFF0000u; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kinetra-outside DOCUMENT\n");
        return 2;
    }
    platform::MediaClock::useManual(0);
    KTReader reader;
    platform::Error error;
    auto information = reader.parseFileAtPath(argv[1], &error);
    if (!information) {
        std::fprintf(stderr, "unreadable document: %s\n", error.message.c_str());
        return 1;
    }
    auto animation = KTKinetraAnimation::create();
    animation->buildWithInformation(information);
    // Keyed at x = 8; the expression puts the square's centre at x = 40 half a second in.
    animation->setTime(0.5);
    auto frame = platform::Compositor::renderImage(*animation, {64, 64});
    if (!frame) {
        std::fprintf(stderr, "no frame\n");
        return 1;
    }
    const std::uint32_t moved = frame->pixelARGB(40, 32), keyed = frame->pixelARGB(8, 32);
    std::printf("pixel at the expression's place %08x, at the keyed place %08x\n", static_cast<unsigned>(moved),
                static_cast<unsigned>(keyed));
    return red(moved) && !red(keyed) ? 0 : 1;
}
