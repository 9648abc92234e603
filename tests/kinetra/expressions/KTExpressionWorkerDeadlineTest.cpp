// The host's waits on its worker: any allowance the limits' setters take, up to infinity, leaves the worker its
// time as in process.
#include <unistd.h>

#include <cmath>

#include "kinetra/expressions/KTExpressionWorkerClient.h"
#include "kinetra/expressions/KTExpressionWorkerDeadline.h"
#include "platform/foundation/Log.h"
#include "tests/kinetra/expressions/ExpressionTestSupport.h"

namespace {

using kxtest::expression;
using kxtest::labelledTransform;

class KTExpressionWorkerDeadlineTest : public kxtest::WorkerTest {};

// Long allowances: eight times 1.2e9 s in nanoseconds passes the clock's 64-bit count.
TEST_F(KTExpressionWorkerDeadlineTest, ALongAllowanceHasNotPassed) {
    for (double seconds : {1.2e9, 1e12, HUGE_VAL, std::nan("")}) {
        const KTExpressionWorkerDeadline deadline(getpid(), seconds);
        EXPECT_FALSE(deadline.passed()) << seconds;
        EXPECT_GT(deadline.wallLeft(), std::chrono::hours(24 * 365)) << seconds;
    }
    EXPECT_TRUE(KTExpressionWorkerDeadline(getpid(), 0).passed());
}

// A frame's budget, a run's limit or the preparation's limit of 1.2e9 s or infinity: the worker answers every
// frame with the values in process, and no failure is counted.
TEST_F(KTExpressionWorkerDeadlineTest, AnyLimitUpToInfinityRunsAsInProcess) {
    struct Case {
        const char* limit;
        void (*set)(double);
    };
    const Case cases[] = {{"frame budget", KTExpressionInterface::setFrameBudget},
                          {"run limit", KTExpressionInterface::setTimeLimit},
                          {"preparation limit", KTExpressionInterface::setPreparationTimeLimit}};
    for (const Case& c : cases)
        for (double seconds : {1.2e9, HUGE_VAL}) {
            KTExpressionInterface::setTimeLimit(0.1);
            KTExpressionInterface::setPreparationTimeLimit(1);
            KTExpressionInterface::setFrameBudget(0.5);
            c.set(seconds);
            platform::LogCapture log;
            play(kptest::document(10, 400, 300,
                                  kptest::layer(1, "A", labelledTransform(0, 0, 3, "", expression("time * 10")))));
            for (double t : {0.5, 1.0, 2.0}) animation_->setTime(t);
            ASSERT_NE(interface().worker(), nullptr);
            EXPECT_FLOAT_EQ(valueOf("A", {"TransformGroup", "RotateZ"})[0], 20) << c.limit << " " << seconds;
            EXPECT_EQ(interface().worker()->failures(), 0) << c.limit << " " << seconds;
        }
}

}  // namespace
