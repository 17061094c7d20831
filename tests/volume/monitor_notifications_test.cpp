// The monitor thread's checks every 2000 ms while the module is idle, and its hand-shake with the
// volume calls. These tests wait for the idle period, so they are kept together here.
#include "volume_test_support.h"

#include <chrono>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using std::chrono::milliseconds;
using clock_type = std::chrono::steady_clock;

// Far more than two idle periods and a check.
constexpr int message_wait_ms = 10000;

class MonitoredModule : public VolumeModuleTest {
protected:
    MonitoredModule() { EXPECT_EQ(PhoneSetDeviceProp(u"HOLTEK USB PHONE"), PHONE_OK); }

    // The next message for the host window, waiting at most message_wait_ms.
    std::optional<PhoneMessage> next_message()
    {
        PhoneMessage message{};
        if (PhoneGetMessage(window_, &message, message_wait_ms) != 1)
            return std::nullopt;
        return message;
    }
};

TEST_F(MonitoredModule, a_muted_phone_is_reported_about_every_2000_ms)
{
    sound_.set_control_value(handset_mixer, speaker_mute_id, 1);
    std::vector<clock_type::time_point> arrivals;
    for (int i = 0; i < 3; ++i) {
        const std::optional<PhoneMessage> message = next_message();
        ASSERT_TRUE(message) << "message " << i;
        EXPECT_EQ(message->message, static_cast<uint32_t>(WM_PHONE_MUTED));
        EXPECT_EQ(message->wParam, 0u);
        EXPECT_EQ(message->lParam, 0);
        arrivals.push_back(clock_type::now());
    }
    for (size_t i = 1; i < arrivals.size(); ++i)
        EXPECT_GE(arrivals[i] - arrivals[i - 1], milliseconds(1500)) << "the checks are an idle period apart";
}

// Two mute reports show that a whole check has run in between, so the first check's volumes are
// learnt by then; it posted none of them. A change made by another process afterwards is
// reported by the next check.
TEST_F(MonitoredModule, a_volume_changed_by_another_process_is_reported)
{
    sound_.set_control_value(handset_mixer, speaker_mute_id, 1);
    for (int i = 0; i < 2; ++i) {
        const std::optional<PhoneMessage> message = next_message();
        ASSERT_TRUE(message);
        ASSERT_EQ(message->message, static_cast<uint32_t>(WM_PHONE_MUTED)) << "the first check posts no volume";
    }
    sound_.set_control_value(handset_mixer, speaker_volume_id, 100);
    std::optional<PhoneMessage> message;
    do
        message = next_message();
    while (message && message->message == WM_PHONE_MUTED);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->message, static_cast<uint32_t>(WM_PHONE_VOLUME));
    EXPECT_EQ(message->wParam, 99u);
    EXPECT_EQ(message->lParam, 32767);
}

// A call on an idle module holds the state at mixer_busy for its length; the monitor
// acknowledges both changes, so the call returns far inside the 30 s acknowledgement bound. The
// test holds the sound system's state lock, which the call needs for the control values it
// reads, so that the busy span lasts until the test has seen it however short the call is.
TEST_F(MonitoredModule, a_call_on_an_idle_module_is_acknowledged_busy_and_idle_again)
{
    const auto module = module_current();
    const int state_lock = open((sound_.dir() + "/state.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(state_lock, 0);
    ASSERT_EQ(flock(state_lock, LOCK_EX), 0);

    const auto start = clock_type::now();
    int32_t speaker = 0;
    int32_t wave = 0;
    int result = PHONE_ERROR_FAILED;
    std::thread caller([&] { result = GetPhoneVolume(&speaker, &wave); });
    bool busy_seen = false;
    for (const auto deadline = clock_type::now() + std::chrono::seconds(10); !busy_seen && clock_type::now() < deadline;)
        busy_seen = module->state.load() == phone_state::mixer_busy;
    flock(state_lock, LOCK_UN);
    close(state_lock);
    caller.join();
    const auto spent = clock_type::now() - start;

    EXPECT_EQ(result, PHONE_OK);
    EXPECT_EQ(speaker, 32768);
    EXPECT_TRUE(busy_seen) << "the call held the module busy";
    EXPECT_EQ(state(), phone_state::idle);
    EXPECT_LT(spent, std::chrono::seconds(15)) << "a state change went unacknowledged";
    EXPECT_EQ(module->change_pending.load(), 0);
}

} // namespace
