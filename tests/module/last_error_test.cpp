// The reason for a thread's last failure, as a host reads it after a failed call: the file and
// the system's or FFmpeg's words for what is wrong with it, whatever the log's settings; nothing
// after a call that logged no reason; never another thread's.
#include "phoneaud/phoneaud.h"

#include "support/temp_dir.h"
#include "support/utf16.h"
#include "support/virtual_system.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

namespace {

struct refused_file {
    const char *what;
    std::string name;     // in the test's folder
    const char *expected; // part of the reason beside the file's name
};

class LastError : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(InitPhoneAudModule(nullptr), 1);
        ASSERT_EQ(PhoneSetDeviceProp(u"HOLTEK USB PHONE"), PHONE_OK);
        std::ofstream(folder.file("notes.wav")) << "these are not samples\n";
    }
    void TearDown() override { UninitPhoneAudModule(); }

    virtual_system sound;
    temp_dir folder;
};

TEST_F(LastError, NamesTheFileAndWhyItCannotBePlayed)
{
    const refused_file cases[] = {
        {"a missing file", "missing.wav", "No such file or directory"},
        {"a folder", ".", "Is a directory"},
        {"a file that holds no audio", "notes.wav", "Invalid data found when processing input"},
    };
    for (const refused_file &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.file(c.name);
        int32_t error = 0;
        EXPECT_EQ(PhoneOpenSoundFile(utf16(path).c_str(), 0, &error, nullptr), nullptr);
        EXPECT_EQ(error, PHONE_ERROR_FAILED);
        const std::string reason = PhoneGetLastError();
        EXPECT_NE(reason.find("\"" + path + "\""), std::string::npos) << reason;
        EXPECT_NE(reason.find(c.expected), std::string::npos) << reason;
    }
}

TEST_F(LastError, NamesTheFileARecordingCannotBeWrittenTo)
{
    const std::string path = folder.file("no such folder/take.wav");
    EXPECT_EQ(PhoneRecordFile(utf16(path).c_str(), 8000, 1, 0, nullptr), nullptr);
    const std::string reason = PhoneGetLastError();
    EXPECT_NE(reason.find("cannot write \"" + path + "\""), std::string::npos) << reason;
}

TEST_F(LastError, IsEmptyAfterACallThatLoggedNoReasonAndIsTheCallingThreadsOwn)
{
    int32_t error = 0;
    EXPECT_EQ(PhoneOpenSoundFile(utf16(folder.file("missing.wav")).c_str(), 0, &error, nullptr), nullptr);
    ASSERT_STRNE(PhoneGetLastError(), "");

    std::string other_thread = "unset";
    std::thread([&] { other_thread = PhoneGetLastError(); }).join();
    EXPECT_EQ(other_thread, "") << "another thread's failure";
    EXPECT_STRNE(PhoneGetLastError(), "") << "reading it keeps it";

    EXPECT_EQ(PhoneGetDevices(nullptr), -1);
    EXPECT_STREQ(PhoneGetLastError(), "") << "a refused argument says it by its result alone";
    EXPECT_EQ(PhoneOpenSoundFile(utf16(folder.file("missing.wav")).c_str(), 0, &error, nullptr), nullptr);
    int32_t speaker = 0, wave = 0;
    EXPECT_EQ(GetPhoneVolume(&speaker, &wave), PHONE_OK);
    EXPECT_STREQ(PhoneGetLastError(), "") << "a call that succeeded";
}

} // namespace
