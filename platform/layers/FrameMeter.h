// What drawing one frame may cost, charged as it is drawn: every drawing is charged, before it is drawn, from
// the values it is drawn with (a drawing, pixels painted or composited, pictures held offscreen and their
// bytes, pixels warped, edges times rows rasterized, dash segments, copies walked, gradient stops, pixels read
// by picture filters, layers and animations updated). Costs are in units of
// about a nanosecond of drawing on one core here, so the budget says how long a frame that spends all of it
// takes at most. Once the frame's budget is spent nothing more is drawn; the next frame starts afresh.
//
// One meter per frame, shared by the threads that draw its bands: each thread charges through a Tab of its
// own, which hands its sum to the shared count a slice at a time, so an ordinary frame touches the shared
// count a few times and a spent budget is seen by every band within a slice.
//
// Behind the charges, the time a frame may take, measured: while a tab lives its thread works for the frame on
// its WorkClock, which the charges and the long loops of drawing (a fill's rows, a warp's rows) spend on, and
// which reads the thread's processor time every so much work and as the band ends. Once the bands together
// spent kBoundFactor times the budget's nanoseconds (at least kLeastBoundNs, at most kMostBoundNs) the frame
// stops as a spent one, the loop that found it included. What no charge foresaw cannot hold a frame for longer;
// an ordinary frame, charged as it costs, never comes near.
#pragma once

#include <array>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/WorkClock.h"

#if defined(__SANITIZE_ADDRESS__)
#define FRAME_METER_SLOW_BUILD 16
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FRAME_METER_SLOW_BUILD 16
#endif
#endif
#ifndef FRAME_METER_SLOW_BUILD
#define FRAME_METER_SLOW_BUILD 1
#endif

namespace platform {

class Layer;

class FrameMeter {
public:
    enum class Cost {
        Drawings, Pixels, Pictures, PictureBytes, PixelsWarped, EdgeRows, DashSegments, Copies,
        // A gradient's pixels times its stops, in fours (a pixel walks past four stops in about a nanosecond);
        // the pixels a picture's filter reads (each sample of a downscaling filter); layers and animations the
        // animation engine brings to a frame's time.
        GradientStops, PixelsFiltered, Animations
    };
    static constexpr int kCosts = 11;
    // A frame spending all of it takes about a second of one core at scale 4 here (less with its bands on
    // several).
    static constexpr int64_t kFrameBudget = 1'000'000'000;

    FrameMeter() = default;
    FrameMeter(const FrameMeter&) = delete;
    FrameMeter& operator=(const FrameMeter&) = delete;

    // Instrumented code runs many times slower than it is charged.
    static constexpr int64_t kSlowBuild = FRAME_METER_SLOW_BUILD;
    // A few times the budget's nanoseconds, as a frame's processor time swells on a busy machine; at most 2 s, so
    // that with what the bands may spend past it before they look (a row of a fill, a quarter of a millisecond
    // of other work, each) no frame takes 2.5 s.
    static constexpr int64_t kBoundFactor = 4;
    static constexpr int64_t kLeastBoundNs = 25'000'000 * kSlowBuild;
    static constexpr int64_t kMostBoundNs = 2'000'000'000 * kSlowBuild;

    // A new frame with the whole budget.
    void start(int64_t budget = kFrameBudget);
    // The processor time the bands spent on the frame so far (as their threads last looked), the most it may
    // take, and whether that stopped it.
    int64_t processorNs() const { return processorNs_.load(std::memory_order_relaxed); }
    int64_t backstopNs() const { return backstopNs_; }
    bool stoppedByBackstop() const { return byBackstop_.load(std::memory_order_relaxed); }
    // Scales every weight (1 is as measured): tests undercharge with it to reach the measured bound.
    static void scaleWeightsForTesting(double scale);
    bool spent() const { return spent_.load(std::memory_order_relaxed); }
    int64_t budget() const { return budget_; }
    // Units charged this frame (the slices the tabs handed on).
    int64_t used() const { return used_.load(std::memory_order_relaxed); }
    int64_t usedOn(Cost cost) const { return byCost_[static_cast<size_t>(cost)].load(std::memory_order_relaxed); }
    // The cost that took most of the spent budget, and a sentence naming it.
    Cost mostSpentOn() const;
    std::string reason() const;
    static const char* name(Cost cost);
    // The layer whose drawing the budget refused first (only compared and looked for in the tree drawn).
    const Layer* stoppedAt() const { return stoppedAt_.load(std::memory_order_relaxed); }

    // Units per item of each cost.
    static double weight(Cost cost);

    // A layer that hears when a frame drawn through it stopped at the meter (the host's player of a document).
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void frameStoppedAtMeter(const FrameMeter& meter) = 0;
    };

    // One thread's charges; hands what it has left to the meter when it goes. While it lives its thread's
    // processor time counts toward the frame's bound.
    class Tab final : public WorkClock::Account {
    public:
        explicit Tab(FrameMeter* meter);
        ~Tab() override;
        Tab(const Tab&) = delete;
        Tab& operator=(const Tab&) = delete;
        // False when the budget is spent, this charge included: the drawing must not be drawn. `layer` is the
        // drawing charged, for the report.
        // Inlined: a frame charges each drawing in every band it meets.
        bool charge(Cost cost, double count, const Layer* layer = nullptr) {
            if (!meter_) return true;
            // Past the budget is the budget: what is refused costs no more than that, and sums cannot overflow.
            const double units = count * chargedWeights_[static_cast<size_t>(cost)];
            const int64_t whole = units < static_cast<double>(meter_->budget_)
                                      ? static_cast<int64_t>(std::ceil(std::max(0.0, units)))
                                      : meter_->budget_;
            pending_ += whole;
            byCost_[static_cast<size_t>(cost)] += whole;
            if (layer) last_ = layer;
            // A charge is work too: a drawing's set-up besides what it is charged.
            work_->spend(whole + kChargeWork);
            if (pending_ >= meter_->slice_) settle();
            return !meter_->spent();
        }
        bool spent() const { return meter_ && meter_->spent(); }
        FrameMeter* meter() const { return meter_; }
        // Hands the sum kept here to the meter.
        void settle();

        bool addProcessorNs(int64_t ns) override;
        uint64_t serial() const override { return meter_->frame_; }

    private:
        static constexpr int64_t kChargeWork = 100;

        FrameMeter* meter_;
        WorkClock::Counter* work_;
        std::optional<WorkClock::Scope> working_;
        int64_t pending_ = 0;
        std::array<int64_t, kCosts> byCost_{};
        const Layer* last_ = nullptr;
    };

private:
    void add(int64_t units, const std::array<int64_t, kCosts>& byCost, const Layer* layer);

    // The weights as charged (times the test's scale).
    static std::array<double, kCosts> chargedWeights_;

    int64_t budget_ = kFrameBudget;
    int64_t slice_ = kFrameBudget / 4096;
    std::atomic<int64_t> used_{0};
    std::atomic<bool> spent_{false};
    std::array<std::atomic<int64_t>, kCosts> byCost_{};
    std::atomic<const Layer*> stoppedAt_{nullptr};
    uint64_t frame_ = 0;  // this frame's number among all meters' frames
    int64_t backstopNs_ = kLeastBoundNs;
    std::atomic<int64_t> processorNs_{0};
    std::atomic<bool> byBackstop_{false};
};

}  // namespace platform
