// The volume exports beside the other users of the audio engine: the player's or recorder's
// stream, which a call shares, and other calls from other threads, which wait their turn.
#include "support/registered_stream.h"
#include "volume_test_support.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// A stream of the engine's running user, on playback device 0 ("Virtual Sound Card"), so that
// its mixer can be told from the handset's.
sound_stream_devices other_card_output()
{
    sound_stream_devices devices;
    devices.has_output = true;
    devices.output_id = 0;
    return devices;
}

class EngineInUse : public VolumeModuleTest, public testing::WithParamInterface<phone_state> {
protected:
    EngineInUse() { phone_tonrell_setstate(module_.get(), GetParam()); }
    ~EngineInUse() override
    {
        module_->active_stream.store(nullptr);
        phone_tonrell_setstate(module_.get(), phone_state::idle);
    }

    std::shared_ptr<phone_module> module_ = module_current();
};

TEST_P(EngineInUse, a_call_uses_the_running_stream_and_leaves_the_state)
{
    registered_stream running(other_card_output());
    module_->active_stream.store(running.stream());
    EXPECT_EQ(SetPhoneVolume(100, 200), PHONE_OK);
    EXPECT_EQ(sound_.control_value(other_card_mixer, speaker_volume_id), 99u);
    EXPECT_EQ(sound_.control_value(other_card_mixer, wave_volume_id), 199u);
    EXPECT_EQ(sound_.control_value(handset_mixer, speaker_volume_id), 32768u);
    MutePhone(1);
    EXPECT_EQ(GetPhoneMute(), 1);
    EXPECT_EQ(sound_.control_value(other_card_mixer, speaker_mute_id), 1u);
    EXPECT_EQ(state(), GetParam());
}

// The engine's stream appears a little after the state changed, as it does once a playback has
// started: the call waits for it.
TEST_P(EngineInUse, a_call_waits_for_the_stream_to_appear)
{
    registered_stream running(other_card_output());
    std::thread publisher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        module_->active_stream.store(running.stream());
    });
    EXPECT_EQ(SetPhoneVolume(65535, 65535), PHONE_OK);
    publisher.join();
    EXPECT_EQ(sound_.control_value(other_card_mixer, speaker_volume_id), 65535u);
    EXPECT_EQ(state(), GetParam());
}

// A stream that never appears (a playback opened and not yet started on the calling thread): the
// call gives up after its bounded wait, without a mixer, and never takes the engine from its
// user.
TEST_P(EngineInUse, a_call_without_the_stream_gives_up_without_a_mixer)
{
    EXPECT_EQ(SetPhoneVolume(0, 0), PHONE_ERROR_FAILED);
    EXPECT_EQ(GetPhoneMute(), PHONE_ERROR_FAILED);
    EXPECT_EQ(state(), GetParam());
    EXPECT_EQ(sound_.control_value(handset_mixer, speaker_volume_id), 32768u);
    EXPECT_EQ(sound_.control_value(other_card_mixer, speaker_volume_id), 32768u);
}

INSTANTIATE_TEST_SUITE_P(States, EngineInUse, testing::Values(phone_state::playing, phone_state::recording),
                         [](const testing::TestParamInfo<phone_state> &info) {
                             return info.param == phone_state::playing ? "playing" : "recording";
                         });

// Calls on an idle module from two threads: each would start the engine over the other's
// temporary stream if they overlapped. Every one of them must find its mixer.
TEST_F(VolumeModuleTest, calls_from_several_threads_run_one_at_a_time)
{
    constexpr int calls_per_thread = 10;
    const uint32_t volumes[] = {1000, 2000};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (uint32_t volume : volumes)
        threads.emplace_back([&failures, volume] {
            for (int i = 0; i < calls_per_thread; ++i) {
                int32_t speaker = 0;
                int32_t wave = 0;
                if (SetPhoneVolume(volume, volume) != PHONE_OK || GetPhoneVolume(&speaker, &wave) != PHONE_OK ||
                    (speaker != 999 && speaker != 1999))
                    ++failures;
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(state(), phone_state::idle);
}

} // namespace
