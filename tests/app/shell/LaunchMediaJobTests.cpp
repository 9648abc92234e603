/*
 * Tests the launch job that re-encodes the bundle's movies for the device, first as a plan worked
 * out from a device profile and then as a job run by the app delegate. The job tests launch the
 * app over a folder of links to the movies; taking a link away stops the job at a chosen clip.
 * They follow the job through the delegate's flags, the media-loaded notification, the log and the
 * stored clips. The work is done off the main thread but its results show on the main thread, so a
 * test has to run the main loop to see the job end. The next activation restarts a stopped job but
 * not a finished one.
 */
#include "app/shell/LaunchMediaJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <future>

#include "app/shell/AppDelegate.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Thread.h"
#include "platform/ui/AlertController.h"
#include "tests/app/shell/AppTestSupport.h"

using platform::Application;

namespace {

namespace fs = std::filesystem;

// --- the plan ---

const MediaJobClip* findClip(const std::vector<MediaJobClip>& clips, const std::string& name) {
    for (const auto& clip : clips)
        if (clip.clip == name) return &clip;
    return nullptr;
}

TEST(LaunchMediaJob, PlanFollowsTheDeviceClass) {
    struct Expect {
        const char* clip;
        const char* file;
        platform::Size size;
        int32_t rate;
    };
    // The rows are a sample of the plan; clipCount covers the rest. It is 28 where the swipe-left
    // clip is included and 27 where it is not.
    struct Case {
        const char* device;
        size_t clipCount;
        std::vector<Expect> rows;
    };
    const char* bb = "B_subGame_bedBounce_airSleep_KITTEN_COMP";
    const char* rabbit = "B_subGame_bedBounce_RABBIT_signUP_COMP";
    const char* feed = "subGame_feeding_EyesOuter";
    const char* dance = "W_idleDance_loop_COMP";
    const char* eye = "subGame_PounceEyesInnerCrop";
    const char* body = "subGame_PounceStand";
    // The number in a file name and the render size are chosen separately. On iphone-x, for
    // instance, the dance comes from the 1136 movie but is rendered at 1334 x 750, and iphone-8
    // takes its feeding clip from an 1136 movie at 667 x 375.
    const Case cases[] = {
        {"iphone-se", 27,
         {{bb, "B_subGame_bedBounce_airSleep_KITTEN_COMP_1136.m4v", {348, 640}, 15'000'000},
          {rabbit, "B_subGame_bedBounce_RABBIT_signUP_COMP_1136.m4v", {412, 458}, 15'000'000},
          {feed, "subGame_feeding_EyesOuter_1136_27.m4v", {568, 320}, 15'000'000},
          {dance, "W_idleDance_loop_COMP_1136_5_10_1.m4v", {568, 320}, 15'000'000},
          {eye, "subGame_PounceEyesInnerCrop_1136.m4v", {276, 276}, 10'000'000},
          {body, "subGame_PounceStand_1136.mp4", {568, 320}, 15'000'000}}},
        {"iphone-8", 27,
         {{bb, "B_subGame_bedBounce_airSleep_KITTEN_COMP_1334.m4v", {408, 750}, 15'000'000},
          {rabbit, "B_subGame_bedBounce_RABBIT_signUP_COMP_1334.m4v", {484, 538}, 15'000'000},
          {feed, "subGame_feeding_EyesOuter_1136_27.m4v", {667, 375}, 15'000'000},
          {dance, "W_idleDance_loop_COMP_1334_5_10_1.m4v", {667, 375}, 25'000'000},
          {eye, "subGame_PounceEyesInnerCrop_1136.m4v", {276, 276}, 10'000'000},
          {body, "subGame_PounceStand_1334.mp4", {667, 375}, 25'000'000}}},
        {"iphone-x", 27,
         {{bb, "B_subGame_bedBounce_airSleep_KITTEN_COMP_1136.m4v", {348, 640}, 15'000'000},
          {feed, "subGame_feeding_EyesOuter_1334_27.m4v", {1334, 750}, 25'000'000},
          {dance, "W_idleDance_loop_COMP_1136_5_10_1.m4v", {1334, 750}, 15'000'000},
          {body, "subGame_PounceStand_1136.mp4", {1334, 750}, 15'000'000}}},
        // Sizes in points between the curtains: 896 - 2 x 123.5 x 0.646875.
        {"iphone-xr", 27,
         {{feed, "subGame_feeding_EyesOuter_1920_27.m4v", {1920, 1080}, 25'000'000},
          {dance, "W_idleDance_loop_COMP_1136_5_10_1.m4v", {896 - 2 * 123.5 * double(0.646875f), 414}, 15'000'000},
          {body, "subGame_PounceStand_1136.mp4", {896 - 2 * 123.5 * double(0.646875f), 414}, 15'000'000}}},
        {"iphone-8-plus", 27,
         {{bb, "B_subGame_bedBounce_airSleep_KITTEN_COMP_1920.m4v", {736, 1242}, 15'000'000},
          {rabbit, "B_subGame_bedBounce_RABBIT_signUP_COMP_1920.m4v", {736, 828}, 15'000'000},
          {feed, "subGame_feeding_EyesOuter_1920_27.m4v", {1920, 1080}, 25'000'000},
          {dance, "W_idleDance_loop_COMP_1920_5_10_1.m4v", {1920, 1080}, 25'000'000},
          {eye, "subGame_PounceEyesInnerCrop_1920.m4v", {466, 466}, 10'000'000},
          {body, "subGame_PounceStand_1920.mp4", {1920, 1080}, 15'000'000}}},
        {"ipad", 28,
         {{bb, "B_subGame_bedBounce_airSleep_KITTEN_COMP_2048.m4v", {638, 1536}, 20'000'000},
          {rabbit, "B_subGame_bedBounce_RABBIT_signUP_COMP_2048.m4v", {742, 824}, 20'000'000},
          {feed, "subGame_feeding_EyesOuter_2048_27.m4v", {2048, 1536}, 20'000'000},
          {dance, "W_idleDance_loop_COMP_2048_5_10_1.m4v", {2048, 1536}, 20'000'000},
          {eye, "subGame_PounceEyesInnerCrop_2048.m4v", {498, 498}, 10'000'000},
          {body, "subGame_PounceStand_2048.mp4", {2048, 1536}, 20'000'000},
          {"subGame_PounceSwipeLeft", "subGame_PounceSwipeLeft_2048.mp4", {2048, 1536}, 20'000'000}}},
        // The 10.5-inch iPad: feeding and dance at the higher rate, the body clips not.
        {"ipad-pro-10.5", 28,
         {{feed, "subGame_feeding_EyesOuter_2048_27.m4v", {2048, 1536}, 30'000'000},
          {dance, "W_idleDance_loop_COMP_2048_5_10_1.m4v", {2048, 1536}, 30'000'000},
          {body, "subGame_PounceStand_2048.mp4", {2048, 1536}, 20'000'000}}},
        {"ipad-pro-12.9", 28,
         {{bb, "B_subGame_bedBounce_airSleep_KITTEN_COMP_2732.m4v", {850, 2048}, 50'000'000},
          {rabbit, "B_subGame_bedBounce_RABBIT_signUP_COMP_2732.m4v", {990, 1100}, 50'000'000},
          {feed, "subGame_feeding_EyesOuter_2732_27.m4v", {2732, 2048}, 65'000'000},
          {dance, "W_idleDance_loop_COMP_2732_5_10_1.m4v", {2732, 2048}, 65'000'000},
          {eye, "subGame_PounceEyesInnerCrop_2732.m4v", {664, 664}, 20'000'000},
          {body, "subGame_PounceStand_2732.mp4", {2732, 2048}, 65'000'000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        // The plan is built from the profile found here, so this test leaves the current device
        // alone.
        const platform::DeviceProfile* profile = platform::DeviceProfile::find(c.device);
        ASSERT_TRUE(profile);
        const auto clips =
            LaunchMediaJob::plan(LaunchMediaJob::device(*profile, DeviceClasses::layoutFactors(*profile)));
        EXPECT_EQ(clips.size(), c.clipCount);
        EXPECT_EQ(findClip(clips, "subGame_PounceSwipeLeft") != nullptr, c.clipCount == 28);
        for (const Expect& e : c.rows) {
            SCOPED_TRACE(e.clip);
            const MediaJobClip* clip = findClip(clips, e.clip);
            ASSERT_TRUE(clip);
            EXPECT_EQ(clip->fileName, e.file);
            // Compared as floats because the curtain factor is itself a float. For iphone-xr the
            // width is 896 - 247 x 0.646875, about 736.22.
            EXPECT_FLOAT_EQ(float(clip->renderSize.width), float(e.size.width));
            EXPECT_FLOAT_EQ(float(clip->renderSize.height), float(e.size.height));
            EXPECT_EQ(clip->aveBitrate, e.rate);
        }
    }
}

TEST(LaunchMediaJob, PlanKeepsTheGroupAndClipOrder) {
    const platform::DeviceProfile* profile = platform::DeviceProfile::find("ipad");
    ASSERT_TRUE(profile);
    const auto clips = LaunchMediaJob::plan(LaunchMediaJob::device(*profile, DeviceClasses::layoutFactors(*profile)));
    ASSERT_EQ(clips.size(), 28u);
    const MediaGroup groups[] = {MediaGroup::BedBounce, MediaGroup::Feeding, MediaGroup::Dance, MediaGroup::Pounce};
    // The counts add up to 28, so the groups start at indices 0, 11, 13 and 16. The checks at 13
    // and 16 below look at the first dance clip and the first pounce clip.
    const size_t counts[] = {11, 2, 3, 12};
    size_t at = 0;
    for (size_t g = 0; g < 4; ++g)
        for (size_t i = 0; i < counts[g]; ++i, ++at) EXPECT_EQ(clips[at].group, groups[g]) << at;
    EXPECT_EQ(clips.front().clip, "B_subGame_bedBounce_airSleep_KITTEN_COMP");
    // Clips 8 and 9 mark the point where the bed bounce group goes over from the kitten to the
    // rabbit.
    EXPECT_EQ(clips[8].clip, "B_subGame_bedBounce_somersault_KITTEN_COMP");
    EXPECT_EQ(clips[9].clip, "B_subGame_bedBounce_cheer_RABBIT_COMP");
    EXPECT_EQ(clips[13].clip, "W_idleDance_in_COMP");
    EXPECT_EQ(clips[16].clip, "subGame_PounceEyesOuterCrop");
    EXPECT_EQ(clips[18].clip, "subGame_PouncePounce");
    EXPECT_EQ(clips.back().clip, "subGame_PounceSwipeLeft");
    // Both sides are booleans, so this holds in both directions: a dance clip has no store, and
    // every other clip has one.
    for (const auto& clip : clips) EXPECT_EQ(clip.store == nullptr, clip.group == MediaGroup::Dance) << clip.clip;
}

// --- the job, on the smallest iPhone class, over a copy of the generated bundle ---

// What the main thread saw of the job, one entry per change: bed bounce, dance, pounce, "MEDIALOADED", finished.
using Progress = std::array<bool, 5>;

class AppDelegateMediaJob : public AppTestBase {
protected:
    // The device and the links have to be in place before a test calls launch(), because the job
    // starts with the launch.
    void SetUp() override {
        AppTestBase::SetUp();
        platform::DeviceProfile::setCurrent("iphone-se");
        // A copy of the bundle made of links, so single movies can be taken away and put back.
        for (const auto& entry : fs::directory_iterator(PURRWICK_BUNDLE_DIR))
            fs::create_symlink(entry.path(), fs::path(bundle()) / entry.path().filename());
        // The handler reads app, so it counts on the notification arriving after launch() has
        // returned and app is set.
        token = platform::NotificationCenter::defaultCenter().addObserver(kMediaLoaded, [this](const auto& note) {
            ++mediaLoadedPosts;
            EXPECT_TRUE(platform::isMainThread());
            EXPECT_EQ(note.object.get(), app.get());
            EXPECT_TRUE(app->pounceMediaLoaded()) << "posted before the pounce flag";
            EXPECT_TRUE(app->danceMediaLoaded());
        });
    }
    // The job is waited for first, so that it is not still at work while the base class tears
    // down. The token is removed next because its handler captures this fixture. An ASSERT failing
    // in waitForJob() leaves only that function, so the two steps after it still run.
    void TearDown() override {
        if (app) waitForJob();
        token.remove();
        AppTestBase::TearDown();
    }

    static std::string bundle() { return platform::AppContainer::bundlePath(); }
    // Removing a link leaves the movie it points to untouched, so the generated bundle stays whole
    // for other tests.
    static void removeMovie(const std::string& name) { ASSERT_TRUE(fs::remove(fs::path(bundle()) / name)) << name; }
    // Creating a link that already exists throws, so each call has to follow a removeMovie() of
    // the same name.
    static void restoreMovie(const std::string& name) {
        fs::create_symlink(fs::path(PURRWICK_BUNDLE_DIR) / name, fs::path(bundle()) / name);
    }

    Progress progress() const {
        return {app->bedbounceMediaLoaded(), app->danceMediaLoaded(), app->pounceMediaLoaded(),
                mediaLoadedPosts > 0, app->finishedEncoding()};
    }
    // Runs the main loop until the job has ended, noting each change of what the main thread sees. The limit
    // only catches a job that never ends: a loaded machine may take minutes.
    void waitForJob() {
        const bool ended = platform::RunLoop::main().runUntil(
            [this] {
                // The state is noted before the end is tested, so the last entry shows the flags
                // as they were when the job ended. Flags that rise between two looks share one
                // entry.
                if (seen.empty() || seen.back() != progress()) seen.push_back(progress());
                return !app->isEncodingRunning();
            },
            540);
        ASSERT_TRUE(ended) << "the media job did not end";
    }
    // Becoming active is what starts a stopped job again, and the app has to resign first to
    // become active once more.
    void reactivate() {
        Application::shared().resignActive();
        Application::shared().becomeActive();
    }
    // The bundle movies the job has asked to re-encode into caches so far, in order.
    std::vector<std::string> encodedMovies() const {
        std::vector<std::string> names;
        // rfind with position 0 tests for a prefix. The prefix with its opening quote is 13
        // characters long, and the 14 also takes off the closing quote: recodeMedia "a.m4v" has 19
        // characters, which leaves the 5 of a.m4v.
        for (const auto& line : logs.lines())
            if (line.rfind("recodeMedia \"", 0) == 0) names.push_back(line.substr(13, line.size() - 14));
        return names;
    }
    static int count(const std::vector<std::string>& names, const std::string& name) {
        return int(std::count(names.begin(), names.end(), name));
    }

    // Capturing starts with the fixture, before SetUp(), so the lines of the launch are included.
    // Tests that look at a rerun alone clear it first.
    platform::LogCapture logs;
    std::shared_ptr<AppDelegate> app;
    platform::NotificationCenter::Token token;
    int mediaLoadedPosts = 0;
    // Grows over every waitForJob() of a test; it is not reset between jobs.
    std::vector<Progress> seen;
};

// The first, third and fifth movies the job asks for on iphone-se. Removing one of them fixes how
// many clips are made before the job stops.
constexpr const char* kFirstMovie = "B_subGame_bedBounce_airSleep_KITTEN_COMP_1136.m4v";
constexpr const char* kThirdMovie = "B_subGame_bedBounce_bigJumpLoop_KITTEN_COMP_1136.m4v";
constexpr const char* kFifthMovie = "B_subGame_bedBounce_drill_KITTEN_COMP_1136.m4v";

// Missing frames or a missing format give 0, so a size check fails instead of following a null
// pointer.
int encodedWidth(const std::shared_ptr<DecodedVideoFrames>& frames) {
    return frames && frames->videoFromatDescriptionRef() ? frames->videoFromatDescriptionRef()->width() : 0;
}

TEST_F(AppDelegateMediaJob, CompletesAndRaisesItsFlagsInOrder) {
    app = launch();
    EXPECT_TRUE(app->startedEncoding());
    EXPECT_TRUE(app->isEncodingRunning());
    waitForJob();

    // Every change the main thread saw was one more step of the order; "MEDIALOADED" came with the pounce flag.
    const std::vector<Progress> steps = {{false, false, false, false, false}, {true, false, false, false, false},
                                         {true, true, false, false, false},   {true, true, true, true, false},
                                         {true, true, true, true, true}};
    // Only membership is tested, since a step may be missed when two flags rise between two looks.
    for (const Progress& p : seen) EXPECT_NE(std::find(steps.begin(), steps.end(), p), steps.end());
    // Arrays compare from the first element on with false below true, so {1,0,0,0,0} comes before
    // {1,1,0,0,0}. Sorted order therefore means that no flag was taken back.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), steps.back());
    EXPECT_EQ(mediaLoadedPosts, 1);
    EXPECT_FALSE(app->isLoadingErrorDisplayed());

    const auto lines = logs.lines();
    // Gives the index of the exact line, or lines.size() if it was not logged.
    auto at = [&](const std::string& text) { return std::find(lines.begin(), lines.end(), text) - lines.begin(); };
    EXPECT_LT(at("DONE bedbounceLoadMediaOnBackgroundThread"), at("DONE feedingLoadMediaOnBackgroundThread"));
    EXPECT_LT(at("DONE feedingLoadMediaOnBackgroundThread"), at("loadMediaOnBackgroundThread"));
    EXPECT_LT(at("loadMediaOnBackgroundThread"), at("DONE Pounce !!!! ------------- /n ------------- /n -----------"));
    // Shows that the last line was logged at all. As each index above is smaller than the next,
    // the other lines must be there too.
    EXPECT_LT(at("DONE Pounce !!!! ------------- /n ------------- /n -----------"), long(lines.size()));

    // Every cache is archived at the device's size; the iPhone has no swipe-left clip.
    int caches = 0;
// Counts the clips that exist and skips null ones, so the total has to be checked afterwards: 27
// planned clips less the three dance clips make 24. The frames must be empty because an archived
// clip is kept on disk only.
#define EXPECT_ARCHIVED(name, setter)                                  \
    if (auto frames = app->name()) {                                   \
        ++caches;                                                      \
        EXPECT_TRUE(frames->decoded() && frames->archived()) << #name; \
        EXPECT_TRUE(frames->frames().empty()) << #name;                \
    }
    APP_DELEGATE_CLIPS(EXPECT_ARCHIVED)
#undef EXPECT_ARCHIVED
    EXPECT_EQ(caches, 24);
    EXPECT_FALSE(app->pounceSwipeLeftFrames());
    EXPECT_EQ(encodedWidth(app->bedbounceAirSleepFrames()), 348);
    EXPECT_EQ(encodedWidth(app->rabbitUpFrames()), 412);
    EXPECT_EQ(encodedWidth(app->eyeRollOuterLoopFramesFeeding()), 568);
    EXPECT_EQ(encodedWidth(app->eyeRollInnerLoopFrames()), 276);
    EXPECT_EQ(encodedWidth(app->pounceStandFrames()), 568);
    for (const auto* dance : {&app->inEncodedBuffers(), &app->loopEncodedBuffers(), &app->outEncodedBuffers()}) {
        // An ASSERT, since front() needs a buffer to be there. This 24 is the number of buffers in
        // one dance array, not the number of caches.
        ASSERT_EQ(dance->size(), 24u);
        EXPECT_EQ(dance->front()->formatDescription()->width(), 568);
    }

    // A memory warning leaves the dance arrays in memory.
    Application::shared().receiveMemoryWarning();
    EXPECT_EQ(app->loopEncodedBuffers().size(), 24u);

    // Finished is final for the run: later activations start nothing.
    const size_t encodes = encodedMovies().size();
    // The three dance movies don't show up here, as they are not logged as recodeMedia.
    EXPECT_EQ(encodes, 24u);
    reactivate();
    EXPECT_FALSE(app->isEncodingRunning());
    // A job started by mistake would get a second to log its first movie.
    run(1);
    EXPECT_EQ(encodedMovies().size(), encodes);
    EXPECT_EQ(mediaLoadedPosts, 1);
}

TEST_F(AppDelegateMediaJob, MissingMovieStopsTheJobAndTheNextActivationRerunsFromTheFirstClip) {
    removeMovie(kThirdMovie);
    app = launch();
    waitForJob();
    EXPECT_TRUE(logs.contains("movieFilePath is nil"));
    EXPECT_TRUE(app->startedEncoding());
    EXPECT_FALSE(app->finishedEncoding());
    EXPECT_FALSE(app->bedbounceMediaLoaded());
    EXPECT_EQ(mediaLoadedPosts, 0);
    // A movie is logged before it turns out to be missing, so the list ends with the one that
    // failed.
    EXPECT_EQ(encodedMovies(), (std::vector<std::string>{kFirstMovie, "B_subGame_bedBounce_airWalk_KITTEN_COMP_1136.m4v",
                                                         kThirdMovie}));
    // Holding the pointer keeps this clip alive, so its address can't be reused and the
    // comparisons below really tell old from new.
    const auto firstClip = app->bedbounceAirSleepFrames();
    ASSERT_TRUE(firstClip);
    EXPECT_TRUE(app->bedbounceAirWalkFrames());
    EXPECT_FALSE(app->bedbounceBigJumpLoopFrames()) << "a failed clip is not published";
    // Feeding comes after bed bounce, so a job that stopped in the first group has not reached it.
    EXPECT_FALSE(app->eyeRollOuterLoopFramesFeeding());

    // The rerun starts at the first clip; when that clip fails, the clip of the earlier job stays.
    restoreMovie(kThirdMovie);
    removeMovie(kFirstMovie);
    logs.clear();
    reactivate();
    EXPECT_TRUE(app->isEncodingRunning());
    waitForJob();
    // One entry means the rerun began at the first clip and did not go on to clips that the
    // earlier job had made.
    EXPECT_EQ(encodedMovies(), (std::vector<std::string>{kFirstMovie}));
    EXPECT_EQ(app->bedbounceAirSleepFrames(), firstClip);
    EXPECT_TRUE(firstClip->decoded());

    // With the movie back, the next rerun replaces the clip and gets past where the first job stopped.
    restoreMovie(kFirstMovie);
    removeMovie(kFifthMovie);
    logs.clear();
    reactivate();
    waitForJob();
    const auto rerun = encodedMovies();
    // Five movies take the rerun two past the third, where the first job stopped.
    ASSERT_EQ(rerun.size(), 5u);
    EXPECT_EQ(rerun.front(), kFirstMovie);
    EXPECT_EQ(rerun.back(), kFifthMovie);
    ASSERT_TRUE(app->bedbounceAirSleepFrames());
    EXPECT_NE(app->bedbounceAirSleepFrames(), firstClip);
    EXPECT_TRUE(app->bedbounceAirSleepFrames()->archived());
    // The clip that failed in the first job is published now, while the fifth, whose movie is
    // missing this time, is not.
    EXPECT_TRUE(app->bedbounceBigJumpLoopFrames());
    EXPECT_FALSE(app->bedbounceDrillFrames());
    EXPECT_FALSE(app->finishedEncoding());
    EXPECT_EQ(mediaLoadedPosts, 0);
}

TEST_F(AppDelegateMediaJob, NoSecondJobWhileOneRuns) {
    // With the third movie gone each job ends after a few clips, which keeps the test short.
    removeMovie(kThirdMovie);
    app = launch();
    // The job counts as running until its end has reached the main thread, so these start nothing.
    reactivate();
    reactivate();
    EXPECT_TRUE(app->isEncodingRunning());
    waitForJob();
    EXPECT_EQ(count(encodedMovies(), kFirstMovie), 1);

    // Once it has stopped, the next activation runs it again.
    reactivate();
    waitForJob();
    // The log is not cleared in between, so 2 means one start for each of the two jobs.
    EXPECT_EQ(count(encodedMovies(), kFirstMovie), 2);
}

TEST_F(AppDelegateMediaJob, TerminateStopsARunningJobBeforeItsNextClip) {
    app = launch();
    ASSERT_TRUE(app->isEncodingRunning());
    Application::shared().terminate();
    // The delegate reports the job as ended at once, although its thread may still be busy with a
    // clip.
    EXPECT_FALSE(app->isEncodingRunning());
    // The log is read only after the thread has gone idle, so the number of encoded movies can no
    // longer grow.
    EXPECT_TRUE(platform::DispatchQueue::global().waitUntilIdle(30)) << "the job's thread is still busy";
    EXPECT_FALSE(app->finishedEncoding());
    // A full run logs 24 movies, so fewer means that the job was cut short.
    EXPECT_LT(encodedMovies().size(), 24u);
    EXPECT_EQ(mediaLoadedPosts, 0);
}

TEST_F(AppDelegateMediaJob, EmptyDanceShowsTheLowMemoryAlertUnlessTheAppResignedMeanwhile) {
    for (bool resigned : {false, true}) {
        SCOPED_TRACE(resigned ? "resigned active during the job" : "stayed active");
        // SetUp() does not run again between the rounds, so what the first round left behind is
        // reset here.
        clean();
        mediaLoadedPosts = 0;
        logs.clear();
        // The first job stops at once; the second runs with the loop clip missing.
        removeMovie(kFirstMovie);
        app = launch();
        waitForJob();
        restoreMovie(kFirstMovie);
        removeMovie("W_idleDance_loop_COMP_1136_5_10_1.m4v");

        // The dance clips queue behind the scenes' work on the serial queue: hold it until the app has resigned.
        std::shared_ptr<platform::DispatchQueue> queue;
        // The queue is taken from the launched app, which is why a first job has to run and stop
        // before the one under test.
        app->getQueueConfig(&queue, nullptr);
        std::promise<void> gate;
        // The block keeps the serial queue busy until the promise is set. share() makes the future
        // copyable, and with it the lambda that holds it.
        queue->async([opened = gate.get_future().share()] { opened.wait(); });
        // This pair starts the second job. In the resigned round the app resigns once more while
        // the queue is still held, so the dance clips can't be reached before that.
        Application::shared().resignActive();
        Application::shared().becomeActive();
        if (resigned) Application::shared().resignActive();
        // Without this the dance clips would stay queued and the job would not end.
        gate.set_value();
        waitForJob();
        run(1);

        // Bed bounce comes before the dance, so it is complete; the pounce clips come after it and
        // are not reached.
        EXPECT_TRUE(app->bedbounceMediaLoaded());
        EXPECT_FALSE(app->danceMediaLoaded());
        EXPECT_TRUE(app->inEncodedBuffers().empty()) << "the dance arrays are set only when all three worked";
        EXPECT_FALSE(app->pounceMediaLoaded());
        EXPECT_FALSE(app->eyeRollOuterLoopFrames());
        EXPECT_EQ(mediaLoadedPosts, 0);
        // The two log lines exclude each other: an app that resigned logs that it does nothing,
        // and an active one logs the error and shows the alert.
        EXPECT_EQ(logs.contains("nop recompressKeyframesOnBackgroundThread check since app was put into background"),
                  resigned);
        EXPECT_EQ(logs.contains("recompressKeyframesOnBackgroundThread returned error condition"), !resigned);
        EXPECT_EQ(app->isLoadingErrorDisplayed(), !resigned);
        auto root = Application::shared().keyWindow()->rootViewController();
        // The cast gives null both when nothing is presented and when something other than an
        // alert is.
        EXPECT_EQ(std::dynamic_pointer_cast<platform::AlertController>(root->presentedViewController()) != nullptr,
                  !resigned);
        // The next round expects a full set of links, and its removeMovie() would fail on one that
        // is already gone.
        restoreMovie("W_idleDance_loop_COMP_1136_5_10_1.m4v");
    }
}

TEST_F(AppDelegateMediaJob, MemoryWarningDropsTheInMemoryFramesOfArchivedClips) {
    // Before the job has made any clip, a warning changes nothing.
    removeMovie(kFirstMovie);
    app = launch();
    waitForJob();
    Application::shared().receiveMemoryWarning();
    // The warning has to cope with clips that are still null and must not create them.
    EXPECT_FALSE(app->bedbounceAirSleepFrames());

    restoreMovie(kFirstMovie);
    // The rerun stops at the third movie, which leaves exactly two finished clips to look at.
    removeMovie(kThirdMovie);
    reactivate();
    waitForJob();
    std::vector<std::shared_ptr<DecodedVideoFrames>> clips = {app->bedbounceAirSleepFrames(),
                                                              app->bedbounceAirWalkFrames()};
    for (const auto& clip : clips) {
        ASSERT_TRUE(clip);
        // The job leaves its archived clips without frames in memory, so they are loaded first;
        // otherwise the warning would have nothing to drop.
        ASSERT_TRUE(clip->reloadFromDisk());
        EXPECT_FALSE(clip->frames().empty());
    }
    Application::shared().receiveMemoryWarning();
    for (const auto& clip : clips) {
        // The warning empties the same objects that the test holds; it does not merely make the
        // delegate let go of them.
        EXPECT_TRUE(clip->frames().empty());
        EXPECT_TRUE(clip->archived());
        EXPECT_TRUE(clip->reloadFromDisk()) << "the frames are still on disk";
    }
}

}  // namespace
