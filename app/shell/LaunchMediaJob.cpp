/*
 * Re-encodes bundled clips to sizes and bit rates chosen for the device and hands the frames to
 * AppDelegate. kickOffVideoEncoding gets the list from plan and sends it to a global queue, where
 * runJob works through four groups in turn; a failed or cancelled clip ends the run. Three groups
 * store each clip as soon as it is done, while the dance group collects its clips and stores them
 * together. The end of a run is recorded on the main queue, so the main thread must keep serving
 * its queue meanwhile. An incomplete run can be started again from the first clip.
 */
#include "app/shell/LaunchMediaJob.h"

#include <cmath>
#include <future>
#include <utility>

#include "app/shell/AppDelegate.h"
#include "app/video/BGDecodeEncode.h"
#include "app/video/DecodedVideoFrames.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ProcessMemory.h"
#include "platform/foundation/RunLoop.h"

using platform::DispatchQueue;
using platform::log;
using platform::Size;

namespace {

using Store = void (AppDelegate::*)(std::shared_ptr<DecodedVideoFrames>);

// Pairs a clip's base name, without resolution key or extension, with the delegate's setter that
// receives its frames.
struct Row {
    const char* clip;
    Store store;
};

// Clip and setter names do not match everywhere: the onBed clip feeds the intro-to-idle setter and
// waitingLoop the idle one. Check the pair, not the wording, when changing a row.
const Row kBedBounceRows[] = {
    {"B_subGame_bedBounce_airSleep_KITTEN_COMP", &AppDelegate::setBedbounceAirSleepFrames},
    {"B_subGame_bedBounce_airWalk_KITTEN_COMP", &AppDelegate::setBedbounceAirWalkFrames},
    {"B_subGame_bedBounce_bigJumpLoop_KITTEN_COMP", &AppDelegate::setBedbounceBigJumpLoopFrames},
    {"B_subGame_bedBounce_bomb_KITTEN_COMP", &AppDelegate::setBedbounceBombFrames},
    {"B_subGame_bedBounce_drill_KITTEN_COMP", &AppDelegate::setBedbounceDrillFrames},
    {"B_subGame_bedBounce_littleJump_KITTEN_COMP", &AppDelegate::setBedbounceLittleJumpFrames},
    {"B_subGame_bedBounce_onBed_KITTEN_COMP", &AppDelegate::setBedbounceIntroToIdleLoopFrames},
    {"B_subGame_bedBounce_waitingLoop_KITTEN_COMP", &AppDelegate::setBedbounceIdleLoopFrames},
    {"B_subGame_bedBounce_somersault_KITTEN_COMP", &AppDelegate::setBedbounceSomersaultFrames},
};
// Full-screen size.
const Row kRabbitRows[] = {
    {"B_subGame_bedBounce_cheer_RABBIT_COMP", &AppDelegate::setRabbitCheersFrames},
    {"B_subGame_bedBounce_RABBIT_signUP_COMP", &AppDelegate::setRabbitUpFrames},
};
// These setters end in "Feeding"; the pounce eye clips further down use setters of nearly the same
// name without that ending.
const Row kFeedingRows[] = {
    {"subGame_feeding_EyesOuter", &AppDelegate::setEyeRollOuterLoopFramesFeeding},
    {"subGame_feeding_EyesInner", &AppDelegate::setEyeRollInnerLoopFramesFeeding},
};
// The order matters: these clips have no setter, and loadDanceCoreMediaOnBackgroundThread assigns
// the results by position as in, loop and out.
const char* const kDanceClips[] = {"W_idleDance_in_COMP", "W_idleDance_loop_COMP", "W_idleDance_out_COMP"};
const Row kEyeCropRows[] = {
    {"subGame_PounceEyesOuterCrop", &AppDelegate::setEyeRollOuterLoopFrames},
    {"subGame_PounceEyesInnerCrop", &AppDelegate::setEyeRollInnerLoopFrames},
};
const Row kBodyRows[] = {
    {"subGame_PouncePounce", &AppDelegate::setPounceToIdleFrames},
    {"subGame_PounceStand", &AppDelegate::setPounceStandFrames},
    {"subGame_PounceTailWiggle", &AppDelegate::setBodyBackgroundFrames},
    {"subGame_PounceIdle", &AppDelegate::setIdleLoopFrames},
    {"subGame_PounceCrouch", &AppDelegate::setIntroToIdleLoopFrames},
    {"subGame_PounceBiteGrab", &AppDelegate::setPounceBiteGrabFrames},
    {"subGame_PouncePawGrab", &AppDelegate::setPouncePawGrabFrames},
    {"subGame_PouncePawStep", &AppDelegate::setPouncePawStepFrames},
    {"subGame_PounceSwipeRight", &AppDelegate::setPounceSwipeRightFrames},
};
// plan adds this row on iPads alone, so on other devices the job does not call this setter.
const Row kIpadBodyRow = {"subGame_PounceSwipeLeft", &AppDelegate::setPounceSwipeLeftFrames};

// One group's encoding on a device: resolution key, render size and bit rate.
struct Encoding {
    // The key becomes part of the file name, so it selects which bundled file is read; size and
    // rate describe the encoding made from it. The two need not agree: a file with key "1136" can
    // be rendered at the playfield's size.
    const char* key;
    Size size;
    int32_t rate;
};

}  // namespace

// --- the plan ---

MediaJobDevice LaunchMediaJob::device(const platform::DeviceProfile& profile, const LayoutFactors& factors) {
    // Copies the few device values that plan needs, so that plan depends on its argument alone and
    // can be worked through for a device other than the current one.
    MediaJobDevice d;
    d.deviceClass = DeviceClasses::deviceClass(profile);
    d.isIpad = DeviceClasses::isiPad(profile);
    d.width = profile.bounds.width;
    d.height = profile.bounds.height;
    d.scale = profile.scale;
    d.iphoneXWidth = factors.iphoneXWidth;
    d.scaleForIphone = factors.scaleForIphone;
    return d;
}

// Gives 27 clips, or 28 on an iPad: 11 bed bounce, 2 feeding, 3 dance and 11 pounce, plus the iPad
// row. The order within a group is the order of encoding.
std::vector<MediaJobClip> LaunchMediaJob::plan(const MediaJobDevice& d) {
    const double W = d.width, H = d.height;
    // Width in pixels, for example 667 x 2 = 1334 or 812 x 3 = 2436. The tests below expect the
    // landscape width, the longer side.
    const double P = W * d.scale;
    // On the plain iPhone class the big clips fill the playfield between the side curtains, in points.
    const Size playfield{W - 2.0 * d.iphoneXWidth * d.scaleForIphone, H};
    // This size gets 30,000,000 for the feeding and dance clips where other devices of its class
    // get 20,000,000; its body clips stay at the lower rate.
    const bool tenFiveInch = W == 1112 && H == 834;

    Encoding normal{}, fullScreen{}, feeding{}, dance{}, eyeCrop{}, body{};
    switch (d.deviceClass) {
        case DeviceClass::IpadPro:
            normal = {"2732", {850, 2048}, 50'000'000};
            fullScreen = {"2732", {990, 1100}, 50'000'000};
            feeding = dance = body = {"2732", {2732, 2048}, 65'000'000};
            eyeCrop = {"2732", {664, 664}, 20'000'000};
            break;
        case DeviceClass::Ipad:
            normal = {"2048", {638, 1536}, 20'000'000};
            fullScreen = {"2048", {742, 824}, 20'000'000};
            feeding = dance = {"2048", {2048, 1536}, tenFiveInch ? 30'000'000 : 20'000'000};
            body = {"2048", {2048, 1536}, 20'000'000};
            eyeCrop = {"2048", {498, 498}, 10'000'000};
            break;
        case DeviceClass::SixPlus:
            normal = {"1920", {736, 1242}, 15'000'000};
            fullScreen = {"1920", {736, 828}, 15'000'000};
            feeding = dance = {"1920", {1920, 1080}, 25'000'000};
            body = {"1920", {1920, 1080}, 15'000'000};
            eyeCrop = {"1920", {466, 466}, 10'000'000};
            break;
        case DeviceClass::Iphone: {
            if (P == 1334) {
                normal = {"1334", {408, 750}, 15'000'000};
                fullScreen = {"1334", {484, 538}, 15'000'000};
            } else {
                normal = {"1136", {348, 640}, 15'000'000};
                fullScreen = {"1136", {412, 458}, 15'000'000};
            }
            // Feeding and dance choose separately here. At 812 points and scale 3 feeding takes
            // key "1334", 1334 x 750 and 25,000,000, while dance takes key "1136", the same size
            // and 15,000,000. At 667 points and scale 2 it is the other way round: feeding gets
            // "1136" at the lower rate, dance "1334" at the higher, both at the playfield's size.
            feeding.key = P == 2436 ? "1334" : P == 1792 ? "1920" : "1136";
            feeding.size = W == 812 ? Size{1334, 750} : W == 896 ? Size{1920, 1080} : playfield;
            feeding.rate = P == 2436 || P == 1792 ? 25'000'000 : 15'000'000;
            dance.key = P == 1334 ? "1334" : "1136";
            dance.size = W * std::trunc(d.scale) == 2436 ? Size{1334, 750} : playfield;
            dance.rate = P == 1334 ? 25'000'000 : 15'000'000;
            body = dance;
            eyeCrop = {"1136", {276, 276}, 10'000'000};
            break;
        }
    }

    std::vector<MediaJobClip> clips;
    auto add = [&clips](MediaGroup group, const char* clip, const Encoding& e, const char* nameTail, Store store) {
        // With key "2048" the first feeding clip becomes "subGame_feeding_EyesOuter_2048_27.m4v".
        // The tail differs by group and has to match the bundled file's name exactly.
        clips.push_back({group, clip, std::string(clip) + "_" + e.key + nameTail, e.size, e.rate, store});
    };
    for (const Row& row : kBedBounceRows) add(MediaGroup::BedBounce, row.clip, normal, ".m4v", row.store);
    for (const Row& row : kRabbitRows) add(MediaGroup::BedBounce, row.clip, fullScreen, ".m4v", row.store);
    for (const Row& row : kFeedingRows) add(MediaGroup::Feeding, row.clip, feeding, "_27.m4v", row.store);
    for (const char* clip : kDanceClips) add(MediaGroup::Dance, clip, dance, "_5_10_1.m4v", nullptr);
    for (const Row& row : kEyeCropRows) add(MediaGroup::Pounce, row.clip, eyeCrop, ".m4v", row.store);
    for (const Row& row : kBodyRows) add(MediaGroup::Pounce, row.clip, body, ".mp4", row.store);
    if (d.isIpad) add(MediaGroup::Pounce, kIpadBodyRow.clip, body, ".mp4", kIpadBodyRow.store);
    return clips;
}

// --- starting and marking ---

void LaunchMediaJob::kickOffVideoEncoding(std::shared_ptr<AppDelegate> app) {
    // A finished job is not repeated and a running one is not doubled. After a failure or a stop
    // both flags are false, so the next call starts over with the full list.
    if (finishedEncoding_ || running_) return;
    startedEncoding_ = true;
    backgroundWhileEncoding_ = false;
    // Without this reset, a run that follows stopVideoEncoding would end before its first clip.
    cancelled_ = false;
    running_ = true;
    auto clips = plan(device(platform::DeviceProfile::current(), app->layoutFactors()));
    // The captured pointer keeps the delegate alive while the worker uses app_. The lambda is
    // mutable so that the inner block can move the pointer out; a copy left here could make the
    // worker thread the last to release the delegate.
    DispatchQueue::global().async([this, app = std::move(app), clips = std::move(clips)]() mutable {
        const bool completed = runJob(clips);
        // The block takes the job's only hold on the delegate along with it.
        DispatchQueue::main().async([this, app = std::move(app), completed] {
            running_ = false;
            if (completed) finishedEncoding_ = true;
            platform::ProcessMemory::returnFreedMemory("the launch media job");
        });
    });
}

void LaunchMediaJob::markInterrupted() {
    // Does not stop the job. The mark makes checkRecompressFramesResult hold back the low-memory
    // alert, and it lasts until the next start.
    if (startedEncoding_ && !finishedEncoding_) backgroundWhileEncoding_ = true;
}

// Must run on the main thread. It turns the run loop instead of blocking because the block that
// clears running_ runs on the main queue, and the dance and pounce groups wait for that queue with
// sync; a plain wait here would lock both sides. After 120 s it gives up and returns with the job
// still running.
void LaunchMediaJob::stopVideoEncoding() {
    if (!running_) return;
    cancelled_ = true;
    // At most one clip's encode away.
    if (!platform::RunLoop::main().runUntil([this] { return !running_; }, 120))
        log("the launch media job did not stop");
}

// --- the job ---

bool LaunchMediaJob::runJob(const std::vector<MediaJobClip>& clips) {
    // The first group that fails keeps the later ones from starting. The pounce group is last, so
    // "MEDIALOADED" is posted after all four groups have succeeded.
    return bedbounceLoadMediaOnBackgroundThread(clips) && feedingLoadMediaOnBackgroundThread(clips) &&
           loadDanceCoreMediaOnBackgroundThread(clips) && loadPounceMediaOnBackgroundThread(clips);
}

bool LaunchMediaJob::bedbounceLoadMediaOnBackgroundThread(const std::vector<MediaJobClip>& clips) {
    if (!reencodeGroup(clips, MediaGroup::BedBounce)) return false;
    app_.setBedbounceMediaLoaded(true);
    log("DONE bedbounceLoadMediaOnBackgroundThread");
    return true;
}

// Sets no flag of its own; its success shows in that the later groups get to run.
bool LaunchMediaJob::feedingLoadMediaOnBackgroundThread(const std::vector<MediaJobClip>& clips) {
    if (!reencodeGroup(clips, MediaGroup::Feeding)) return false;
    log("DONE feedingLoadMediaOnBackgroundThread");
    return true;
}

bool LaunchMediaJob::loadDanceCoreMediaOnBackgroundThread(const std::vector<MediaJobClip>& clips) {
    std::shared_ptr<DispatchQueue> queue1, queue2;
    app_.getQueueConfig(&queue1, &queue2);
    std::vector<Frames> results;
    for (const MediaJobClip& clip : clips) {
        if (clip.group != MediaGroup::Dance) continue;
        if (cancelled_) return false;
        // The job's thread waits for the serial queue's answer; the future carries the frames across.
        auto promise = std::make_shared<std::promise<Frames>>();
        // The future is taken before the block is queued. The promise sits in a shared pointer
        // because it cannot be copied along with the block, and clip may be captured by reference
        // because get() below waits until the block has used it.
        auto answer = promise->get_future();
        queue1->async([this, &clip, promise] { promise->set_value(reencodeMedia(clip)); });
        results.push_back(answer.get());
        if (results.back().empty()) return false;
    }
    // Exactly three results are needed before they are indexed below, and the second test catches
    // a stop that came during the last clip.
    if (results.size() != 3 || cancelled_) return false;
    // The three buffers and the flag are set in one block on the main thread, so other main-thread
    // code does not find the flag set with a buffer still absent. sync also keeps results alive
    // while the block refers to it.
    DispatchQueue::main().sync([&] {
        app_.setInEncodedBuffers(std::move(results[0]));
        app_.setLoopEncodedBuffers(std::move(results[1]));
        app_.setOutEncodedBuffers(std::move(results[2]));
        app_.setDanceMediaLoaded(true);
    });
    return true;
}

bool LaunchMediaJob::loadPounceMediaOnBackgroundThread(const std::vector<MediaJobClip>& clips) {
    log("loadMediaOnBackgroundThread");
    // reencodeGroup looks at cancelled_ before each clip, so a stop during the last one is noticed
    // by the test after it.
    if (!reencodeGroup(clips, MediaGroup::Pounce) || cancelled_) return false;
    DispatchQueue::main().sync([this] {
        log("DONE Pounce !!!! ------------- /n ------------- /n -----------");
        // The flag comes before the notice, so an observer that asks the delegate finds it set.
        app_.setPounceMediaLoaded(true);
        // lock() gives null when no shared pointer owns the delegate, where shared_from_this would
        // throw.
        platform::NotificationCenter::defaultCenter().post(kMediaLoaded,
                                                           std::shared_ptr<void>(app_.weak_from_this().lock()));
    });
    return true;
}

// A group without clips counts as done. When a clip fails, the ones before it stay stored in the
// delegate.
bool LaunchMediaJob::reencodeGroup(const std::vector<MediaJobClip>& clips, MediaGroup group) {
    for (const MediaJobClip& clip : clips)
        if (clip.group == group && (cancelled_ || !reencodeIntoCache(clip))) return false;
    return true;
}

// Needs a clip with a setter, so dance clips, whose store is null, must not come here. The archive
// is written before the frames are moved to the delegate, because the local pointer is empty after
// that.
bool LaunchMediaJob::reencodeIntoCache(const MediaJobClip& clip) {
    auto frames = std::make_shared<DecodedVideoFrames>();
    frames->recodeMedia(clip.fileName, videoFrameDuration, clip.renderSize, clip.aveBitrate);
    if (!frames->decoded()) return false;
    // A failed archive write keeps the frames in memory; the clip is still good.
    frames->archiveToDisk();
    (app_.*clip.store)(std::move(frames));
    return true;
}

// Returns a copy, since the result is shared and const. A null result becomes an empty list, which
// the dance group takes as failure.
LaunchMediaJob::Frames LaunchMediaJob::reencodeMedia(const MediaJobClip& clip) {
    log("%s", clip.fileName.c_str());
    auto result = BGDecodeEncode::recompressKeyframesOnBackgroundThread(clip.fileName, videoFrameDuration,
                                                                        clip.renderSize, clip.aveBitrate);
    log("%ld", static_cast<long>(result ? result->size() : 0));
    checkRecompressFramesResult(result);
    return result ? *result : Frames{};
}

// Reports a failure but does not change the outcome: an empty result ends the run either way.
// After an interruption the alert is left out, as the failure then need not mean low memory.
void LaunchMediaJob::checkRecompressFramesResult(const std::shared_ptr<const Frames>& result) {
    if (backgroundWhileEncoding_) {
        log("nop recompressKeyframesOnBackgroundThread check since app was put into background");
        return;
    }
    if (result && !result->empty()) return;
    log("recompressKeyframesOnBackgroundThread returned error condition");
    // The alert belongs on the main thread, and this runs on a background queue. The weak pointer
    // lets the delegate go before the block runs, in which case no alert appears.
    DispatchQueue::main().async([app = app_.weak_from_this()] {
        if (auto delegate = app.lock()) delegate->showLowMemoryAlert();
    });
}
