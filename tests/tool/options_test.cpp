// The tool's options and outputs as a script sees them: which values are usage errors, what a
// run leaves of the system's settings, what reaches standard output and what a failed write of it
// gives, and how names from the sound system are shown.
#include "tool_run.h"

#include "support/child_process.h"
#include "support/saved_environment.h"
#include "support/usb_card_system.h"
#include "support/virtual_system.h"
#include "support/well_formed_utf8.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using tool_run::make_wav;
using tool_run::shell;
using tool_run::tool;

struct ToolOptions : testing::Test {
    virtual_system sound;
    temp_dir files;
};

// Every line a run wrote on standard error is the tool's own.
void expect_own_lines(const std::string &err, const std::string &what)
{
    size_t start = 0;
    for (size_t end; (end = err.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_EQ(err.compare(start, 10, "phoneaud: "), 0) << what << ": " << err.substr(start, end - start);
    EXPECT_EQ(start, err.size()) << what << ": the last line is ended";
}

} // namespace

// A value that the parser would turn into something else (a limit of no time at all, a pace
// that never delivers sound, a volume the mixer wraps) is a usage error that gives the range.
TEST_F(ToolOptions, ValuesThatMeanNothingOrTooMuchAreUsageErrors)
{
    // A missing folder: were a value let through, the run fails at once with 1 instead.
    const std::string file = "/nonexistent/x.wav";
    const struct {
        std::vector<std::string> args;
        std::string said; // a part of the one line on standard error
    } cases[] = {
        {{"record", file, "-d", "1e-9"}, "'1e-9' is not a number of seconds from 0.001 to 1000000000"},
        {{"record", file, "-d", "0.0001"}, "'0.0001' is not a number of seconds from 0.001 to 1000000000"},
        {{"record", file, "-d", "0"}, "'0' is not a number of seconds from 0.001 to 1000000000"},
        {{"record", file, "-d", "nan"}, "'nan' is not a number of seconds"},
        {{"record", file, "-d", "inf"}, "'inf' is not a number of seconds"},
        {{"record", file, "-d", "1e400"}, "'1e400' is not a number of seconds"},
        {{"record", file, "-d", "-1"}, "'-1' is not a number of seconds"},
        {{"record", file, "-d", "1s"}, "'1s' is not a number of seconds"},
        {{"--speed", "1e300", "volume"}, "'1e300' is not a pacing from 0 to 1000"},
        {{"--speed", "nan", "volume"}, "'nan' is not a pacing"},
        {{"--speed", "-inf", "volume"}, "'-inf' is not a pacing"},
        {{"play", file, "--start", "nan"}, "'nan' is not a position in seconds"},
        {{"play", file, "--start", "-0.5"}, "'-0.5' is not a position in seconds"},
        {{"volume", "70000", "1"}, "'70000' is not a volume from 0 to 65535"},
        {{"volume", "-5", "10"}, "'-5' is not a volume from 0 to 65535"},
        {{"volume", "1.5", "10"}, "'1.5' is not a volume"},
        {{"mic", "65536"}, "'65536' is not a volume from 0 to 65535"},
        {{"--sound-system", "nope", "volume"}, "nope"},
        {{"record", "x.wav", "-r", "500"}, "--rate"},
        {{"record", files.file("x.wav"), "-t", "mp3"}, "-t mp3 does not match"},
        {{"play", file, "--json"}, "play: --json: this command prints no JSON"},
        {{"volume", "--frobnicate"}, "unknown option or argument '--frobnicate'"},
    };
    for (const auto &c : cases) {
        const process_result result = run_process(tool(c.args));
        const std::string what = c.args[0] + " " + c.args[c.args.size() - 1];
        EXPECT_EQ(result.exit_code, 2) << what << ": " << result.err;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << what << ": " << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << what << ": " << result.err;
        EXPECT_LT(result.err.size(), 200u) << what << ": a range in words, not in 300 digits";
        expect_own_lines(result.err, what);
        EXPECT_EQ(result.out, "") << what;
    }

    const scoped_variable unknown("PHONEAUD_SOUND_SYSTEM", "nope");
    const process_result result = run_process(tool({"volume"}));
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err,
              "phoneaud: PHONEAUD_SOUND_SYSTEM \"nope\" is not a known sound system (auto, pulse, alsa or virtual)\n");
}

TEST_F(ToolOptions, ValuesAtTheEdgesOfTheirRangesAreTaken)
{
    const std::string tune = files.file("tune.wav");
    make_wav(tune, 2.0);
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"volume", "0", "65535"}, "speaker 0 wave 65535\n"},
        {{"--json", "volume"}, "{\"speaker\": 0, \"wave\": 65535, \"max\": 65535}\n"},
        {{"--json", "mic", "0"}, "{\"microphone\": 0, \"max\": 65535}\n"},
        {{"mute", "--json"}, "{\"mute\": false}\n"},
        {{"--speed", "1000", "play", tune, "--start", "1.5"}, ""},
        {{"--speed", "0", "record", files.file("short.wav"), "-d", "0.001"}, ""},
    };
    for (const auto &c : cases) {
        const process_result result = run_process(tool(c.args));
        EXPECT_EQ(result.exit_code, 0) << c.args[0] << ": " << result.err;
        EXPECT_EQ(result.out, c.out) << c.args[0];
    }
}

// Reading a volume must not move the desktop's default device: the tool gives the library
// "leave the system alone" unless an option asks for the library's own behaviour.
TEST_F(ToolOptions, TheSystemsPreferredDevicesMoveOnlyWhenAnOptionSaysSo)
{
    // A device after the handset in each direction, for the preference to move to.
    sound.write_description(R"({"wave_in": [{"name": "Card", "channels": 1}, {"name": "HOLTEK USB PHONE", "channels": 1},
        {"name": "Line", "channels": 1}], "wave_out": [{"name": "Card", "channels": 2},
        {"name": "HOLTEK USB PHONE", "channels": 1}, {"name": "Line", "channels": 2}]})");
    const uint32_t handset = 1, next = 2;
    const std::string tune = files.file("tune.wav");
    make_wav(tune, 0.2);
    const struct {
        std::vector<std::string> args;
        int exit_code; // these devices have no mixer: the volume calls fail after the engine's start
        uint32_t preferred_after; // in both directions
    } cases[] = {
        {{"volume"}, 1, handset},
        {{"mute"}, 1, handset},
        {{"play", tune}, 0, handset},
        {{"record", files.file("take.wav"), "-d", "0.1"}, 0, handset},
        {{"--default-output-device", "1", "--default-input-device", "1", "volume"}, 1, next},
        {{"--default-output-device", "1", "--default-input-device", "1", "play", tune}, 0, next},
        {{"--default-output-device", "2", "--default-input-device", "2", "volume"}, 1, handset},
    };
    for (const auto &c : cases) {
        sound.set_preferred_device(sound_direction::output, handset);
        sound.set_preferred_device(sound_direction::input, handset);
        const process_result result = run_process(tool(c.args));
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
        EXPECT_EQ(sound.preferred_device(sound_direction::output), c.preferred_after) << c.args[0];
        EXPECT_EQ(sound.preferred_device(sound_direction::input), c.preferred_after) << c.args[0];
    }
}

// A result that cannot be written is a failure, said once on standard error.
TEST_F(ToolOptions, AnOutputThatCannotBeWrittenFailsTheRun)
{
    const struct {
        std::string args;
        std::string redirection;
        std::string said;
    } cases[] = {
        {"volume", " > /dev/full", "phoneaud: cannot write to standard output: No space left on device\n"},
        {"--json devices", " > /dev/full", "phoneaud: cannot write to standard output: No space left on device\n"},
        {"devices", " >&-", "phoneaud: cannot write to standard output: Bad file descriptor\n"},
        {"mic", " >&-", "phoneaud: cannot write to standard output: Bad file descriptor\n"},
        {"--help", " > /dev/full", "phoneaud: cannot write to standard output: No space left on device\n"},
    };
    for (const auto &c : cases) {
        const process_result result = run_process(shell("exec ", c.args, c.redirection));
        EXPECT_EQ(result.exit_code, 1) << c.args << c.redirection;
        EXPECT_EQ(result.err, c.said) << c.args << c.redirection;
    }
}

// A device name is whatever the sound system says: a newline must not forge lines of the list,
// an escape sequence must not reach the terminal, and the JSON stays valid and exact.
TEST_F(ToolOptions, HostileDeviceNamesAreShownEscaped)
{
    const std::vector<std::string> names = {"x\nHOLTEK USB PHONE  <- handset", "\x1b]0;owned\x07\x1b[2J",
                                            "tab\there\rand\\back", "c1 \xc2\x85\xc2\x9b end", "\x7f"};
    const auto device = [](const std::string &name) {
        nlohmann::json entry = nlohmann::json::object();
        entry["name"] = name;
        entry["channels"] = 1;
        return entry;
    };
    nlohmann::json description = nlohmann::json::object();
    description["wave_in"] = nlohmann::json::array({device("HOLTEK USB PHONE")});
    description["wave_out"] = nlohmann::json::array({device("HOLTEK USB PHONE")});
    for (const std::string &name : names)
        description["wave_out"].push_back(device(name));
    sound.write_description(description.dump());

    const process_result table = run_process(tool({"devices"}));
    ASSERT_EQ(table.exit_code, 0) << table.err;
    // Two header lines, two choice lines and the keypad's line around one line an entry: two
    // mappers, the handset in each direction and the five hostile outputs.
    EXPECT_EQ(std::count(table.out.begin(), table.out.end(), '\n'), 2 + 2 + 2 + 5 + 2 + 1) << table.out;
    EXPECT_NE(table.out.find("x\\nHOLTEK USB PHONE  <- handset  phoneaud_wave_out_1\n"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("\\x1b]0;owned\\x07\\x1b[2J"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("tab\\there\\rand\\\\back"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("c1 \\u0085\\u009b end"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("\\x7f"), std::string::npos) << table.out;
    for (const char c : table.out)
        EXPECT_FALSE((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == '\x7f')
            << "a control character reached the output: " << static_cast<int>(c);
    EXPECT_EQ(table.out.find("\xc2\x85"), std::string::npos);

    const process_result json = run_process(tool({"--json", "devices"}));
    ASSERT_EQ(json.exit_code, 0) << json.err;
    const nlohmann::json parsed = nlohmann::json::parse(json.out);
    std::vector<std::string> shown;
    for (const auto &entry : parsed["devices"])
        shown.push_back(entry["name"]);
    for (const std::string &name : names)
        EXPECT_NE(std::find(shown.begin(), shown.end(), name), shown.end()) << "JSON carries the name exactly";
    int handsets = 0;
    for (const auto &entry : parsed["devices"])
        handsets += entry["handset"].get<bool>();
    EXPECT_EQ(handsets, 2) << "the handset's input and output, nothing forged";
}

// A file name is shown escaped as well: the status lines stay one line each.
TEST_F(ToolOptions, HostileFileNamesAreShownEscaped)
{
    const std::string path = files.file("a\nFinished b\x1b[1m.wav");
    make_wav(path, 0.2);
    const process_result result = run_process(tool({"play", path}));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const std::string shown = files.file("a\\nFinished b\\x1b[1m.wav");
    EXPECT_EQ(result.err, "Playing " + shown + " (0:00.2)\nFinished " + shown + "\n");
}

// A file's format follows its extension: -t may confirm it or is refused, and a name that
// chooses no format is warned about, naming the format written.
TEST_F(ToolOptions, TypeConfirmsTheExtensionOrIsRefused)
{
    const struct {
        std::vector<std::string> args;
        int exit_code;
        std::string err; // a part of standard error
    } cases[] = {
        {{"record", files.file("take"), "-d", "0.1"}, 0,
         "phoneaud: record: '" + files.file("take") + "' has no extension: it is written as MP3\n"},
        {{"record", files.file("take.xyz"), "-d", "0.1"}, 0, "has an extension no format claims: it is written as MP3\n"},
        {{"record", files.file("take.wav"), "-t", "WAV", "-d", "0.1"}, 0, "Recorded "},
        {{"record", files.file("take.flac"), "-t", "wav", "-d", "0.1"}, 2,
         "-t wav does not match '" + files.file("take.flac") + "': a file's format follows its extension (name it '" +
             files.file("take") + ".wav')"},
        {{"record", files.file("take.mp3"), "-t", "raw", "-d", "0.1"}, 2, "(raw samples go to standard output: record - -t raw)"},
        {{"record", files.file("take.mp3"), "-t", "aiff", "-d", "0.1"}, 2, "--type"},
    };
    for (const auto &c : cases) {
        const process_result result = run_process(tool(c.args));
        EXPECT_EQ(result.exit_code, c.exit_code) << c.args[1] << ": " << result.err;
        EXPECT_NE(result.err.find(c.err), std::string::npos) << c.args[1] << ": " << result.err;
    }
}

// A desktop with hundreds of sinks: the handset listed after them is found all the same, and
// `devices` lists every entry, beyond the bound of the library's short list too.
TEST_F(ToolOptions, TheHandsetListedAfterHundredsOfDevicesIsFound)
{
    const std::string tune = files.file("tune.wav");
    const std::vector<int16_t> samples = make_wav(tune, 0.2);
    for (const int others : {300, 1100}) {
        nlohmann::json description = nlohmann::json::object();
        description["wave_in"] = nlohmann::json::array({{{"name", "HOLTEK USB PHONE"}, {"channels", 1}}});
        description["wave_out"] = nlohmann::json::array();
        for (int i = 0; i < others; ++i)
            description["wave_out"].push_back({{"name", "Sink " + std::to_string(i)}, {"channels", 2}});
        description["wave_out"].push_back({{"name", "HOLTEK USB PHONE"}, {"channels", 1}});
        sound.write_description(description.dump());
        const process_result played = run_process(tool({"--require-handset", "play", tune}));
        EXPECT_EQ(played.exit_code, 0) << others << ": " << played.err;
        EXPECT_EQ(played.err.find("no handset"), std::string::npos) << played.err;
        EXPECT_EQ(to_samples16(read_wav(sound.kept_wav_path(static_cast<uint32_t>(others))).data), samples) << others;
        const process_result devices = run_process(tool({"devices"}));
        if (others == 300) {
            EXPECT_NE(devices.out.find("HOLTEK USB PHONE                 phoneaud_wave_out_300  <- handset  <- used\n"),
                      std::string::npos)
                << devices.out;
            EXPECT_EQ(devices.out.find("more entries left out"), std::string::npos);
        } else {
            // Two mappers, the handset's input and 1100 + 1 outputs: every one of them is listed.
            EXPECT_NE(devices.out.find("\n1103  1100   0        1        HOLTEK USB PHONE                 phoneaud_wave_out_1100  "
                                       "<- handset  <- used\n"),
                      std::string::npos)
                << devices.out.substr(devices.out.size() - 400);
            EXPECT_NE(devices.out.find("\n1102  1099   0        2        Sink 1099"), std::string::npos);
            EXPECT_NE(devices.out.find("the library's streams would use HOLTEK USB PHONE\n"), std::string::npos);
        }
    }
}

// A failure is one line of the tool's own, the parser's refusals and the file's problems among
// them: the library's own texts never come before it.
TEST_F(ToolOptions, EveryErrorLineIsTheToolsOwn)
{
    const std::vector<std::string> cases[] = {
        {"play"},
        {"play", files.file("missing.wav")},
        {"play", files.path().string()},
        {"record", "/nonexistent/dir/x.mp3", "-d", "1"},
        {"record", files.path().string(), "-d", "1"},
        {"mute", "maybe"},
        {"record", "x.wav", "--channels", "3"},
        {"join", files.file("out.wav"), files.file("missing.wav")},
    };
    for (const auto &args : cases) {
        const process_result result = run_process(tool(args));
        EXPECT_NE(result.exit_code, 0) << args[0];
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << args[0] << ": " << result.err;
        expect_own_lines(result.err, args[0] + " " + args.back());
    }
}


// An ALSA card named with bytes that are not UTF-8 (or cut inside a character, as the kernel
// cuts a long product string) is shown with U+FFFD for them, in the table and in the JSON.
TEST_F(ToolOptions, CardNamesThatAreNotUtf8AreShownAsUtf8)
{
    const usb_card_system cards(usb_cards_with_broken_names());
    const process_result table = run_process(tool({"devices"}));
    ASSERT_EQ(table.exit_code, 0) << table.err;
    EXPECT_TRUE(well_formed_utf8(table.out)) << table.out;
    for (const std::string &name : usb_broken_names_as_utf8())
        EXPECT_NE(table.out.find(name), std::string::npos) << table.out;

    const process_result json = run_process(tool({"--json", "devices"}));
    ASSERT_EQ(json.exit_code, 0) << json.err;
    EXPECT_TRUE(well_formed_utf8(json.out));
    const nlohmann::json parsed = nlohmann::json::parse(json.out);
    std::vector<std::string> shown;
    for (const auto &entry : parsed["devices"])
        shown.push_back(entry["name"]);
    for (const std::string &name : usb_broken_names_as_utf8())
        EXPECT_EQ(std::count(shown.begin(), shown.end(), name), 2) << name;
}
