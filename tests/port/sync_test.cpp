// Threads, locks and events: the semantics every other layer leans on.
#include "port/event.h"
#include "port/mutex.h"
#include "port/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

using clock_type = std::chrono::steady_clock;

long elapsed_ms(clock_type::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - since).count();
}

// Another thread that tries to take a lock, to show whether the test thread holds it.
class contender {
public:
    // The thread starts at once, so the lock should already be held when a contender is made to
    // show that it is held.
    explicit contender(zv_mutex lock)
        : thread_([this, lock] {
              zv_mutex_lock(lock);
              took_ = true;
              zv_mutex_unlock(lock);
          })
    {
    }
    // Joins a thread that may still be waiting for the lock. The lock must therefore be released
    // before a contender leaves its scope, or the join never ends.
    ~contender() { thread_.join(); }

    // Returns as soon as the lock was taken, so a generous limit costs nothing when true is
    // expected. A false answer takes the whole time.
    bool took_within(int ms)
    {
        const auto start = clock_type::now();
        while (!took_ && elapsed_ms(start) < ms)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return took_;
    }

private:
    // Declared before thread_, because members are initialised in this order and the thread writes
    // the flag as soon as it runs.
    std::atomic<bool> took_{false};
    std::thread thread_;
};

} // namespace

TEST(Event, SignalGivenBeforeTheWaitIsKeptAndConsumedOnce)
{
    zv_event event = zv_event_create();
    ASSERT_NE(event, nullptr);
    zv_event_set(event);
    // Signals do not add up: two sets before a wait leave one signal, which the first wait uses
    // up, so the second wait times out.
    zv_event_set(event);
    EXPECT_EQ(zv_event_wait(event, nullptr, 0), ZV_WAIT_SIGNALED);
    EXPECT_EQ(zv_event_wait(event, nullptr, 30), ZV_WAIT_TIMEOUT);
    zv_event_destroy(event);
}

TEST(Event, TimedWaitLastsAboutItsTimeOut)
{
    zv_event event = zv_event_create();
    const auto start = clock_type::now();
    EXPECT_EQ(zv_event_wait(event, nullptr, 100), ZV_WAIT_TIMEOUT);
    EXPECT_GE(elapsed_ms(start), 95);
    zv_event_destroy(event);
}

TEST(Event, NegativeTimeOutWaitsUntilSignalled)
{
    // Every negative value tried means no limit, not just -1.
    for (int timeout : {-1, -5}) {
        zv_event event = zv_event_create();
        std::atomic<bool> returned{false};
        std::thread waiter([&] {
            EXPECT_EQ(zv_event_wait(event, nullptr, timeout), ZV_WAIT_SIGNALED);
            returned = true;
        });
        // Long enough for a wait that took the value for a short time-out to have returned.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_FALSE(returned) << "timeout " << timeout;
        zv_event_set(event);
        waiter.join();
        EXPECT_TRUE(returned);
        zv_event_destroy(event);
    }
}

TEST(Event, WaitReleasesTheLockAndTakesItBack)
{
    zv_mutex lock = zv_mutex_create();
    zv_event event = zv_event_create();
    // Taken before the other thread starts, so that thread can get the lock only through the wait
    // below releasing it.
    ASSERT_EQ(zv_mutex_lock(lock), 0);

    std::atomic<bool> other_held_lock{false};
    std::thread other([&] {
        zv_mutex_lock(lock); // possible only while the waiter has released it
        other_held_lock = true;
        // Set with the lock still held: the waiter cannot return until the unlock on the next
        // line, since it has to take the lock back first.
        zv_event_set(event);
        zv_mutex_unlock(lock);
    });
    EXPECT_EQ(zv_event_wait(event, lock, 5000), ZV_WAIT_SIGNALED);
    other.join();
    EXPECT_TRUE(other_held_lock);
    {
        // The mutex is reentrant, so locking it again from this thread would succeed and prove
        // nothing; only another thread can show that it is held.
        contender after_signal(lock);
        EXPECT_FALSE(after_signal.took_within(100)) << "the lock is held again after a signalled wait";
        EXPECT_EQ(zv_mutex_unlock(lock), 0);
        EXPECT_TRUE(after_signal.took_within(5000));
    }
    // The first contender was joined at the end of its scope and has let go, so this starts from a
    // lock held exactly once.
    zv_mutex_lock(lock);
    EXPECT_EQ(zv_event_wait(event, lock, 10), ZV_WAIT_TIMEOUT);
    {
        contender after_timeout(lock);
        EXPECT_FALSE(after_timeout.took_within(100)) << "the lock is held again after a timed-out wait";
        EXPECT_EQ(zv_mutex_unlock(lock), 0);
        EXPECT_TRUE(after_timeout.took_within(5000));
    }
    zv_event_destroy(event);
    zv_mutex_destroy(lock);
}

TEST(AbsentObjects, AreToleratedWithFixedResults)
{
    zv_mutex lock = zv_mutex_create();
    zv_mutex_lock(lock);
    {
        contender other(lock);
        // The contender is already waiting for the lock, so it would get in if this call released
        // it even briefly.
        EXPECT_EQ(zv_event_wait(nullptr, lock, 1000), ZV_WAIT_NO_EVENT);
        EXPECT_FALSE(other.took_within(100)) << "a null event leaves the caller's lock alone";
        zv_mutex_unlock(lock);
        EXPECT_TRUE(other.took_within(5000));
    }
    zv_mutex_destroy(lock);

    EXPECT_EQ(zv_mutex_lock(nullptr), -1);
    EXPECT_EQ(zv_mutex_unlock(nullptr), -1);
    // These three return nothing; the test is that they come back at all.
    zv_event_set(nullptr);
    zv_event_destroy(nullptr);
    zv_mutex_destroy(nullptr);
}

TEST(Mutex, IsReentrant)
{
    zv_mutex lock = zv_mutex_create();
    ASSERT_EQ(zv_mutex_lock(lock), 0);
    ASSERT_EQ(zv_mutex_lock(lock), 0);
    {
        contender other(lock);
        EXPECT_EQ(zv_mutex_unlock(lock), 0);
        EXPECT_FALSE(other.took_within(100)) << "taken twice, released once: still held";
        EXPECT_EQ(zv_mutex_unlock(lock), 0);
        EXPECT_TRUE(other.took_within(5000));
    }
    zv_mutex_destroy(lock);
}

namespace {

// Filled in by the started thread and read by the test. The plain fields need no lock because the
// test reads them only after done was signalled. The event is not destroyed with the struct; the
// test does that.
struct thread_probe {
    std::atomic<bool> ran{false};
    size_t stack_bytes = 0;
    int nice_value = 0;
    void *arg_seen = nullptr;
    zv_event done = zv_event_create();
};

void probe_routine(void *arg)
{
    auto *probe = static_cast<thread_probe *>(arg);
    pthread_attr_t attr;
    // Asks for the attributes of the running thread, so the size is the one it really got. The
    // call initialises attr, which has to be destroyed afterwards.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &probe->stack_bytes);
    pthread_attr_destroy(&attr);
    errno = 0;
    // Linux keeps a nice value for each thread, so the thread asks by its own kernel thread id.
    probe->nice_value = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    probe->arg_seen = arg;
    probe->ran = true;
    // Comes last: everything the test reads must be written before the signal.
    zv_event_set(probe->done);
}

} // namespace

TEST(Thread, StartsTheRoutineWithItsArgumentOnAOneMebibyteStack)
{
    thread_probe probe;
    // Measured first, as the tests may themselves run at a changed priority; the thread's value is
    // compared relative to it.
    const int base_nice = getpriority(PRIO_PROCESS, 0);
    EXPECT_NE(zv_thread_create(0, ZV_PRIORITY_BELOW_NORMAL, probe_routine, &probe), 0u);
    ASSERT_EQ(zv_event_wait(probe.done, nullptr, 5000), ZV_WAIT_SIGNALED);
    EXPECT_EQ(probe.arg_seen, &probe);
    EXPECT_EQ(probe.stack_bytes, 1048576u);
    // Lowering a thread's priority is always allowed, so the level shows in its nice value.
    EXPECT_EQ(probe.nice_value, base_nice + 1);
    zv_event_destroy(probe.done);
}

TEST(Thread, PriorityLevelsMapToNiceValues)
{
    // The levels are not in order of urgency: 1 raises the priority and 2 lowers it, while 8 and 9
    // equal 0. Values outside the range, such as -1 and 11, leave it unchanged.
    const struct {
        int level;
        int nice_value;
    } cases[] = {{0, -2}, {1, -1}, {2, 1}, {3, 2}, {4, 0}, {5, 0}, {7, 0}, {8, -2}, {9, -2}, {10, -15}, {11, 0}, {-1, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(zv_thread_nice_for_level(c.level), c.nice_value) << "level " << c.level;
}
