// The launch-time media job of AppDelegate: the frame-accurate clips of bed bounce, feeding, the bedroom's
// dance and pounce, re-encoded from the bundle's movies to the device's size as H.264 key frames, in that
// order, 27 clips (28 on iPads). The delegate owns one job object and forwards its activations to it.
//
// Rules:
// - kickOffVideoEncoding (main thread, every activation) starts a job on the global queue unless one has
//   finished or is still running. "Running" belongs to the main thread: set when the job is submitted,
//   cleared by a main-queue block when the job ends, so an activation before that block has run starts
//   nothing, and at most one job runs at a time.
// - The job stops at the first clip that fails (a missing movie included): the later clips and groups are
//   skipped, nothing more is raised or posted, and the next activation runs it again from the first clip.
//   Flags raised by an earlier job stay raised.
// - A clip's cache is stored in its delegate property only once it is encoded and archived, so a rerun never
//   puts an empty clip behind a raised flag; a failed clip leaves the property as it was.
// - Flags, in this order: bedbounceMediaLoaded after the 11 bed-bounce clips (atomic, from the job's
//   thread); the three dance arrays together with danceMediaLoaded (main thread, so a screen reading the
//   arrays never sees them change under it); pounceMediaLoaded then "MEDIALOADED" (main thread, object: the
//   delegate); the job's finished mark last (main thread).
// - The dance clips are encoded one by one on the delegate's serial queue, behind whatever the scenes queued
//   there; the job's thread waits for each result. An empty dance clip asks for the low-memory alert,
//   unless the app resigned active since the job started: then it is only logged.
// - Render sizes given in points may be fractional; they are passed on as they are (the encoder truncates
//   them and rounds odd sides up).
// - When the app ends (stopVideoEncoding), a running job stops at its next clip and posts nothing more, so
//   no job outlives the app into the process's exit.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/DeviceClasses.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/DeviceProfile.h"
#include "platform/video/SampleBuffer.h"

class AppDelegate;
class DecodedVideoFrames;

enum class MediaGroup { BedBounce, Feeding, Dance, Pounce };

// What the job's size rules read of the device.
struct MediaJobDevice {
    DeviceClass deviceClass = DeviceClass::Iphone;
    bool isIpad = false;
    double width = 0, height = 0, scale = 1;  // the main screen's bounds in points and its scale
    float iphoneXWidth = 0, scaleForIphone = 0;
};

// One clip of the job: where it comes from, how it is encoded and where it goes.
struct MediaJobClip {
    MediaGroup group = MediaGroup::BedBounce;
    std::string clip;
    std::string fileName;  // the bundle movie
    platform::Size renderSize;
    int32_t aveBitrate = 0;
    // The delegate property that receives the cache; null for the dance clips, which become arrays.
    void (AppDelegate::*store)(std::shared_ptr<DecodedVideoFrames>) = nullptr;
};

class LaunchMediaJob {
public:
    using Frames = std::vector<platform::SampleBufferRef>;

    static constexpr float videoFrameDuration = 0.041666668f;

    explicit LaunchMediaJob(AppDelegate& app) : app_(app) {}
    LaunchMediaJob(const LaunchMediaJob&) = delete;
    LaunchMediaJob& operator=(const LaunchMediaJob&) = delete;

    // Main thread. `app` is the owning delegate, kept alive until the job has ended.
    void kickOffVideoEncoding(std::shared_ptr<AppDelegate> app);
    // Main thread, when the app resigns active: a job that has started and not finished is interrupted.
    void markInterrupted();
    // Main thread, when the app ends: a running job stops before its next clip, and this returns once it has
    // (running the main loop meanwhile, so the job's hops to the main thread go through).
    void stopVideoEncoding();

    // Main thread.
    bool startedEncoding() const { return startedEncoding_; }
    bool finishedEncoding() const { return finishedEncoding_; }
    bool isRunning() const { return running_; }
    bool backgroundWhileEncoding() const { return backgroundWhileEncoding_.load(); }

    // The size rules' view of a device (main thread: the device class test needs it).
    static MediaJobDevice device(const platform::DeviceProfile& profile, const LayoutFactors& factors);
    // Every clip of the job for that device, in the order the job encodes them.
    static std::vector<MediaJobClip> plan(const MediaJobDevice& device);

private:
    // The job's thread. True when all four groups are prepared.
    bool runJob(const std::vector<MediaJobClip>& clips);
    bool bedbounceLoadMediaOnBackgroundThread(const std::vector<MediaJobClip>& clips);
    bool feedingLoadMediaOnBackgroundThread(const std::vector<MediaJobClip>& clips);
    bool loadDanceCoreMediaOnBackgroundThread(const std::vector<MediaJobClip>& clips);
    bool loadPounceMediaOnBackgroundThread(const std::vector<MediaJobClip>& clips);
    // Re-encodes every clip of the group into its cache, stopping at the first failure.
    bool reencodeGroup(const std::vector<MediaJobClip>& clips, MediaGroup group);
    bool reencodeIntoCache(const MediaJobClip& clip);
    // The serial queue's side of a dance clip: never fails, empty on failure.
    Frames reencodeMedia(const MediaJobClip& clip);
    void checkRecompressFramesResult(const std::shared_ptr<const Frames>& result);

    AppDelegate& app_;
    bool startedEncoding_ = false;
    bool finishedEncoding_ = false;
    bool running_ = false;
    // Read by the dance clips' thread.
    std::atomic<bool> backgroundWhileEncoding_{false};
    // Read by the job's thread before every clip and hop to the main thread.
    std::atomic<bool> cancelled_{false};
};
