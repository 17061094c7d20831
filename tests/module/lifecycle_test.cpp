// The module context: creation and teardown, the handset declaration that starts the monitor,
// and the hand-shake by which the monitor acknowledges each change of state.
#include "module/module.h"
#include "phoneaud/phoneaud.h"

#include "support/process_threads.h"
#include "support/virtual_system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using std::chrono::milliseconds;
using clock_type = std::chrono::steady_clock;

// Times one call; the teardown and hand-shake waits are bounded in seconds, so anything well
// under one second shows that no wait ran out.
template <typename F> milliseconds time_of(F &&call)
{
    // A steady clock is not moved by changes to the system time, so the measured span cannot jump.
    const auto start = clock_type::now();
    call();
    return std::chrono::duration_cast<milliseconds>(clock_type::now() - start);
}

constexpr milliseconds prompt{1000};

struct ModuleLifecycle : testing::Test {
    // The context belongs to the process and not to the fixture, so it is removed after each test,
    // even one that an ASSERT ended early. Calling this with no context left is allowed.
    void TearDown() override { UninitPhoneAudModule(); }

    // The monitor's handset watch looks at the sound system from its start: a private one, so
    // that it never reaches a sound server of the machine's.
    virtual_system sound;
};

} // namespace

TEST_F(ModuleLifecycle, InitCreatesOneContextAndUninitRemovesIt)
{
    PhoneWindow window = PhoneCreateMessageWindow();
    EXPECT_EQ(InitPhoneAudModule(window), 1);
    EXPECT_EQ(InitPhoneAudModule(nullptr), 0) << "a context exists already";
    {
        // The reference is kept to this inner block on purpose: the teardown waits for holders of
        // the context, so one still held below would use up the time allowed.
        const auto module = module_current();
        ASSERT_TRUE(module);
        EXPECT_EQ(module->state.load(), phone_state::idle);
        EXPECT_EQ(module->host_window.load(), window);
        EXPECT_FLOAT_EQ(module->last_speaker_volume, -1.0f);
        EXPECT_FLOAT_EQ(module->last_wave_volume, -1.0f);
        EXPECT_EQ(module->active_stream.load(), nullptr);
    }
    EXPECT_LT(time_of([] { UninitPhoneAudModule(); }), prompt) << "no monitor: nobody to wait for";
    EXPECT_FALSE(module_current());
    EXPECT_LT(time_of([] { UninitPhoneAudModule(); }), prompt);
    EXPECT_EQ(InitPhoneAudModule(nullptr), 1) << "a new context after the teardown";
    PhoneDestroyMessageWindow(window);
}

// The result is the window when it was stored and null when there was no context to store it in.
TEST_F(ModuleLifecycle, SetAudMessageHandleStoresTheWindowOnlyWithAContext)
{
    PhoneWindow window = PhoneCreateMessageWindow();
    EXPECT_EQ(SetAudMessageHandle(window), nullptr) << "no context";
    ASSERT_EQ(InitPhoneAudModule(nullptr), 1);
    EXPECT_EQ(SetAudMessageHandle(window), window);
    EXPECT_EQ(module_current()->host_window.load(), window);
    PhoneDestroyMessageWindow(window);
}

TEST_F(ModuleLifecycle, DeclaringTheHandsetStartsOneMonitor)
{
    ASSERT_EQ(InitPhoneAudModule(nullptr), 1);
    EXPECT_LT(time_of([] { EXPECT_EQ(PhoneSetDeviceProp(u"HOLTEK USB PHONE"), PHONE_OK); }), milliseconds(200));
    EXPECT_EQ(module_current()->monitor_running.load(), 1);
    // Counted after the first declaration, so the monitor is already included and a second one
    // would raise the number.
    const int threads_with_monitor = process_thread_count();
    EXPECT_EQ(PhoneSetDeviceProp(u"HOLTEK USB PHONE"), PHONE_OK);
    EXPECT_EQ(process_thread_count(), threads_with_monitor) << "a second declaration starts no second monitor";
    EXPECT_LT(time_of([] { UninitPhoneAudModule(); }), prompt);
    EXPECT_FALSE(module_current());
}

TEST_F(ModuleLifecycle, AnyOtherNameTearsTheContextDown)
{
    // The name has to match exactly, in case and length. The last entry is the right name followed
    // by a lone surrogate, which must count as a mismatch.
    const struct {
        const char16_t *name;
        const char *why;
    } cases[] = {
        {nullptr, "null"},
        {u"holtek usb phone", "lower case"},
        {u"HOLTEK USB PHONE ", "trailing blank"},
        {u"HOLTEK USB PHON", "one character short"},
        {u"HOLTEK USB PHONE\xD800", "not valid UTF-16"},
    };
    for (const auto &c : cases) {
        // Each case destroys the context, so every round needs a new one; otherwise the error
        // could come from the missing context and not from the name.
        ASSERT_EQ(InitPhoneAudModule(nullptr), 1) << c.why;
        EXPECT_LT(time_of([&] { EXPECT_EQ(PhoneSetDeviceProp(c.name), PHONE_ERROR_NOT_HANDSET) << c.why; }), prompt);
        EXPECT_FALSE(module_current()) << c.why << ": the context is gone";
        EXPECT_EQ(SetAudMessageHandle(nullptr), nullptr) << c.why << ": later exports see no context";
    }
}

TEST_F(ModuleLifecycle, DeclarationWithoutContextFailsAtOnce)
{
    EXPECT_LT(time_of([] { EXPECT_EQ(PhoneSetDeviceProp(u"HOLTEK USB PHONE"), PHONE_ERROR_NOT_HANDSET); }), prompt);
    EXPECT_FALSE(module_current());
}

TEST_F(ModuleLifecycle, MonitorAcknowledgesAStateChangeAtOnce)
{
    ASSERT_EQ(InitPhoneAudModule(nullptr), 1);
    ASSERT_EQ(PhoneSetDeviceProp(u"HOLTEK USB PHONE"), PHONE_OK);
    const auto module = module_current();
    // The steps pass through idle between the other states, so each call is a real change that the
    // monitor has to acknowledge.
    for (phone_state state : {phone_state::mixer_busy, phone_state::idle, phone_state::playing, phone_state::idle,
                              phone_state::recording, phone_state::idle}) {
        EXPECT_LT(time_of([&] { phone_tonrell_setstate(module.get(), state); }), milliseconds(500))
            << static_cast<int>(state);
        EXPECT_EQ(module->state.load(), state);
        // The pending mark is already cleared when the call returns, so the acknowledgement came
        // within the call.
        EXPECT_EQ(module->change_pending.load(), 0);
    }
}

TEST_F(ModuleLifecycle, StateChangeWithoutMonitorReturnsAtOnce)
{
    ASSERT_EQ(InitPhoneAudModule(nullptr), 1);
    const auto module = module_current();
    // With no monitor to answer, the call must not wait. The state is still set, and no pending
    // mark is left for a monitor started later.
    EXPECT_LT(time_of([&] { phone_tonrell_setstate(module.get(), phone_state::mixer_busy); }), milliseconds(100));
    EXPECT_EQ(module->state.load(), phone_state::mixer_busy);
    EXPECT_EQ(module->change_pending.load(), 0);
}

// A call on another thread still holds the context when the teardown begins: the context is no
// longer current but lives on, exiting, and the teardown waits for the call to let go of it.
TEST_F(ModuleLifecycle, ContextOutlivesTeardownWhileACallStillHoldsIt)
{
    ASSERT_EQ(InitPhoneAudModule(nullptr), 1);
    ASSERT_EQ(PhoneSetDeviceProp(u"HOLTEK USB PHONE"), PHONE_OK);
    std::atomic<bool> holding{false}, let_go{false};
    std::thread call([&] {
        // The held reference is a local of the thread and is released only when the lambda ends,
        // after let_go has been set. A teardown that really waits therefore cannot return before
        // let_go is true.
        const auto held = module_current();
        holding.store(true);
        // The teardown has begun, and its monitor has ended (within a generous bound).
        const auto deadline = clock_type::now() + std::chrono::seconds(30);
        // Waits for both signs, the exiting state and the ended monitor. The deadline makes a
        // teardown that gets stuck fail the checks below and not hang the test.
        while ((held->state.load() != phone_state::exiting || held->monitor_running.load()) && clock_type::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_FALSE(module_current()) << "the context is no longer current";
        EXPECT_EQ(held->state.load(), phone_state::exiting);
        EXPECT_EQ(held->monitor_running.load(), 0);
        phone_tonrell_setstate(held.get(), phone_state::idle);
        EXPECT_EQ(held->state.load(), phone_state::exiting) << "an exiting context stays exiting";
        let_go.store(true);
    });
    // The teardown must not start before the thread has the context; otherwise module_current
    // could give the thread nothing to hold.
    while (!holding.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    UninitPhoneAudModule();
    EXPECT_TRUE(let_go.load()) << "the teardown returned while the call still held the context";
    call.join();
}

TEST(SampleExports, BehaveAsDeclared)
{
    EXPECT_EQ(fnTonrell(), 42);
    EXPECT_EQ(nTonrell, 0);
    CTonrell a;
    CTonrell b;
    // Assignment must return the object on its left, as the built-in operator does; comparing
    // addresses rules out a copy.
    EXPECT_EQ(&(a = b), &a);
}
