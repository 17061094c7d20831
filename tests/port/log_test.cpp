// The log: its line format, where lines go, the file's size limit and its silence at load.
#include "port/log.h"

#include "port/last_error.h"

#include "support/redirected_descriptor.h"
#include "support/temp_dir.h"
#include "support/text_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Points the log at a file for one test and puts the settings back afterwards.
class LogToFile : public testing::Test {
protected:
    // The settings are process-wide, so each test of this fixture starts from a path in its own
    // temporary directory, where no log file exists yet.
    void SetUp() override
    {
        path_ = dir_.file("phoneaud.log");
        // The log keeps this pointer, not a copy made here, so path_ is a member: it must stay
        // alive and unchanged until TearDown clears the setting.
        log_file_name = path_.c_str();
        log_to_file = 1;
    }
    void TearDown() override
    {
        // Cleared before path_ is destroyed, so no later test logs through a dangling pointer.
        // Null and 1 are also the values LogSettings expects at load.
        log_file_name = nullptr;
        log_to_file = 1;
    }
    std::string contents() const { return read_text_file(path_); }

    temp_dir dir_;
    std::string path_;
};

// The prefix zv_log_line writes for a call on `line` of this file under tag "t".
std::string prefix_at(int line)
{
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "[%15s#%4d][%18s]", "log_test.cpp", line, "t");
    return prefix;
}

} // namespace

// Depends on every other test putting the settings back, because it checks the load-time values in
// the same process.
TEST(LogSettings, AtLoadWriteNothingAnywhere)
{
    ASSERT_EQ(log_to_file, 1);
    ASSERT_EQ(log_file_name, nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    zv_log_location("src/port/zv_sys_event", 82, "zv_event_create");
    zv_log_warning("Fail to init a event");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(LogToFile, LineHasThePrefixThenTheMessage)
{
    // Backslashes separate directories too, so only the last part of the path is printed. The 12
    // letters of zv_sys_event are padded to 15, the line number to 4 and the 15 letters of the tag
    // to 18.
    zv_log_location("C:\\src\\port\\win32\\zv_sys_event", 82, "zv_event_create");
    zv_log_warning("Fail to init a event");
    EXPECT_EQ(contents(), "[   zv_sys_event#  82][   zv_event_create]Fail to init a event\n");
}

TEST_F(LogToFile, PrefixFieldsAreNeverCut)
{
    // The widths 15, 4 and 18 are minimums: a 26-letter name, a five-digit line and a 20-letter
    // tag are printed whole and push the rest along. A path that ends in a separator has no last
    // part, so it is kept as it is.
    const struct {
        const char *file;
        int line;
        const char *tag;
        const char *expected;
    } cases[] = {
        {"noseparator", 7, "t", "[    noseparator#   7][                 t]"},
        {"trailing/", 12345, "a_tag_of_twenty_char", "[      trailing/#12345][a_tag_of_twenty_char]"},
        {"a/b/a_name_longer_than_fifteen", 1, "x", "[a_name_longer_than_fifteen#   1][                 x]"},
    };
    for (const auto &c : cases) {
        // The log appends, so the previous case's prefix has to go first. Removing a file that is
        // not there, as in the first case, is no error.
        std::filesystem::remove(path_);
        // No message follows: the prefix reaches the file by itself, without a line end.
        zv_log_location(c.file, c.line, c.tag);
        EXPECT_EQ(contents(), c.expected) << c.file;
    }
}

TEST_F(LogToFile, AppendsToAnExistingFileAndFormatsArguments)
{
    // The temporary stream closes at the end of this statement, so its text is on disk before the
    // log opens the file.
    std::ofstream(path_) << "earlier\n";
    zv_log_warning("value %d of %s", 3, "x");
    zv_log_warning(nullptr);
    EXPECT_EQ(contents(), "earlier\nvalue 3 of x\n(zv_log_warning) the text is NULL\n");
}

TEST_F(LogToFile, OversizedFormatIsReplacedAndLongTextIsCut)
{
    // One character more than the buffer can hold beside its terminating null. As an argument it
    // is cut to log_buffer_bytes - 1 characters; as the format itself it is not printed at all and
    // a fixed notice takes its place.
    const std::string huge_format(log_buffer_bytes, 'f');
    zv_log_warning("%s", huge_format.c_str());
    zv_log_warning(huge_format.c_str(), 0);
    const std::string text = contents();
    const std::string expected_cut = std::string(log_buffer_bytes - 1, 'f') + "\n";
    EXPECT_EQ(text, expected_cut + "warning!!! print buffer size is only 8 KB\n");
}

// A name may hold any bytes, and a long text may be cut inside a character: the log file and the
// last error stay UTF-8, each such byte written as U+FFFD.
TEST_F(LogToFile, TextThatIsNotUtf8IsWrittenAsUtf8)
{
    const std::string replaced = "\xef\xbf\xbd";
    zv_log_line(zv_log_level::error, "t", "card %s", "Bad \xff\xfe Card"); const int line = __LINE__;
    EXPECT_EQ(zv_last_error(), "card Bad " + replaced + replaced + " Card");
    const std::string long_text = std::string(log_buffer_bytes - 2, 'f') + "\xc3\xa4"; // the buffer ends after 0xc3
    zv_log_warning("%s", long_text.c_str());
    EXPECT_EQ(contents(), prefix_at(line) + "card Bad " + replaced + replaced + " Card\n" +
                              std::string(log_buffer_bytes - 2, 'f') + replaced + "\n");
}

TEST_F(LogToFile, ANameWithControlCharactersStaysOnItsOwnLine)
{
    // A device name that tries to forge a line of its own, and one that steers a terminal.
    zv_log_line(zv_log_level::error, "t", "card %s", "Phone\n[ forged.cpp#   1][             t]ok\r\x1b[2J\xc2\x85"); const int line = __LINE__;
    EXPECT_EQ(contents(), prefix_at(line) + "card Phone\\n[ forged.cpp#   1][             t]ok\\r\\x1b[2J\\u0085\n");
}

TEST_F(LogToFile, FileAtTheLimitReceivesNothing)
{
    {
        // The inner scope closes the stream, so the file has its full size when the log looks at
        // it.
        std::ofstream out(path_, std::ios::binary);
        out << std::string(log_file_limit_bytes - 1, 'x');
    }
    // The limit is checked before a line is written, not after: at one byte below it, the ten
    // letters and the line end still go in whole and leave the file 10 bytes over. The next line
    // finds it over the limit and is dropped.
    zv_log_warning("just below");
    const auto size_after_first = std::filesystem::file_size(path_);
    EXPECT_EQ(size_after_first, static_cast<uintmax_t>(log_file_limit_bytes - 1 + 11));
    zv_log_warning("above");
    EXPECT_EQ(std::filesystem::file_size(path_), size_after_first);
}

TEST_F(LogToFile, MissingDirectoryDropsTheLineSilently)
{
    // The log does not create the missing directory, nor does it fall back to standard output.
    const std::string unreachable = dir_.file("missing/phoneaud.log");
    log_file_name = unreachable.c_str();
    testing::internal::CaptureStdout();
    zv_log_warning("dropped");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(std::filesystem::exists(unreachable));
}

TEST(LogToStandardOutput, PrefixAndMessageFormOneLine)
{
    log_to_file = 0;
    testing::internal::CaptureStdout();
    zv_log_location("zv_sys_event", 82, "zv_event_create");
    zv_log_warning("Fail to init a event");
    // The capture works on the descriptor, so text still in the stdio buffer has to be pushed out
    // first.
    fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    // There is no fixture here to put the setting back.
    log_to_file = 1;
    EXPECT_EQ(out, "[   zv_sys_event#  82][   zv_event_create]Fail to init a event\n");
}

// PHONEAUD_LOG turns the log on without a rebuild; PHONEAUD_LOG_LEVEL keeps the less severe lines out.
TEST(LogSetting, SendsWholeLinesWhereTheEnvironmentSaysAtItsLevel)
{
    temp_dir dir;
    const std::string path = dir.file("from-environment.log");
    setenv("PHONEAUD_LOG", path.c_str(), 1);
    const struct {
        const char *level; // PHONEAUD_LOG_LEVEL; null for unset
        bool error_written, warning_written, info_written;
    } cases[] = {
        {nullptr, true, true, false},
        {"error", true, false, false},
        {"info", true, true, true},
        {"chatty", true, true, false}, // an unknown level is the default
    };
    for (const auto &c : cases) {
        std::filesystem::remove(path);
        if (c.level)
            setenv("PHONEAUD_LOG_LEVEL", c.level, 1);
        else
            unsetenv("PHONEAUD_LOG_LEVEL");
        const int error_line = __LINE__ + 1;
        zv_log_line(zv_log_level::error, "t", "an error %d", 1);
        zv_log_location("src/b.cpp", 2, "t");
        zv_log_warning("a warning");
        const int info_line = __LINE__ + 1;
        zv_log_line(zv_log_level::info, "t", "an info");
        std::string expected;
        if (c.error_written)
            expected += prefix_at(error_line) + "an error 1\n";
        if (c.warning_written)
            expected += "[          b.cpp#   2][                 t]a warning\n";
        if (c.info_written)
            expected += prefix_at(info_line) + "an info\n";
        EXPECT_EQ(read_text_file(path), expected) << (c.level ? c.level : "(unset)");
    }
    setenv("PHONEAUD_LOG", "off", 1);
    std::filesystem::remove(path);
    testing::internal::CaptureStderr();
    zv_log_line(zv_log_level::error, "t", "dropped");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(std::filesystem::exists(path)) << "off keeps the static settings, which drop every line";

    setenv("PHONEAUD_LOG", "stderr", 1);
    testing::internal::CaptureStderr();
    const int stderr_line = __LINE__ + 1;
    zv_log_line(zv_log_level::error, "t", "on standard error");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), prefix_at(stderr_line) + "on standard error\n");
    unsetenv("PHONEAUD_LOG");
    unsetenv("PHONEAUD_LOG_LEVEL");
}

namespace {

// Runs `body` in a child process that has `limit_s` seconds to exit; its exit code, or -1 when it
// had to be killed (a log call that hung).
int in_child(const std::function<int()> &body, unsigned limit_s = 10)
{
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        alarm(limit_s);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// A log file named in a folder others may write must not lead the lines elsewhere through a
// planted link, hold the caller in open(2) on a FIFO, or write into another user's file: such a
// file is left as it is, and the lines go to standard error after one line saying why.
TEST(LogSetting, AFileThatIsNotTheUsersOwnRegularFileSendsTheLinesToStandardError)
{
    temp_dir dir;
    const std::string secret = dir.file("secret");
    std::ofstream(secret) << "root only\n";
    const struct {
        const char *name;
        std::function<void(const std::string &)> make;
        const char *why;
    } cases[] = {
        {"link", [&](const std::string &at) { std::filesystem::create_symlink(secret, at); }, "it is a symbolic link"},
        {"dangling link",
         [&](const std::string &at) { std::filesystem::create_symlink(dir.file("created-elsewhere"), at); },
         "it is a symbolic link"},
        {"fifo", [](const std::string &at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }, "it is not a regular file"},
        {"directory", [](const std::string &at) { std::filesystem::create_directory(at); }, "it is not a regular file"},
        {"another user's file",
         [](const std::string &at) {
             std::ofstream(at) << "theirs\n";
             ASSERT_EQ(chown(at.c_str(), 65534, 65534), 0);
         },
         "it belongs to user 65534"},
    };
    for (const auto &c : cases) {
        // Only a privileged user can give a file away.
        if (std::string(c.name) == "another user's file" && geteuid() != 0)
            continue;
        const std::string path = dir.file(std::string("log ") + c.name);
        c.make(path);
        const std::string printed = dir.file("stderr.txt");
        const int exit_code = in_child([&] {
            redirected_descriptor standard_error(STDERR_FILENO, printed);
            setenv("PHONEAUD_LOG", path.c_str(), 1);
            zv_log_line(zv_log_level::error, "t", "first");
            zv_log_line(zv_log_level::error, "t", "second");
            return 0;
        });
        const int first_line = __LINE__ - 4;
        ASSERT_EQ(exit_code, 0) << c.name << ": the log call did not return";
        EXPECT_EQ(read_text_file(printed), "phoneaud: the log file " + path + " cannot be used (" + c.why +
                                               "); the log goes to standard error\n" +
                                               prefix_at(first_line) + "first\n" + prefix_at(first_line + 1) +
                                               "second\n")
            << c.name;
        EXPECT_EQ(read_text_file(secret), "root only\n") << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir.file("created-elsewhere"))) << c.name;
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) {
            EXPECT_EQ(read_text_file(path), "theirs\n") << c.name;
        }
    }
}

// Processes that share a log file, new or not, lose no line and never mix two: every line leaves
// in one append.
TEST(LogSetting, TwoProcessesLoggingToOneNewFileLoseNothing)
{
    temp_dir dir;
    const std::string path = dir.file("shared.log");
    constexpr int rounds = 600;
    constexpr int lines_per_process = 10;
    // Every line whole, once: the prefix (the call's place, the tag) and the message.
    const auto log_a_line = [](int process, int line) {
        zv_log_line(zv_log_level::error, "t", "process %d line %d", process, line);
    };
    const int call_line = __LINE__ - 2;
    std::multiset<std::string> expected;
    for (int process = 1; process <= 2; ++process)
        for (int line = 0; line < lines_per_process; ++line)
            expected.insert(prefix_at(call_line) + "process " + std::to_string(process) + " line " +
                            std::to_string(line));
    for (int round = 0; round < rounds; ++round) {
        std::filesystem::remove(path);
        int start[2];
        ASSERT_EQ(pipe(start), 0);
        fflush(nullptr);
        pid_t writers[2];
        for (int process = 1; process <= 2; ++process) {
            writers[process - 1] = fork();
            if (writers[process - 1] == 0) {
                close(start[1]);
                char go = 0;
                // Both begin when the test closes its end of the pipe.
                [[maybe_unused]] const ssize_t got = read(start[0], &go, 1);
                setenv("PHONEAUD_LOG", path.c_str(), 1);
                for (int line = 0; line < lines_per_process; ++line)
                    log_a_line(process, line);
                _exit(0);
            }
        }
        close(start[0]);
        close(start[1]);
        for (const pid_t writer : writers)
            waitpid(writer, nullptr, 0);
        std::ifstream file(path);
        std::multiset<std::string> lines;
        for (std::string line; std::getline(file, line);)
            lines.insert(line);
        ASSERT_EQ(lines, expected) << "round " << round;
    }
}
