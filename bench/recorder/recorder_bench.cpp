// The cost of a recording: 60 s of the virtual handset's microphone, unpaced, recorded by the
// sound recorder to MP3 at 64000 bit/s, to FLAC and to WAV, each beside the ffmpeg command line
// encoding the same 60 s of raw PCM the same way in the same run; and the allocations each block
// costs once the recording runs.
//
// Counters: recorder_cpu_s and ffmpeg_cpu_s are the CPU seconds (user and system, every thread)
// of one 60 s recording; cpu_ratio is their quotient; allocations_per_block counts the heap
// allocations of the whole process per block in the middle of the recording, and
// allocations_per_block_ORIGIN the share of each origin (FFmpeg, the sound stack, ...; absent in
// sanitizer builds, whose allocator is not replaced).
#include "alloc_counter.h"
#include "engine/sound_recorder.h"
#include "port/thread.h"
#include "private_sound_system.h"
#include "process_cost.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

namespace {

constexpr int sample_rate = 8000;
constexpr int channels = 1;
constexpr double recorded_seconds = 60.0;
constexpr double tone_hz = 440.0;
// The steady state: blocks well after the start and well before the end.
constexpr int counted_from_block = 100;
constexpr int counted_blocks = 500;

// The handler's side of one recording. The thread holds its last block's event until the stop
// has been asked for, so that exactly `blocks` blocks are recorded however fast the device is.
struct recording_run {
    int blocks = 0;
    std::atomic<int> progress{0};
    std::atomic<int> ended{0};
    alloc_tally *allocations = nullptr; // the steady-state blocks of every run
};

recording_run *current_run = nullptr;

int on_event(sound_recorder *recorder, int event, int)
{
    recording_run &run = *current_run;
    if (event == RECORDER_EVENT_END) {
        run.ended.store(1);
        return 0;
    }
    // The start's event is number 1; the event before block b is number b + 1.
    const int number = run.progress.fetch_add(1) + 1;
    if (number == counted_from_block + 1)
        run.allocations->begin();
    else if (number == counted_from_block + counted_blocks + 1)
        run.allocations->end();
    if (number == run.blocks + 1)
        while (!recorder->stop_requested.load())
            zv_sleep_ms(1);
    return 0;
}

// One recording of `blocks` blocks into `path`; false when it could not be made.
bool record(const std::string &path, recording_run &run)
{
    current_run = &run;
    const std::shared_ptr<sound_recorder> recorder = sound_recorder_create();
    if (!recorder || sound_recorder_open(recorder.get(), path.c_str(), sample_rate, channels) != 1) {
        sound_recorder_release(recorder.get());
        return false;
    }
    run.blocks = static_cast<int>(std::ceil(recorded_seconds * sample_rate / recorder->block_frames));
    sound_recorder_set_handler(recorder.get(), on_event);
    sound_recorder_start(recorder.get());
    while (run.progress.load() < run.blocks + 1)
        zv_sleep_ms(1);
    sound_recorder_stop(recorder.get());
    while (!run.ended.load())
        zv_sleep_ms(1);
    sound_recorder_release(recorder.get());
    return true;
}

// 60 s of the same tone as raw signed 16-bit PCM, for the command line.
bool write_raw_tone(const std::string &path)
{
    const int frames = static_cast<int>(recorded_seconds * sample_rate);
    std::vector<int16_t> samples(frames);
    for (int i = 0; i < frames; ++i)
        samples[i] = static_cast<int16_t>(16384 * std::sin(2 * M_PI * tone_hz * i / sample_rate));
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    return static_cast<bool>(out);
}

// One recorded format and the command line's encoder for it.
struct recorded_format {
    const char *extension;
    std::vector<std::string> ffmpeg_codec;
};

const recorded_format mp3{"mp3", {"-c:a", "libmp3lame", "-b:a", "64k"}};
const recorded_format flac{"flac", {"-c:a", "flac"}};
const recorded_format wav{"wav", {"-c:a", "pcm_s16le"}};

// The ffmpeg command line that encodes the raw tone as the recorder does.
std::vector<std::string> ffmpeg_encoding(const std::string &raw, const recorded_format &format, const std::string &out)
{
    std::vector<std::string> words = {"-f", "s16le", "-ar", std::to_string(sample_rate),
                                      "-ac", std::to_string(channels), "-i", raw};
    words.insert(words.end(), format.ffmpeg_codec.begin(), format.ffmpeg_codec.end());
    words.push_back(out);
    return words;
}

void BM_RecordMinuteBesideFfmpeg(benchmark::State &state, const recorded_format *format)
{
    // Unpaced, with the built-in handset, whose microphone is a 440 Hz tone.
    const private_sound_system sound{"0"};
    const std::string raw = sound.file("tone.raw");
    if (!sound.ready() || !write_raw_tone(raw)) {
        state.SkipWithError("no directory for the sound system");
        return;
    }
    cpu_beside_ffmpeg cpu;
    alloc_tally allocations;
    const std::string extension = std::string(".") + format->extension;
    const auto record_once = [&] {
        recording_run run;
        run.allocations = &allocations;
        return record(sound.file(("recorded" + extension).c_str()), run);
    };
    if (cpu.run_iterations(state, record_once, "the recording could not be opened",
                           ffmpeg_encoding(raw, *format, sound.file(("ffmpeg" + extension).c_str())), "recorder_cpu_s"))
        allocations.report(state, "allocations_per_block", counted_blocks * static_cast<double>(state.iterations()));
}
BENCHMARK_CAPTURE(BM_RecordMinuteBesideFfmpeg, Mp3, &mp3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_RecordMinuteBesideFfmpeg, Flac, &flac)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_RecordMinuteBesideFfmpeg, Wav, &wav)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
