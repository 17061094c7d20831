// One call's waits for locks other processes keep share one bound: each may last what the earlier
// ones left, none waits once one has run out, and a wait outside any call has its whole bound.
#include "sound/wait_budget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using duration = std::chrono::steady_clock::duration;

TEST(WaitBudget, TheWaitsOfOneScopeShareOneBound)
{
    EXPECT_EQ(sound_wait_allowance(2s), duration(2s)) << "outside a scope";
    sound_wait_spent(2s, true);
    EXPECT_FALSE(sound_wait_ran_out()) << "a wait outside a scope counts against nothing";
    {
        const sound_wait_scope call;
        EXPECT_EQ(sound_wait_allowance(2s), duration(2s));
        sound_wait_spent(500ms, false);
        EXPECT_EQ(sound_wait_allowance(2s), duration(1500ms)) << "what the first wait left";
        {
            const sound_wait_scope inner(100ms); // nested: the outermost scope holds the budget
            sound_wait_spent(1500ms, false);
        }
        EXPECT_EQ(sound_wait_allowance(2s), duration(0s));
        EXPECT_FALSE(sound_wait_ran_out()) << "spent to the end, but every lock was taken";
        sound_wait_spent(0s, true);
        EXPECT_TRUE(sound_wait_ran_out());
    }
    EXPECT_FALSE(sound_wait_ran_out()) << "the scope has ended";
    EXPECT_EQ(sound_wait_allowance(2s), duration(2s));
}

TEST(WaitBudget, AShorterLimitOfTheScopeBoundsEveryWait)
{
    const sound_wait_scope idle_check(100ms);
    EXPECT_EQ(sound_wait_allowance(2s), duration(100ms));
    EXPECT_EQ(sound_wait_allowance(50ms), duration(50ms)) << "a lock's own bound that is shorter";
    sound_wait_spent(100ms, true);
    EXPECT_EQ(sound_wait_allowance(2s), duration(0s)) << "once run out, later waits only try";
    const sound_wait_scope nested;
    EXPECT_TRUE(sound_wait_ran_out()) << "a nested scope does not renew the budget";
}

TEST(WaitBudget, EachThreadHasItsOwn)
{
    const sound_wait_scope call;
    sound_wait_spent(2s, true);
    bool other_ran_out = true;
    duration other_allowance{};
    std::thread([&] {
        other_ran_out = sound_wait_ran_out();
        other_allowance = sound_wait_allowance(2s);
    }).join();
    EXPECT_FALSE(other_ran_out);
    EXPECT_EQ(other_allowance, duration(2s));
}

} // namespace
