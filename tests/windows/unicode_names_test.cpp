// File names outside the ANSI code page through phoneaud.dll under Wine: a Greek and a Chinese
// name play to their end, record and join. The library hands FFmpeg UTF-8, which FFmpeg opens as
// the wide name it stands for; an ANSI conversion would have made them "????.wav" or failed.
// Runs on the Wine session's private PulseAudio, whose handset source holds a 440 Hz tone.
#include "media_fixtures.h"
#include "wide_text.h"
#include "phoneaud/phoneaud.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include <windows.h>

namespace {

// A folder of the test's own, its files found by their wide names.
class wide_folder {
public:
    wide_folder()
    {
        wchar_t base[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, base);
        path_ = std::wstring(base) + L"phoneaud-names-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~wide_folder()
    {
        for (const std::wstring &name : names())
            DeleteFileW(file(name).c_str());
        RemoveDirectoryW(path_.c_str());
    }
    std::wstring file(const std::wstring &name) const { return path_ + L"\\" + name; }
    std::set<std::wstring> names() const
    {
        std::set<std::wstring> found;
        WIN32_FIND_DATAW entry;
        const HANDLE search = FindFirstFileW(file(L"*").c_str(), &entry);
        if (search == INVALID_HANDLE_VALUE)
            return found;
        do
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                found.insert(entry.cFileName);
        while (FindNextFileW(search, &entry));
        FindClose(search);
        return found;
    }

private:
    std::wstring path_;
};

// The host's side: a message-only window on the test's thread and its message loop.
class UnicodeNames : public testing::Test {
protected:
    void SetUp() override
    {
        window_ = CreateWindowExW(0, L"STATIC", L"unicode names", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        ASSERT_EQ(InitPhoneAudModule(window_), 1);
        ASSERT_EQ(PhoneSetDeviceProp(L"" PHONEAUD_HANDSET_NAME), 0);
    }
    void TearDown() override
    {
        UninitPhoneAudModule();
        DestroyWindow(window_);
    }

    // Runs the message loop until WM_PHONE_END arrives (its wParam) or `limit` passes (-1).
    int wait_for_end(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            MSG message;
            while (PeekMessageW(&message, window_, 0, 0, PM_REMOVE))
                if (message.message == WM_PHONE_END && message.lParam == 1)
                    return static_cast<int>(message.wParam);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return -1;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLPOSTMESSAGE);
        }
    }

    HWND window_ = nullptr;
    wide_folder folder_;
};

const std::wstring greek = L"\u03ae\u03c7\u03bf\u03c2.wav";           // ήχος.wav
const std::wstring chinese = L"\u58f0\u97f3.wav";                     // 声音.wav
const std::wstring recording = L"\u5f55\u97f3-\u03b5\u03b3\u03b3\u03c1\u03b1\u03c6\u03ae.wav"; // 录音-εγγραφή.wav
const std::wstring joined = L"\u5408\u5e76-\u03ad\u03bd\u03c9\u03c3\u03b7.wav";  // 合并-ένωση.wav

TEST_F(UnicodeNames, play_record_and_join_under_their_own_names)
{
    // Written through the file layer by their UTF-8 names: the files bear the wide names.
    ASSERT_TRUE(write_tone_file(utf8(folder_.file(greek)), 44100, 2, 1.0));
    ASSERT_TRUE(write_tone_file(utf8(folder_.file(chinese)), 44100, 2, 0.5));
    EXPECT_EQ(folder_.names(), (std::set<std::wstring>{greek, chinese}));

    for (const std::wstring &name : {greek, chinese}) {
        SCOPED_TRACE(utf8(name));
        int32_t error = 1;
        PhonePlayer player = PhoneOpenSoundFile(folder_.file(name).c_str(), 0, &error, window_);
        ASSERT_NE(player, nullptr) << "error " << error;
        int64_t duration = 0;
        ASSERT_EQ(GetDuration(player, &duration), 0);
        EXPECT_EQ(duration, name == greek ? 1000 : 500);
        const auto start = std::chrono::steady_clock::now();
        PhonePlaySoundFile(player);
        EXPECT_EQ(wait_for_end(std::chrono::seconds(15)), PHONE_END_COMPLETE);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(duration - 50))
            << "the end came before the file could have played";
    }

    // A second of the handset's tone, ending by the record limit.
    PhoneSetRecordLimit(1000);
    int32_t error = 1;
    PhoneRecorder recorder = PhoneRecordFile(folder_.file(recording).c_str(), 44100, 1, 0, &error);
    ASSERT_NE(recorder, nullptr) << "error " << error;
    EXPECT_EQ(wait_for_end(std::chrono::seconds(30)), PHONE_END_COMPLETE);
    PhoneSetRecordLimit(0);
    const decoded_file recorded = decode_file(utf8(folder_.file(recording)));
    ASSERT_EQ(recorded.open_result, 1);
    EXPECT_EQ(recorded.sample_rate, 44100);
    EXPECT_EQ(recorded.pcm.size(), 44100u * 2u) << "one second of 16-bit mono";
    const std::vector<double> samples = pcm_as_fractions(recorded.pcm, recorded.sample_format);
    EXPECT_GT(channel_rms(samples, 1, 0, samples.size() / 2, samples.size()), 0.05) << "the source's tone";

    // Joined, neither input's name nor the output's lost.
    const std::wstring inputs[] = {folder_.file(greek), folder_.file(chinese)};
    const PhoneWChar *names[] = {inputs[0].c_str(), inputs[1].c_str()};
    EXPECT_EQ(PhoneAudioCat(folder_.file(joined).c_str(), names, 2), 1);
    const decoded_file whole = decode_file(utf8(folder_.file(joined)));
    ASSERT_EQ(whole.open_result, 1);
    EXPECT_EQ(whole.pcm.size(), 44100u * 3u / 2u * 4u) << "1.5 s of 16-bit stereo";
    EXPECT_EQ(folder_.names(), (std::set<std::wstring>{greek, chinese, recording, joined}));
}

} // namespace
