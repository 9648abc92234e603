#include "platform/layers/FrameMeter.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

constexpr const char* kNames[FrameMeter::kCosts] = {
    "drawings", "pixels painted", "offscreen pictures", "bytes of offscreen pictures",
    "pixels warped", "edges times rows rasterized", "dash segments", "copies walked", "gradient stops times pixels",
    "pixels read by picture filters", "layers and animations updated"};

// Units per item: about the nanoseconds of one core each took in frames of each kind at scale 4 (see
// bench/kinetra/MeterBench.cpp), rounded up. A byte of a picture is charged at its share of a gigabyte: the
// pictures one frame holds at once stay well under that. The last three as measured for
// bench/kinetra/DrawingCostBench.cpp: pixman walks a gradient's stops from the first for each pixel that leaves
// the pair it was between (0.23-0.28 ns a stop and pixel, linear and radial, 4,096-32,768 stops); a
// downscaling filter takes about 3 ns a sample; the engine 4.3 µs a layer of one animation (the first frame of
// 250,000, their copies made).
constexpr int64_t kWeights[FrameMeter::kCosts] = {200, 1, 2000, 2, 4, 6, 100, 20, 1, 3, 2000};

}  // namespace

void FrameMeter::start(int64_t budget) {
    budget_ = budget;
    slice_ = std::max<int64_t>(1, budget / 4096);
    used_.store(0, std::memory_order_relaxed);
    for (auto& c : byCost_) c.store(0, std::memory_order_relaxed);
    stoppedAt_.store(nullptr, std::memory_order_relaxed);
    spent_.store(budget <= 0, std::memory_order_relaxed);
}

int64_t FrameMeter::weight(Cost cost) { return kWeights[static_cast<size_t>(cost)]; }

const char* FrameMeter::name(Cost cost) { return kNames[static_cast<size_t>(cost)]; }

FrameMeter::Cost FrameMeter::mostSpentOn() const {
    size_t most = 0;
    for (size_t i = 1; i < byCost_.size(); ++i)
        if (byCost_[i].load(std::memory_order_relaxed) > byCost_[most].load(std::memory_order_relaxed)) most = i;
    return static_cast<Cost>(most);
}

std::string FrameMeter::reason() const {
    const int64_t total = std::max<int64_t>(1, used());
    const Cost most = mostSpentOn();
    const long share = std::lround(100.0 * static_cast<double>(usedOn(most)) / static_cast<double>(total));
    return std::string("A frame ran out of its drawing budget, ") + std::to_string(share) + " % of it on " +
           name(most) + "; the rest of the frame was not drawn.";
}

void FrameMeter::add(int64_t units, const std::array<int64_t, kCosts>& byCost, const Layer* layer) {
    for (size_t i = 0; i < byCost.size(); ++i)
        if (byCost[i]) byCost_[i].fetch_add(byCost[i], std::memory_order_relaxed);
    const int64_t total = used_.fetch_add(units, std::memory_order_relaxed) + units;
    if (total < budget_ || spent_.load(std::memory_order_relaxed)) return;
    const Layer* none = nullptr;
    stoppedAt_.compare_exchange_strong(none, layer, std::memory_order_relaxed);
    spent_.store(true, std::memory_order_relaxed);
}

bool FrameMeter::Tab::charge(Cost cost, double count, const Layer* layer) {
    if (!meter_) return true;
    // Past the budget is the budget: what is refused costs no more than that, and sums cannot overflow.
    const double units = count * static_cast<double>(kWeights[static_cast<size_t>(cost)]);
    const int64_t whole = units < static_cast<double>(meter_->budget_) ? static_cast<int64_t>(std::max(0.0, units))
                                                                        : meter_->budget_;
    pending_ += whole;
    byCost_[static_cast<size_t>(cost)] += whole;
    if (layer) last_ = layer;
    if (pending_ >= meter_->slice_) settle();
    return !meter_->spent();
}

void FrameMeter::Tab::settle() {
    if (!meter_ || pending_ == 0) return;
    meter_->add(pending_, byCost_, last_);
    pending_ = 0;
    byCost_.fill(0);
}

}  // namespace platform
