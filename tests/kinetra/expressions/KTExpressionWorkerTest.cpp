// Expressions run in the worker process: the same results as in the host, failures contained and counted.
#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "kinetra/expressions/KTExpressionWorker.h"
#include "kinetra/expressions/KTExpressionWorkerClient.h"
#include "kinetra/expressions/KTExpressionWorkerMessage.h"
#include "kinetra/expressions/KTExpressionWorkerProcess.h"
#include "kinetra/model/KTProperty.h"
#include "kinetra/model/KTTextDocument.h"
#include "kinetra/model/KTReader.h"
#include "platform/foundation/Log.h"
#include "tests/kinetra/expressions/ExpressionTestSupport.h"

namespace {

using kxtest::expression;
using kxtest::statusField;
using kxtest::labelledTransform;

class KTExpressionWorkerTest : public kxtest::WorkerTest {
protected:
    // Layers named by `rotations`' keys, each turned by 3 before its rotation expression (none for "").
    KTKinetraAnimation& playRotations(const std::vector<std::pair<std::string, std::string>>& rotations) {
        std::string layers;
        int id = 0;
        for (const auto& [name, text] : rotations) {
            if (id++) layers += ",";
            layers += kptest::layer(id, name, labelledTransform(0, 0, 3, "", text.empty() ? "" : expression(text)));
        }
        return play(kptest::document(10, 400, 300, layers));
    }
    float rotation(const std::string& layer) { return valueOf(layer, {"TransformGroup", "RotateZ"})[0]; }
    KTExpressionWorkerClient* worker() { return interface().worker(); }
};

TEST_F(KTExpressionWorkerTest, DocumentsWithoutExpressionsStartNoWorker) {
    const int before = KTExpressionWorker::started();
    playRotations({{"A", ""}, {"B", ""}});
    for (double t : {0.5, 1.0, 2.0}) animation_->setTime(t);
    EXPECT_EQ(KTExpressionWorker::started(), before);
    playRotations({{"A", "time * 10"}, {"B", ""}});
    for (double t : {0.5, 1.0, 2.0}) animation_->setTime(t);
    EXPECT_EQ(KTExpressionWorker::started(), before + 1);
    EXPECT_FLOAT_EQ(rotation("A"), 20);
}

// Each text gives the same values at each time through the worker as in the host's own engine.
TEST_F(KTExpressionWorkerTest, ResultsAreThoseOfTheHostsEngine) {
    const std::vector<std::string> texts = {
        "value + time * 10",
        "thisComp.layer('Other').transform.rotation + 1",
        "wiggle(2, 30)",
        "seedRandom(4); random(0, 100)",
        "loopOut('cycle')",
        "var s = 0; for (var i = 0; i < 1000; ++i) s += i; s / 1000 + time",
        "[1, 2].length + value",
        "undefinedName.x",
    };
    for (const std::string& text : texts) {
        std::vector<float> through[2];
        for (bool inWorker : {false, true}) {
            KTExpressionWorker::setEnabled(inWorker);
            playRotations({{"A", text}, {"Other", "time * 7"}});
            for (double t : {0.0, 0.25, 1.5, 4.0}) {
                animation_->setTime(t);
                through[inWorker].push_back(rotation("A"));
                through[inWorker].push_back(rotation("Other"));
            }
            EXPECT_EQ(worker() != nullptr, inWorker) << text;
        }
        EXPECT_EQ(through[0], through[1]) << text;
    }
}

// A worker kept off the processor (each run behind a nap, as on a busy machine) for longer in wall-clock time
// than its frames' allowances, but far from their ceiling, gives the values of the host's engine: the host
// counts the worker's processor time, as the engine's own limits in it do.
TEST_F(KTExpressionWorkerTest, AStarvedWorkerGivesTheHostsValues) {
    KTExpressionInterface::setTimeLimit(0.05);
    KTExpressionInterface::setPreparationTimeLimit(0.2);
    KTExpressionInterface::setFrameBudget(0.1);
    KTExpressionWorker::setAnswerMargin(0.05);
    // 0.4 s off the processor a frame against allowances of 0.3 s (0.2 s once prepared).
    const std::vector<std::pair<std::string, std::string>> layers = {
        {"A", "/*worker:nap*/ wiggle(2, 30)"},
        {"B", "/*worker:nap*/ loopOut('cycle') + thisComp.layer('A').transform.rotation"},
        {"C", "/*worker:nap*/ seedRandom(4); random(0, 100)"},
        {"D", "/*worker:nap*/ value + time * 10"},
    };
    std::vector<float> seen[2];
    for (bool inWorker : {false, true}) {
        KTExpressionWorker::setEnabled(inWorker);
        platform::LogCapture log;
        playRotations(layers);
        for (double t : {0.5, 1.0, 1.5}) {
            animation_->setTime(t);
            for (const auto& [name, text] : layers) seen[inWorker].push_back(rotation(name));
        }
        EXPECT_TRUE(log.lines().empty()) << log.lines().front();
        if (inWorker) {
            EXPECT_EQ(worker()->failures(), 0);
        }
    }
    EXPECT_EQ(seen[1], seen[0]);
}

// A large document (80,000 layers, 25 MB, one expression) gives its expression's values through the worker: its
// allowance to read and build the document grows with what reading it cost the host, and so does the memory it
// may hold (the scripts' memory bound set low here, so that the document's share is most of it).
TEST_F(KTExpressionWorkerTest, ALargeDocumentsExpressionsRun) {
    std::string layers = kptest::layer(1, "A", labelledTransform(0, 0, 3, "", expression("time * 20")));
    for (int id = 2; id <= 80000; ++id)
        layers += "," + kptest::layer(id, "L" + std::to_string(id), labelledTransform(id % 400, id % 300, id % 360));
    KTExpressionInterface::setMemoryBound(16.0 * 1024 * 1024);
    platform::LogCapture log;
    play(kptest::document(10, 400, 300, layers));
    for (double t : {0.5, 1.0}) {
        animation_->setTime(t);
        EXPECT_FLOAT_EQ(rotation("A"), t * 20) << t;
    }
    EXPECT_EQ(worker()->failures(), 0);
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

// A new worker is the spare started beside the one before, when that was started with today's settings and lives.
TEST_F(KTExpressionWorkerTest, ANewWorkerIsTheSpareStartedAlike) {
    struct Step {
        const char* what;
        std::function<void(pid_t spare)> before;
        bool takesSpare;
    };
    const Step steps[] = {
        {"same settings", [](pid_t) {}, true},
        {"another memory bound", [](pid_t) { KTExpressionInterface::setMemoryBound(64.0 * 1024 * 1024); }, false},
        {"test hooks off", [](pid_t) { KTExpressionWorker::setTestHooks(false); }, false},
        {"spare killed",
         [](pid_t spare) {
             ::kill(spare, SIGKILL);
             siginfo_t ended;
             waitid(P_PID, static_cast<id_t>(spare), &ended, WEXITED | WNOWAIT);  // dead, left for the host to reap
         },
         false},
        // Taken, it would hold the frame until the start's ceiling.
        {"spare stopped", [](pid_t spare) { ::kill(spare, SIGSTOP); }, false},
        {"same settings again", [](pid_t) {}, true},
    };
    playRotations({{"A", "time * 10"}});
    for (const Step& step : steps) {
        const pid_t spare = KTExpressionWorkerProcess::sparePid();
        ASSERT_GT(spare, 0) << step.what;
        step.before(spare);
        playRotations({{"A", "time * 10"}});
        animation_->setTime(2);
        EXPECT_FLOAT_EQ(rotation("A"), 20) << step.what;
        EXPECT_EQ(worker()->process()->pid() == spare, step.takesSpare) << step.what;
        EXPECT_EQ(worker()->failures(), 0) << step.what;
    }
}

// A spare that ends while it waits is reaped at the next frame of any animation, not left a zombie until taken.
TEST_F(KTExpressionWorkerTest, AnEndedSpareIsReapedAtTheNextFrame) {
    playRotations({{"A", "time * 10"}});
    animation_->setTime(1);
    const pid_t spare = KTExpressionWorkerProcess::sparePid();
    ASSERT_GT(spare, 0);
    ::kill(spare, SIGKILL);
    siginfo_t ended;
    waitid(P_PID, static_cast<id_t>(spare), &ended, WEXITED | WNOWAIT);
    animation_->setTime(2);
    EXPECT_FLOAT_EQ(rotation("A"), 20);
    EXPECT_EQ(KTExpressionWorkerProcess::sparePid(), 0);
    // Reaped: gone from the process table (or its number taken by a process that is not our child).
    EXPECT_NE(statusField(std::to_string(spare), "PPid"), std::to_string(getpid()));
}

// Values a host sets on properties, before the build (a property filter) or between frames, are what the
// worker's expressions read too.
TEST_F(KTExpressionWorkerTest, ExpressionsReadTheValuesTheHostSet) {
    const std::string json = kptest::document(
        10, 400, 300,
        kptest::layer(1, "A", labelledTransform(0, 0, 3, "", expression("thisComp.layer('Other').transform.opacity"))) +
            "," + kptest::layer(2, "Other", labelledTransform(0, 0, 0)));
    const auto setOpacity = [](KTAnimationInformation& information, double opacity) {
        information.adaptLayerProperties([&](const std::shared_ptr<KTProperty>& property, const std::string& layer) {
            if (layer == "Other" && property->matchName() == "Opacity") property->setValue(KTObject(opacity));
        });
    };
    std::vector<float> seen[2];
    for (bool inWorker : {false, true}) {
        KTExpressionWorker::setEnabled(inWorker);
        std::shared_ptr<KTAnimationInformation> information = kptest::parse(json);
        setOpacity(*information, 37);
        animation_ = KTKinetraAnimation::create();
        animation_->buildWithInformation(information);
        animation_->setTime(1);
        seen[inWorker].push_back(rotation("A"));
        setOpacity(*information, 55);
        animation_->setTime(2);
        seen[inWorker].push_back(rotation("A"));
    }
    EXPECT_EQ(seen[0], (std::vector<float>{37, 55}));
    EXPECT_EQ(seen[1], seen[0]);
}

// A document may hold both expression keys; the worker runs those the host's reader took, whichever it was set to.
TEST_F(KTExpressionWorkerTest, RunsTheExpressionKeysTheHostRead) {
    const std::string json = kptest::document(
        10, 400, 300,
        kptest::layer(1, "A", labelledTransform(0, 0, 3, "", expression("time * 10") + ",\"cEx\":\"time * 20\"")));
    for (bool proxies : {true, false}) {
        float rotations[2];
        for (bool inWorker : {false, true}) {
            KTExpressionWorker::setEnabled(inWorker);
            KTReader reader;
            reader.setUseExpressionProxies(proxies);
            animation_ = KTKinetraAnimation::create();
            animation_->buildWithInformation(reader.parseData(json));
            animation_->setTime(2);
            rotations[inWorker] = rotation("A");
        }
        EXPECT_FLOAT_EQ(rotations[0], proxies ? 20 : 40) << proxies;
        EXPECT_FLOAT_EQ(rotations[1], rotations[0]) << proxies;
    }
}

// A worker that aborts, runs a native call past its deadline or outgrows its memory is ended; the expression
// it ran is switched off and keeps its keyed value, and the animation's other expressions go on in a new worker.
TEST_F(KTExpressionWorkerTest, FailuresSwitchOffTheRunningExpression) {
    struct Case {
        std::string text;
        std::string logged;  // what the log line says happened
    };
    const Case cases[] = {
        {"/*worker:abort*/ 1", "ended (signal 6)"},
        {"/*worker:spin@1*/ 1", "gave no answer"},
        // One call of seconds: the engine's time limit stops it only after 3 to 4.5 s, past the host's wait (0.2 s;
        // 1.6 s in sanitizer builds).
        {"time < 1 ? 0 : /^(.*.*a){25}$/.test('a'.repeat(100) + '!')", "gave no answer"},
        {"/*worker:grow@1*/ 1", "switched off"},
    };
    for (const Case& c : cases) {
        platform::LogCapture log;
        KTExpressionInterface::setMemoryBound(16.0 * 1024 * 1024);
        KTExpressionInterface::setTimeLimit(0.05);
        KTExpressionInterface::setFrameBudget(0.1);
        KTExpressionWorker::setAnswerMargin(0.05);
        playRotations({{"Healthy", "time * 10"}, {"Bad", c.text}});
        for (double t : {1.0, 2.0, 3.0}) animation_->setTime(t);
        EXPECT_TRUE(log.contains(c.logged)) << c.text;
        EXPECT_TRUE(log.contains("\"RotateZ\", which is switched off")) << c.text;
        EXPECT_FLOAT_EQ(rotation("Bad"), 3) << c.text;
        EXPECT_FLOAT_EQ(rotation("Healthy"), 30) << c.text;
        EXPECT_EQ(worker()->failures(), 1) << c.text;
        EXPECT_FALSE(worker()->gaveUp()) << c.text;
    }
}

// A worker that cannot start because the host has no descriptor left leaves those frames' values keyed, with one
// log line, and starts at the first frame after the descriptors are back: nothing is switched off for it.
TEST_F(KTExpressionWorkerTest, AStartShortOfDescriptorsIsTriedAgain) {
    // A spare started alike would be taken with no descriptor made: under another memory bound none is.
    playRotations({{"A", "time * 10"}});
    KTExpressionInterface::setMemoryBound(64.0 * 1024 * 1024);
    // The workers started so far hold descriptors that come back as they end: ended before the host runs short.
    playRotations({{"A", ""}});
    if (const pid_t spare = KTExpressionWorkerProcess::sparePid()) kill(spare, SIGKILL);
    for (int i = 0; i < 5000 && KTExpressionWorkerProcess::sparePid() != 0; ++i) {
        KTExpressionWorkerProcess::reapEndedSpare();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(KTExpressionWorkerProcess::sparePid(), 0);
    platform::LogCapture log;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    lowered.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 256);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> held;
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.push_back(fd);
    // Its build is the first frame.
    playRotations({{"A", "time * 10"}, {"B", "time * 20"}});
    for (double t : {1.0, 2.0}) animation_->setTime(t);
    for (int fd : held) close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_FLOAT_EQ(rotation("A"), 3);
    for (double t : {3.0, 4.0}) {
        animation_->setTime(t);
        EXPECT_FLOAT_EQ(rotation("A"), t * 10) << t;
        EXPECT_FLOAT_EQ(rotation("B"), t * 20) << t;
    }
    EXPECT_FALSE(worker()->gaveUp());
    EXPECT_EQ(worker()->failures(), 0);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("Too many open files")) << log.lines().front();
}

// Sends `signal` to the worker from a thread of its own once the worker names an expression as running (the host
// meanwhile waits for its answer). The process is not touched after that: the host ends it.
std::thread signalWhileRunning(const KTExpressionWorkerProcess* process, int signal) {
    const pid_t pid = process ? process->pid() : 0;
    if (pid <= 0) return std::thread([] { ADD_FAILURE() << "no worker to signal"; });
    return std::thread([process, signal, pid] {
        for (int i = 0; i < 5000 && process->running().expression == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::kill(pid, signal);
    });
}

// A worker that someone else ends (SIGKILL, SIGTERM) or stops (SIGSTOP) while it runs a healthy expression, within
// its time and memory, blames nothing: the expression goes on in a new worker, with no failure counted. One that
// runs at each of two such ends, as an expression whose worker ends itself so would, is switched off at the second.
TEST_F(KTExpressionWorkerTest, AWorkerEndedFromOutsideBlamesNoExpression) {
    KTExpressionInterface::setTimeLimit(0.05);
    KTExpressionInterface::setPreparationTimeLimit(0.2);
    KTExpressionInterface::setFrameBudget(0.1);
    KTExpressionWorker::setAnswerMargin(0.05);
    for (int signal : {SIGKILL, SIGTERM, SIGSTOP}) {
        platform::LogCapture log;
        // The nap keeps the expression running 0.1 s a frame, off the processor.
        playRotations({{"Napping", "/*worker:nap*/ time * 10"}, {"Other", "time * 20"}});
        animation_->setTime(1);
        std::thread sender = signalWhileRunning(worker()->process(), signal);
        animation_->setTime(2);
        sender.join();
        animation_->setTime(3);
        EXPECT_FLOAT_EQ(rotation("Napping"), 30) << signal;
        EXPECT_FLOAT_EQ(rotation("Other"), 60) << signal;
        EXPECT_EQ(worker()->failures(), 0) << signal;
        EXPECT_TRUE(log.contains("from outside running the expression of \"RotateZ\"")) << signal;
        EXPECT_FALSE(log.contains("switched off")) << signal;
    }
    platform::LogCapture log;
    playRotations({{"Napping", "/*worker:nap*/ time * 10"}, {"Other", "time * 20"}});
    for (double t : {1.0, 2.0, 2.5, 3.0, 4.0}) {
        std::thread sender;
        if (t == 2.0 || t == 3.0) sender = signalWhileRunning(worker()->process(), SIGKILL);
        animation_->setTime(t);
        if (sender.joinable()) sender.join();
    }
    EXPECT_FLOAT_EQ(rotation("Napping"), 3);
    EXPECT_FLOAT_EQ(rotation("Other"), 80);
    EXPECT_EQ(worker()->failures(), 1);
    EXPECT_TRUE(log.contains("which is switched off"));
}

// A worker that lets go of its socket and lives on (sleeping, using no processor time) is ended as the host's
// next request fails to reach it, within the ceiling of the host's wait; a watchdog ends it past that ceiling.
TEST_F(KTExpressionWorkerTest, AWorkerThatDropsItsSocketIsEndedWithinTheCeiling) {
    KTExpressionInterface::setTimeLimit(0.05);
    KTExpressionInterface::setFrameBudget(0.1);
    KTExpressionWorker::setAnswerMargin(0.05);
    const double ceiling = KTExpressionWorkerDeadline::kCeilingFactor * KTExpressionWorker::allowanceScale() * 0.2;
    platform::LogCapture log;
    playRotations({{"A", "/*worker:hangup@1*/ time * 10"}});
    animation_->setTime(1);
    EXPECT_FLOAT_EQ(rotation("A"), 10);
    const pid_t pid = worker()->process()->pid();
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false, watchdogEnded = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!done.wait_for(lock, std::chrono::duration<double>(ceiling), [&] { return finished; })) {
            watchdogEnded = true;
            ::kill(pid, SIGKILL);
        }
    });
    animation_->setTime(2);
    {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
    }
    done.notify_one();
    watchdog.join();
    EXPECT_FALSE(watchdogEnded);
    EXPECT_EQ(worker()->failures(), 1);
    EXPECT_TRUE(log.contains("ended (signal 9)")) << (log.lines().empty() ? "" : log.lines().front());
}

// A worker stopped from outside while a frame waits is seen stopped once the frame's allowance has gone by the wall
// clock, and replaced then rather than at the wait's ceiling (eight times later), blaming no expression.
TEST_F(KTExpressionWorkerTest, AWorkerStoppedMidFrameIsReplacedPastItsAllowance) {
    KTExpressionInterface::setTimeLimit(0.05);
    KTExpressionInterface::setPreparationTimeLimit(0.2);
    KTExpressionInterface::setFrameBudget(1);
    KTExpressionWorker::setAnswerMargin(0.05);
    platform::LogCapture log;
    playRotations({{"Napping", "/*worker:nap*/ time * 10"}, {"Other", "time * 20"}});
    animation_->setTime(1);
    const double ceiling = KTExpressionWorkerDeadline::kCeilingFactor * worker()->latestAllowance();
    std::thread sender = signalWhileRunning(worker()->process(), SIGSTOP);
    const auto start = std::chrono::steady_clock::now();
    animation_->setTime(2);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sender.join();
    animation_->setTime(3);
    EXPECT_LT(took, ceiling / 2);
    EXPECT_FLOAT_EQ(rotation("Napping"), 30);
    EXPECT_FLOAT_EQ(rotation("Other"), 60);
    EXPECT_EQ(worker()->failures(), 0);
    EXPECT_TRUE(log.contains("stopped from outside running the expression of \"RotateZ\""));
}

// A worker that takes memory while no request waits on it (page tables of memory it only reads, which its data
// segment's bound does not count) is ended by the host's own look, with no frame asked meanwhile; the next frame tells so and blames no
// expression, and the one after runs in a new worker.
TEST_F(KTExpressionWorkerTest, AWorkerThatGrowsWhileIdleIsEnded) {
    KTExpressionInterface::setMemoryBound(16.0 * 1024 * 1024);
    platform::LogCapture log;
    playRotations({{"Healthy", "time * 10"}, {"Growing", "/*worker:growidle@1*/ time * 20"}});
    animation_->setTime(1);
    const pid_t pid = worker()->process()->pid();
    bool ended = false;
    for (int i = 0; i < 1000 && !ended; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ended = ::kill(pid, 0) != 0 && errno == ESRCH;
    }
    EXPECT_TRUE(ended);
    for (double t : {2.0, 3.0}) animation_->setTime(t);
    EXPECT_FLOAT_EQ(rotation("Healthy"), 30);
    EXPECT_FLOAT_EQ(rotation("Growing"), 60);
    EXPECT_EQ(worker()->failures(), 1);
    EXPECT_TRUE(log.contains("outgrew its memory limit while idle"));
    EXPECT_FALSE(log.contains("switched off"));
}

// What a worker gives is checked as the host's engine checks what a script gives: a result the engine would not
// have taken (forged by the worker) leaves its property alone, with the engine's one log line, and the worker
// goes on; a healthy result at the bounds is taken.
TEST_F(KTExpressionWorkerTest, ResultsThatDoNotFitArePutAsideAsInProcess) {
    struct Case {
        std::string text;
        bool onText;
        bool fits;
    };
    const std::string atTheBound = std::to_string(KTTextDocument::kMostGlyphs - 5);
    const Case cases[] = {
        {"/*worker:forge=three*/ 1", false, false},
        {"/*worker:forge=nan*/ 1", false, false},
        {"/*worker:forge=infinity*/ 1", false, false},
        {"/*worker:forge=deep*/ 1", false, false},
        {"/*worker:forge=text*/ 'x'", true, false},
        {"time * 10", false, true},
        {"'x'.repeat(" + std::to_string(KTTextDocument::kMostGlyphs) + ")", true, true},
        {"['x'.repeat(" + atTheBound + "), ['a', {value: 'b'}]]", true, true},
    };
    for (const Case& c : cases) {
        platform::LogCapture log;
        const std::string property =
            c.onText ? "{\"n\":\"tD\",\"l\":\"Source Text\",\"t\":12,\"v\":{\"text\":\"start\"}" + expression(c.text) + "}"
                     : labelledTransform(0, 0, 3, "", expression(c.text));
        play(kptest::document(10, 400, 300, kptest::layer(1, "A", property)));
        for (double t : {1.0, 2.0}) animation_->setTime(t);
        EXPECT_EQ(log.contains("does not fit the property"), !c.fits) << c.text;
        EXPECT_EQ(log.lines().size(), c.fits ? 0u : 1u) << c.text;
        if (!c.onText) {
            EXPECT_FLOAT_EQ(rotation("A"), c.fits ? 20 : 3) << c.text;
        }
        EXPECT_EQ(worker()->failures(), 0) << c.text;
    }
}

// Scripts that keep growing the worker's heap switch the animation's expressions off there, as in process: the
// host says so, the expressions keep their keyed values and the worker, which no longer runs any, is ended.
TEST_F(KTExpressionWorkerTest, AnAnimationSwitchedOffInTheWorkerIsOffInTheHost) {
    KTExpressionInterface::setMemoryBound(32.0 * 1024 * 1024);
    platform::LogCapture log;
    playRotations({{"Growing", "globalThis.k = globalThis.k || []; for (var i = 0; i < 1e5; i++) k.push({n: i}); 1"},
                   {"Healthy", "time * 10"}});
    for (int frame = 1; frame <= 40 && !interface().isSwitchedOff(); ++frame) animation_->setTime(frame / 10.0);
    ASSERT_TRUE(interface().isSwitchedOff());
    EXPECT_EQ(worker()->process(), nullptr);
    EXPECT_EQ(worker()->failures(), 0);
    animation_->setTime(5);
    EXPECT_FLOAT_EQ(rotation("Growing"), 3);
    EXPECT_FLOAT_EQ(rotation("Healthy"), 3);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("switched off"), std::string::npos) << log.lines()[0];
}

// Up to kMostRestarts failed workers are started again; past them every expression keeps its keyed value.
TEST_F(KTExpressionWorkerTest, GivesUpAfterTheRestarts) {
    // Layer i aborts its worker from time i on; the healthy one only reads the time.
    std::vector<std::pair<std::string, std::string>> layers = {{"Healthy", "time * 10"}};
    for (int i = 1; i <= KTExpressionWorker::kMostRestarts + 1; ++i)
        layers.push_back({"L" + std::to_string(i), "/*worker:abort@" + std::to_string(i) + "*/ 1"});
    platform::LogCapture log;
    playRotations(layers);
    for (int frame = 1; frame <= KTExpressionWorker::kMostRestarts + 2; ++frame) {
        const double t = frame + 0.5;
        animation_->setTime(t);
        const bool gaveUp = frame > KTExpressionWorker::kMostRestarts;
        EXPECT_EQ(worker()->failures(), std::min(frame, KTExpressionWorker::kMostRestarts + 1)) << frame;
        EXPECT_EQ(worker()->gaveUp(), gaveUp) << frame;
        // The frame after a restart runs in the new worker.
        animation_->setTime(t + 0.25);
        EXPECT_FLOAT_EQ(rotation("Healthy"), gaveUp ? 3 : (t + 0.25) * 10) << frame;
    }
    EXPECT_EQ(log.lines().size(), static_cast<size_t>(KTExpressionWorker::kMostRestarts + 1));
    EXPECT_TRUE(log.contains("keep their keyed values"));
}

}  // namespace

namespace {

// What each descriptor of the process names, by number.
std::map<int, std::string> descriptorsOf(pid_t pid) {
    std::map<int, std::string> named;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            char target[256] = {};
            if (entry->d_name[0] != '.' &&
                readlink((folder + "/" + entry->d_name).c_str(), target, sizeof target - 1) > 0)
                named[std::atoi(entry->d_name)] = target;
        }
        closedir(dir);
    }
    return named;
}

TEST_F(KTExpressionWorkerTest, WorkerHoldsNothingOfTheHost) {
    // Without close-on-exec, as code outside ours may open descriptors; several, past those the worker reuses.
    std::vector<int> inheritable;
    for (int i = 0; i < 8; ++i) inheritable.push_back(memfd_create("kinetra-host-only", 0));
    playRotations({{"A", "time * 10"}});
    const std::map<int, std::string> held = descriptorsOf(worker()->process()->pid());
    for (int fd : inheritable) close(fd);
    for (const auto& [number, target] : held) EXPECT_EQ(target.find("kinetra-host-only"), std::string::npos) << number;
    ASSERT_TRUE(held.count(0) && held.count(1));
    EXPECT_EQ(held.at(0).rfind("socket:", 0), 0u) << held.at(0);
    EXPECT_EQ(held.at(1), "/dev/null");
    if (statusField("self", "Seccomp").empty()) GTEST_SKIP() << "no system-call filters in this kernel";
    EXPECT_EQ(statusField(std::to_string(worker()->process()->pid()), "Seccomp"), "2");
}

TEST_F(KTExpressionWorkerTest, ProgramIsFoundByEnvironmentThenSettingThenBuild) {
    const char* saved = std::getenv("KINETRA_EXPRESSION_WORKER");
    const std::string kept = saved ? saved : "";
    struct Case {
        const char* environment;
        std::string setting;
        std::string found;  // "" for the build tree's program
    };
    const Case cases[] = {
        {"/from/environment", "/from/setting", "/from/environment"},
        {nullptr, "/from/setting", "/from/setting"},
        {"", "/from/setting", "/from/setting"},
        {nullptr, "", ""},
        // A relative name would run whatever the current folder holds: refused, with one log line.
        {"kinetra-expression-worker", "/from/setting", "/from/setting"},
        {"./bin/kinetra-expression-worker", "", ""},
    };
    for (const Case& c : cases) {
        if (c.environment) setenv("KINETRA_EXPRESSION_WORKER", c.environment, 1);
        else unsetenv("KINETRA_EXPRESSION_WORKER");
        KTExpressionWorker::setExecutablePath(c.setting);
        platform::LogCapture log;
        const std::string found = KTExpressionWorker::executablePath();
        KTExpressionWorker::executablePath();
        const bool relative = c.environment && *c.environment && c.environment[0] != '/';
        EXPECT_EQ(log.lines().size(), relative ? 1u : 0u) << c.environment;
        if (relative) {
            EXPECT_TRUE(log.contains("must name an absolute path")) << c.environment;
        }
        if (c.found.empty()) {
            EXPECT_NE(found.find("/kinetra/expressions/worker/kinetra-expression-worker"), std::string::npos) << found;
            EXPECT_EQ(access(found.c_str(), X_OK), 0) << found;
        } else {
            EXPECT_EQ(found, c.found);
        }
    }
    if (saved) setenv("KINETRA_EXPRESSION_WORKER", kept.c_str(), 1);
    else unsetenv("KINETRA_EXPRESSION_WORKER");
}

TEST_F(KTExpressionWorkerTest, MissingProgramIsOneLogLineAndKeyedValues) {
    KTExpressionWorker::setExecutablePath("/nonexistent/kinetra-expression-worker");
    platform::LogCapture log;
    playRotations({{"A", "time * 10"}});
    for (double t : {1.0, 2.0}) animation_->setTime(t);
    EXPECT_FLOAT_EQ(rotation("A"), 3);
    EXPECT_TRUE(worker()->gaveUp());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("cannot start (no program at \"/nonexistent/kinetra-expression-worker\")"));
}

}  // namespace

// An answer is what a worker running scripts sends: its values are counted as they are decoded, so many small
// ones cannot make the host hold many times the answer's bytes.
// The host logs no more of a worker's lines than the worker keeps, however many it is sent.
TEST(KTExpressionWorkerMessage, LogLinesAreTakenUpToTheBound) {
    using M = KTExpressionWorkerMessage;
    struct Case { std::uint32_t lines; std::size_t bytes; size_t taken; size_t longest; };
    const Case cases[] = {{3, 10, 3, 10}, {1000, 5000, M::kMostLoggedLines, M::kMostLineBytes}};
    for (const Case& c : cases) {
        M sent(M::Answer);
        sent.putCount(c.lines);
        for (std::uint32_t i = 0; i < c.lines; ++i) sent.putBytes(std::string(c.bytes, 'x'));
        sent.putByte(7);
        M received = M::received(sent.framed().substr(4));
        const std::vector<std::string> lines = received.logLines();
        EXPECT_EQ(lines.size(), c.taken) << c.lines;
        EXPECT_EQ(lines.back().size(), c.longest) << c.lines;
        EXPECT_EQ(received.byte(), 7) << c.lines;  // every line was read past
        EXPECT_FALSE(received.broken()) << c.lines;
    }
    M claimed(M::Answer);
    claimed.putCount(4000000000u);
    M received = M::received(claimed.framed().substr(4));
    EXPECT_TRUE(received.logLines().empty());
    EXPECT_TRUE(received.broken());
}

TEST(KTExpressionWorkerMessage, AnswersOfTooManyValuesAreBroken) {
    for (std::uint32_t elements : {KTExpressionWorkerMessage::kMostValues - 1, KTExpressionWorkerMessage::kMostValues * 2}) {
        KTExpressionWorkerMessage sent(KTExpressionWorkerMessage::Answer);
        sent.putByte(static_cast<std::uint8_t>(KTObject::Kind::Array));
        sent.putByte(0);
        sent.putCount(elements);
        for (std::uint32_t i = 0; i < elements; ++i) {
            sent.putByte(static_cast<std::uint8_t>(KTObject::Kind::Null));
            sent.putByte(0);
        }
        KTExpressionWorkerMessage received = KTExpressionWorkerMessage::received(sent.framed().substr(4));
        received.object();
        EXPECT_EQ(received.broken(), elements > KTExpressionWorkerMessage::kMostValues) << elements;
    }
}
