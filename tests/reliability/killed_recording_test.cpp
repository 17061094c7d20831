// A process killed in the middle of a recording, in every common format: what its file still
// decodes to. A child process records (see recording_child.cpp) and is killed with SIGKILL, which
// no library can intercept; the file is then read back as it was left.
#include "reliability/numbered_microphone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using namespace std::chrono_literals;

constexpr int rate = 8000;

// A child process whose standard output the test reads; killed at the latest when it goes.
class child_process {
public:
    explicit child_process(const std::vector<std::string> &arguments)
    {
        int pipe_ends[2];
        if (pipe(pipe_ends) != 0)
            throw std::runtime_error("no pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
        std::vector<char *> argv;
        for (const std::string &argument : arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipe_ends[1]);
        output_ = pipe_ends[0];
        if (spawned != 0)
            throw std::runtime_error("the child does not start");
    }
    ~child_process()
    {
        kill_and_wait();
        close(output_);
    }
    child_process(const child_process &) = delete;
    child_process &operator=(const child_process &) = delete;

    // The next line the child prints, or "" when none comes within `limit` or the child ends.
    std::string read_line(std::chrono::milliseconds limit = 60s)
    {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd readable{output_, POLLIN, 0};
            if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) != 1)
                return "";
            char c;
            if (read(output_, &c, 1) != 1)
                return "";
            if (c == '\n')
                return line;
            line += c;
        }
    }

    // Kills the child with SIGKILL and reaps it; true when that is what ended it.
    bool kill_and_wait()
    {
        if (pid_ <= 0)
            return false;
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
};

struct kill_case {
    const char *name;
    const char *extension;
    int rate;               // of the recording
    int decoded_rate;       // of what the file decodes to
    bool lossless;          // the microphone is a numbered source, compared sample for sample
    size_t max_lost_frames; // of the blocks handed to the writer before the kill, at `rate`
};

void PrintTo(const kill_case &c, std::ostream *out)
{
    *out << c.name;
}

// What each format keeps of the sound handed to the writer before the kill. Every packet reaches
// the file as it is made, and the containers that gather packets give them out every 100 ms of
// sound, so the loss is what the encoder still holds back and at most that much more: nothing for
// PCM and FLAC, two MP3 frames; for M4A the fragment in the making (at least one AAC frame of
// 1024 samples) with the encoder's 2048-sample delay; for Ogg Vorbis 100 ms with the encoder's
// long block of 2048 samples; for Opus 100 ms and a packet of 20 ms with the encoder's delay of
// another. Opus decodes at 48 kHz whatever it was recorded at.
const kill_case kill_cases[] = {
    {"Wav", "wav", rate, rate, true, 0},
    {"Flac", "flac", rate, rate, true, 0},
    {"Mp3", "mp3", rate, rate, false, 2 * 1152},
    {"M4a", "m4a", rate, rate, false, 1024 + 2048},
    {"Ogg", "ogg", 16000, 16000, false, 1600 + 2048},
    {"Opus", "opus", 16000, 48000, false, 1600 + 2 * 320},
};

class KilledRecording : public testing::TestWithParam<kill_case> {
public:
    KilledRecording()
    {
        if (GetParam().lossless) // else the handset's tone
            source = use_numbered_microphone(sound, files, 10 * static_cast<size_t>(GetParam().rate), GetParam().rate);
    }

    virtual_system sound;
    temp_dir files;
    std::vector<int16_t> source;
};

TEST_P(KilledRecording, TheFileHoldsEveryBlockTheEncoderLetGoOf)
{
    const kill_case &c = GetParam();
    const std::string file = files.file(std::string("call.") + c.extension);
    int blocks = 0, block_frames = 0;
    {
        child_process child(
            {RECORDING_CHILD_PATH, "blocks", file, std::to_string(5 * c.rate), std::to_string(c.rate)});
        std::istringstream report(child.read_line());
        ASSERT_TRUE(report >> blocks >> block_frames) << "the child recorded its blocks";
        ASSERT_TRUE(child.kill_and_wait());
    }
    const size_t frames_written = static_cast<size_t>(blocks) * block_frames;

    const decoded_recording recorded = decode_recording(file);
    EXPECT_EQ(recorded.sample_rate, c.decoded_rate);
    ASSERT_EQ(recorded.channels, 1);
    const size_t recorded_frames = recorded.frames() * c.rate / c.decoded_rate;
    EXPECT_GE(recorded_frames + c.max_lost_frames, frames_written);
    if (c.lossless) {
        ASSERT_EQ(recorded.samples16.size(), frames_written);
        EXPECT_TRUE(std::equal(recorded.samples16.begin(), recorded.samples16.end(), source.begin()));
    } else {
        EXPECT_NEAR(tone_frequency(recorded, 0, 2048), 440.0, 2.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, KilledRecording, testing::ValuesIn(kill_cases),
                         [](const testing::TestParamInfo<kill_case> &info) { return info.param.name; });

// The host's own path: a recording made through the exports, in real time, its process killed at
// a moment the test does not choose. The sound reaches the disk as it is recorded, and what the
// file held before the kill decodes.
TEST(KilledHost, AnMp3RecordingDecodesAsFarAsItReachedTheDisk)
{
    virtual_system sound;
    sound.set_speed(1);
    temp_dir files;
    const std::string file = files.file("call.mp3");
    constexpr uintmax_t seen_bytes = 24000; // 3 s at 64000 bit/s
    {
        child_process child({RECORDING_CHILD_PATH, "exports", file});
        ASSERT_EQ(child.read_line(), "recording");
        // Generous for 3 s of sound; a writer that kept its packets back would not be there yet.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        std::error_code ignored;
        while (std::filesystem::file_size(file, ignored) < seen_bytes && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        ASSERT_GE(std::filesystem::file_size(file), seen_bytes) << "the sound reaches the disk as it is recorded";
        ASSERT_TRUE(child.kill_and_wait());
    }
    const decoded_recording recorded = decode_recording(file);
    EXPECT_GE(recorded.frames(), static_cast<size_t>(2.8 * rate));
    EXPECT_NEAR(tone_frequency(recorded, 0, 2048), 440.0, 2.0);
}

} // namespace
