// Helpers shared by the shell's benchmarks: CPU time from getrusage and a clean slate between runs of the game.
#pragma once

#include <sys/resource.h>

#include "app/shell/GameInfo.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/Application.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Storyboard.h"

namespace shellbench {

// User + system CPU seconds of RUSAGE_SELF (every thread) or RUSAGE_THREAD (the calling thread).
inline double cpuSeconds(int who = RUSAGE_SELF) {
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Ends the previous run of the game: application, main loop, storyboards, nibs, saved record, audio session.
inline void resetRun() {
    platform::Application::shared().reset();
    platform::RunLoop::main().reset();
    platform::Storyboard::resetAll();
    platform::Nib::resetAll();
    GameInfo::resetCurrentGameInfo();
    platform::AudioSession::shared().reset();
}

}  // namespace shellbench
