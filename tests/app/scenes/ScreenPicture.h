// A rendered screen kept as a PNG for people to look at (PURRWICK_KEEP_SCREENSHOTS=<folder>) and checked
// for showing art: enough distinct colours that it is not a blank or single-colour frame; and a layer's
// picture checked to lie where it should (a clip's placeholder inside its rectangle, by its gravity).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/host/HeadlessHost.h"
#include "platform/layers/Layer.h"
#include "platform/media/Asset.h"
#include "platform/ui/View.h"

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

// Where a clip of the given picture size shows in a player of `frame`: the whole frame when it fills, else
// the largest centred rectangle of the clip's proportions.
inline platform::Rect clipContentRect(const platform::Rect& frame, platform::Size picture, bool fills) {
    if (fills || picture.width <= 0 || picture.height <= 0) return frame;
    const double s = std::min(frame.size.width / picture.width, frame.size.height / picture.height);
    const double w = picture.width * s, h = picture.height * s;
    return {frame.origin.x + (frame.size.width - w) / 2, frame.origin.y + (frame.size.height - h) / 2, w, h};
}

// What `layer` shows lies over `content` (points of `sceneView`, which fills the screen; a filled picture
// may reach past its frame, so only a fitted one is checked outside it): hiding the layer changes the screen
// at its centre and just inside each edge, and, with `frame`, nowhere in the frame just outside the content.
// Only points inside `visible` count (the part no curtain covers).
inline void expectLayerShowsExactlyIn(platform::HeadlessHost& host, const std::shared_ptr<platform::Layer>& layer,
                                      const std::shared_ptr<platform::View>& sceneView, const platform::Rect& content,
                                      const std::string& name, std::optional<platform::Rect> frame = std::nullopt,
                                      std::optional<platform::Rect> visible = std::nullopt) {
    SCOPED_TRACE(name);
    auto shown = host.snapshot();
    const bool wasHidden = layer->isHidden();
    layer->setHidden(true);
    auto hidden = host.snapshot();
    layer->setHidden(wasHidden);
    ASSERT_TRUE(shown && hidden);
    const double scale = shown->width() / sceneView->bounds().size.width;
    const platform::Rect r = visible ? content.intersection(*visible) : content;
    ASSERT_FALSE(r.isEmpty());
    auto changed = [&](double x, double y) {
        const int px = static_cast<int>(x * scale), py = static_cast<int>(y * scale);
        EXPECT_TRUE(px >= 0 && py >= 0 && px < shown->width() && py < shown->height()) << x << "," << y;
        return shown->pixelARGB(px, py) != hidden->pixelARGB(px, py);
    };
    const double in = 2, out = 3;
    const platform::Point inside[] = {{r.midX(), r.midY()},           {r.minX() + in, r.midY()},
                                      {r.maxX() - in, r.midY()},      {r.midX(), r.minY() + in},
                                      {r.midX(), r.maxY() - in},      {r.minX() + in, r.minY() + r.height() / 4},
                                      {r.maxX() - in, r.maxY() - r.height() / 4}};
    for (const auto& p : inside) EXPECT_TRUE(changed(p.x, p.y)) << "shown inside at " << p.x << "," << p.y;
    if (!frame) return;
    const platform::Point outside[] = {{r.minX() - out, r.midY()}, {r.maxX() + out, r.midY()},
                                       {r.midX(), r.minY() - out}, {r.midX(), r.maxY() + out}};
    for (const auto& p : outside)
        if (frame->contains(p)) {
            EXPECT_FALSE(changed(p.x, p.y)) << "nothing outside at " << p.x << "," << p.y;
        }
}

// The picture size of a movie file's video track (0 × 0 without one).
inline platform::Size videoSize(const std::string& path) {
    auto asset = platform::Asset::create(path);
    const auto video = asset ? asset->tracksWithMediaType(platform::MediaType::Video) : std::vector<platform::AssetTrack>{};
    return video.empty() ? platform::Size{} : platform::Size{double(video[0].width), double(video[0].height)};
}
