// Recordings started and stopped at random moments while another thread keeps calling the volume
// exports: every recording ends, is reported once and leaves a valid file; the sanitizers see no
// leak, race or use of freed memory.
#include "module/module.h"
#include "phoneaud/phoneaud.h"
#include "recorder/recording_check.h"
#include "support/virtual_system.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

namespace {

constexpr int cycles = 100;

std::u16string utf16(const std::string &ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

// Lets the volume calls run while a recording runs. Closing it does not wait for the call in
// flight, which so overlaps the stop and the end; the next recording starts only once that call
// has returned, because a volume call that finds the module idle holds the audio engine for its
// own length without any lock that a recording's start would wait on.
class call_gate {
public:
    void open() { set(true, false); }
    void close() { set(false, false); }
    void finish() { set(false, true); }
    void wait_until_no_call()
    {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [this] { return !calling_; });
    }
    // Waits for the gate to open and marks a call as in flight; false once finished.
    bool enter()
    {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [this] { return open_ || finished_; });
        calling_ = !finished_;
        return calling_;
    }
    void leave()
    {
        {
            std::lock_guard guard(lock_);
            calling_ = false;
        }
        changed_.notify_all();
    }

private:
    void set(bool open, bool finished)
    {
        {
            std::lock_guard guard(lock_);
            open_ = open;
            finished_ = finished;
        }
        changed_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
    bool calling_ = false;
    bool finished_ = false;
};

TEST(RecordingStress, RandomStopsBesideVolumeCalls)
{
    virtual_system sound;
    PhoneWindow window = PhoneCreateMessageWindow();
    ASSERT_EQ(InitPhoneAudModule(window), 1);
    ASSERT_EQ(PhoneSetDeviceProp(u"HOLTEK USB PHONE"), PHONE_OK);

    call_gate gate;
    std::thread volume_caller([&gate] {
        std::mt19937 random(7);
        while (gate.enter()) {
            SetPhoneVolume(random() % 65536, random() % 65536);
            int32_t volume = 0;
            GetMicVolume(&volume);
            SetMicVolume(random() % 65536);
            gate.leave();
        }
    });

    std::mt19937 random(11);
    std::vector<std::pair<std::string, int>> files;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const int channels = 1 + cycle % 2;
        const std::string file = sound.dir() + "/stress-" + std::to_string(cycle) + (cycle % 3 ? ".mp3" : ".wav");
        gate.wait_until_no_call();
        int32_t error = 0;
        PhoneRecorder recorder = PhoneRecordFile(utf16(file).c_str(), 8000, channels, 0, &error);
        EXPECT_NE(recorder, nullptr) << "cycle " << cycle << ", error " << error;
        if (!recorder)
            break;
        gate.open();
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        gate.close();
        PhoneStopRecord(recorder);
        // Idle, or already busy with a volume call that came in at the end.
        EXPECT_NE(module_ref()->state.load(), recording) << "cycle " << cycle;
        files.emplace_back(file, channels);
    }
    gate.finish();
    volume_caller.join();

    int ends = 0;
    PhoneMessage message;
    while (ends < static_cast<int>(files.size()) && PhoneGetMessage(window, &message, 10000) == 1)
        ends += message.message == WM_PHONE_END;
    EXPECT_EQ(files.size(), static_cast<size_t>(cycles));
    EXPECT_EQ(ends, static_cast<int>(files.size()));
    for (const auto &[file, channels] : files) {
        const decoded_recording recorded = decode_recording(file);
        EXPECT_EQ(recorded.channels, channels) << file;
        EXPECT_EQ(recorded.sample_rate, 8000) << file;
    }

    UninitPhoneAudModule();
    PhoneDestroyMessageWindow(window);
}

} // namespace
