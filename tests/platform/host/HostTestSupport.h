// Small helpers shared by the host's tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/MediaClock.h"
#include "platform/ui/Event.h"
#include "platform/ui/Touch.h"
#include "platform/ui/View.h"

namespace hosttest {

// A view that records every touch call it gets, with the points in its own space and the media time.
class RecordingView : public platform::View {
public:
    struct Record {
        platform::TouchPhase phase;
        std::vector<platform::Point> points;
        double time;
    };
    std::vector<Record> records;

    void touchesBegan(const platform::TouchSet& t, const platform::Event&) override {
        note(platform::TouchPhase::Began, t);
    }
    void touchesMoved(const platform::TouchSet& t, const platform::Event&) override {
        note(platform::TouchPhase::Moved, t);
    }
    void touchesEnded(const platform::TouchSet& t, const platform::Event&) override {
        note(platform::TouchPhase::Ended, t);
    }
    void touchesCancelled(const platform::TouchSet& t, const platform::Event&) override {
        note(platform::TouchPhase::Cancelled, t);
    }

private:
    void note(platform::TouchPhase phase, const platform::TouchSet& touches) {
        Record r{phase, {}, platform::MediaClock::now()};
        for (const auto& t : touches) r.points.push_back(t->locationInView(this));
        records.push_back(r);
    }
};

inline std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace hosttest
