// The process-wide signal queues.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QuarnKynTestSupport.h"
#include "bundles/Physics/Signals/Input.h"
#include "bundles/Physics/Signals/Output.h"
#include "bundles/Physics/Signals/RealInputSignal.h"
#include "bundles/Physics/Signals/ValueOutputSignal.h"
#include "quarnkyn/Signals.h"

namespace QuarnKyn {
namespace signal_queues_test {
namespace {

using namespace QuarnKyn::Testing;
using Quarn::Physics::Signals::InputSignal;
using Quarn::Physics::Signals::OutputSignal;
using Quarn::Physics::Signals::RealInputSignal;
using Quarn::Physics::Signals::ValueOutputSignal;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Every test starts and ends with both queues empty: they are shared by the whole process.
class QuarnKynSignalQueuesTest : public ::testing::Test {
protected:
    void SetUp() override { clearQueues(); }
    void TearDown() override { clearQueues(); }
    static void clearQueues() {
        // Popping is used for its side effect: the returned signals are dropped, which empties the
        // input queue. The output queue is not emptied by reading and needs the explicit clear.
        Signals::popInputSignals();
        Signals::clearOutputSignals();
    }
    // The signals are compared as pointers, so the value only helps to tell them apart when
    // reading the test.
    static std::shared_ptr<InputSignal> input(double value) { return RealInputSignal::create(value, nullptr); }
    static std::shared_ptr<OutputSignal> output(double value) { return ValueOutputSignal::fromAngle(value, nullptr); }
};

TEST_F(QuarnKynSignalQueuesTest, InputSignalsArePoppedInSendingOrderOnceAndTheSameObjectTwiceIfSentTwice) {
    EXPECT_THAT(Signals::popInputSignals(), IsEmpty());
    const auto a = input(1), b = input(2), c = input(3);
    // Covers a null entry and a repeated one: all five entries have to come back, so the queue
    // neither filters nor removes duplicates.
    const std::vector<std::shared_ptr<InputSignal>> sent{a, b, nullptr, c, a};
    for (const auto& signal : sent) {
        EXPECT_TRUE(Signals::sendInputSignal(signal)) << "every send succeeds, an empty one too";
    }
    EXPECT_THAT(Signals::popInputSignals(), ElementsAreArray(sent)) << "the empty entry is queued";
    EXPECT_THAT(Signals::popInputSignals(), IsEmpty()) << "a pop empties the queue";
    // The global queue itself is empty too, so the pop took the entries out instead of handing
    // over a copy.
    EXPECT_EQ(input_signal_queue.size(), 0u);
}

TEST_F(QuarnKynSignalQueuesTest, TheOutputQueueIsReadWithoutEmptyingItAndClearedOnlyByClear) {
    const auto a = output(1), b = output(2);
    EXPECT_TRUE(Signals::sendOutputSignal(a));
    EXPECT_TRUE(Signals::sendOutputSignal(b));
    // A copy, which holds its own references to the signals and does not follow the queue.
    const OutputSignalVector first = Signals::getOutputSignals();
    EXPECT_THAT(first, ElementsAre(a, b));
    EXPECT_EQ(Signals::getOutputSignals(), first) << "reading does not empty it";

    const OutputSignalVector snapshot = Signals::getOutputSignals();
    Signals::clearOutputSignals();
    EXPECT_THAT(Signals::getOutputSignals(), IsEmpty());
    EXPECT_THAT(snapshot, ElementsAre(a, b)) << "a copy keeps its signals after the clear";
    // A queue still holding the signal would make this 4.
    EXPECT_EQ(a.use_count(), 3) << "the test, `first` and `snapshot`: the queue let go";
    // Clearing a queue that is already empty is allowed and changes nothing.
    Signals::clearOutputSignals();
    EXPECT_THAT(Signals::getOutputSignals(), IsEmpty());

    // The live queue shows later sends.
    const auto& live = Signals::getOutputSignals();
    // The reference was bound while the queue was empty, so seeing this signal through it proves
    // that getOutputSignals returns the queue itself and not a copy.
    Signals::sendOutputSignal(a);
    EXPECT_THAT(live, ElementsAre(a));
}

}  // namespace
}  // namespace signal_queues_test
}  // namespace QuarnKyn
