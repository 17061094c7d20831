// Recordings started and stopped at random moments while another thread keeps calling the volume
// exports: every recording ends, is reported once and leaves a valid file (or, stopped before any
// sound, its header alone); the sanitizers see no leak, race or use of freed memory.
#include "module/module.h"
#include "phoneaud/phoneaud.h"
#include "recorder/recording_check.h"
#include "support/utf16.h"
#include "support/virtual_system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

namespace {

constexpr int cycles = 100;

TEST(RecordingStress, RandomStopsBesideVolumeCalls)
{
    virtual_system sound;
    PhoneWindow window = PhoneCreateMessageWindow();
    ASSERT_EQ(InitPhoneAudModule(window), 1);
    ASSERT_EQ(PhoneSetDeviceProp(u"HOLTEK USB PHONE"), PHONE_OK);

    std::atomic<bool> done{false};
    std::thread volume_caller([&done] {
        std::mt19937 random(7);
        while (!done.load()) {
            SetPhoneVolume(random() % 65536, random() % 65536);
            int32_t volume = 0;
            GetMicVolume(&volume);
            SetMicVolume(random() % 65536);
        }
    });

    std::mt19937 random(11);
    std::vector<std::pair<std::string, int>> files;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const int channels = 1 + cycle % 2;
        const std::string file = sound.dir() + "/stress-" + std::to_string(cycle) + (cycle % 3 ? ".mp3" : ".wav");
        int32_t error = 0;
        PhoneRecorder recorder = PhoneRecordFile(utf16(file).c_str(), 8000, channels, 0, &error);
        EXPECT_NE(recorder, nullptr) << "cycle " << cycle << ", error " << error;
        if (!recorder)
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        PhoneStopRecord(recorder);
        // Idle, or already busy with a volume call that came in at the end.
        EXPECT_NE(module_current()->state.load(), phone_state::recording) << "cycle " << cycle;
        files.emplace_back(file, channels);
    }
    done.store(true);
    volume_caller.join();

    int ends = 0;
    PhoneMessage message;
    while (ends < static_cast<int>(files.size()) && PhoneGetMessage(window, &message, 10000) == 1)
        ends += message.message == WM_PHONE_END;
    EXPECT_EQ(files.size(), static_cast<size_t>(cycles));
    EXPECT_EQ(ends, static_cast<int>(files.size()));
    for (const auto &[file, channels] : files) {
        // Stopped before its first block, an MP3 recording is its header alone, which the reader
        // refuses: there is no sound to find the stream's format in.
        if (file.ends_with(".mp3") && mp3_holds_no_sound(file))
            continue;
        const decoded_recording recorded = decode_recording(file);
        EXPECT_EQ(recorded.channels, channels) << file;
        EXPECT_EQ(recorded.sample_rate, 8000) << file;
    }

    UninitPhoneAudModule();
    PhoneDestroyMessageWindow(window);
}

} // namespace
