// phoneaud: the handset library from the command line.
#include "commands.h"
#include "option_checks.h"
#include "standard_output.h"

#include <CLI/CLI.hpp>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace {

// Binds each option to a field of `options` by reference, so parsing fills the structure in place.
// Only the form of a value is checked here; the commands act on the values later, through
// apply_common_options.
void add_common_options(CLI::App &app, common_options &options)
{
    app.add_option("--default-input-device", options.default_input_device,
                   "1: move the system's preference off the handset; 0: make the handset preferred; other "
                   "(the tool's default, 2): leave the system's preference alone");
    app.add_option("--default-output-device", options.default_output_device, "the same for output");
    app.add_option("--cur-input-device", options.cur_input_device,
                   "above 0: record from the system's device rather than the handset");
    app.add_option("--cur-output-device", options.cur_output_device,
                   "above 0: play on the system's device rather than the handset");
    // transform replaces what was typed by the listed spelling, so "System" is stored as "system"
    // and later code need compare only lower case. The check on --sound-system changes nothing and
    // takes only the exact lower-case names.
    app.add_option("-D,--device", options.device, "handset (the default) or system: the device the streams use")
        ->transform(CLI::IsMember({"handset", "system"}, CLI::ignore_case));
    app.add_flag("--require-handset", options.require_handset, "fail rather than use another device without the handset");
    app.add_option("--sound-system", options.sound_system,
                   "the sound system (PHONEAUD_SOUND_SYSTEM): auto (the default), pulse, alsa, virtual")
        ->check(CLI::IsMember({"auto", "pulse", "alsa", "virtual"}));
    app.add_option("--virtual-dir", options.virtual_dir, "the virtual sound system's folder (PHONEAUD_VIRTUAL_DIR)");
    app.add_option("--speed", options.speed,
                   "the virtual devices' pacing (PHONEAUD_VIRTUAL_SPEED): 1 real time, 0 unpaced")
        ->check(decimal_range(0, fastest_speed, "a pacing"));
    app.add_flag("-q,--quiet", options.quiet, "print only results and errors");
    app.add_flag("--json", options.json, "volume, mic, mute, devices: one JSON object; monitor, keys: one object a line");
    app.add_flag("-v,--verbose", options.verbose,
                 "show the library's log on standard error (-vv says more; PHONEAUD_LOG)");
}

// The tool's part is fixed when it is built, the library's is asked for at run time, so the two
// can differ.
std::string version_text()
{
    return std::string("phoneaud ") + PHONEAUD_VERSION_STRING + " (library " + PhoneGetVersion() + ")";
}

} // namespace

int main(int argc, char **argv)
{
    // Sets the character type alone. The numeric locale stays "C", so printf writes decimals with
    // a point whatever the user's environment says.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    // Done before anything here opens a file: open takes the lowest free descriptor, so if the
    // caller had closed one of the standard streams, a file could land in its place.
    reserve_standard_streams();

    CLI::App app{"phoneaud: play, record and join audio on a USB telephone handset, and control its mixer"};
    // At most one subcommand; a missing or unknown one is named below rather than by the parser.
    app.require_subcommand(0, 1);
    // The common options are the main command's, taken before the subcommand or after it.
    app.fallthrough();
    // The parser writes into this and the variables below through references, and the lambda in
    // `run_command` reads them the same way. They must therefore stay in main's scope until that
    // command has returned.
    common_options options;
    add_common_options(app, options);
    // version_text() is evaluated here on every run, not only when --version is given.
    app.set_version_flag("--version", version_text(), "print the tool's and the library's version");
    // Chosen by the parser, run once the whole command line has been accepted.
    std::function<int()> run_command;

    play_options play;
    CLI::App *play_command = app.add_subcommand("play", "play a file through the handset (space pauses, arrows seek 5 s, q stops); - reads standard input");
    play_command->add_option("FILE", play.file, "the audio file, or - for standard input")->required();
    double start_seconds = 0;
    play_command->add_option("--start", start_seconds, "start at this position, in seconds (1.5, say)")
        ->check(decimal_range(0, longest_seconds, "a position in seconds"));
    // Runs during parsing, once FILE and --start have their values. It only prepares the command:
    // an error found later in the command line still prevents the playing.
    play_command->callback([&] {
        play.path = play.file;
        // Rounded, not cut off: 1.005 times 1000 comes out just below 1005 in binary floating
        // point, and truncation would give 1004 ms.
        play.start_ms = std::llround(start_seconds * 1000);
        run_command = [&] { return run_play(options, play); };
    });

    record_options record;
    CLI::App *record_command = app.add_subcommand("record", "record the handset's microphone; the format follows FILE's extension (q or Ctrl-C stops); - writes standard output");
    record_command->add_option("FILE", record.file, "the file to write, or - for standard output")->required();
    // Both ends of the range are accepted. capture_default_str takes the default for the help text
    // from the field's present value, so the help follows record_options.
    record_command->add_option("-r,--rate", record.rate, "sample rate in Hz")->capture_default_str()->check(CLI::Range(1000, 192000));
    record_command->add_option("-c,--channels", record.channels, "1 or 2")->capture_default_str()->check(CLI::Range(1, 2));
    // The optional stays empty without -d, which leaves the recording without a set length.
    record_command->add_option("-d,--seconds", record.seconds, "stop after this many seconds of sound")
        ->check(decimal_range(shortest_seconds, longest_seconds, "a number of seconds"));
    // Only membership in the list is tested here; nothing at this point compares the type with
    // FILE's extension.
    record_command->add_option("-t,--type", record.type,
                               "the format: wav (standard output's default), raw, mp3, flac, ogg, opus, m4a, aac; "
                               "for a file it must match the extension")
        ->transform(CLI::IsMember({"wav", "raw", "mp3", "flac", "ogg", "opus", "m4a", "aac"}, CLI::ignore_case));
    record_command->callback([&] {
        record.path = record.file;
        run_command = [&] { return run_record(options, record); };
    });

    std::string join_output;
    std::vector<std::string> join_inputs;
    CLI::App *join_command = app.add_subcommand("join", "join audio files of one codec into OUTPUT without re-encoding");
    // Positional arguments are filled in the order they are added, so OUTPUT must come before
    // INPUT, which takes all the rest: "join out.mp3 a.mp3 b.mp3" writes out.mp3 from a.mp3 and
    // b.mp3.
    join_command->add_option("OUTPUT", join_output, "the file to write")->required();
    join_command->add_option("INPUT", join_inputs, "the files to join, in order")->required();
    join_command->callback([&] { run_command = [&] { return run_join(options, join_output, join_inputs); }; });

    const CLI::Validator volume_scale = whole_range(0, 65535, "a volume");
    std::vector<unsigned long> volumes;
    CLI::App *volume_command = app.add_subcommand("volume", "read, or set, the speaker and wave volumes (0 to 65535)");
    // Not required, but if given there must be two values: "volume" leaves the vector empty,
    // "volume 40000 30000" fills it, and "volume 40000" is a usage error.
    volume_command->add_option("SPEAKER WAVE", volumes, "the two volumes to set, 0 to 65535")->expected(2)->check(volume_scale);
    volume_command->callback([&] { run_command = [&] { return run_volume(options, volumes); }; });

    // Optional, because 0 is a volume that can be set and so cannot stand for "no value given".
    std::optional<unsigned long> mic;
    CLI::App *mic_command = app.add_subcommand("mic", "read, or set, the microphone volume (0 to 65535)");
    mic_command->add_option("VALUE", mic, "the volume to set, 0 to 65535")->check(volume_scale);
    mic_command->callback([&] { run_command = [&] { return run_mic(options, mic); }; });

    std::optional<std::string> mute;
    CLI::App *mute_command = app.add_subcommand("mute", "read, or switch, the handset's mute");
    // Stored in lower case whatever was typed: "ON" becomes "on".
    mute_command->add_option("STATE", mute, "on or off")->transform(CLI::IsMember({"on", "off"}, CLI::ignore_case));
    mute_command->callback([&] { run_command = [&] { return run_mute(options, mute); }; });

    CLI::App *monitor_command = app.add_subcommand("monitor", "print each notification as it arrives, until Ctrl-C");
    monitor_command->callback([&] { run_command = [&] { return run_monitor(options); }; });

    CLI::App *keys_command = app.add_subcommand("keys", "print the handset's keys and hook switch as they come, until Ctrl-C");
    keys_command->callback([&] { run_command = [&] { return run_keys(options); }; });

    CLI::App *devices_command = app.add_subcommand("devices", "list the wave devices and what the handset selection would do");
    devices_command->callback([&] { run_command = [&] { return run_devices(options); }; });

    bool keep = false;
    CLI::App *demo_command = app.add_subcommand("demo", "play, record, join and change volumes on the virtual handset");
    demo_command->add_flag("--keep", keep, "keep the demo's files");
    // argv[0] goes along so that the commands the demo suggests at its end start the way this run
    // was started.
    demo_command->callback([&] { run_command = [&] { return run_demo(options, argv[0], keep); }; });

    // Extras are collected (the subcommands pass theirs up) so that the error names them.
    app.allow_extras();
    try {
        app.parse(argc, argv);
        const std::vector<std::string> extras = app.remaining();
        // Without a subcommand, a first extra that does not begin with a dash is taken for a
        // mistyped one: "phoneaud paly" gives an unknown subcommand, "phoneaud --foo" an unknown
        // option or argument. With a valid subcommand, leftovers are always the latter. An empty
        // argument is fine too, as [0] of an empty string reads its terminator.
        if (!extras.empty() || app.get_subcommands().empty()) {
            const bool unknown_command = app.get_subcommands().empty() && !extras.empty() && extras.front()[0] != '-';
            if (extras.empty())
                std::fprintf(stderr, "phoneaud: a subcommand is required (play, record, join, volume, mic, mute, "
                                     "monitor, keys, devices, demo; phoneaud --help tells more)\n");
            else
                std::fprintf(stderr, "phoneaud: unknown %s '%s' (phoneaud --help tells more)\n",
                             unknown_command ? "subcommand" : "option or argument", extras.front().c_str());
            return exit_usage;
        }
    } catch (const CLI::ParseError &error) {
        // Help and the version end the run well, on standard output; anything else is a usage
        // error, said in the tool's own form.
        if (error.get_exit_code() == 0)
            return app.exit(error) == 0 && flush_output() ? exit_ok : exit_failed;
        std::fprintf(stderr, "phoneaud: %s (phoneaud --help tells more)\n", error.what());
        return exit_usage;
    }
    // Never empty here: parsing succeeded with one subcommand, and each subcommand's callback sets
    // it. Calling an empty std::function would throw.
    const int code = run_command();
    // The flush is tried in every case, but its failure only replaces a success: with a full disk
    // behind standard output, exit_ok becomes exit_failed, while a command's own failure code is
    // kept.
    return flush_output() || code != exit_ok ? code : exit_failed;
}
