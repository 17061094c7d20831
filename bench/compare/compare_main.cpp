// The one table of phoneaud's benchmark run. It makes its own files, runs each whole-process
// comparison with the ffmpeg command line as alternated pairs (a warm-up of each, then batches of
// `runs` rounds, the order swapped every round, until the medians of the last batches agree within
// 5 %) and takes the medians; it reads the figures of the micro-benchmarks from the JSON files
// their programs wrote into the results folder. The bare process starts of both sides come first,
// so that each whole-process ratio can be read against them, and the machine's load average is
// printed with the table (a machine above 1 was not quiet).
//
//   phoneaud_bench_compare --tool PATH --record-host PATH [--runs N] [--work-dir DIR] [--results DIR]
//                          [--long MINUTES]...
//
// Prints the machine and the table on standard output; 1 when a command failed.
#include "benchmark_results.h"
#include "private_sound_system.h"
#include "process_run.h"
#include "results_table.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int minute = 60;
constexpr int joined_files = 10;
// The virtual handset's microphone: a 440 Hz tone at half scale, recorded at 8000 Hz mono.
constexpr int record_rate = 8000;
constexpr double microphone_tone_hz = 440;

struct options {
    std::string tool, record_host, work_dir, results;
    int runs = 5;
    std::vector<int> long_minutes; // lengths of the long rows, in minutes; none by default
};

// The files of one run, all in one fresh folder; the virtual sound system lives in it too.
struct work_files {
    fs::path dir, virtual_dir, minute_mp3, minute_mp3_8k_mono, raw_pcm, concat_list;
    std::vector<std::string> join_inputs;
};

std::string shared_memory_or_temp()
{
    std::error_code ignored;
    return fs::is_directory("/dev/shm", ignored) ? "/dev/shm" : fs::temp_directory_path().string();
}

// `seconds` of the microphone's tone as raw signed 16-bit PCM, for the command line's encoding. It
// is written a second at a time: the children's peak memory, as wait4 reports it, starts from this
// process's own, which a whole hour of samples held at once would raise to 60 MB.
bool write_microphone_tone(const fs::path &path, int seconds)
{
    std::ofstream out(path, std::ios::binary);
    std::vector<int16_t> second(record_rate);
    for (int s = 0; s < seconds && out; ++s) {
        for (int i = 0; i < record_rate; ++i) {
            const double t = static_cast<double>(static_cast<int64_t>(s) * record_rate + i) / record_rate;
            second[static_cast<size_t>(i)] = static_cast<int16_t>(16384 * std::sin(2 * std::numbers::pi * microphone_tone_hz * t));
        }
        out.write(reinterpret_cast<const char *>(second.data()), static_cast<std::streamsize>(second.size() * 2));
    }
    return static_cast<bool>(out);
}

// A 440 Hz tone of `seconds` as an MP3 file.
bool make_tone_mp3(const fs::path &path, int seconds, int rate, int channels, const char *bit_rate)
{
    return run_process({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds),
                        "-ac", std::to_string(channels), "-c:a", "libmp3lame", "-b:a", bit_rate, path.string()})
        .succeeded;
}

std::optional<work_files> make_files(const std::string &parent)
{
    std::string pattern = (fs::path(parent) / "phoneaud-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return std::nullopt;
    work_files files;
    files.dir = pattern;
    files.virtual_dir = files.dir / "virtual";
    files.minute_mp3 = files.dir / "minute.mp3";
    files.minute_mp3_8k_mono = files.dir / "minute-8k-mono.mp3";
    files.raw_pcm = files.dir / "microphone.raw";
    files.concat_list = files.dir / "inputs.txt";
    std::error_code error;
    // The handset keeps nothing of what it plays: the decoding row measures the library.
    if (!fs::create_directory(files.virtual_dir, error) || !write_description_keeping_nothing(files.virtual_dir))
        return std::nullopt;
    // A minute of a 440 Hz tone as a music file would have it, and as a telephone recording would
    // have it: 8 kHz mono, whose container gives a longer duration than it decodes to (the player
    // once waited out the difference).
    if (error || !make_tone_mp3(files.minute_mp3, minute, 44100, 2, "128k") ||
        !make_tone_mp3(files.minute_mp3_8k_mono, minute, 8000, 1, "32k") ||
        !write_microphone_tone(files.raw_pcm, minute))
        return std::nullopt;
    std::ofstream list(files.concat_list);
    for (int i = 0; i < joined_files; ++i) {
        const fs::path input = files.dir / ("input" + std::to_string(i) + ".mp3");
        fs::copy_file(files.minute_mp3, input, error);
        if (error)
            return std::nullopt;
        files.join_inputs.push_back(input.string());
        list << "file '" << input.string() << "'\n";
    }
    return list ? std::optional(files) : std::nullopt;
}

// One piece of work done by phoneaud and by the command line.
struct comparison {
    std::string work;
    std::vector<std::string> phoneaud, ffmpeg;
};

// The recording host's `seconds` of the microphone against ffmpeg encoding the same tone from the
// raw PCM file `raw`, into a file of `extension` (the library takes the codec from it).
comparison encoding_comparison(const options &options, const work_files &files, const std::string &length, int seconds,
                               const fs::path &raw, const std::string &format, const std::string &extension,
                               const std::vector<std::string> &codec)
{
    const std::string dir = files.dir.string();
    std::string shown_codec;
    for (const std::string &option : codec)
        shown_codec += " " + option;
    comparison pair{"encode: recording host, " + length + " of audio to " + format + ", unpaced · `ffmpeg -i RAW" +
                        shown_codec + "`",
                    {options.record_host, dir + "/recorded." + extension, std::to_string(seconds),
                     std::to_string(record_rate), "1"},
                    {"ffmpeg", "-nostdin", "-y", "-f", "s16le", "-ar", std::to_string(record_rate), "-ac", "1", "-i",
                     raw.string()}};
    pair.ffmpeg.insert(pair.ffmpeg.end(), codec.begin(), codec.end());
    pair.ffmpeg.push_back(dir + "/encoded." + extension);
    return pair;
}

// The decoding and the recordings again at `minutes` of audio, with their files made for them:
// the cost should grow in step with the audio and the memory stay flat. Empty when the files
// cannot be made.
std::vector<comparison> long_comparisons(const options &options, const work_files &files, int minutes)
{
    const int seconds = minutes * minute;
    const std::string length = std::to_string(minutes) + " min";
    const fs::path mp3 = files.dir / ("long-" + std::to_string(minutes) + ".mp3");
    const fs::path raw = files.dir / ("microphone-" + std::to_string(minutes) + ".raw");
    if (!make_tone_mp3(mp3, seconds, 44100, 2, "128k") || !write_microphone_tone(raw, seconds))
        return {};
    return {
        {"decode: `phoneaud play` of a " + length + " MP3, unpaced · `ffmpeg -i F -f null -`",
         {options.tool, "play", mp3.string(), "--virtual-dir", files.virtual_dir.string(), "--speed", "0"},
         {"ffmpeg", "-nostdin", "-i", mp3.string(), "-f", "null", "-"}},
        encoding_comparison(options, files, length, seconds, raw, "MP3 at 64 kbit/s", "mp3",
                            {"-c:a", "libmp3lame", "-b:a", "64k"}),
        encoding_comparison(options, files, length, seconds, raw, "WAV", "wav", {"-c:a", "pcm_s16le"}),
    };
}

std::vector<comparison> comparisons(const options &options, const work_files &files)
{
    const std::string dir = files.dir.string(), virtual_dir = files.virtual_dir.string();
    const std::string mp3 = files.minute_mp3.string();
    std::vector<std::string> join = {options.tool, "join", dir + "/joined.mp3"};
    join.insert(join.end(), files.join_inputs.begin(), files.join_inputs.end());
    join.insert(join.end(), {"--virtual-dir", virtual_dir});
    const std::string mp3_8k = files.minute_mp3_8k_mono.string();
    // The recording host's 60 s of the microphone against ffmpeg encoding the same tone from raw
    // PCM, into a file of `extension` (the library takes the codec from it).
    const auto encoding = [&](const std::string &format, const std::string &extension,
                              const std::vector<std::string> &codec) {
        return encoding_comparison(options, files, "60 s", minute, files.raw_pcm, format, extension, codec);
    };
    return {
        {"process start: `phoneaud --help` · `ffmpeg -version`", {options.tool, "--help"}, {"ffmpeg", "-version"}},
        {"decode: `phoneaud play` of a 60 s MP3, unpaced · `ffmpeg -i F -f null -`",
         {options.tool, "play", mp3, "--virtual-dir", virtual_dir, "--speed", "0"},
         {"ffmpeg", "-nostdin", "-i", mp3, "-f", "null", "-"}},
        {"decode: `phoneaud play` of a 60 s MP3 at 8 kHz mono, unpaced · `ffmpeg -i F -f null -`",
         {options.tool, "play", mp3_8k, "--virtual-dir", virtual_dir, "--speed", "0"},
         {"ffmpeg", "-nostdin", "-i", mp3_8k, "-f", "null", "-"}},
        encoding("MP3 at 64 kbit/s", "mp3", {"-c:a", "libmp3lame", "-b:a", "64k"}),
        encoding("FLAC", "flac", {"-c:a", "flac"}),
        encoding("WAV", "wav", {"-c:a", "pcm_s16le"}),
        {"join: `phoneaud join` of ten 60 s MP3 · concat demuxer `-c copy`",
         join,
         {"ffmpeg", "-nostdin", "-y", "-f", "concat", "-safe", "0", "-i", files.concat_list.string(), "-c", "copy",
          dir + "/concatenated.mp3"}},
    };
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct side_figures {
    std::vector<double> wall, cpu;
    double peak_mb = 0;
};

bool add_run(side_figures &side, const std::vector<std::string> &command, const std::vector<std::string> &environment)
{
    const process_figures run = run_process(command, environment);
    if (!run.succeeded) {
        std::fprintf(stderr, "phoneaud_bench_compare: this command failed: %s\n", command[0].c_str());
        return false;
    }
    side.wall.push_back(run.wall_s);
    side.cpu.push_back(run.cpu_s);
    side.peak_mb = std::max(side.peak_mb, run.peak_mb);
    return true;
}

// Batches of rounds are run until the wall-time medians of the last `settled_batches` batches, of
// each side, lie within `settled_spread` of each other, or `max_batches` have run.
constexpr size_t settled_batches = 3;
constexpr double settled_spread = 0.05;
constexpr size_t max_batches = 8;

// The spread of the last `settled_batches` values: (largest - smallest) / smallest.
double spread_of_last(const std::vector<double> &medians)
{
    const auto first = medians.end() - static_cast<std::ptrdiff_t>(std::min(medians.size(), settled_batches));
    const auto [smallest, largest] = std::minmax_element(first, medians.end());
    return *smallest > 0 ? (*largest - *smallest) / *smallest : 0;
}

// Everything of the last `settled_batches` batches of `runs` rounds.
std::vector<double> last_batches(const std::vector<double> &values, int runs)
{
    const size_t kept = std::min(values.size(), settled_batches * static_cast<size_t>(runs));
    return {values.end() - static_cast<std::ptrdiff_t>(kept), values.end()};
}

std::optional<table_row> compare(const comparison &pair, int runs, const std::vector<std::string> &environment)
{
    side_figures ours, theirs, warm_up;
    const auto run_ours = [&](side_figures &side) { return add_run(side, pair.phoneaud, environment); };
    const auto run_theirs = [&](side_figures &side) { return add_run(side, pair.ffmpeg, {}); };
    if (!run_ours(warm_up) || !run_theirs(warm_up))
        return std::nullopt;
    std::vector<double> our_medians, their_medians;
    double spread = 0;
    for (size_t batch = 0; batch < max_batches; ++batch) {
        for (int round = 0; round < runs; ++round) {
            const bool ran =
                round % 2 == 0 ? run_ours(ours) && run_theirs(theirs) : run_theirs(theirs) && run_ours(ours);
            if (!ran)
                return std::nullopt;
        }
        our_medians.push_back(median(std::vector<double>(ours.wall.end() - runs, ours.wall.end())));
        their_medians.push_back(median(std::vector<double>(theirs.wall.end() - runs, theirs.wall.end())));
        spread = std::max(spread_of_last(our_medians), spread_of_last(their_medians));
        if (our_medians.size() >= settled_batches && spread < settled_spread)
            break;
    }
    const double our_wall = median(last_batches(ours.wall, runs)), their_wall = median(last_batches(theirs.wall, runs));
    const std::string settled = spread < settled_spread ? "" : " (not settled)";
    return table_row{pair.work, format_time(our_wall), format_time(their_wall), format_ratio(our_wall, their_wall),
                     "peak " + format_number(ours.peak_mb, 1) + " MB vs " + format_number(theirs.peak_mb, 1) + " MB, CPU " +
                         format_time(median(last_batches(ours.cpu, runs))) + " vs " +
                         format_time(median(last_batches(theirs.cpu, runs))) + ", CPU ratio " +
                         format_ratio(median(last_batches(ours.cpu, runs)), median(last_batches(theirs.cpu, runs))) +
                         ", " + std::to_string(our_medians.size()) + " batches, spread " +
                         format_number(spread * 100, 1) + " %" + settled};
}

// "FFmpeg 10.5, sound stack 0, ..." from the counters `name`_ORIGIN of one benchmark.
std::string allocations_by_origin(const benchmark_results &results, const std::string &benchmark, const std::string &name)
{
    const std::pair<const char *, const char *> origins[] = {{"ffmpeg", "FFmpeg"},
                                                             {"sound_stack", "PortAudio/ALSA"},
                                                             {"virtual_device", "virtual device"},
                                                             {"phoneaud", "phoneaud"},
                                                             {"other", "other"}};
    std::string text;
    for (const auto &[suffix, shown] : origins) {
        const std::optional<double> count = results.counter(benchmark, name + "_" + suffix);
        if (!count)
            return "";
        text += (text.empty() ? "" : ", ") + std::string(shown) + " " + format_number(*count, *count == 0 ? 0 : 1);
    }
    return text;
}

void add_allocation_row(std::vector<table_row> &rows, const std::string &work, const benchmark_results &results,
                        const std::string &benchmark)
{
    rows.push_back({work, format_number(results.counter(benchmark, "allocations_per_block"), 1), "", "",
                    allocations_by_origin(results, benchmark, "allocations_per_block")});
}

// A hot path of the media file beside a bare FFmpeg loop doing the same steps.
void add_media_row(std::vector<table_row> &rows, const std::string &work, const benchmark_results &media,
                   const std::string &benchmark)
{
    const auto step = [&](const char *counter) {
        const std::optional<double> us = media.counter(benchmark, counter);
        return us ? std::optional(*us / 1e6) : std::nullopt;
    };
    rows.push_back({work, format_time(step("us_per_step")), format_time(step("bare_us_per_step")) + " (API)",
                    format_ratio(step("us_per_step"), step("bare_us_per_step")),
                    "allocations " + format_number(media.counter(benchmark, "allocs"), 1) + " vs " +
                        format_number(media.counter(benchmark, "bare_allocs"), 1)});
}

void add_call_row(std::vector<table_row> &rows, const std::string &work, const benchmark_results &results,
                  const std::string &benchmark)
{
    rows.push_back({work, format_time(results.real_seconds(benchmark)), "", "",
                    "CPU " + format_time(results.cpu_seconds(benchmark))});
}

std::vector<table_row> micro_rows(const fs::path &results)
{
    const benchmark_results media((results / "media.json").string()), player((results / "player.json").string()),
        recorder((results / "recorder.json").string()), idle((results / "idle_monitor.json").string()),
        device((results / "device.json").string()), mixer((results / "mixer.json").string());
    std::vector<table_row> rows;
    add_allocation_row(rows, "playback: allocations per block, steady state", player, "BM_PlayMinuteOfMp3BesideFfmpeg");
    add_allocation_row(rows, "recording: allocations per block, steady state", recorder,
                       "BM_RecordMinuteBesideFfmpeg/Mp3");
    for (const auto &[name, work] : {std::pair{"BM_idle_monitor_minute", "idle monitor: CPU share of one core, 60 s"},
                                     std::pair{"BM_idle_monitor_minute_pulse",
                                               "idle monitor on the pulse layer (PulseAudio): CPU share of one core, 60 s"},
                                     std::pair{"BM_idle_monitor_minute_pipewire",
                                               "idle monitor on the pulse layer (PipeWire): CPU share of one core, 60 s"}}) {
        const std::optional<double> share = idle.counter(name, "core_share");
        rows.push_back({work, share ? format_number(*share * 100, 2) + " %" : "-", "", "", ""});
    }
    // The tool's monitor beside the library's idle monitor in a host of its own, same run.
    const std::optional<double> tool_share = idle.counter("BM_tool_monitor_minute", "core_share"),
                                library_share = idle.counter("BM_idle_monitor_minute", "core_share");
    rows.push_back({"`phoneaud monitor`: CPU share of one core, 60 s (70 s run less 10 s run) · the library's idle "
                    "monitor in a host (the row above)",
                    tool_share ? format_number(*tool_share * 100, 3) + " %" : "-",
                    library_share ? format_number(*library_share * 100, 3) + " %" : "-",
                    format_ratio(tool_share, library_share), "one run each, one after the other"});
    add_media_row(rows, "`media_file_decode_next`: one MP3 packet", media, "bm_decode/mp3_60s");
    add_media_row(rows, "`media_file_decode_next`: one WAV packet", media, "bm_decode/wav_60s");
    add_media_row(rows, "`media_file_decode_next`: one AAC packet", media, "bm_decode/aac_60s");
    add_media_row(rows, "`media_file_write_pcm`: one MP3 frame", media, "bm_encode/mp3_64k_60s");
    add_media_row(rows, "`media_file_write_pcm`: one WAV frame", media, "bm_encode/wav_60s");
    add_media_row(rows, "joining: one packet", media, "bm_join/ten_mp3_60s");
    add_call_row(rows, "`audio_engine_open`", device, "BM_audio_engine_open");
    add_call_row(rows, "`audio_engine_open`, pulse layer (PulseAudio)", device, "BM_audio_engine_open_pulse");
    add_call_row(rows, "idle check", mixer, "BM_idle_check");
    add_call_row(rows, "`GetPhoneVolume`, idle module", mixer, "BM_get_phone_volume_idle");
    add_call_row(rows, "`PhoneSetDeviceProp`: the monitor's start", mixer, "BM_set_device_prop");
    add_call_row(rows, "`GetPhoneVolume`, idle module, pulse layer (PulseAudio)", mixer,
                 "BM_get_phone_volume_idle_pulse");
    add_call_row(rows, "`GetPhoneVolume`, idle module, pulse layer (PipeWire)", mixer,
                 "BM_get_phone_volume_idle_pipewire");
    // Playback on a sound server beside the server's own player, per second of audio.
    const benchmark_results server_playback((results / "server_playback.json").string());
    for (const auto &[name, work, peer] :
         {std::tuple{"BM_playback_beside_paplay", "PulseAudio", "`paplay --device=handset_out F`"},
          std::tuple{"BM_playback_beside_pw_play", "PipeWire", "`pw-play --target=handset_out F`"}}) {
        const auto figure = [&](const char *counter) { return server_playback.counter(name, counter); };
        const auto per_second = [&](const char *counter, const char *spread) {
            const std::optional<double> ms = figure(counter), spread_of = figure(spread);
            return ms ? format_number(*ms, 2) + " ms" + (spread_of ? " (spread " + format_number(*spread_of * 100, 0) + " %)" : "")
                      : std::string("-");
        };
        const std::optional<double> rounds = figure("rounds");
        const std::string rounds_text = rounds ? format_number(*rounds, 0) + " alternated rounds" : "";
        rows.push_back({std::string("`phoneaud play` of a WAV tone on ") + work + ": client CPU per second of audio (10 s vs 30 s) · " + peer,
                        per_second("client_ms_per_s", "client_spread"), per_second("peer_client_ms_per_s", "peer_client_spread"),
                        format_ratio(figure("client_ms_per_s"), figure("peer_client_ms_per_s")), rounds_text});
        rows.push_back({std::string("the ") + work + " server's CPU for that playback, per second of audio · " + peer,
                        per_second("server_ms_per_s", "server_spread"), per_second("peer_server_ms_per_s", "peer_server_spread"),
                        format_ratio(figure("server_ms_per_s"), figure("peer_server_ms_per_s")), rounds_text});
    }
    // Gaps with every core busy: the tool's playbacks beside paplay's, and the tool's recordings.
    const auto gap_figure = [&](const std::string &counter) { return server_playback.counter("BM_gap_under_load", counter); };
    const auto gaps = [&](const std::string &prefix) {
        const std::optional<double> longest = gap_figure(prefix + "longest_silence_ms"),
                                    with_gap = gap_figure(prefix + "with_gap"), runs = gap_figure(prefix + "playbacks");
        if (!longest || !with_gap || !runs)
            return std::string("-");
        return format_number(*with_gap, 0) + " of " + format_number(*runs, 0) + ", longest silence " +
               format_number(*longest, 0) + " ms";
    };
    rows.push_back({"PulseAudio, a CPU hog on every core: 10 s tone playbacks with a silence > 50 ms, captured from the "
                    "sink's monitor · `paplay --device=handset_out F`",
                    gaps(""), gaps("peer_"), "", ""});
    const std::optional<double> missing = gap_figure("recording_most_missing_ms");
    rows.push_back({"PulseAudio, a CPU hog on every core: `phoneaud record` of a 10 s tone played by paplay, recordings "
                    "with a silence or a loss > 50 ms",
                    gaps("recording_"), "", "",
                    missing ? "most sound missing from one recording " + format_number(*missing, 0) + " ms" : ""});
    // The same on the ALSA layer over emulated USB cards.
    const benchmark_results alsa_idle((results / "alsa_idle_monitor.json").string()),
        alsa_device((results / "alsa_device.json").string()), alsa_mixer((results / "alsa_mixer.json").string());
    const std::optional<double> alsa_share = alsa_idle.counter("BM_idle_monitor_minute", "core_share");
    rows.push_back({"ALSA: idle monitor: CPU share of one core, 60 s",
                    alsa_share ? format_number(*alsa_share * 100, 2) + " %" : "-", "", "", ""});
    add_call_row(rows, "ALSA: `audio_engine_open`", alsa_device, "BM_audio_engine_open");
    add_call_row(rows, "ALSA: idle check", alsa_mixer, "BM_idle_check");
    add_call_row(rows, "ALSA: `GetPhoneVolume`, idle module", alsa_mixer, "BM_get_phone_volume_idle");
    return rows;
}

// The load average of the last minute; -1 when it cannot be read.
double load_average()
{
    std::ifstream loadavg("/proc/loadavg");
    double last_minute = -1;
    loadavg >> last_minute;
    return loadavg ? last_minute : -1;
}

std::string machine()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, model = "unknown CPU";
    while (std::getline(cpuinfo, line))
        if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    return model + ", " + std::to_string(std::thread::hardware_concurrency()) + " cores";
}

} // namespace

int main(int argc, char **argv)
{
    options options;
    CLI::App app{"phoneaud's benchmark table: whole-process comparisons with ffmpeg and the micro-benchmarks' figures"};
    app.add_option("--tool", options.tool, "the phoneaud tool")->required();
    app.add_option("--record-host", options.record_host, "phoneaud_bench_record_host")->required();
    app.add_option("--runs", options.runs, "alternated rounds of each comparison")->check(CLI::Range(1, 100));
    app.add_option("--work-dir", options.work_dir, "where the files are made (default: /dev/shm, else the temporary folder)");
    app.add_option("--results", options.results, "the folder of the micro-benchmarks' JSON files");
    app.add_option("--long", options.long_minutes,
                   "also decode and record this many minutes of audio (repeatable: --long 10 --long 60); "
                   "these rows run one round a batch")
        ->check(CLI::Range(1, 600));
    CLI11_PARSE(app, argc, argv);

    const std::optional<work_files> files = make_files(options.work_dir.empty() ? shared_memory_or_temp() : options.work_dir);
    if (!files) {
        std::fprintf(stderr, "phoneaud_bench_compare: cannot make the files\n");
        return 1;
    }
    const std::vector<std::string> environment = {"PHONEAUD_SOUND_SYSTEM=virtual",
                                                  "PHONEAUD_VIRTUAL_DIR=" + files->virtual_dir.string(),
                                                  "PHONEAUD_VIRTUAL_SPEED=0"};
    const double load_before = load_average();
    std::vector<table_row> rows;
    bool failed = false;
    const auto add_rows = [&](const std::vector<comparison> &pairs, int runs) {
        for (const comparison &pair : pairs) {
            const std::optional<table_row> row = compare(pair, runs, environment);
            failed |= !row;
            rows.push_back(row.value_or(table_row{pair.work, "failed", "", "", ""}));
        }
    };
    add_rows(comparisons(options, *files), options.runs);
    for (const int minutes : options.long_minutes) {
        const std::vector<comparison> pairs = long_comparisons(options, *files, minutes);
        failed |= pairs.empty();
        add_rows(pairs, 1);
    }
    if (!options.results.empty()) {
        const std::vector<table_row> micro = micro_rows(options.results);
        rows.insert(rows.end(), micro.begin(), micro.end());
    }
    std::error_code ignored;
    fs::remove_all(files->dir, ignored);

    const double load_after = load_average();
    std::printf("Machine: %s. Whole processes: medians of the last %zu batches of %d alternated runs each%s.\n",
                machine().c_str(), settled_batches, options.runs,
                options.long_minutes.empty() ? "" : " (of one run each for the rows of several minutes)");
    std::printf("Load average %.2f before the comparisons, %.2f after%s.\n\n", load_before, load_after,
                std::max(load_before, load_after) > 1 ? ": above 1, the machine was not quiet" : "");
    print_table(stdout, rows);
    return failed ? 1 : 0;
}
