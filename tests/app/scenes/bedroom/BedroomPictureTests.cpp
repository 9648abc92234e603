// The room as a child sees it, rendered headless on an iPad and a notched iPhone.
#include <gtest/gtest.h>

#include <string>

#include "tests/app/scenes/ScreenPicture.h"
#include "tests/app/scenes/bedroom/BedroomSupport.h"

class BedroomPicture : public BedroomScene {};

TEST_F(BedroomPicture, TheRoomShowsItsPictureIdleKittenAndAToyClip) {
    for (const char* device : {kIpadPro, "iphone-x"}) {
        SCOPED_TRACE(device);
        open(device);
        run(0.5);
        expectScreenShowsArt(*host, std::string("bedroom_idle_") + device, 8);
        tapZone("giraffe");
        run(1.0);
        expectScreenShowsArt(*host, std::string("bedroom_giraffe_") + device, 8);
        host.reset();
        bedroom.reset();
    }
}
