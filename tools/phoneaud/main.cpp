// phoneaud: the handset library from the command line.
#include "commands.h"
#include "terminal.h"

#include <CLI/CLI.hpp>

#include <clocale>
#include <cstdio>

namespace {

void add_common_options(CLI::App &command, common_options &options)
{
    command.add_option("--default-input-device", options.default_input_device,
                       "1: move the system's preference off the handset; 0: make the handset preferred; other: leave it");
    command.add_option("--default-output-device", options.default_output_device, "the same for output");
    command.add_option("--cur-input-device", options.cur_input_device,
                       "above 0: record from the system's device rather than the handset");
    command.add_option("--cur-output-device", options.cur_output_device,
                       "above 0: play on the system's device rather than the handset");
    command.add_option("--sound-system", options.sound_system, "the sound system (PHONEAUD_SOUND_SYSTEM): auto (the default), pulse, virtual");
    command.add_option("--virtual-dir", options.virtual_dir,
                       "the virtual sound system's folder (PHONEAUD_VIRTUAL_DIR)");
    command.add_option("--speed", options.speed,
                       "the virtual devices' pacing (PHONEAUD_VIRTUAL_SPEED): 1 real time, 0 unpaced")
        ->check(CLI::NonNegativeNumber);
}

} // namespace

int main(int argc, char **argv)
{
    take_over_stop_signals();
    std::setlocale(LC_CTYPE, "C.UTF-8");
    // Whoever reads the output through a pipe sees each line as it is printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    CLI::App app{"phoneaud: play, record and join audio on a USB telephone handset, and control its mixer"};
    app.require_subcommand(1);
    common_options options;
    int exit_code = exit_ok;

    play_options play;
    CLI::App *play_command = app.add_subcommand("play", "play a file through the handset (space pauses, arrows seek 5 s, q stops)");
    play_command->add_option("FILE", play.file, "the audio file")->required();
    play_command->add_option("--start", play.start_ms, "start at this position, in milliseconds")->check(CLI::NonNegativeNumber);
    play_command->callback([&] { exit_code = run_play(options, play); });

    record_options record;
    CLI::App *record_command = app.add_subcommand("record", "record the handset's microphone; the format follows FILE's extension (q or Ctrl-C stops)");
    record_command->add_option("FILE", record.file, "the file to write")->required();
    record_command->add_option("--rate", record.rate, "sample rate in Hz")->capture_default_str()->check(CLI::Range(1000, 192000));
    record_command->add_option("--channels", record.channels, "1 or 2")->capture_default_str()->check(CLI::Range(1, 2));
    record_command->add_option("--seconds", record.seconds, "stop after this many seconds")->check(CLI::PositiveNumber);
    record_command->callback([&] { exit_code = run_record(options, record); });

    std::string join_output;
    std::vector<std::string> join_inputs;
    CLI::App *join_command = app.add_subcommand("join", "join audio files of one codec into OUTPUT without re-encoding");
    join_command->add_option("OUTPUT", join_output, "the file to write")->required();
    join_command->add_option("INPUT", join_inputs, "the files to join, in order")->required();
    join_command->callback([&] { exit_code = run_join(options, join_output, join_inputs); });

    std::vector<unsigned long> volumes;
    CLI::App *volume_command = app.add_subcommand("volume", "read, or set, the speaker and wave volumes (0 to 65535)");
    volume_command->add_option("SPEAKER WAVE", volumes, "the two volumes to set")->expected(2);
    volume_command->callback([&] { exit_code = run_volume(options, volumes); });

    std::optional<unsigned long> mic;
    CLI::App *mic_command = app.add_subcommand("mic", "read, or set, the microphone volume (0 to 65535)");
    mic_command->add_option("VALUE", mic, "the volume to set");
    mic_command->callback([&] { exit_code = run_mic(options, mic); });

    std::optional<std::string> mute;
    CLI::App *mute_command = app.add_subcommand("mute", "read, or switch, the handset's mute");
    mute_command->add_option("STATE", mute, "on or off")->check(CLI::IsMember({"on", "off"}));
    mute_command->callback([&] { exit_code = run_mute(options, mute); });

    CLI::App *monitor_command = app.add_subcommand("monitor", "print each notification as it arrives, until Ctrl-C");
    monitor_command->callback([&] { exit_code = run_monitor(options); });

    CLI::App *devices_command = app.add_subcommand("devices", "list the wave devices and what the handset selection would do");
    devices_command->callback([&] { exit_code = run_devices(options); });

    CLI::App *demo_command = app.add_subcommand("demo", "play, record, join and change volumes on the virtual handset");
    demo_command->callback([&] { exit_code = run_demo(options); });

    for (CLI::App *command : app.get_subcommands({}))
        add_common_options(*command, options);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp &help) {
        return app.exit(help);
    } catch (const CLI::ParseError &error) {
        app.exit(error);
        return exit_usage;
    }
    return exit_code;
}
