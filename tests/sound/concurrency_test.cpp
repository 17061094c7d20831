// The layer used from several threads at once, as the host's threads, the monitor and the
// player use it.
#include "sound/virtual/virtual_layer.h"
#include "sound/virtual/virtual_state.h"
#include "support/virtual_system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Both mixer ids and the control id are keys into the state: controls are looked up by the pair of
// mixer and control, so control 1 of mixer 0 and control 1 of mixer 1 are separate values.
constexpr uint32_t card = 0, handset = 1, speaker_volume = 1;

TEST(VirtualLayerThreads, ServesSeveralThreadsAtOnce)
{
    virtual_system sound;
    virtual_layer layer;
    constexpr int thread_count = 4, rounds = 50;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < thread_count; ++t)
        threads.emplace_back([&, t] {
            // With four threads, 0 and 2 work on mixer 0 while 1 and 3 work on mixer 1, so each
            // mixer has two competing writers.
            const uint32_t mixer_id = t % 2;
            for (int round = 0; round < rounds; ++round) {
                sound_mixer_handle handle = 0;
                uint32_t value = static_cast<uint32_t>(round);
                sound_wave_caps caps{};
                // The chain stops at the first call that fails, so a round adds at most one
                // failure. The value read back isn't compared with the one written, because the
                // other thread on this mixer may have written in between.
                if (layer.mixer_open(mixer_id, 0, handle) != 0 ||
                    layer.mixer_set_values(handle, speaker_volume, 0, &value) != 0 ||
                    layer.mixer_get_values(handle, speaker_volume, 0, &value) != 0 ||
                    layer.wave_device_caps(sound_direction::input, mixer_id, caps) != 0 ||
                    layer.mixer_close(handle) != 0)
                    ++failures;
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // Every thread's last write is its last round, so that is what each mixer holds.
    EXPECT_EQ(sound.control_value(card, speaker_volume), rounds - 1u);
    EXPECT_EQ(sound.control_value(handset, speaker_volume), rounds - 1u);
}

TEST(VirtualLayerThreads, StateUpdatesFromSeveralThreadsAreNeverLost)
{
    virtual_system sound;
    constexpr int thread_count = 4, rounds = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < rounds; ++round)
                virtual_state_update(sound.dir(), [](virtual_state &state) {
                    // The first update creates the entry and resize fills it with 0; later updates
                    // find one number and keep it. The increment depends on the value read, so two
                    // overlapping updates would lose a count and the total would fall short of 4 *
                    // 100 = 400.
                    std::vector<uint32_t> &value = state.controls[{handset, speaker_volume}];
                    value.resize(1);
                    ++value[0];
                });
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(sound.control_value(handset, speaker_volume), uint32_t{thread_count * rounds});
}

} // namespace
