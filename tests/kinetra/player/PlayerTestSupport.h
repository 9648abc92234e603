// Small kna documents written in the tests, and a manual media clock with a clean main loop per test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kinetra/model/KTAnimationInformation.h"
#include "kinetra/model/KTReader.h"
#include "platform/foundation/MediaClock.h"
#include "platform/foundation/RunLoop.h"

namespace kptest {

// A layer: its ID and name, further properties (JSON objects joined by commas) and child layers.
inline std::string layer(int id, const std::string& name, const std::string& properties = "",
                         const std::string& children = "") {
    std::string json = "{\"ID\":" + std::to_string(id) + ",\"p\":[{\"n\":\"n\",\"t\":15,\"v\":\"" + name + "\"}";
    if (!properties.empty()) json += "," + properties;
    json += "]";
    if (!children.empty()) json += ",\"sL\":[" + children + "]";
    return json + "}";
}

// A layer without a "Name" property.
inline std::string unnamedLayer(int id, const std::string& properties) {
    return "{\"ID\":" + std::to_string(id) + ",\"p\":[" + properties + "]}";
}

// Properties of a layer: a number, a type, a parent, a matte, a static transform group.
inline std::string number(const std::string& key, double v) {
    return "{\"n\":\"" + key + "\",\"t\":5,\"v\":" + std::to_string(v) + "}";
}
inline std::string type(const std::string& kind) { return "{\"n\":\"lt\",\"t\":15,\"v\":\"" + kind + "\"}"; }
inline std::string parent(int id) { return number("pa", id); }
inline std::string matte(int id) { return number("Matte", id); }
inline std::string size(double w, double h) { return number("w", w) + "," + number("h", h); }
inline std::string transform(double x, double y, double rotation = 0, double scale = 100) {
    return "{\"n\":\"atg\",\"p\":[{\"n\":\"a\",\"t\":1,\"v\":[0,0,0]},{\"n\":\"p\",\"t\":1,\"v\":[" +
           std::to_string(x) + "," + std::to_string(y) + ",0]},{\"n\":\"s\",\"t\":1,\"v\":[" + std::to_string(scale) +
           "," + std::to_string(scale) + ",100]},{\"n\":\"rZ\",\"t\":5,\"v\":" + std::to_string(rotation) +
           "},{\"n\":\"o\",\"t\":5,\"v\":100}]}";
}
// A transform whose position moves linearly from (x0, y0) at 0 to (x1, y1) at t1.
inline std::string movingTransform(double x0, double y0, double x1, double y1, double t1) {
    return "{\"n\":\"atg\",\"p\":[{\"n\":\"a\",\"t\":1,\"v\":[0,0,0]},{\"n\":\"p\",\"t\":1,\"k\":[{\"t\":0,\"v\":[" +
           std::to_string(x0) + "," + std::to_string(y0) + ",0]},{\"t\":" + std::to_string(t1) + ",\"v\":[" +
           std::to_string(x1) + "," + std::to_string(y1) + ",0]}]}]}";
}

// The composition: root layer 0 of the given size holding the children.
inline std::string document(double duration, double width, double height, const std::string& children,
                            double frameRate = 30) {
    return "{\"v\":1.005,\"duration\":" + std::to_string(duration) + ",\"frameRate\":" + std::to_string(frameRate) +
           ",\"rootLayer\":" + layer(0, "Comp", size(width, height), children) + "}";
}

inline std::shared_ptr<KTAnimationInformation> parse(const std::string& json) {
    KTReader reader;
    auto information = reader.parseData(json);
    EXPECT_TRUE(information) << json;
    return information;
}

// The manual clock at 0 and an empty main loop, before and after each test.
class ManualClockTest : public testing::Test {
protected:
    void SetUp() override {
        platform::MediaClock::useManual(0);
        platform::RunLoop::main().reset();
    }
    void TearDown() override {
        platform::RunLoop::main().reset();
        platform::MediaClock::useManual(0);
    }
};

// The monotonic clock, for the few tests of clock threads in real time.
class RealClockTest : public testing::Test {
protected:
    void SetUp() override {
        platform::RunLoop::main().reset();
        platform::MediaClock::useMonotonic();
    }
    void TearDown() override {
        platform::MediaClock::useManual(0);
        platform::RunLoop::main().reset();
    }
};

// Waits in real time, servicing the main loop, until `done` holds; false after five seconds.
template <class Done>
bool waitFor(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        platform::RunLoop::main().runOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace kptest
