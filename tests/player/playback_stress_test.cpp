// Many playbacks opened, played, paused, sought and stopped at random moments while another
// thread makes volume calls on the playing stream: every stop returns with the playback over, and
// the sanitizers see no leak, no use of freed memory and no race between the stops, the players'
// threads and the volume calls.
#include "player/playback_test.h"

#include <atomic>
#include <random>

namespace {

using PlaybackStress = PlaybackModule;

constexpr int cycles = 200;

// Lets the volume calls run while a file is open. A call in flight when the gate closes overlaps
// the stop and the end of its playback; the next file is opened only after that call has
// returned, because a volume call that finds the module idle holds the audio engine for its own
// length, and one that read the module idle just before an open would take the engine from the
// new player.
class volume_gate {
public:
    void open() { open_.store(true); }
    void close() { open_.store(false); }
    bool drained() { return eventually([this] { return !calling_.load(); }); }
    // Runs `call` unless the gate is closed. Marking the call first and looking at the gate after
    // means that a closer that has seen no call in flight sees none start either.
    template <typename Call> void pass(Call call)
    {
        calling_.store(true);
        if (open_.load())
            call();
        calling_.store(false);
    }

private:
    std::atomic<bool> open_{false};
    std::atomic<bool> calling_{false};
};

TEST_F(PlaybackStress, TwoHundredCyclesStoppedAtRandomMoments)
{
    write_wav(files.file("a.wav"), noise_wav(0.5, 44100, 2));

    volume_gate gate;
    std::atomic<bool> done{false};
    std::atomic<int> volume_calls{0};
    std::thread volume_caller([&] {
        std::mt19937 random(7);
        while (!done.load()) {
            gate.pass([&] {
                int32_t speaker = 0, wave = 0;
                GetPhoneVolume(&speaker, &wave);
                SetPhoneVolume(random() % 65536, random() % 65536);
                volume_calls.fetch_add(1);
            });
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
        gate.open();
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
        gate.close();
        PhoneStopPlay(player);
        ASSERT_NE(module_state(), playing) << "the stop returns once the playback is over";
        ASSERT_EQ(PausePlay(player), PHONE_ERROR_STATE);
        ASSERT_TRUE(gate.drained());
        ASSERT_EQ(module_state(), idle);
    }
    done.store(true);
    volume_caller.join();
    EXPECT_GT(volume_calls.load(), 0);
}

} // namespace
