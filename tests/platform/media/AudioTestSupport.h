// Shared set-up of the audio tests: a scratch folder with tone files, the manual clock and a clean main loop.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/Log.h"
#include "tests/platform/foundation/ManualLoopFixture.h"
#include "tests/platform/foundation/ScratchFolder.h"
#include "tests/platform/media/TestSounds.h"

class AudioTest : public ManualLoopFixture {
protected:
    // A tone file in the scratch folder; fails the test when it cannot be written.
    std::string tone(const std::string& name, const testsounds::Tone& spec = {}) {
        const std::string path = scratch / name;
        EXPECT_TRUE(testsounds::writeTone(path, spec)) << path;
        return path;
    }

    ScratchFolder scratch;
};
