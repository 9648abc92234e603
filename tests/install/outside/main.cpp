// Plays a document whose square is moved by an expression and checks where the square is drawn; prints the
// program each of its expression workers runs ("worker program: PATH").
// Usage: kinetra-outside DOCUMENT. Exit status 0 when the frame shows the expression's position.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "kinetra/model/KTReader.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "platform/foundation/MediaClock.h"
#include "platform/layers/Compositor.h"

namespace {

bool red(std::uint32_t pixel) { return pixel == 0xFFFF0000u; }

// The programs this process's children run: its expression worker and the spare started beside it.
void printWorkerPrograms() {
    DIR* processes = opendir("/proc");
    while (dirent* entry = processes ? readdir(processes) : nullptr) {
        const std::string pid = entry->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat("/proc/" + pid + "/stat");
        std::string line;
        std::getline(stat, line);
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos || std::atoi(line.c_str() + close + 4) != getpid()) continue;
        char program[4096] = {};
        if (readlink(("/proc/" + pid + "/exe").c_str(), program, sizeof program - 1) > 0)
            std::printf("worker program: %s\n", program);
    }
    if (processes) closedir(processes);
}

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
    printWorkerPrograms();
    const std::uint32_t moved = frame->pixelARGB(40, 32), keyed = frame->pixelARGB(8, 32);
    std::printf("pixel at the expression's place %08x, at the keyed place %08x\n", static_cast<unsigned>(moved),
                static_cast<unsigned>(keyed));
    return red(moved) && !red(keyed) ? 0 : 1;
}
