// The Windows host example (examples/windows/phone_host.c) run as a host runs it, under Wine on
// the Wine session's sound server: it plays a file to WM_PHONE_END, records two seconds of the
// handset's tone and exits with 0. Its arguments are Greek names.
#include "media_fixtures.h"
#include "wide_text.h"

#include <gtest/gtest.h>

#include <string>

#include <windows.h>

namespace {

std::wstring beside_this_program(const std::wstring &name)
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L'\\') + 1) + name;
}

// Runs the command line to its end (at most `limit_ms`); its exit code, or -1.
int run(std::wstring command_line, DWORD limit_ms)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.hProcess, limit_ms) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    else
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

TEST(WindowsExample, plays_records_and_exits_cleanly)
{
    wchar_t base[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, base);
    const std::wstring folder = std::wstring(base) + L"phoneaud-example-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring played = folder + L"\\\u03ba\u03bb\u03ae\u03c3\u03b7.mp3";         // κλήση.mp3
    const std::wstring recorded = folder + L"\\\u03b1\u03c0\u03ac\u03bd\u03c4\u03b7\u03c3\u03b7.wav"; // απάντηση.wav
    ASSERT_TRUE(write_tone_file(utf8(played), 44100, 2, 1.0));

    EXPECT_EQ(run(L"\"" + beside_this_program(L"example_phone_host.exe") + L"\" \"" + played + L"\" \"" + recorded + L"\"",
                  60000),
              0);
    const decoded_file recording = decode_file(utf8(recorded));
    EXPECT_EQ(recording.open_result, 1);
    EXPECT_EQ(recording.channels, 1);
    // Two seconds of 16-bit sound by the record limit, the source's tone.
    EXPECT_EQ(recording.sample_rate, 44100);
    EXPECT_EQ(recording.pcm.size(), 2u * 44100u * 2u);
    const std::vector<double> samples = pcm_as_fractions(recording.pcm, recording.sample_format);
    EXPECT_GT(channel_rms(samples, 1, 0, samples.size() / 2, samples.size()), 0.05);

    DeleteFileW(played.c_str());
    DeleteFileW(recorded.c_str());
    RemoveDirectoryW(folder.c_str());
}

} // namespace
