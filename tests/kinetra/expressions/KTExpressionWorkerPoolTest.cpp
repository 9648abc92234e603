// Animations share a bounded number of worker processes: each keeps its own values, failures and switch-offs,
// and a closed animation's document leaves its worker.
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

#include "kinetra/expressions/KTExpressionWorker.h"
#include "kinetra/expressions/KTExpressionWorkerClient.h"
#include "kinetra/expressions/KTExpressionWorkerProcess.h"
#include "kinetra/expressions/KTSanitizerBuild.h"
#include "platform/foundation/Log.h"
#include "tests/kinetra/expressions/ExpressionTestSupport.h"

namespace {

using kxtest::expression;
using kxtest::labelledTransform;

using Rotations = std::vector<std::pair<std::string, std::string>>;

// The worker programs among this process's children, spares included.
int workerChildren() {
    int count = 0;
    if (DIR* dir = opendir("/proc")) {
        while (dirent* entry = readdir(dir)) {
            const std::string folder = std::string("/proc/") + entry->d_name;
            std::ifstream status(folder + "/status");
            std::string line;
            bool child = false;
            while (std::getline(status, line))
                if (line.rfind("PPid:", 0) == 0) child = std::atoi(line.c_str() + 5) == getpid();
            char target[512] = {};
            if (child && readlink((folder + "/exe").c_str(), target, sizeof target - 1) > 0 &&
                std::string(target).find("kinetra-expression-worker") != std::string::npos)
                ++count;
        }
        closedir(dir);
    }
    return count;
}

class KTExpressionWorkerPoolTest : public kxtest::WorkerTest {
protected:
    void TearDown() override {
        animations_.clear();
        kxtest::WorkerTest::TearDown();
    }

    // An animation whose layers are named by `rotations`' keys, each turned by 3 before its rotation expression.
    static std::shared_ptr<KTKinetraAnimation> make(const Rotations& rotations) {
        std::string layers;
        int id = 0;
        for (const auto& [name, text] : rotations) {
            if (id++) layers += ",";
            layers += kptest::layer(id, name, labelledTransform(0, 0, 3, "", expression(text)));
        }
        auto animation = KTKinetraAnimation::create();
        animation->buildWithInformation(kptest::parse(kptest::document(10, 400, 300, layers)));
        return animation;
    }
    static float rotation(KTKinetraAnimation& animation, const std::string& layer) {
        KNProperty* property = kxtest::propertyAt(kxtest::layerNamed(animation, layer), {"TransformGroup", "RotateZ"});
        return property->getValue()->value()[0];
    }
    static KTExpressionWorkerClient& client(KTKinetraAnimation& animation) {
        return *animation.expressionInterface()->worker();
    }

    std::vector<std::shared_ptr<KTKinetraAnimation>> animations_;
};

// Twice as many animations as workers (and more than the pool's bound, two): two processes serve them all, and
// each animation shows what it shows in process.
TEST_F(KTExpressionWorkerPoolTest, ABoundNumberOfWorkersServesManyAnimations) {
    KTExpressionWorker::setMostWorkers(2);
    const int before = KTExpressionWorker::started();
    std::vector<std::vector<float>> seen[2];
    for (bool inWorker : {false, true}) {
        KTExpressionWorker::setEnabled(inWorker);
        animations_.clear();
        for (int i = 1; i <= 5; ++i)
            animations_.push_back(make({{"A", "time * " + std::to_string(i)},
                                        {"B", "thisComp.layer('A').transform.rotation + " + std::to_string(i)}}));
        for (double t : {0.5, 1.0, 1.5})
            for (const auto& animation : animations_) {
                animation->setTime(t);
                seen[inWorker].push_back({rotation(*animation, "A"), rotation(*animation, "B")});
            }
    }
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_EQ(KTExpressionWorker::started() - before, 2);
    std::set<pid_t> pids;
    for (const auto& animation : animations_) {
        pids.insert(client(*animation).process()->pid());
        EXPECT_EQ(client(*animation).failures(), 0);
    }
    EXPECT_EQ(pids.size(), 2u);
    EXPECT_LE(workerChildren(), 3);  // and perhaps the spare of workers started before
}

// One animation's failing expression, in a worker it shares with another, is switched off alone: its own other
// expression and the other animation's go on in the next worker with their values, and the failure counts
// against the failing animation only.
TEST_F(KTExpressionWorkerPoolTest, AFailingExpressionSwitchesOffOnlyItsOwn) {
    struct Case {
        std::string text;
        std::string logged;
    };
    const Case cases[] = {
        {"/*worker:abort@1*/ 1", "ended (signal 6)"},
        {"/*worker:spin@1*/ 1", "gave no answer"},
        {"/*worker:grow@1*/ 1", "switched off"},
    };
    KTExpressionWorker::setMostWorkers(1);
    for (const Case& c : cases) {
        platform::LogCapture log;
        KTExpressionInterface::setMemoryBound(16.0 * 1024 * 1024);
        KTExpressionInterface::setTimeLimit(0.05);
        KTExpressionInterface::setFrameBudget(0.1);
        KTExpressionWorker::setAnswerMargin(0.05);
        animations_ = {make({{"Other", "time * 7"}}), make({{"Healthy", "time * 10"}, {"Bad", c.text}}),
                       make({{"Third", "value + time"}})};
        KTKinetraAnimation &other = *animations_[0], &failing = *animations_[1], &third = *animations_[2];
        for (const auto& animation : animations_) animation->setTime(0.5);
        const pid_t shared = client(other).process()->pid();
        EXPECT_EQ(client(failing).process()->pid(), shared) << c.text;
        EXPECT_EQ(client(other).workerAnimations(), 3u) << c.text;
        for (double t : {1.0, 2.0, 3.0})
            for (const auto& animation : animations_) animation->setTime(t);
        EXPECT_TRUE(log.contains(c.logged)) << c.text;
        EXPECT_TRUE(log.contains("\"RotateZ\", which is switched off")) << c.text;
        EXPECT_FLOAT_EQ(rotation(failing, "Bad"), 3) << c.text;
        EXPECT_FLOAT_EQ(rotation(failing, "Healthy"), 30) << c.text;
        EXPECT_FLOAT_EQ(rotation(other, "Other"), 21) << c.text;
        EXPECT_FLOAT_EQ(rotation(third, "Third"), 6) << c.text;
        EXPECT_EQ(client(failing).failures(), 1) << c.text;
        EXPECT_EQ(client(other).failures(), 0) << c.text;
        EXPECT_EQ(client(third).failures(), 0) << c.text;
        EXPECT_FALSE(client(other).gaveUp()) << c.text;
        // The other two go on in one new worker, the failing one in one of its own.
        EXPECT_NE(client(other).process()->pid(), shared) << c.text;
        EXPECT_EQ(client(third).process()->pid(), client(other).process()->pid()) << c.text;
        EXPECT_NE(client(failing).process()->pid(), client(other).process()->pid()) << c.text;
        EXPECT_EQ(client(other).workerAnimations(), 2u) << c.text;
        EXPECT_EQ(client(failing).workerAnimations(), 1u) << c.text;
    }
}

// An animation whose expressions fail again and again costs the animations it shared a worker with one reading of
// their documents, at its first failure, not one at each.
TEST_F(KTExpressionWorkerPoolTest, ANeighboursRepeatedFailuresCostTheOthersOneOpening) {
    const char* kinds[] = {"abort", "spin", "grow"};
    KTExpressionWorker::setMostWorkers(1);
    for (const std::string kind : kinds) {
        KTExpressionInterface::setMemoryBound(16.0 * 1024 * 1024);
        KTExpressionInterface::setTimeLimit(0.05);
        KTExpressionInterface::setFrameBudget(0.1);
        KTExpressionWorker::setAnswerMargin(0.05);
        const auto failingAt = [&](int t) { return "/*worker:" + kind + "@" + std::to_string(t) + "*/ 1"; };
        animations_ = {make({{"Other", "time * 7"}}),
                       make({{"A", failingAt(1)}, {"B", failingAt(2)}, {"C", failingAt(3)}, {"D", "time"}})};
        KTKinetraAnimation &other = *animations_[0], &failing = *animations_[1];
        // The last frame is not a new worker's first (whose preparation may pass the frame's budget).
        for (double t : {0.5, 1.0, 2.0, 3.0, 4.0, 5.0})
            for (const auto& animation : animations_) animation->setTime(t);
        EXPECT_EQ(client(failing).failures(), 3) << kind;
        EXPECT_FLOAT_EQ(rotation(failing, "D"), 5) << kind;
        EXPECT_FLOAT_EQ(rotation(other, "Other"), 35) << kind;
        EXPECT_EQ(client(other).failures(), 0) << kind;
        EXPECT_EQ(client(other).openings(), 2) << kind;
    }
}

// A neighbour's abort ends the worker of a full pool: the healthy animation's next frame reads its document in the
// spare that waited meanwhile, not in a program started for that frame, and so does the failing one's worker of
// its own after it.
TEST_F(KTExpressionWorkerPoolTest, ANeighboursFailureIsReplacedByTheWaitingSpare) {
    KTExpressionWorker::setMostWorkers(1);
    KTExpressionWorker::setTestHooks(true);
    animations_ = {make({{"Other", "time * 7"}}), make({{"A", "/*worker:abort@1*/ 1"}, {"B", "time"}})};
    KTKinetraAnimation &other = *animations_[0], &failing = *animations_[1];
    for (const auto& animation : animations_) animation->setTime(0.5);
    const pid_t shared = client(other).process()->pid();
    const pid_t spare = KTExpressionWorkerProcess::sparePid();
    ASSERT_GT(spare, 0);
    failing.setTime(1.5);
    ASSERT_EQ(client(failing).failures(), 1);
    other.setTime(2);
    EXPECT_FLOAT_EQ(rotation(other, "Other"), 14);
    ASSERT_NE(client(other).process(), nullptr);
    EXPECT_NE(client(other).process()->pid(), shared);
    EXPECT_EQ(client(other).process()->pid(), spare);
    const pid_t next = KTExpressionWorkerProcess::sparePid();
    ASSERT_GT(next, 0);
    failing.setTime(2);
    EXPECT_FLOAT_EQ(rotation(failing, "B"), 2);
    EXPECT_EQ(client(failing).process()->pid(), next);
    EXPECT_EQ(client(other).failures(), 0);
}

// Scripts past the memory bound switch their own animation's expressions off in the worker it shares: its
// document leaves the worker, which goes on serving the other animation.
TEST_F(KTExpressionWorkerPoolTest, AnAnimationSwitchedOffLeavesItsSharedWorker) {
    KTExpressionWorker::setMostWorkers(1);
    KTExpressionInterface::setMemoryBound(32.0 * 1024 * 1024);
    animations_ = {make({{"Other", "time * 7"}}),
                   make({{"Growing", "globalThis.k = globalThis.k || []; for (var i = 0; i < 1e5; i++) k.push({n: i}); 1"}})};
    KTKinetraAnimation &other = *animations_[0], &growing = *animations_[1];
    other.setTime(0.1);
    const pid_t shared = client(other).process()->pid();
    for (int frame = 1; frame <= 40 && !growing.expressionInterface()->isSwitchedOff(); ++frame) {
        growing.setTime(frame / 10.0);
        other.setTime(frame / 10.0);
    }
    ASSERT_TRUE(growing.expressionInterface()->isSwitchedOff());
    growing.setTime(5);
    other.setTime(5);
    EXPECT_FLOAT_EQ(rotation(other, "Other"), 35);
    EXPECT_FLOAT_EQ(rotation(growing, "Growing"), 3);
    EXPECT_EQ(client(other).process()->pid(), shared);
    EXPECT_EQ(client(other).workerAnimations(), 1u);
    EXPECT_EQ(client(other).failures() + client(growing).failures(), 0);
}

// Animations played on threads of their own share one worker: one animation's frames wait for the other's
// requests (a spinning one among them, ended at its allowance), and that wait is not held against them.
TEST_F(KTExpressionWorkerPoolTest, AnimationsOnSeveralThreadsWaitForEachOtherWithoutFailing) {
    KTExpressionWorker::setMostWorkers(1);
    KTExpressionInterface::setTimeLimit(0.05);
    KTExpressionInterface::setFrameBudget(0.1);
    KTExpressionWorker::setAnswerMargin(0.05);
    platform::LogCapture log;
    animations_ = {make({{"Spinning", "/*worker:spin@1*/ 1"}, {"Healthy", "time * 10"}}), make({{"A", "time * 3"}}),
                   make({{"B", "time * 5"}})};
    std::vector<std::thread> threads;
    std::vector<std::vector<float>> seen(animations_.size());
    for (size_t i = 0; i < animations_.size(); ++i)
        threads.emplace_back([&, i] {
            for (int frame = 1; frame <= 20; ++frame) {
                animations_[i]->setTime(frame * 0.1);
                seen[i].push_back(rotation(*animations_[i], i == 0 ? "Healthy" : i == 1 ? "A" : "B"));
            }
        });
    for (std::thread& thread : threads) thread.join();
    for (int frame = 1; frame <= 20; ++frame) {
        EXPECT_NEAR(seen[1][frame - 1], frame * 0.3, 1e-4) << frame;
        EXPECT_NEAR(seen[2][frame - 1], frame * 0.5, 1e-4) << frame;
    }
    EXPECT_EQ(client(*animations_[0]).failures(), 1);
    EXPECT_EQ(client(*animations_[1]).failures(), 0);
    EXPECT_EQ(client(*animations_[2]).failures(), 0);
}

// A closed animation's document leaves the worker that goes on serving the others, and the memory its model and
// script machine held goes back to the system (after a first such animation, which leaves the engine's caches
// grown for good, in process too).
TEST_F(KTExpressionWorkerPoolTest, AClosedAnimationGivesItsDocumentBack) {
#ifdef KINETRA_SANITIZED
    GTEST_SKIP() << "the sanitizer's allocator keeps what is freed resident";
#endif
    KTExpressionWorker::setMostWorkers(1);
    animations_ = {make({{"Small", "time * 10"}})};
    KTKinetraAnimation& small = *animations_[0];
    small.setTime(1);
    const pid_t shared = client(small).process()->pid();
    // Many layers, each with scripts that hold some memory.
    Rotations many;
    for (int i = 0; i < 400; ++i)
        many.push_back({"L" + std::to_string(i), "globalThis.k = globalThis.k || new Array(20000).fill(time); k.length"});
    double alone = 0, both = 0, after = 0;
    for (int round = 1; round <= 2; ++round) {
        alone = client(small).process()->resident();
        animations_.push_back(make(many));
        animations_[1]->setTime(1);
        small.setTime(2);
        EXPECT_EQ(client(small).workerAnimations(), 2u);
        both = client(small).process()->resident();
        animations_.pop_back();
        small.setTime(3);
        EXPECT_EQ(client(small).workerAnimations(), 1u);
        EXPECT_FLOAT_EQ(rotation(small, "Small"), 30);
        after = client(small).process()->resident();
    }
    EXPECT_EQ(client(small).process()->pid(), shared);
    ASSERT_GT(both - alone, 12.0 * 1048576) << alone << " " << both;
    EXPECT_LT(after - alone, (both - alone) / 4) << alone << " " << both << " " << after;
}

// One worker holds the documents of all the animations it serves: its memory (its data segment and its resident
// memory) may grow with each of them beyond what one animation's scripts may take, here 16 MB scripts beside 70
// animations, each of some 12 MB of address space and 4.5 MB resident.
TEST_F(KTExpressionWorkerPoolTest, AWorkerHoldsTheDocumentsOfAllItsAnimations) {
#ifdef KINETRA_SANITIZED
    GTEST_SKIP() << "the data segment is not bounded, and the instrumented allocator's memory was not measured";
#endif
    KTExpressionWorker::setMostWorkers(1);
    KTExpressionInterface::setMemoryBound(16.0 * 1024 * 1024);
    platform::LogCapture log;
    for (int i = 1; i <= 70; ++i) {
        animations_.push_back(make({{"A", "time * " + std::to_string(i)}}));
        animations_.back()->setTime(1);
    }
    for (const auto& animation : animations_) animation->setTime(2);
    for (size_t i = 0; i < animations_.size(); ++i) {
        EXPECT_FLOAT_EQ(rotation(*animations_[i], "A"), 2.0f * (i + 1)) << i;
        EXPECT_EQ(client(*animations_[i]).failures(), 0) << i;
    }
    EXPECT_EQ(client(*animations_[0]).workerAnimations(), 70u);
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

// Animations sharing a worker each hold nearly their own memory bound (48 MB of scripts under 64 MB), together
// far past one animation's share of the worker (three times the bound and 256 MB): as in process, every one runs
// on, none is switched off for what its neighbours hold.
TEST_F(KTExpressionWorkerPoolTest, AnimationsNearTheirBoundShareAWorker) {
#ifdef KINETRA_SANITIZED
    GTEST_SKIP() << "the data segment is not bounded, and the instrumented allocator's memory was not measured";
#endif
    KTExpressionWorker::setMostWorkers(1);
    KTExpressionInterface::setMemoryBound(64.0 * 1024 * 1024);
    // Room for filling the arrays and collecting beside them on a busy machine.
    KTExpressionInterface::setTimeLimit(1);
    KTExpressionInterface::setFrameBudget(2);
    platform::LogCapture log;
    // All open before any holds its memory.
    const std::string holding =
        "time < 1 ? 0 : (globalThis.k = globalThis.k || Array.from({length: 6}, () => new Array(1e6).fill(time)), "
        "k.length)";
    for (int i = 0; i < 12; ++i) {
        animations_.push_back(make({{"Holding", holding}, {"Turning", "time * " + std::to_string(i + 1)}}));
        animations_.back()->setTime(0.5);
    }
    for (double t : {1.0, 2.0})
        for (const auto& animation : animations_) animation->setTime(t);
    for (size_t i = 0; i < animations_.size(); ++i) {
        EXPECT_FLOAT_EQ(rotation(*animations_[i], "Holding"), 6) << i;
        EXPECT_FLOAT_EQ(rotation(*animations_[i], "Turning"), 2.0f * (i + 1)) << i;
        EXPECT_EQ(client(*animations_[i]).failures(), 0) << i;
    }
    EXPECT_EQ(client(*animations_[0]).workerAnimations(), 12u);
    EXPECT_GT(client(*animations_[0]).process()->resident(), KTExpressionWorker::memoryLimit());
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

}  // namespace
