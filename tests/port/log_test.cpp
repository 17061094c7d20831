// The log: its line format, where lines go, the file's size limit and its silence at load.
#include "port/log.h"

#include "support/temp_dir.h"
#include "support/text_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Points the log at a file for one test and puts the settings back afterwards.
class LogToFile : public testing::Test {
protected:
    void SetUp() override
    {
        path_ = dir_.file("phoneaud.log");
        log_file_name = path_.c_str();
        log_to_file = 1;
    }
    void TearDown() override
    {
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
    zv_log_location("C:\\src\\port\\win32\\zv_sys_event", 82, "zv_event_create");
    zv_log_warning("Fail to init a event");
    EXPECT_EQ(contents(), "[   zv_sys_event#  82][   zv_event_create]Fail to init a event\n");
}

TEST_F(LogToFile, PrefixFieldsAreNeverCut)
{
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
        std::filesystem::remove(path_);
        zv_log_location(c.file, c.line, c.tag);
        EXPECT_EQ(contents(), c.expected) << c.file;
    }
}

TEST_F(LogToFile, AppendsToAnExistingFileAndFormatsArguments)
{
    std::ofstream(path_) << "earlier\n";
    zv_log_warning("value %d of %s", 3, "x");
    zv_log_warning(nullptr);
    EXPECT_EQ(contents(), "earlier\nvalue 3 of x\n(zv_log_warning) the text is NULL\n");
}

TEST_F(LogToFile, OversizedFormatIsReplacedAndLongTextIsCut)
{
    const std::string huge_format(log_buffer_bytes, 'f');
    zv_log_warning("%s", huge_format.c_str());
    zv_log_warning(huge_format.c_str(), 0);
    const std::string text = contents();
    const std::string expected_cut = std::string(log_buffer_bytes - 1, 'f') + "\n";
    EXPECT_EQ(text, expected_cut + "warning!!! print buffer size is only 8 KB\n");
}

TEST_F(LogToFile, FileAtTheLimitReceivesNothing)
{
    {
        std::ofstream out(path_, std::ios::binary);
        out << std::string(log_file_limit_bytes - 1, 'x');
    }
    zv_log_warning("just below");
    const auto size_after_first = std::filesystem::file_size(path_);
    EXPECT_EQ(size_after_first, static_cast<uintmax_t>(log_file_limit_bytes - 1 + 11));
    zv_log_warning("above");
    EXPECT_EQ(std::filesystem::file_size(path_), size_after_first);
}

TEST_F(LogToFile, MissingDirectoryDropsTheLineSilently)
{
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
    fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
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
