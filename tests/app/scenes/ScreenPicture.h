// A rendered screen kept as a PNG for people to look at (PURRWICK_KEEP_SCREENSHOTS=<folder>) and checked
// for showing art: enough distinct colours that it is not a blank or single-colour frame.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "platform/host/HeadlessHost.h"

inline void expectScreenShowsArt(platform::HeadlessHost& host, const std::string& name, size_t minColours) {
    host.runFrames(2);
    auto frame = host.snapshot();
    ASSERT_TRUE(frame) << name;
    std::set<uint32_t> colours;
    for (int y = 0; y < frame->height(); y += 3)
        for (int x = 0; x < frame->width(); x += 3) colours.insert(frame->pixelARGB(x, y) & 0x00FFFFFFu);
    EXPECT_GE(colours.size(), minColours) << name;
    if (const char* keep = std::getenv("PURRWICK_KEEP_SCREENSHOTS"))
        frame->writePNG(std::string(keep) + "/" + name + ".png");
}
