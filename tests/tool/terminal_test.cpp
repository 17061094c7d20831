// The tool on a pseudo-terminal: the terminal is always given back as the shell had it, the keys
// work again after a stop and the shell's fg, and a terminal that cannot take escape sequences
// gets none.
#include "tool_run.h"

#include "support/child_process.h"
#include "support/saved_environment.h"
#include "support/virtual_system.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <termios.h>

namespace {

using std::chrono::seconds;
using tool_run::make_wav;
using tool_run::tool;

struct ToolTerminal : testing::Test {
    ToolTerminal() { sound.set_speed(1); }
    virtual_system sound;
    temp_dir files;
};

// Whether the terminal echoes and edits lines, as a shell leaves it.
bool in_line_mode(const child_process &child)
{
    termios settings{};
    return child.terminal_settings(settings) && (settings.c_lflag & ECHO) && (settings.c_lflag & ICANON);
}

// Reads the child's output until `condition` holds (true) or `limit` has passed (false).
template <typename Condition> bool eventually(child_process &child, Condition condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        child.wait_for_output("\x01 (read what came)", std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace

TEST_F(ToolTerminal, CtrlZAndFgGiveTheTerminalBackAndTakeItAgain)
{
    const std::string path = files.file("long.wav");
    make_wav(path, 30);
    child_process player(tool({"play", path}), true);
    ASSERT_TRUE(player.wait_for_output("playing  0:00", seconds(10))) << player.output();
    EXPECT_FALSE(in_line_mode(player)) << "keys act without Enter while the tool runs";

    player.type("\x1a"); // Ctrl-Z
    ASSERT_TRUE(player.wait_stopped(seconds(5))) << player.output();
    EXPECT_TRUE(in_line_mode(player)) << "the shell gets its terminal back while the tool is stopped";

    const size_t before_fg = player.output().size();
    player.signal(SIGCONT); // the shell's fg: the tool stays in the foreground group
    EXPECT_TRUE(eventually(player, [&] { return player.output().find("playing", before_fg) != std::string::npos; },
                           seconds(5)))
        << "the live line is drawn again";
    EXPECT_TRUE(eventually(player, [&] { return !in_line_mode(player); }, seconds(5))) << "the keys' mode is taken again";

    player.type(" "); // a key without Enter
    EXPECT_TRUE(player.wait_for_output("paused", seconds(5))) << player.output();
    player.type("q");
    EXPECT_EQ(player.wait_exit(seconds(10)), 0);
    EXPECT_TRUE(in_line_mode(player));
}

// Whatever ends the run, echo and line mode are on again afterwards.
TEST_F(ToolTerminal, EveryEndLeavesEchoAndLineModeOn)
{
    const std::string path = files.file("long.wav");
    make_wav(path, 30);
    constexpr int crashed = -2; // killed by the signal, or ended by a sanitizer's report
    const struct {
        const char *keys; // typed, or empty
        int signal;       // sent, or 0
        int exit_code;    // or crashed
    } cases[] = {
        {"q", 0, 0},
        {"\x03", 0, 130},  // Ctrl-C
        {"\x1c", 0, 131},  // Ctrl-\ .
        {"", SIGTERM, 143},
        {"", SIGHUP, 129},
        {"", SIGUSR1, 128 + SIGUSR1},
        {"", SIGABRT, crashed},
        {"", SIGSEGV, crashed},
    };
    for (const auto &c : cases) {
        for (const char *command : {"play", "record"}) {
            const std::vector<std::string> args = std::string(command) == "play"
                                                      ? tool({"play", path})
                                                      : tool({"record", files.file("take.wav")});
            child_process run(args, true);
            ASSERT_TRUE(run.wait_for_output(std::string(command) == "play" ? "playing  0:00" : "recording  0:00",
                                            seconds(10)))
                << run.output();
            ASSERT_FALSE(in_line_mode(run));
            if (*c.keys)
                run.type(c.keys);
            if (c.signal)
                run.signal(c.signal);
            const int exit_code = run.wait_exit(seconds(10));
            if (c.exit_code == crashed)
                EXPECT_NE(exit_code, 0) << command << " " << c.signal; // a sanitizer's report exits with 1
            else
                EXPECT_EQ(exit_code, c.exit_code) << command << " " << c.signal << run.output();
            EXPECT_TRUE(in_line_mode(run)) << command << " " << c.signal << " " << static_cast<int>(c.keys[0]);
        }
    }
}

TEST_F(ToolTerminal, ADumbTerminalGetsNoEscapeSequences)
{
    const std::string path = files.file("tone.wav");
    make_wav(path, 1.0);
    const scoped_variable dumb("TERM", "dumb");
    child_process player(tool({"play", path}), true);
    ASSERT_TRUE(player.wait_for_output("playing  0:00", seconds(10))) << player.output();
    EXPECT_EQ(player.wait_exit(seconds(10)), 0);
    EXPECT_NE(player.output().find("finished"), std::string::npos) << player.output();
    EXPECT_EQ(player.output().find('\x1b'), std::string::npos) << player.output();
}

TEST_F(ToolTerminal, APipeGetsNoEscapeSequences)
{
    const std::string path = files.file("tone.wav");
    make_wav(path, 0.5);
    for (const std::vector<std::string> &args :
         {tool({"play", path}), tool({"record", files.file("take.wav"), "-d", "0.5"}), tool({"volume"})}) {
        const process_result result = run_process(args);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ((result.out + result.err).find('\x1b'), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find('\r'), std::string::npos) << "no live line: " << result.err;
    }
}

// Standard input played as a stream: the live line shows the position and, for the duration it
// cannot know, "stream".
TEST_F(ToolTerminal, AStreamsLiveLineShowsItsPositionWithoutADuration)
{
    const std::string path = files.file("tune.wav");
    make_wav(path, 1.5);
    child_process player({"bash", "-c", std::string("exec '") + PHONEAUD_TOOL_PATH + "' play - < '" + path + "'"}, true);
    ASSERT_TRUE(player.wait_for_output(" / stream", seconds(10))) << player.output();
    EXPECT_EQ(player.wait_exit(seconds(10)), 0) << player.output();
    EXPECT_NE(player.output().find("finished  (standard input)"), std::string::npos) << player.output();
}
