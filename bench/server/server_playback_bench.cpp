// Playback on a real sound server of the benchmark's own, by the phoneaud tool and by the server's
// own player in the same run: `phoneaud play` against `paplay` on PulseAudio, and against
// `pw-play` on PipeWire (with its pulse server). Both play the same WAV tones to the handset's
// sink, in alternated pairs of rounds.
//
// CPU per second of audio is the difference between a long and a short playback over the
// difference of their lengths, so each side's process start and teardown cancel out: the
// client's from wait4 (user + system, every thread), the server's from the on-CPU time of every
// thread of its processes (/proc/PID/task/*/schedstat) over the same span. The figures are the
// medians of the rounds, with their spread ((largest - smallest) / median).
//
//   cmake --build BUILD --target phoneaud_tool phoneaud_bench_server_playback
//   BUILD/bin/phoneaud_bench_server_playback
//
// PHONEAUD_BENCH_PLAYBACK_SECONDS ("10,30") and PHONEAUD_BENCH_PLAYBACK_ROUNDS (3) change the
// lengths and the rounds; the tool is the phoneaud beside this program.
//
// The gap rows load every core with a spinning thread of the benchmark's own and play a 10 s tone
// PHONEAUD_BENCH_GAP_PLAYBACKS (20) times on PulseAudio, each by the tool and by paplay in turn,
// captured from the handset sink's monitor with parec: the longest silence inside the tone, and
// the playbacks with one longer than 50 ms. Then as many recordings of the handset's microphone by
// the tool while paplay plays the tone into the handset: the silence inside the recorded tone, and
// the sound missing from it (lost blocks shorten it without a silence).
#include "private_sound_server.h"
#include "process_cost.h"
#include "support/wav_file.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <sys/wait.h>
#include <vector>


namespace fs = std::filesystem;

namespace {

struct lengths {
    int short_s = 10;
    int long_s = 30;
};

lengths playback_lengths()
{
    lengths chosen;
    if (const char *text = std::getenv("PHONEAUD_BENCH_PLAYBACK_SECONDS")) {
        const std::string value = text;
        const size_t comma = value.find(',');
        if (comma != std::string::npos) {
            chosen.short_s = std::max(1, std::atoi(value.substr(0, comma).c_str()));
            chosen.long_s = std::max(chosen.short_s + 1, std::atoi(value.substr(comma + 1).c_str()));
        }
    }
    return chosen;
}

int playback_rounds()
{
    const char *text = std::getenv("PHONEAUD_BENCH_PLAYBACK_ROUNDS");
    return text ? std::max(1, std::atoi(text)) : 3;
}

fs::path tool_path()
{
    return fs::read_symlink("/proc/self/exe").parent_path() / "phoneaud";
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double spread(const std::vector<double> &values)
{
    const auto [smallest, largest] = std::minmax_element(values.begin(), values.end());
    const double middle = median(values);
    return middle > 0 ? (*largest - *smallest) / middle : 0;
}

// One side of the comparison: the command that plays a file (the file's path is appended).
struct player_side {
    std::vector<std::string> command;
    std::vector<std::string> environment;
    std::vector<double> client_ms_per_s, server_ms_per_s;
};

// Plays the short and the long file; false when a playback failed.
bool play_pair(player_side &side, const std::vector<pid_t> &server, const fs::path &short_file,
               const fs::path &long_file, int seconds_between)
{
    double client[2], spent[2];
    const fs::path files[2] = {short_file, long_file};
    for (int i = 0; i < 2; ++i) {
        std::vector<std::string> command = side.command;
        command.push_back(files[i].string());
        const double before = threads_cpu_seconds(server);
        client[i] = wait_for_child_cpu_seconds(start_child(command, side.environment));
        spent[i] = threads_cpu_seconds(server) - before;
        if (client[i] < 0)
            return false;
    }
    side.client_ms_per_s.push_back((client[1] - client[0]) * 1000 / seconds_between);
    side.server_ms_per_s.push_back((spent[1] - spent[0]) * 1000 / seconds_between);
    return true;
}

void playback_beside_server_player(benchmark::State &state, server_kind kind)
{
    const std::unique_ptr<sound_server> server = bench_sound_server(state, kind);
    if (!server)
        return;
    const lengths chosen = playback_lengths();
    const fs::path folder = server->folder().path();
    const fs::path short_file = folder / "short.wav", long_file = folder / "long.wav";
    for (const auto &[file, seconds] : {std::pair{short_file, chosen.short_s}, std::pair{long_file, chosen.long_s}})
        if (!run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds),
                         "-ac", "2", "-c:a", "pcm_s16le", file.string()})) {
            state.SkipWithError("ffmpeg cannot make the tones");
            return;
        }
    player_side ours{{tool_path().string(), "play"}, {}, {}, {}};
    player_side peer = kind == server_kind::pulseaudio
                           ? player_side{{"paplay", "--server=" + server->address(), "--device=handset_out"}, {}, {}, {}}
                           : player_side{{"pw-play", "--target=handset_out"},
                                         {"PIPEWIRE_RUNTIME_DIR=" + (folder / "run").string()}, {}, {}};
    const int between = chosen.long_s - chosen.short_s;
    for (auto _ : state) {
        for (int round = 0; round < playback_rounds(); ++round) {
            player_side &first = round % 2 == 0 ? ours : peer, &second = round % 2 == 0 ? peer : ours;
            if (!play_pair(first, server->server_processes(), short_file, long_file, between) ||
                !play_pair(second, server->server_processes(), short_file, long_file, between)) {
                state.SkipWithError("a playback failed");
                return;
            }
        }
    }
    state.counters["client_ms_per_s"] = median(ours.client_ms_per_s);
    state.counters["peer_client_ms_per_s"] = median(peer.client_ms_per_s);
    state.counters["server_ms_per_s"] = median(ours.server_ms_per_s);
    state.counters["peer_server_ms_per_s"] = median(peer.server_ms_per_s);
    state.counters["client_spread"] = spread(ours.client_ms_per_s);
    state.counters["peer_client_spread"] = spread(peer.client_ms_per_s);
    state.counters["server_spread"] = spread(ours.server_ms_per_s);
    state.counters["peer_server_spread"] = spread(peer.server_ms_per_s);
    state.counters["rounds"] = static_cast<double>(ours.client_ms_per_s.size());
}

// A spinning thread on every core while it lives.
class cpu_hogs {
public:
    cpu_hogs()
    {
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
            threads_.emplace_back([this] {
                volatile uint64_t spin = 0;
                while (!stop_.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
    }
    ~cpu_hogs()
    {
        stop_.store(true);
        for (std::thread &thread : threads_)
            thread.join();
    }
    cpu_hogs(const cpu_hogs &) = delete;
    cpu_hogs &operator=(const cpu_hogs &) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

bool finished_well(pid_t child)
{
    return wait_for_child_cpu_seconds(child) >= 0;
}

void stop_and_reap(pid_t child)
{
    if (child <= 0)
        return;
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
}

constexpr uint32_t capture_rate = 8000;
constexpr int tone_seconds = 10;
constexpr int16_t sound_level = 1000;   // a sample of the tone reaches this within each cycle
constexpr int16_t silence_level = 200; // a silence stays below it
constexpr double gap_limit_ms = 50;

// What a capture holds of the tone: how long it lasts from its first loud sample to its last, and
// the longest silence between them.
struct tone_in_capture {
    double length_ms = 0;
    double longest_silence_ms = 0;
};

tone_in_capture find_tone(const std::vector<int16_t> &samples)
{
    tone_in_capture found;
    const auto loud = [](int16_t sample) { return sample >= sound_level || sample <= -sound_level; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud);
    if (first == samples.end())
        return found;
    const auto end = last.base();
    found.length_ms = static_cast<double>(end - first) * 1000 / capture_rate;
    long run = 0, longest = 0;
    for (auto sample = first; sample != end; ++sample) {
        run = (*sample < silence_level && *sample > -silence_level) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    found.longest_silence_ms = static_cast<double>(longest) * 1000 / capture_rate;
    return found;
}

std::vector<int16_t> read_raw_samples(const fs::path &path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

int gap_playbacks()
{
    const char *text = std::getenv("PHONEAUD_BENCH_GAP_PLAYBACKS");
    return text ? std::max(1, std::atoi(text)) : 20;
}

// The figures of one side over the playbacks.
struct gap_figures {
    double longest_silence_ms = 0;
    int with_gap = 0;
    double most_missing_ms = 0; // recordings: the tone's sound that did not reach the file
    int playbacks = 0;

    void add(const tone_in_capture &tone, bool count_missing)
    {
        ++playbacks;
        longest_silence_ms = std::max(longest_silence_ms, tone.longest_silence_ms);
        const double missing = count_missing ? std::max(0.0, tone_seconds * 1000.0 - tone.length_ms) : 0;
        most_missing_ms = std::max(most_missing_ms, missing);
        with_gap += tone.longest_silence_ms > gap_limit_ms || missing > gap_limit_ms || tone.length_ms == 0;
    }
};

// Plays `tone` with `command` while parec captures the handset's sink; what the capture holds.
std::optional<tone_in_capture> captured_playback(const sound_server &server, std::vector<std::string> command,
                                                 const fs::path &tone, const fs::path &capture)
{
    const pid_t recorder = start_child({"parec", "--server=" + server.address(), "--device=handset_out.monitor",
                                        "--format=s16le", "--rate=" + std::to_string(capture_rate), "--channels=1",
                                        "--latency-msec=20"},
                                       {}, capture.string());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    command.push_back(tone.string());
    const bool played = finished_well(start_child(command));
    // What the sink played last reaches the monitor's reader a little later.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    stop_and_reap(recorder);
    if (!played || recorder <= 0)
        return std::nullopt;
    return find_tone(read_raw_samples(capture));
}

// Records the handset's microphone with the tool while paplay plays `tone` into the handset. The
// recording lasts 5 s longer than the tone, which starts 2 s into it: the null sink passes a
// stream that asks no latency (paplay's) to its monitor up to its own latency of 2 s late, and a
// tone cut off at either end would count as lost.
std::optional<tone_in_capture> recorded_tone(const sound_server &server, const fs::path &tone, const fs::path &file)
{
    const pid_t recorder =
        start_child({tool_path().string(), "record", file.string(), "--seconds", std::to_string(tone_seconds + 5)});
    // The tone starts once the recording surely runs (the tool's start takes most of a second
    // on a loaded machine): a tone whose start was not recorded would count as lost.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    const bool played = finished_well(
        start_child({"paplay", "--server=" + server.address(), "--device=handset_out", tone.string()}));
    if (!finished_well(recorder) || !played)
        return std::nullopt;
    try {
        return find_tone(to_samples16(read_wav(file.string()).data));
    } catch (const std::runtime_error &) {
        return std::nullopt;
    }
}

void report_gaps(benchmark::State &state, const std::string &prefix, const gap_figures &figures)
{
    state.counters[prefix + "longest_silence_ms"] = figures.longest_silence_ms;
    state.counters[prefix + "with_gap"] = figures.with_gap;
    state.counters[prefix + "most_missing_ms"] = figures.most_missing_ms;
    state.counters[prefix + "playbacks"] = figures.playbacks;
}

void BM_gap_under_load(benchmark::State &state)
{
    const std::unique_ptr<sound_server> server = bench_sound_server(state, server_kind::pulseaudio);
    if (!server)
        return;
    const fs::path folder = server->folder().path();
    const fs::path tone = folder / "tone.wav";
    write_tone_wav(tone.string(), 440, capture_rate, tone_seconds, 8000);
    gap_figures ours, peer, recordings;
    for (auto _ : state) {
        const cpu_hogs hogs;
        for (int round = 0; round < gap_playbacks(); ++round) {
            const std::optional<tone_in_capture> mine =
                captured_playback(*server, {tool_path().string(), "play"}, tone, folder / "ours.raw");
            const std::optional<tone_in_capture> theirs = captured_playback(
                *server, {"paplay", "--server=" + server->address(), "--device=handset_out"}, tone, folder / "peer.raw");
            const std::optional<tone_in_capture> recorded = recorded_tone(*server, tone, folder / "recorded.wav");
            if (!mine || !theirs || !recorded) {
                state.SkipWithError("a playback or a recording failed");
                return;
            }
            ours.add(*mine, false);
            peer.add(*theirs, false);
            recordings.add(*recorded, true);
        }
    }
    report_gaps(state, "", ours);
    report_gaps(state, "peer_", peer);
    report_gaps(state, "recording_", recordings);
}

void BM_playback_beside_paplay(benchmark::State &state)
{
    playback_beside_server_player(state, server_kind::pulseaudio);
}

void BM_playback_beside_pw_play(benchmark::State &state)
{
    playback_beside_server_player(state, server_kind::pipewire);
}

} // namespace

BENCHMARK(BM_playback_beside_paplay)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_playback_beside_pw_play)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_gap_under_load)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
