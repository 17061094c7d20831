// The cost of a playback: a 60 s MP3 played by the sound player to the virtual handset, unpaced,
// beside the ffmpeg command line decoding the same file to nothing (`-f null -`) in the same run;
// and the allocations each written block costs once the playback runs.
//
// Counters: player_cpu_s and ffmpeg_cpu_s are the CPU seconds (user and system, every thread) of
// one playback of the file and of one decoding by the command line; cpu_ratio is their quotient;
// allocations_per_block counts the heap allocations of the whole process per written block in
// the middle of the playback, and allocations_per_block_ORIGIN the share of each origin (FFmpeg,
// the sound stack, ...; absent in sanitizer builds, whose allocator is not replaced).
#include "alloc_counter.h"
#include "engine/sound_player.h"
#include "port/thread.h"
#include "private_sound_system.h"
#include "process_cost.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <ctime>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

namespace {

constexpr const char *played_seconds = "60";
// The steady state: blocks well after the output has opened and well before the end. A 60 s
// MP3 at 44100 Hz gives about 2300 blocks of 1152 frames.
constexpr int counted_from_block = 200;
constexpr int counted_blocks = 1500;

// The handler's side of one playback. Every written block is followed by a progress event, and
// so is the start of every step: two events a block.
struct playback_run {
    std::atomic<int> progress{0};
    std::atomic<int> ended{0};
    std::atomic<int> counted{0};        // 1 once the counted blocks have all been written
    alloc_tally *allocations = nullptr; // the steady-state blocks of every run
};

playback_run *current_run = nullptr;

int on_event(sound_player *, int event, int)
{
    playback_run &run = *current_run;
    if (event == PLAYER_EVENT_END) {
        run.ended.store(1);
        return 0;
    }
    if (event != PLAYER_EVENT_PROGRESS)
        return 0;
    const int number = run.progress.fetch_add(1) + 1;
    if (number == 2 * counted_from_block) {
        run.allocations->begin();
    } else if (number == 2 * (counted_from_block + counted_blocks)) {
        run.allocations->end();
        run.counted.store(1);
    }
    return 0;
}

// Plays `path` to its end; false when it could not be opened or did not get far enough to count.
bool play(const std::string &path, playback_run &run)
{
    current_run = &run;
    const std::shared_ptr<sound_player> player = sound_player_create();
    if (!player || sound_player_open(player.get(), path.c_str()) != 1) {
        sound_player_release(player.get());
        return false;
    }
    sound_player_set_handler(player.get(), on_event);
    sound_player_start(player.get());
    while (!run.ended.load())
        zv_sleep_ms(1);
    return run.counted.load() != 0;
}

void BM_PlayMinuteOfMp3BesideFfmpeg(benchmark::State &state)
{
    const private_sound_system sound{"0"}; // unpaced devices
    const std::string mp3 = sound.file("minute.mp3");
    if (!sound.ready() ||
        !run_ffmpeg({"-f", "lavfi", "-i", std::string("sine=frequency=440:sample_rate=44100:duration=") + played_seconds,
                     "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k", mp3})) {
        state.SkipWithError("the MP3 could not be made");
        return;
    }
    cpu_beside_ffmpeg cpu;
    alloc_tally allocations;
    const auto play_once = [&] {
        playback_run run;
        run.allocations = &allocations;
        return play(mp3, run);
    };
    if (cpu.run_iterations(state, play_once, "the playback did not run", {"-i", mp3, "-f", "null", "-"}, "player_cpu_s"))
        allocations.report(state, "allocations_per_block", counted_blocks * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_PlayMinuteOfMp3BesideFfmpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
