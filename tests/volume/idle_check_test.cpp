// One idle check at a time, run by hand on a module without a monitor thread: what it tells the
// host window about the mute switch and the two volumes, and what it remembers between checks.
#include "module/monitor.h"
#include "volume_test_support.h"

#include <gmock/gmock.h>
#include <portaudio.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class IdleCheck : public VolumeModuleTest {
protected:
    void check() { phone_tonrell_idlecheck(module_.get()); }

    std::shared_ptr<phone_module> module_ = module_current();
};

MATCHER_P2(volume_message, speaker, wave, "")
{
    return arg.message == WM_PHONE_VOLUME && arg.wParam == static_cast<uintptr_t>(speaker) &&
           arg.lParam == static_cast<intptr_t>(wave);
}

MATCHER(muted_message, "")
{
    return arg.message == WM_PHONE_MUTED && arg.wParam == 0 && arg.lParam == 0;
}

using testing::ElementsAre;
using testing::IsEmpty;

TEST_F(IdleCheck, the_first_check_only_learns_the_volumes)
{
    check();
    EXPECT_THAT(take_messages(), IsEmpty());
    EXPECT_EQ(module_->last_speaker_volume, static_cast<float>(32768 / 65535.0));
    EXPECT_EQ(module_->last_wave_volume, static_cast<float>(32768 / 65535.0));
    check();
    EXPECT_THAT(take_messages(), IsEmpty()) << "nothing changed";
}

// The message multiplies the fractions back without correction: raw 100 gives 99, 32768 gives
// 32767.
TEST_F(IdleCheck, a_volume_changed_elsewhere_is_posted_once)
{
    check();
    sound_.set_control_value(handset_mixer, speaker_volume_id, 100);
    check();
    EXPECT_THAT(take_messages(), ElementsAre(volume_message(99, 32767)));
    check();
    EXPECT_THAT(take_messages(), IsEmpty());
    sound_.set_control_value(handset_mixer, wave_volume_id, 65535);
    check();
    EXPECT_THAT(take_messages(), ElementsAre(volume_message(99, 65535)));
}

TEST_F(IdleCheck, a_muted_phone_is_posted_at_every_check)
{
    sound_.set_control_value(handset_mixer, speaker_mute_id, 1);
    check();
    check();
    EXPECT_THAT(take_messages(), ElementsAre(muted_message(), muted_message()));
    sound_.set_control_value(handset_mixer, speaker_mute_id, 2);
    check();
    EXPECT_THAT(take_messages(), ElementsAre(muted_message())) << "any value but 0 is muted";
    sound_.set_control_value(handset_mixer, speaker_mute_id, 0);
    check();
    EXPECT_THAT(take_messages(), IsEmpty()) << "no message for an unmuted phone";
}

// A volume that cannot be read is no change by itself; beside a change it is carried as the
// value last seen, and stays the value the next check compares with.
TEST_F(IdleCheck, a_failed_read_is_no_change_and_keeps_its_last_value)
{
    check();
    sound_.set_control_fault(handset_mixer, wave_volume_id, control_fault::details, true);
    check();
    EXPECT_THAT(take_messages(), IsEmpty());
    sound_.set_control_value(handset_mixer, speaker_volume_id, 100);
    check();
    EXPECT_THAT(take_messages(), ElementsAre(volume_message(99, 32767)));
    sound_.set_control_fault(handset_mixer, wave_volume_id, control_fault::details, false);
    check();
    EXPECT_THAT(take_messages(), IsEmpty()) << "the wave volume is what it was";
}

TEST_F(IdleCheck, a_volume_never_read_is_carried_as_0)
{
    sound_.set_control_fault(handset_mixer, wave_volume_id, control_fault::details, true);
    check();
    sound_.set_control_value(handset_mixer, speaker_volume_id, 65535);
    check();
    EXPECT_THAT(take_messages(), ElementsAre(volume_message(65535, 0)));
}

TEST_F(IdleCheck, without_a_mixer_the_check_ends_silently_and_keeps_the_last_volumes)
{
    check();
    sound_.set_control_value(handset_mixer, speaker_mute_id, 1);
    sound_.set_control_value(handset_mixer, speaker_volume_id, 100);
    sound_.set_mixer_fault(handset_mixer, mixer_fault::open, true);
    check();
    EXPECT_THAT(take_messages(), IsEmpty());
    sound_.set_mixer_fault(handset_mixer, mixer_fault::open, false);
    check();
    EXPECT_THAT(take_messages(), ElementsAre(muted_message(), volume_message(99, 32767)));
}

// Without a live window the check still runs and remembers what it saw.
TEST_F(IdleCheck, without_a_window_nothing_is_posted_but_the_volumes_are_learnt)
{
    check();
    SetAudMessageHandle(nullptr);
    sound_.set_control_value(handset_mixer, speaker_mute_id, 1);
    sound_.set_control_value(handset_mixer, speaker_volume_id, 100);
    check();
    PhoneWindow gone = PhoneCreateMessageWindow();
    PhoneDestroyMessageWindow(gone);
    SetAudMessageHandle(gone);
    check();
    sound_.set_control_value(handset_mixer, speaker_mute_id, 0);
    SetAudMessageHandle(window_);
    check();
    EXPECT_THAT(take_messages(), IsEmpty()) << "the change was seen while no window took it";
    sound_.set_control_value(handset_mixer, speaker_volume_id, 200);
    check();
    EXPECT_THAT(take_messages(), ElementsAre(volume_message(199, 32767)));
}

TEST_F(IdleCheck, runs_only_while_the_module_is_idle)
{
    sound_.set_control_value(handset_mixer, speaker_mute_id, 1);
    for (phone_state busy : {phone_state::playing, phone_state::recording, phone_state::mixer_busy}) {
        phone_tonrell_setstate(module_.get(), busy);
        check();
        EXPECT_THAT(take_messages(), IsEmpty()) << "state " << static_cast<int>(busy);
    }
    phone_tonrell_setstate(module_.get(), phone_state::idle);
    check();
    EXPECT_THAT(take_messages(), ElementsAre(muted_message()));
}

// A host thread holding op_lock is in the middle of a change of state and waits for the monitor:
// the check must not wait for the lock, or both would stand still until the acknowledgement times
// out.
TEST_F(IdleCheck, skips_while_a_change_of_state_holds_op_lock)
{
    sound_.set_control_value(handset_mixer, speaker_mute_id, 1);
    std::atomic<bool> checked{false};
    zv_mutex_lock(module_->op_lock);
    std::thread monitor_side([&] {
        check();
        checked = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!checked && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool returned_while_held = checked;
    zv_mutex_unlock(module_->op_lock);
    monitor_side.join();
    EXPECT_TRUE(returned_while_held);
    EXPECT_THAT(take_messages(), IsEmpty()) << "the skipped check looked at nothing";
}

// The check starts the engine for itself and leaves it stopped, with no stream of its own left.
TEST_F(IdleCheck, leaves_the_audio_engine_stopped)
{
    check();
    EXPECT_EQ(Pa_Terminate(), paNotInitialized);
}

} // namespace
