#include "platform/layers/FrameMeter.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

constexpr const char* kNames[FrameMeter::kCosts] = {
    "drawings", "pixels painted", "offscreen pictures", "bytes of offscreen pictures",
    "pixels warped", "edges times rows rasterized", "dash segments", "copies walked", "gradient stops times pixels",
    "pixels read by picture filters", "layers and animations updated"};

// Units per item: the nanoseconds of one core each took here (bench/kinetra/MeterWeightsBench.cpp: a scene with n
// and with 2n of one cost, drawn in one band at 1,024 px, the processor time the second n added, less what the
// other costs charged; 8 cores loaded 50 to 70 deep, the pictures' and filters' rows at 12 to 17). Each weight
// sits within about 2.5 times of the cases measured, and where a cost swings with the machine's load, at its
// least: a frame is cut on its charges only when it certainly costs too much, and what is charged less than it
// costs the backstop holds.
//
//   cost                measured, ns an item                                   weight
//   drawing             a speck 1,540 (walks and set-up); a copy's speck 270      500
//   pixel painted       opaque fill 0.20, translucent 0.22, a shape 0.33          0.25
//   offscreen picture   a translucent speck, less the speck: 1,700              1,500
//   picture byte        in the thread's scratch block 0.13 to 0.26; a picture     0.2
//                       made afresh, nested in another: its pages' faults,
//                       which cost with the machine's load: about 0.6 quiet
//                       (2,048-px groups nested at scale 2), 4.5 at load 15
//                       (DrawingCharges charges those bytes 3 times: the least)
//   pixel warped        a layer turned under perspective, less its picture:       18
//                       19-20 (sampled in doubles)
//   edge times row      a 1,001-point star, edges uncrossed: 0.35; spikes of a      6
//                       small star, many edges a row: 1.6 or more
//   dash segment        1-point dashes round a 64-gon, stroke included: 267       250
//   copy walked         a copy's walks, beside its drawing: about 20               20
//   gradient stop × pixel  pixman walks a gradient's stops from the first for each  1 per 4
//                       pixel that leaves the pair it was between: 0.23-0.28
//                       (linear and radial, 4,096-32,768 stops)
//   pixel filtered      a downscaling filter, a sample: 3.4-3.7; a picture turned    2
//                       (pixman's general path, 4 samples a pixel): 2.0-2.4
//   layer updated       the engine, a layer of one animation: 4.3 µs (the first     2000
//                       frame of 250,000, their copies made)
constexpr double kWeights[FrameMeter::kCosts] = {500, 0.25, 1500, 0.2, 18, 6, 250, 20, 1, 2, 2000};

std::atomic<uint64_t> frames{0};

}  // namespace

std::array<double, FrameMeter::kCosts> FrameMeter::chargedWeights_ = [] {
    std::array<double, FrameMeter::kCosts> w{};
    for (size_t i = 0; i < w.size(); ++i) w[i] = kWeights[i];
    return w;
}();

void FrameMeter::scaleWeightsForTesting(double scale) {
    for (size_t i = 0; i < chargedWeights_.size(); ++i) chargedWeights_[i] = kWeights[i] * scale;
}

void FrameMeter::start(int64_t budget) {
    budget_ = budget;
    frame_ = frames.fetch_add(1, std::memory_order_relaxed) + 1;
    const double bound = static_cast<double>(kBoundFactor * kSlowBuild) * static_cast<double>(std::max<int64_t>(0, budget));
    backstopNs_ = std::clamp(static_cast<int64_t>(std::min(bound, 9e18)), kLeastBoundNs, kMostBoundNs);
    processorNs_.store(0, std::memory_order_relaxed);
    byBackstop_.store(false, std::memory_order_relaxed);
    slice_ = std::max<int64_t>(1, budget / 4096);
    used_.store(0, std::memory_order_relaxed);
    for (auto& c : byCost_) c.store(0, std::memory_order_relaxed);
    stoppedAt_.store(nullptr, std::memory_order_relaxed);
    spent_.store(budget <= 0, std::memory_order_relaxed);
}

double FrameMeter::weight(Cost cost) { return kWeights[static_cast<size_t>(cost)]; }

const char* FrameMeter::name(Cost cost) { return kNames[static_cast<size_t>(cost)]; }

FrameMeter::Cost FrameMeter::mostSpentOn() const {
    size_t most = 0;
    for (size_t i = 1; i < byCost_.size(); ++i)
        if (byCost_[i].load(std::memory_order_relaxed) > byCost_[most].load(std::memory_order_relaxed)) most = i;
    return static_cast<Cost>(most);
}

std::string FrameMeter::reason() const {
    if (stoppedByBackstop())
        return "A frame ran out of its drawing budget: its bands spent " +
               std::to_string(std::lround(static_cast<double>(processorNs()) / 1e6)) +
               " ms of processor time, more than its charges foresaw; the rest of the frame was not drawn.";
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

FrameMeter::Tab::Tab(FrameMeter* meter) : meter_(meter), work_(meter ? &WorkClock::here() : nullptr) {
    if (meter_) working_.emplace(this);
}

bool FrameMeter::Tab::addProcessorNs(int64_t ns) {
    const int64_t total = meter_->processorNs_.fetch_add(ns, std::memory_order_relaxed) + ns;
    if (total < meter_->backstopNs_ || meter_->spent()) return !meter_->spent();
    const Layer* none = nullptr;
    meter_->stoppedAt_.compare_exchange_strong(none, last_, std::memory_order_relaxed);
    meter_->byBackstop_.store(true, std::memory_order_relaxed);
    meter_->spent_.store(true, std::memory_order_relaxed);
    return false;
}

FrameMeter::Tab::~Tab() {
    // The thread's last look at the frame is this tab's while it is still whole.
    working_.reset();
    settle();
}

void FrameMeter::Tab::settle() {
    if (!meter_ || pending_ == 0) return;
    meter_->add(pending_, byCost_, last_);
    pending_ = 0;
    byCost_.fill(0);
}

}  // namespace platform
