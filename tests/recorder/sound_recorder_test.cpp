// The sound recorder on the virtual handset: what it writes, the events it raises, how it ends
// (asked to, or by itself when the file cannot take more) and what it refuses.
#include "engine/sound_recorder.h"
#include "media/media_file.h"
#include "recorder/file_size_limit.h"
#include "recorder/recording_check.h"
#include "support/virtual_system.h"
#include "support/wait.h"
#include "support/wav_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

constexpr double handset_tone_hz = 440.0;
constexpr size_t source_frames = 20000;

// What the handler saw. Written by the handler under `lock`; read by the test inside wait_for, or
// freely once the end has been waited for, since nothing is raised after it.
struct event_log {
    std::mutex lock;
    std::condition_variable changed;
    std::thread::id starting_thread = std::this_thread::get_id();
    int progress = 0;
    int progress_on_starting_thread = 0;
    int ends = 0;
    int end_stop_requested = -1;
    int after_end = 0;
    int unknown = 0;

    template <typename Ready> bool wait_for(Ready ready)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(60), [&] { return ready(*this); });
    }
};

event_log *current_log = nullptr;

int log_event(sound_recorder *, int event, int stop_requested)
{
    event_log &log = *current_log;
    // Notified under the lock: once the end is seen the test may destroy the log at once.
    std::lock_guard guard(log.lock);
    log.after_end += log.ends;
    if (event == RECORDER_EVENT_PROGRESS) {
        ++log.progress;
        log.progress_on_starting_thread += std::this_thread::get_id() == log.starting_thread;
    } else if (event == RECORDER_EVENT_END) {
        ++log.ends;
        log.end_stop_requested = stop_requested;
    } else {
        ++log.unknown;
    }
    log.changed.notify_all();
    return 0;
}

struct SoundRecorder : testing::Test {
    void SetUp() override { current_log = &events; }
    void TearDown() override { current_log = nullptr; }

    std::string path(const std::string &name) const { return sound.dir() + "/" + name; }

    // Feeds the handset's microphone from a WAV file of numbered samples.
    std::vector<int16_t> use_numbered_microphone(int sample_rate, int channels)
    {
        const std::vector<int16_t> samples = numbered_samples(source_frames, channels);
        wav_file source;
        source.channels = static_cast<uint16_t>(channels);
        source.sample_rate = static_cast<uint32_t>(sample_rate);
        source.bits_per_sample = 16;
        source.data = to_bytes(samples);
        write_wav(path("microphone.wav"), source);
        sound.write_description(description_with_handset_source("microphone.wav"));
        return samples;
    }

    // A new recorder, held by the test until it ends.
    sound_recorder *create_recorder()
    {
        const std::shared_ptr<sound_recorder> recorder = sound_recorder_create();
        EXPECT_NE(recorder, nullptr);
        held_recorders.push_back(recorder);
        return recorder.get();
    }

    // A created and opened recorder with the log as its handler; null after a failed assertion.
    sound_recorder *open_recorder(const std::string &file, int sample_rate, int channels)
    {
        sound_recorder *recorder = create_recorder();
        if (recorder && sound_recorder_open(recorder, file.c_str(), sample_rate, channels) != 1) {
            ADD_FAILURE() << "the open of " << file << " failed";
            sound_recorder_release(recorder);
            return nullptr;
        }
        return recorder ? sound_recorder_set_handler(recorder, log_event) : nullptr;
    }

    bool wait_for_end()
    {
        return events.wait_for([](const event_log &log) { return log.ends > 0; });
    }

    virtual_system sound;
    event_log events;
    std::vector<std::shared_ptr<sound_recorder>> held_recorders;
};

// Every sample of `recorded` is the looped source's sample at the same place.
void expect_looped_source(const std::vector<int16_t> &recorded, const std::vector<int16_t> &source)
{
    size_t wrong = 0, first_wrong = 0;
    for (size_t i = 0; i < recorded.size(); ++i)
        if (recorded[i] != source[i % source.size()] && wrong++ == 0)
            first_wrong = i;
    EXPECT_EQ(wrong, 0u) << "first differing sample: " << first_wrong << " of " << recorded.size();
}

struct recording_case {
    const char *name;
    const char *extension;
    int sample_rate;
    int channels_asked;
    int channels;
    int block_frames; // the writer's frame for the format
    bool lossless;    // the microphone is a numbered WAV, compared sample for sample; else the tone
    int file_rate = 0; // the rate the file is decoded at, when the encoder takes another (0: the same)
};

void PrintTo(const recording_case &c, std::ostream *out)
{
    *out << c.name;
}

class Recording : public SoundRecorder, public testing::WithParamInterface<recording_case> {};

TEST_P(Recording, HoldsEveryBlockReadFromTheMicrophone)
{
    const recording_case &c = GetParam();
    // Paced, so that the stop mostly finds the thread inside a read, whose block must still reach
    // the file.
    sound.set_speed(50);
    const std::vector<int16_t> source = c.lossless ? use_numbered_microphone(c.sample_rate, c.channels)
                                                   : std::vector<int16_t>{};
    const std::string file = path(std::string("recording.") + c.extension);
    sound_recorder *recorder = open_recorder(file, c.sample_rate, c.channels_asked);
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(recorder->block_frames, c.block_frames);
    EXPECT_EQ(recorder->block_bytes, c.block_frames * c.channels * 2);
    EXPECT_EQ(recorder->state, RECORDER_READY);

    // A little over a second of sound.
    const int blocks_wanted = c.sample_rate / c.block_frames + 2;
    sound_recorder_start(recorder);
    ASSERT_TRUE(events.wait_for([&](const event_log &log) { return log.progress > blocks_wanted; }));
    EXPECT_EQ(sound_recorder_stop(recorder), 1);
    EXPECT_EQ(recorder->stream, nullptr) << "the stop returns once the thread has closed the stream and the file";
    ASSERT_TRUE(wait_for_end());
    EXPECT_EQ(events.end_stop_requested, 1);
    EXPECT_EQ(events.after_end, 0);
    EXPECT_EQ(events.unknown, 0);
    EXPECT_EQ(events.progress_on_starting_thread, 1) << "the start raises one progress event";
    EXPECT_EQ(recorder->stream, nullptr);
    sound_recorder_release(recorder);

    // The start's event comes before any block; every other one before a block that was read.
    const size_t frames_read = static_cast<size_t>(events.progress - 1) * c.block_frames;
    const decoded_recording recorded = decode_recording(file);
    const int file_rate = c.file_rate ? c.file_rate : c.sample_rate;
    EXPECT_EQ(recorded.sample_rate, file_rate);
    ASSERT_EQ(recorded.channels, c.channels);
    if (std::string(c.extension) == "mp3") {
        EXPECT_FALSE(mp3_holds_no_sound(file));
    }
    if (c.lossless) {
        EXPECT_EQ(recorded.frames(), frames_read);
        expect_looped_source(recorded.samples16, source);
    } else {
        // A file at another rate holds as much time; resampling may add a frame of the encoder's.
        const double frames_expected = static_cast<double>(frames_read) * file_rate / c.sample_rate;
        EXPECT_NEAR(static_cast<double>(recorded.frames()), frames_expected,
                    c.block_frames * (c.file_rate ? 2.0 : 1.0) * file_rate / c.sample_rate);
        for (int channel = 0; channel < c.channels; ++channel)
            EXPECT_NEAR(tone_frequency(recorded, channel, c.block_frames), handset_tone_hz, 2.0) << "channel " << channel;
    }
}

const recording_case recording_cases[] = {
    {"WavMono", "wav", 8000, 1, 1, 2048, true},
    {"WavStereo", "wav", 44100, 2, 2, 1024, true},
    {"ChannelCountZeroIsStereo", "wav", 16000, 0, 2, 1024, true},
    {"FlacMono", "flac", 8000, 1, 1, 576, true},
    {"Mp3Mono", "mp3", 8000, 1, 1, 576, false},
    {"Mp3Stereo", "mp3", 44100, 2, 2, 1152, false},
    {"AacInMp4Mono", "m4a", 16000, 1, 1, 1024, false},
    // Encoders that refuse the rate or the bit rate get the nearest they take.
    {"VorbisMonoAt8000", "ogg", 8000, 1, 1, 64, false},
    {"OpusStereoAt44100", "opus", 44100, 2, 2, 960, false, 48000},
    {"Mp3MonoAt96000", "mp3", 96000, 1, 1, 1152, false, 48000},
};
INSTANTIATE_TEST_SUITE_P(Formats, Recording, testing::ValuesIn(recording_cases),
                         [](const testing::TestParamInfo<recording_case> &info) { return info.param.name; });

TEST_F(SoundRecorder, WavRecordingIsACompleteWavFile)
{
    const std::vector<int16_t> source = use_numbered_microphone(8000, 2);
    const std::string file = path("complete.wav");
    sound_recorder *recorder = open_recorder(file, 8000, 2);
    ASSERT_NE(recorder, nullptr);
    sound_recorder_start(recorder);
    ASSERT_TRUE(events.wait_for([](const event_log &log) { return log.progress > 3; }));
    sound_recorder_stop(recorder);
    ASSERT_TRUE(wait_for_end());
    sound_recorder_release(recorder);

    // Read without FFmpeg: the sizes in the header agree with the file.
    const wav_file wav = read_wav(file);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.sample_rate, 8000u);
    EXPECT_EQ(wav.bits_per_sample, 16);
    const std::vector<int16_t> samples = to_samples16(wav.data);
    EXPECT_EQ(samples.size(), static_cast<size_t>(events.progress - 1) * 1024 * 2);
    expect_looped_source(samples, source);
}

// Past 4 GiB, where the 32-bit sizes of a RIFF header end (about 6 h 13 min of 48 kHz stereo), a
// WAV recording becomes an RF64 file whose 64-bit sizes tell its whole length, and its last
// samples read back where they belong. The device runs unpaced, so the hours take seconds.
TEST_F(SoundRecorder, WavRecordingPastFourGibibytesIsAnRf64File)
{
    constexpr uint64_t riff_limit = uint64_t{1} << 32;
    constexpr int rate = 48000, channels = 2, frame_bytes = 4;
    const std::vector<int16_t> source = use_numbered_microphone(rate, channels);
    const std::string file = path("long.wav");
    sound_recorder *recorder = open_recorder(file, rate, channels);
    ASSERT_NE(recorder, nullptr);
    const int block_bytes = recorder->block_bytes;
    const auto blocks_wanted = static_cast<int>(riff_limit / static_cast<uint64_t>(block_bytes)) + 256;
    sound_recorder_start(recorder);
    // Each wait is bounded; together they give the disk its time.
    for (int waits = 0; waits < 10; ++waits)
        if (events.wait_for([&](const event_log &log) { return log.progress > blocks_wanted; }))
            break;
    EXPECT_EQ(sound_recorder_stop(recorder), 1);
    ASSERT_TRUE(wait_for_end());
    sound_recorder_release(recorder);
    ASSERT_GT(events.progress, blocks_wanted);

    // The header: RF64, and a ds64 chunk whose sizes agree with the file.
    const uint64_t file_bytes = std::filesystem::file_size(file);
    uint8_t header[40] = {};
    {
        std::ifstream in(file, std::ios::binary);
        in.read(reinterpret_cast<char *>(header), sizeof header);
    }
    const auto u64_at = [&](size_t at) {
        uint64_t value = 0;
        for (int i = 7; i >= 0; --i)
            value = value << 8 | header[at + static_cast<size_t>(i)];
        return value;
    };
    EXPECT_EQ(std::string(reinterpret_cast<char *>(header), 4), "RF64");
    EXPECT_EQ(std::string(reinterpret_cast<char *>(header) + 8, 8), "WAVEds64");
    EXPECT_EQ(u64_at(20), file_bytes - 8) << "the RIFF size";
    const uint64_t data_bytes = u64_at(28);
    const uint64_t frames = data_bytes / frame_bytes;
    EXPECT_EQ(frames, static_cast<uint64_t>(events.progress - 1) * static_cast<uint64_t>(block_bytes / frame_bytes));
    EXPECT_GT(data_bytes, riff_limit);
    EXPECT_LT(data_bytes, file_bytes);

    // Read back through the library's reader: the whole length, and the last samples in place.
    media_file *reader = media_file_create();
    ASSERT_EQ(media_file_open(reader, file.c_str(), media_file_read), 1);
    int bit_rate, sample_rate, file_channels, duration_ms, format;
    ASSERT_EQ(media_file_stream_info(reader, &bit_rate, &sample_rate, &file_channels, &duration_ms, &format), 1);
    EXPECT_EQ(duration_ms, static_cast<int>(frames * 1000 / rate));
    const int64_t last_second_ms = static_cast<int64_t>(frames / rate - 1) * 1000;
    EXPECT_EQ(media_file_seek_ms(reader, last_second_ms), last_second_ms);
    std::vector<int16_t> tail;
    uint8_t *data;
    int length;
    while (media_file_decode_next(reader, &data, &length) == 1) {
        const size_t at = tail.size();
        tail.resize(at + static_cast<size_t>(length) / 2);
        memcpy(tail.data() + at, data, static_cast<size_t>(length));
    }
    media_file_destroy(reader);
    const uint64_t first_sample = static_cast<uint64_t>(last_second_ms / 1000) * rate * channels;
    EXPECT_EQ(first_sample + tail.size(), frames * channels) << "the reader reaches the end of the data";
    size_t wrong = 0;
    for (size_t i = 0; i < tail.size(); ++i)
        wrong += tail[i] != source[(first_sample + i) % source.size()];
    EXPECT_EQ(wrong, 0u);
    std::filesystem::remove(file);
}

TEST_F(SoundRecorder, SecondStartChangesNothing)
{
    sound_recorder *recorder = open_recorder(path("twice.mp3"), 8000, 1);
    ASSERT_NE(recorder, nullptr);
    sound_recorder_start(recorder);
    sound_recorder_start(recorder);
    EXPECT_EQ(recorder->state, RECORDER_RECORDING);
    ASSERT_TRUE(events.wait_for([](const event_log &log) { return log.progress > 2; }));
    sound_recorder_stop(recorder);
    ASSERT_TRUE(wait_for_end());
    EXPECT_EQ(events.progress_on_starting_thread, 1);
    sound_recorder_release(recorder);
}

// A stop before the start leaves the container's header and no sound: a WAV file that reads as
// empty, an MP3 file of its Info frame alone.
class StopBeforeTheStart : public SoundRecorder, public testing::WithParamInterface<const char *> {};

TEST_P(StopBeforeTheStart, EndsWithAFileWithoutSound)
{
    const std::string extension = GetParam();
    const std::string file = path("unstarted." + extension);
    sound_recorder *recorder = open_recorder(file, 8000, 1);
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(sound_recorder_stop(recorder), 1);
    EXPECT_EQ(recorder->running.load(), 0) << "the stop returns once the thread has left its loop";
    ASSERT_TRUE(wait_for_end());
    EXPECT_EQ(events.end_stop_requested, 1);
    EXPECT_EQ(events.progress, 0);
    sound_recorder_release(recorder);

    if (extension == "mp3") {
        EXPECT_TRUE(mp3_holds_no_sound(file));
        return;
    }
    const decoded_recording recorded = decode_recording(file);
    EXPECT_EQ(recorded.sample_rate, 8000);
    EXPECT_EQ(recorded.channels, 1);
    EXPECT_EQ(recorded.frames(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Formats, StopBeforeTheStart, testing::Values("wav", "mp3"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

TEST_F(SoundRecorder, WriteFailureEndsTheRecordingByItself)
{
    const std::vector<int16_t> source = use_numbered_microphone(8000, 1);
    const std::string file = path("limited.wav");
    constexpr long limit_bytes = 100000;
    {
        const file_size_limit limit(limit_bytes);
        sound_recorder *recorder = open_recorder(file, 8000, 1);
        ASSERT_NE(recorder, nullptr);
        sound_recorder_start(recorder);
        ASSERT_TRUE(wait_for_end()) << "no stop is asked for";
        EXPECT_EQ(events.end_stop_requested, 0);
        EXPECT_EQ(events.after_end, 0);
        EXPECT_EQ(sound_recorder_stop(recorder), -1) << "the thread has ended";
        sound_recorder_release(recorder);
    }

    // What reached the file before the limit is the microphone's sound from its start, readable.
    EXPECT_LE(static_cast<long>(std::filesystem::file_size(file)), limit_bytes);
    const decoded_recording recorded = decode_recording(file);
    EXPECT_EQ(recorded.channels, 1);
    EXPECT_GT(recorded.frames() * 2, static_cast<size_t>(limit_bytes / 2));
    expect_looped_source(recorded.samples16, source);
}

struct open_failure_case {
    const char *name;
    bool without_input;
    const char *file;
    int channels;
    bool file_stays; // with its header and no sound
};

void PrintTo(const open_failure_case &c, std::ostream *out)
{
    *out << c.name;
}

class OpenFailure : public SoundRecorder, public testing::WithParamInterface<open_failure_case> {};

TEST_P(OpenFailure, LeavesNoThreadAndNoStream)
{
    const open_failure_case &c = GetParam();
    if (c.without_input)
        sound.write_description(description_without_input());
    const std::string file = path(c.file);
    sound_recorder *recorder = create_recorder();
    ASSERT_NE(recorder, nullptr);
    sound_recorder_set_handler(recorder, log_event);
    EXPECT_EQ(sound_recorder_open(recorder, file.c_str(), 8000, c.channels), -1);
    EXPECT_EQ(recorder->running.load(), 0);
    EXPECT_EQ(recorder->stream_open.load(), 0);
    EXPECT_EQ(recorder->stream, nullptr);
    sound_recorder_start(recorder);
    EXPECT_EQ(sound_recorder_stop(recorder), -1);
    sound_recorder_release(recorder);
    EXPECT_EQ(events.progress + events.ends, 0);

    ASSERT_EQ(std::filesystem::exists(file), c.file_stays);
    if (c.file_stays) {
        EXPECT_EQ(decode_recording(file).frames(), 0u);
    }
}

const open_failure_case open_failure_cases[] = {
    {"NegativeChannelCount", false, "negative.wav", -1, false},
    {"FileCannotBeCreated", false, "no-such-folder/recording.wav", 1, false},
    {"NoInputDevice", true, "recording.wav", 1, true},
};
INSTANTIATE_TEST_SUITE_P(Causes, OpenFailure, testing::ValuesIn(open_failure_cases),
                         [](const testing::TestParamInfo<open_failure_case> &info) { return info.param.name; });

// The creator may let go of a recorder whose thread runs (as the recording export does): the
// recorder stays live, found by its number, until its thread ends, and not a moment longer.
TEST_F(SoundRecorder, StaysLiveUntilItsCreatorHasLetGoAndItsThreadHasEnded)
{
    sound_recorder *recorder = open_recorder(path("live.wav"), 8000, 1);
    ASSERT_NE(recorder, nullptr);
    sound_recorder_start(recorder);
    sound_recorder_release(recorder);
    EXPECT_EQ(sound_recorder_find_serial(recorder->serial).get(), recorder) << "its thread still runs";
    EXPECT_EQ(sound_recorder_find_running().get(), recorder);
    ASSERT_TRUE(events.wait_for([](const event_log &log) { return log.progress > 2; }));
    EXPECT_EQ(sound_recorder_stop(recorder), 1);
    ASSERT_TRUE(wait_for_end());
    EXPECT_TRUE(eventually([&] { return sound_recorder_find_serial(recorder->serial) == nullptr; }))
        << "the thread's end takes it out of the live recorders";
    EXPECT_EQ(sound_recorder_find_running(), nullptr);
}

TEST_F(SoundRecorder, StopIsRefusedWithoutARunningThread)
{
    EXPECT_EQ(sound_recorder_stop(nullptr), -1);

    sound_recorder *unopened = create_recorder();
    ASSERT_NE(unopened, nullptr);
    EXPECT_EQ(sound_recorder_find_serial(unopened->serial).get(), unopened) << "live from its creation";
    EXPECT_EQ(sound_recorder_stop(unopened), -1);
    sound_recorder_release(unopened);
    EXPECT_EQ(sound_recorder_find_serial(unopened->serial), nullptr) << "its handle is refused once released";
    EXPECT_EQ(sound_recorder_stop(unopened), -1);
    EXPECT_EQ(sound_recorder_open(unopened, path("late.wav").c_str(), 8000, 1), -1) << "a released recorder opens nothing";
    EXPECT_FALSE(std::filesystem::exists(path("late.wav")));

    sound_recorder foreign;
    EXPECT_EQ(sound_recorder_stop(&foreign), -1) << "a record that was never created is refused";
    EXPECT_EQ(sound_recorder_open(&foreign, path("foreign.wav").c_str(), 8000, 1), -1);
}

} // namespace
