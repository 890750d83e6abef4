#include "support/HandOffThread.h"

#include <gtest/gtest.h>
#include <random>
#include <thread>
#include <vector>

namespace zav {
namespace {

using std::chrono::microseconds;
using test::HandOffThread;

// Gaps between tasks around the spin windows hit every moment of the consumer's going to sleep; a lost
// wake-up hangs the test, a task run twice or out of turn shows in the record.
TEST(HandOff, EveryTaskRunsOnceInOrderOnTheConsumer) {
    const HandOff::SpinWindows windows[] = {
        {microseconds(0), microseconds(0)},
        {microseconds(5), microseconds(20)},
        HandOff::defaultWindows(),
    };
    for (const auto& w : windows) {
        HandOffThread consumer(w);
        std::mt19937 random(7);
        std::uniform_int_distribution<int> gapUs(0, 2 * static_cast<int>(w.consumer.count()) + 10);
        std::vector<int> ran;
        bool onConsumer = true;
        for (int i = 0; i < 5000; ++i) {
            consumer.runSync([&, i] {
                ran.push_back(i);
                onConsumer = onConsumer && std::this_thread::get_id() == consumer.id();
            });
            std::this_thread::sleep_for(microseconds(gapUs(random) / 4));
            ASSERT_EQ(ran.size(), static_cast<std::size_t>(i + 1));
        }
        for (int i = 0; i < 5000; ++i)
            ASSERT_EQ(ran[i], i);
        EXPECT_TRUE(onConsumer);
    }
}

// A task that runs a nested event loop lets that loop drain the queue too; it must neither run anything
// nor stay in a spin there, and the tasks after it still run.
TEST(HandOff, DrainInsideATaskReturnsAtOnce) {
    HandOffThread consumer({microseconds(50), microseconds(1000000)});
    bool nestedReturned = false;
    consumer.runSync([&] {
        const auto start = std::chrono::steady_clock::now();
        consumer.drain();
        nestedReturned = std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500);
    });
    EXPECT_TRUE(nestedReturned);
    int after = 0;
    consumer.runSync([&] { after = 1; });
    EXPECT_EQ(after, 1);
}

} // namespace
} // namespace zav
