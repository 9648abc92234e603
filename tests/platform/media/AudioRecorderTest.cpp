/*
 * Tests the recorder's settings check and level meters, the shared audio session and the list of
 * system-sound requests. Levels reach the meters in two ways: as injected numbers, which give
 * exact results, and as a raw file read through SDL's disk driver, which exercises real capture. A
 * meter reading is a snapshot that changes with updateMeters(), so the tests call it before they
 * expect a new value. Injected levels, the session and the request list outlive a single test, so
 * they are cleared in TearDown or at the start of the test that uses them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/media/AudioRecorder.h"
#include "platform/media/AudioSession.h"
#include "platform/media/SystemSound.h"
#include "tests/platform/media/AudioTestSupport.h"


namespace {

// Shares its name with the class under test, so the tests below must write platform::AudioRecorder
// in full. Injected levels are static and belong to no recorder; without this TearDown they would
// carry over into later tests.
class AudioRecorder : public AudioTest {
protected:
    void TearDown() override {
        platform::AudioRecorder::clearInjectedLevels();
        AudioTest::TearDown();
    }
};

TEST_F(AudioRecorder, RejectsBadSettings) {
    struct Case {
        double rate;
        int channels;
    };
    // Each case breaks one value and keeps the other valid. NAN needs its own case because every
    // ordered comparison with it is false, so a plain "below minimum or above maximum" check would
    // let it through.
    for (const Case& c : {Case{44100, 0}, Case{44100, 3}, Case{0, 1}, Case{-8000, 1}, Case{NAN, 1}, Case{1e6, 1}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels));
        platform::LogCapture logs;
        platform::Error error;
        EXPECT_FALSE(platform::AudioRecorder::create("/dev/null", {c.rate, c.channels}, &error));
        EXPECT_EQ(error.domain, "AudioRecorder");
        EXPECT_TRUE(logs.contains("AudioRecorder: unsupported settings"));
    }
}

TEST_F(AudioRecorder, MetersInjectedLevels) {
    // The average comes first and the peak second. The two differ, so a mix-up between the meters
    // would show below.
    platform::AudioRecorder::injectLevels(-20.0f, -3.0f);
    auto recorder = platform::AudioRecorder::create("/dev/null", {});
    ASSERT_TRUE(recorder);
    EXPECT_TRUE(recorder->prepareToRecord());
    recorder->updateMeters();
    EXPECT_EQ(recorder->peakPower(0), platform::AudioRecorder::kSilence);  // not recording

    ASSERT_TRUE(recorder->record());
    recorder->updateMeters();
    EXPECT_EQ(recorder->peakPower(0), platform::AudioRecorder::kSilence);  // metering off
    recorder->setMeteringEnabled(true);
    recorder->updateMeters();
    EXPECT_EQ(recorder->averagePower(0), -20.0f);
    EXPECT_EQ(recorder->peakPower(0), -3.0f);
    EXPECT_EQ(recorder->peakPower(1), platform::AudioRecorder::kSilence);  // a mono recorder has channel 0 only

    platform::AudioRecorder::injectLevels(-400.0f, 6.0f);  // clamped to the meters' range
    recorder->updateMeters();
    EXPECT_EQ(recorder->averagePower(0), platform::AudioRecorder::kSilence);
    EXPECT_EQ(recorder->peakPower(0), 0.0f);

    recorder->stop();
    EXPECT_FALSE(recorder->isRecording());
    // Stopping alone does not clear the readings; the meters fall to silence at the next update.
    // MetersCapturedSound relies on this when it reads its levels after stop().
    recorder->updateMeters();
    EXPECT_EQ(recorder->peakPower(0), platform::AudioRecorder::kSilence);
}

// The disk driver reads the "microphone" from a raw file: a steady 0.5 gives -6.02 dB both ways. The driver
// delivers at the speed of real time, so the test waits (bounded) for the first block. Past the file's end
// the driver delivers silence, which a meter read late would average in: the file outlasts the wait.
TEST_F(AudioRecorder, MetersCapturedSound) {
    constexpr int kPatience = 5;  // real seconds
    const std::string input = scratch / "mic.raw";
    {
        // 44100 * 5 * 2 samples are ten seconds at 44100 Hz, twice the longest wait. The signs
        // alternate, so the mean is zero while each magnitude stays 0.5, which makes the average
        // and the peak level equal.
        std::vector<float> samples(size_t(44100) * kPatience * 2, 0.5f);  // mono
        for (size_t i = 1; i < samples.size(); i += 2) samples[i] = -0.5f;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the driver reads it.
        std::ofstream(input, std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * sizeof(float)));
    }
    // SDL reads these variables when it starts its audio driver and opens the files, so they must
    // be set before recording begins.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILEIN", input.c_str(), 1);
    setenv("SDL_DISKAUDIOFILE", (scratch / "out.raw").c_str(), 1);
    auto recorder = platform::AudioRecorder::create("/dev/null", {});
    ASSERT_TRUE(recorder);
    recorder->setMeteringEnabled(true);
    ASSERT_TRUE(recorder->record());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kPatience);
    recorder->updateMeters();
    while (recorder->peakPower(0) == platform::AudioRecorder::kSilence && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        recorder->updateMeters();
    }
    // No update follows the stop, so the last captured reading survives for the checks. If the
    // deadline passed without sound, that reading is still silence and both checks fail.
    recorder->stop();
    EXPECT_NEAR(recorder->averagePower(0), -6.02, 0.05);
    EXPECT_NEAR(recorder->peakPower(0), -6.02, 0.05);
}

TEST(AudioSession, RecordsWhatTheAppAsked) {
    auto& session = platform::AudioSession::shared();
    // The session is one object for the whole process, so settings from an earlier test must go
    // first.
    session.reset();
    platform::LogCapture logs;
    EXPECT_TRUE(session.setCategory(platform::AudioSession::Category::Playback));
    EXPECT_TRUE(session.setActive(true));
    EXPECT_EQ(session.category(), platform::AudioSession::Category::Playback);
    EXPECT_TRUE(session.isActive());
    EXPECT_TRUE(session.setCategory(platform::AudioSession::Category::PlayAndRecord));
    EXPECT_TRUE(session.overrideOutputAudioPort(platform::AudioSession::PortOverride::Speaker));
    EXPECT_EQ(session.outputOverride(), platform::AudioSession::PortOverride::Speaker);
    EXPECT_TRUE(logs.contains("AudioSession: category play and record"));
    session.reset();
    EXPECT_FALSE(session.isActive());
}

TEST(SystemSound, LogsAndRecordsVibration) {
    using platform::SystemSound;
    SystemSound::clearRequests();
    platform::LogCapture logs;
    SystemSound::playSystemSound(SystemSound::kVibrate);
    SystemSound::playAlertSound(1005);
    // Requests are kept in call order, and a vibration is listed as an ordinary system sound with
    // its own number.
    EXPECT_EQ(SystemSound::requests(), (std::vector<SystemSound::Request>{{SystemSound::Kind::System, 4095},
                                                                          {SystemSound::Kind::Alert, 1005}}));
    EXPECT_TRUE(logs.contains("SystemSound: vibrate (system sound 4095)"));
    EXPECT_TRUE(logs.contains("SystemSound: alert sound 1005"));
}

}  // namespace
