// Playback of a stream read from a descriptor (a real pipe, fed by a thread as a producer feeds
// it): it starts before the writer has finished, plays every byte from the first, has no
// duration and no seek, ends where the writer closes, is refused with a reason when it is no
// audio, and stops while it waits for a silent writer.
#include "player/playback_test.h"
#include "support/pipe_writer.h"

#include <fstream>

namespace {

using PlaybackStream = PlaybackModule;

// Far above any descriptor the process has open.
constexpr int unused_descriptor = 1 << 20;

std::vector<uint8_t> wav_bytes(const std::string &path, const wav_file &wav)
{
    write_wav(path, wav);
    return file_bytes(path);
}

PhonePlayer open_stream(int fd, int32_t &error, PhoneWindow window)
{
    return PhoneOpenSoundStream(fd, 0, &error, window);
}

} // namespace

// A writer slower than real time (50 ms of sound every 100 ms): the sound starts while it still
// writes, and the handset gets every sample from the first one on.
TEST_F(PlaybackStream, PlaysAsTheSoundArrivesFromItsFirstSample)
{
    const wav_file wav = noise_wav(1.5, 44100, 2);
    pipe_writer writer(wav_bytes(files.file("a.wav"), wav), {8820, 100ms, false});
    int32_t error = 1;
    PhonePlayer player = open_stream(writer.read_fd(), error, play_window);
    ASSERT_NE(player, nullptr) << PhoneGetLastError();
    EXPECT_EQ(error, PHONE_OK);
    int64_t value = 0;
    EXPECT_EQ(GetDuration(player, &value), PHONE_ERROR_NO_DURATION) << "a stream tells no duration";
    PhonePlaySoundFile(player);
    ASSERT_TRUE(eventually([&] { return position(player) > 0; }));
    EXPECT_FALSE(writer.all_written()) << "the playback started before the writer had finished";
    EXPECT_EQ(GetDuration(player, &value), PHONE_ERROR_NO_DURATION);
    EXPECT_EQ(SetCurPos(player, 0), PHONE_ERROR_NO_DURATION) << "a stream cannot seek";
    expect_played_to_end();
    EXPECT_EQ(read_wav(sound.kept_wav_path(1)).data, wav.data);
}

// A writer that closes before the length its header promised ends the playback as a file that
// ends does, after what it wrote.
TEST_F(PlaybackStream, EndsWhereItsWriterCloses)
{
    const wav_file wav = noise_wav(2.0, 44100, 2);
    std::vector<uint8_t> bytes = wav_bytes(files.file("a.wav"), wav);
    const size_t written = wav.data.size() / 2;
    bytes.resize(bytes.size() - wav.data.size() + written);
    pipe_writer writer(bytes, {65536, 0ms, false});
    int32_t error = 1;
    PhonePlayer player = open_stream(writer.read_fd(), error, play_window);
    ASSERT_NE(player, nullptr) << PhoneGetLastError();
    PhonePlaySoundFile(player);
    expect_played_to_end(PHONE_END_COMPLETE);
    EXPECT_EQ(read_wav(sound.kept_wav_path(1)).data, std::vector<uint8_t>(wav.data.begin(), wav.data.begin() + written));
}

// What cannot be played is refused at the open, the module idle again and the reason given.
TEST_F(PlaybackStream, WhatIsNoAudioIsRefusedWithItsReason)
{
    pipe_writer garbage(std::vector<uint8_t>(20000, 'x'), {4096, 0ms, false});
    struct refusal_case {
        const char *what;
        int fd;
        const char *reason; // empty: the call is refused before anything is read
    };
    const refusal_case cases[] = {
        {"garbage", garbage.read_fd(), "Invalid data found when processing input"},
        {"a descriptor that is not open", unused_descriptor, "Bad file descriptor"},
        {"a negative descriptor", -1, ""},
    };
    for (const refusal_case &c : cases) {
        SCOPED_TRACE(c.what);
        int32_t error = 1;
        testing::internal::CaptureStderr(); // the reader's fixed text
        EXPECT_EQ(open_stream(c.fd, error, play_window), nullptr);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(error, PHONE_ERROR_FAILED);
        EXPECT_EQ(module_state(), phone_state::idle);
        const std::string reason = PhoneGetLastError();
        if (*c.reason)
            EXPECT_EQ(reason, "cannot read the stream on descriptor " + std::to_string(c.fd) + ": " + c.reason);
        else
            EXPECT_EQ(reason, "");
    }
}

// A writer that falls silent without closing holds the playback only until PhoneStopPlay, which
// returns with the module idle and posts no end.
TEST_F(PlaybackStream, StopsWhileItsWriterIsSilent)
{
    const wav_file wav = noise_wav(2.0, 44100, 2);
    std::vector<uint8_t> bytes = wav_bytes(files.file("a.wav"), wav);
    bytes.resize(bytes.size() - wav.data.size() + wav.data.size() / 4);
    pipe_writer writer(bytes, {65536, 0ms, true});
    int32_t error = 1;
    PhonePlayer player = open_stream(writer.read_fd(), error, play_window);
    ASSERT_NE(player, nullptr) << PhoneGetLastError();
    PhonePlaySoundFile(player);
    ASSERT_TRUE(eventually([&] { return position(player) > 0; }));
    PhoneStopPlay(player);
    EXPECT_EQ(module_state(), phone_state::idle);
    expect_no_end_message(play_window);
}
