// The tool's keypad commands, run as a user runs them on a handset that umockdev emulates:
// umockdev-run gives the tool's libudev the handset's USB device and replays recorded key events
// on its event node.
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/text_file.h"
#include "support/virtual_system.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using std::chrono::seconds;

const std::string handset_fixture = PHONEAUD_KEYPAD_FIXTURES "/handset.umockdev";

// Digits, * and #, the hook lifted and laid down, and a key of no character (KEY_MICMUTE), as
// evemu-record writes them: the first press at once, the rest 20 ms apart.
constexpr const char *dialling = R"(# EVEMU 1.3
# device /dev/input/event7
E: 0.000000 0004 0004 720897
E: 0.000000 0001 0201 1
E: 0.000000 0000 0000 0
E: 0.020000 0001 0201 0
E: 0.020000 0000 0000 0
E: 0.040000 0001 00a9 1
E: 0.040000 0000 0000 0
E: 0.060000 0001 020a 1
E: 0.060000 0000 0000 0
E: 0.080000 0001 020a 0
E: 0.080000 0000 0000 0
E: 0.100000 0001 020b 1
E: 0.100000 0000 0000 0
E: 0.120000 0001 00f8 1
E: 0.120000 0000 0000 0
E: 0.140000 0001 00a9 0
E: 0.140000 0000 0000 0
)";

struct ToolKeys : testing::Test {
    ToolKeys() { std::ofstream(events) << dialling; }

    // The tool under umockdev-run with the handset and, unless `keys_replayed` is false, the
    // dialling replayed on its node; `before` is a shell command run in the same emulation first,
    // `through` a program that runs the tool.
    std::vector<std::string> emulated(const std::vector<std::string> &args, bool keys_replayed = true,
                                      const std::string &before = "true", const std::vector<std::string> &through = {})
    {
        std::vector<std::string> argv = {"umockdev-run", "--device", handset_fixture};
        if (keys_replayed)
            argv.insert(argv.end(), {"--evemu-events", "/dev/input/event7=" + events});
        // In a sanitizer build the tool needs the sanitizer's runtime ahead of umockdev's library.
        const std::string runtime = PHONEAUD_TEST_SANITIZER_RUNTIME;
        const std::string preload = runtime.empty() ? "" : "LD_PRELOAD=\"" + runtime + ":$LD_PRELOAD\" ";
        argv.insert(argv.end(), {"--", "sh", "-c", before + " && " + preload + "exec \"$@\"", "sh"});
        argv.insert(argv.end(), through.begin(), through.end());
        argv.push_back(PHONEAUD_TOOL_PATH);
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    virtual_system sound;
    temp_dir files;
    const std::string events = files.file("dialling.evemu");
};

// The lines of `output`.
std::vector<std::string> lines_of(const std::string &output)
{
    std::vector<std::string> lines;
    std::istringstream text(output);
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

// Reads what the child prints until it has printed `count` lines, at most `limit`.
bool wait_for_lines(child_process &child, size_t count, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (lines_of(child.output()).size() < count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        child.wait_for_output("\n(no such line)", std::chrono::milliseconds(50));
    }
    return true;
}

// The line without its time stamp ("23:28:32.679 ").
std::string without_stamp(const std::string &line)
{
    const size_t blank = line.find(' ');
    return blank == std::string::npos ? line : line.substr(blank + 1);
}

const std::vector<std::string> dialled_in_words = {
    "WM_PHONE_HOOK on hook", // the keypad found
    "WM_PHONE_KEY key 1 pressed",   "WM_PHONE_KEY key 1 released",  "WM_PHONE_HOOK off hook",
    "WM_PHONE_KEY key * pressed",   "WM_PHONE_KEY key * released",  "WM_PHONE_KEY key # pressed",
    "WM_PHONE_KEY key code 248 pressed", "WM_PHONE_HOOK on hook",
};

TEST_F(ToolKeys, KeysPrintsEachKeyAndTheHookAsTheyCome)
{
    child_process keys(emulated({"keys"}), false);
    ASSERT_TRUE(wait_for_lines(keys, 1 + dialled_in_words.size(), seconds(30))) << keys.output();
    const std::vector<std::string> lines = lines_of(keys.output());
    EXPECT_EQ(lines.front(), "Reading the handset's keypad /dev/input/event7; Ctrl-C stops.");
    std::vector<std::string> messages;
    for (size_t i = 1; i < lines.size(); ++i)
        messages.push_back(without_stamp(lines[i]));
    EXPECT_EQ(messages, dialled_in_words);
    keys.signal(SIGINT);
    EXPECT_EQ(keys.wait_exit(), 130);
}

TEST_F(ToolKeys, KeysJsonIsOneObjectALineWithTheMessageNumber)
{
    child_process keys(emulated({"keys", "--json"}), false);
    ASSERT_TRUE(wait_for_lines(keys, 1 + dialled_in_words.size(), seconds(30))) << keys.output();
    const nlohmann::json null;
    struct expected_object {
        int message;
        const char *event;
        nlohmann::json key;
        nlohmann::json code;
        bool flag; // pressed, or off hook
        uintptr_t w_param;
        intptr_t l_param;
    } const expected[] = {
        {2839, "hook", null, null, false, 0, 0},       {2838, "key", "1", null, true, '1', 1},
        {2838, "key", "1", null, false, '1', 0},       {2839, "hook", null, null, true, 1, 0},
        {2838, "key", "*", null, true, '*', 1},        {2838, "key", "*", null, false, '*', 0},
        {2838, "key", "#", null, true, '#', 1},        {2838, "key", null, 248, true, 0x10000 + 248, 1},
        {2839, "hook", null, null, false, 0, 0},
    };
    // The status line, on standard error, comes before the first object.
    std::vector<std::string> lines = lines_of(keys.output());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Reading the handset's keypad /dev/input/event7; Ctrl-C stops.");
    lines.erase(lines.begin());
    ASSERT_EQ(lines.size(), std::size(expected)) << keys.output();
    for (size_t i = 0; i < lines.size(); ++i) {
        const nlohmann::json object = nlohmann::json::parse(lines[i]);
        const expected_object &e = expected[i];
        EXPECT_EQ(object.at("message"), e.message) << lines[i];
        EXPECT_EQ(object.at("event"), e.event) << lines[i];
        EXPECT_EQ(object.at("wParam"), e.w_param) << lines[i];
        EXPECT_EQ(object.at("lParam"), e.l_param) << lines[i];
        EXPECT_TRUE(object.at("time").is_string()) << lines[i];
        if (e.message == 2838) {
            EXPECT_EQ(object.at("key"), e.key) << lines[i];
            EXPECT_EQ(object.at("code"), e.code) << lines[i];
            EXPECT_EQ(object.at("pressed"), e.flag) << lines[i];
        } else {
            EXPECT_EQ(object.at("off_hook"), e.flag) << lines[i];
        }
    }
    keys.signal(SIGINT);
    EXPECT_EQ(keys.wait_exit(), 130);
}

TEST_F(ToolKeys, MonitorShowsTheKeysBesideTheVolumeMessages)
{
    child_process monitor(emulated({"monitor"}), false);
    ASSERT_TRUE(monitor.wait_for_output("WM_PHONE_KEY key code 248 pressed", seconds(30))) << monitor.output();
    for (const std::string &words : dialled_in_words)
        EXPECT_NE(monitor.output().find(words), std::string::npos) << words;
    monitor.signal(SIGINT);
    EXPECT_EQ(monitor.wait_exit(), 130);
}

TEST_F(ToolKeys, DevicesNamesTheKeypadAndWhetherItCanBeRead)
{
    process_result result = run_process(emulated({"devices"}, false));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("\nkeypad: /dev/input/event7\n"), std::string::npos) << result.out;

    result = run_process(emulated({"devices", "--json"}, false));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(nlohmann::json::parse(result.out).at("keypad"),
              nlohmann::json::parse(R"([{"node": "/dev/input/event7", "readable": true}])"))
        << result.out;

    result = run_process({PHONEAUD_TOOL_PATH, "devices"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("\nkeypad: none found under the handset's USB device\n"), std::string::npos) << result.out;

    // As a user the node's permissions keep out: root without the rights to pass them. The node
    // in umockdev's folder links to the device that carries the events.
    const std::string unreadable = "chmod 0 \"$UMOCKDEV_DIR/dev/input/event7\"";
    std::vector<std::string> as_a_user;
    if (geteuid() == 0)
        as_a_user = {"setpriv", "--bounding-set", "-dac_override,-dac_read_search"};
    result = run_process(emulated({"devices"}, false, unreadable, as_a_user));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("\nkeypad: /dev/input/event7, which this user cannot read (Permission denied): join the "
                              "input group, or install the package's udev rule\n"),
              std::string::npos)
        << result.out << result.err;

    child_process keys(emulated({"keys"}, true, unreadable, as_a_user), false);
    EXPECT_TRUE(keys.wait_for_output("keys: the handset's keypad /dev/input/event7 cannot be read (see phoneaud devices); "
                                     "waiting for it",
                                     seconds(30)))
        << keys.output();
    keys.signal(SIGINT);
    EXPECT_EQ(keys.wait_exit(), 130);
    EXPECT_EQ(keys.output().find("WM_PHONE_KEY"), std::string::npos) << keys.output();
}

} // namespace
