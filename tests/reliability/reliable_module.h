// The module with its monitor on the virtual handset, for the reliability tests: the playback
// fixture's windows and waits, plus recordings, sound files and the host's view of the messages.
#pragma once

#include "player/playback_test.h"
#include "recorder/recording_check.h"
#include "support/process_threads.h"

#include <filesystem>
#include <string>

struct ReliableModule : PlaybackModule {
    PhoneRecorder record(const std::string &path, int32_t *error = nullptr, int32_t sample_rate = 8000,
                         int32_t channels = 1)
    {
        return PhoneRecordFile(utf16(path).c_str(), sample_rate, channels, 0, error);
    }

    // Waits for the file to hold more than `bytes`: the recording is writing sound.
    static bool grows_past(const std::string &path, uintmax_t bytes)
    {
        return eventually([&] {
            std::error_code ignored;
            const uintmax_t size = std::filesystem::file_size(path, ignored);
            return !ignored && size > bytes;
        });
    }

    // Waits for the end of a recording at the host window, then for the module to be idle; `how`
    // is the end's wParam: stopped by the host, or ended by itself.
    void expect_recording_ended(uintptr_t how = PHONE_END_COMPLETE)
    {
        PhoneMessage message{};
        ASSERT_TRUE(wait_for_message(host_window, WM_PHONE_END, message)) << "the recording's end is posted";
        EXPECT_EQ(message.wParam, how);
        EXPECT_EQ(message.lParam, 1);
        EXPECT_TRUE(eventually([] { return module_state() == phone_state::idle; }));
        EXPECT_EQ(module_current()->active_stream.load(), nullptr);
    }

    // How many messages with id `message` `window` receives until `quiet` passes without one.
    static int count_messages(PhoneWindow window, uint32_t message, std::chrono::milliseconds quiet)
    {
        int count = 0;
        PhoneMessage taken{};
        while (PhoneGetMessage(window, &taken, static_cast<int>(quiet.count())) == 1)
            count += taken.message == message;
        return count;
    }

    // A mono 16-bit WAV file of `seconds` of noise at 8000 Hz in the test's folder.
    std::string sound_file(const std::string &name, double seconds)
    {
        const std::string path = files.file(name);
        write_wav(path, noise_wav(seconds, 8000, 1));
        return path;
    }

    // Opens `path` and plays it to its end, with nothing else going on: the module works. Ends
    // of earlier playbacks still queued at the playback window are dropped first.
    void expect_a_playback_works(const std::string &path)
    {
        count_messages(play_window, WM_PHONE_END, std::chrono::milliseconds(0));
        PhonePlayer player = open(path);
        ASSERT_NE(player, nullptr);
        PhonePlaySoundFile(player);
        expect_played_to_end();
    }

    // The library's own threads (the monitor's) are all that is left: no player or recorder
    // thread outlived its end.
    static bool no_engine_thread_left(int threads_when_idle)
    {
        return eventually([&] { return process_thread_count() <= threads_when_idle; });
    }
};
