// Many playbacks opened, played, paused, sought and stopped at random moments while another
// thread makes volume calls all the time, on the playing stream or, between playbacks, on a
// stream of their own: every stop returns with the playback over, and
// the sanitizers see no leak, no use of freed memory and no race between the stops, the players'
// threads and the volume calls.
#include "player/playback_test.h"

#include <atomic>
#include <random>

namespace {

using PlaybackStress = PlaybackModule;

constexpr int cycles = 200;

TEST_F(PlaybackStress, TwoHundredCyclesStoppedAtRandomMoments)
{
    write_wav(files.file("a.wav"), noise_wav(0.5, 44100, 2));

    std::atomic<bool> done{false};
    std::atomic<int> volume_calls{0};
    std::thread volume_caller([&] {
        std::mt19937 random(7);
        while (!done.load()) {
            int32_t speaker = 0, wave = 0;
            GetPhoneVolume(&speaker, &wave);
            SetPhoneVolume(random() % 65536, random() % 65536);
            volume_calls.fetch_add(1);
            std::this_thread::yield();
        }
    });

    std::mt19937 random(20240611);
    for (int cycle = 0; cycle < cycles; ++cycle) {
        SCOPED_TRACE(cycle);
        int32_t error = 1;
        PhonePlayer player = open(files.file("a.wav"), error, play_window);
        ASSERT_NE(player, nullptr);
        ASSERT_EQ(error, PHONE_OK);
        const unsigned plan = random() % 4; // 0 never played, 1 played, 2 paused, 3 sought
        if (plan != 0)
            PhonePlaySoundFile(player);
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
        if (plan == 2)
            PausePlay(player);
        if (plan == 3)
            SetCurPos(player, 250);
        int64_t value = 0;
        GetCurPos(player, &value);
        PhoneStopPlay(player);
        ASSERT_NE(module_state(), phone_state::playing) << "the stop returns once the playback is over";
        ASSERT_EQ(PausePlay(player), PHONE_ERROR_STATE);
    }
    done.store(true);
    volume_caller.join();
    EXPECT_GT(volume_calls.load(), 0);
}

} // namespace
