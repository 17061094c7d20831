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
#include "private_sound_server.h"
#include "process_cost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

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

// On-CPU seconds of every thread of `processes` so far.
double server_cpu_seconds(const std::vector<pid_t> &processes)
{
    double seconds = 0;
    for (const pid_t process : processes) {
        std::error_code error;
        for (const auto &task : fs::directory_iterator("/proc/" + std::to_string(process) + "/task", error)) {
            std::ifstream schedstat(task.path() / "schedstat");
            double nanoseconds = 0;
            if (schedstat >> nanoseconds)
                seconds += nanoseconds / 1e9;
        }
    }
    return seconds;
}

// Runs `command` with `environment` added, its output to /dev/null; its CPU seconds, or -1 when it
// failed.
double run_measured(const std::vector<std::string> &command, const std::vector<std::string> &environment)
{
    std::vector<std::string> words = command;
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = environment;
    for (char **entry = environ; *entry; ++entry)
        variables.emplace_back(*entry);
    std::vector<char *> envp;
    for (std::string &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    const auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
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
        const double before = server_cpu_seconds(server);
        client[i] = run_measured(command, side.environment);
        spent[i] = server_cpu_seconds(server) - before;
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

BENCHMARK_MAIN();
