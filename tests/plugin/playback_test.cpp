// Playback through PortAudio's blocking ALSA stream: the kept WAV file holds exactly the frames
// written, with a header that describes them, and follows the rules of when it is created,
// replaced and finished.
#include "kept_wav.h"
#include "virtual_device_fixture.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

namespace {

const char *const output_name = "phoneaud_wave_out_0";
constexpr size_t odd_frame_count = 12345;

// Writes `frames` in uneven pieces, so that no piece lines up with the device's periods.
void write_unevenly(PaStream *stream, const std::vector<uint8_t> &frames, size_t frame_bytes)
{
    const size_t pieces[] = {1000, 1, 3000, 777};
    size_t done = 0;
    const size_t total = frames.size() / frame_bytes;
    for (size_t piece_index = 0; done < total; ++piece_index) {
        const size_t piece = piece_index < std::size(pieces) ? std::min(pieces[piece_index], total - done) : total - done;
        ASSERT_EQ(Pa_WriteStream(stream, frames.data() + done * frame_bytes, piece), paNoError);
        done += piece;
    }
}

void play(PaStream *stream, const std::vector<uint8_t> &frames, size_t frame_bytes)
{
    ASSERT_EQ(Pa_StartStream(stream), paNoError);
    write_unevenly(stream, frames, frame_bytes);
    ASSERT_EQ(Pa_StopStream(stream), paNoError);
}

// The file is a complete WAV file of this format holding exactly `frames`.
void expect_kept(const std::string &path, const test_sample_format &format, int channels, double rate,
                 const std::vector<uint8_t> &frames)
{
    kept_wav wav;
    ASSERT_TRUE(kept_wav_read(path, wav)) << path;
    const unsigned block_align = format.bytes * channels;
    const bool is_float = format.wav_tag == 3;
    EXPECT_EQ(wav.format_tag, format.wav_tag);
    EXPECT_EQ(wav.channels, channels);
    EXPECT_EQ(wav.rate, rate);
    EXPECT_EQ(wav.bits, 8 * format.bytes);
    EXPECT_EQ(wav.block_align, block_align);
    EXPECT_EQ(wav.byte_rate, rate * block_align);
    EXPECT_EQ(wav.fmt_size, is_float ? 18u : 16u);
    EXPECT_EQ(wav.has_fact, is_float);
    if (is_float) {
        EXPECT_EQ(wav.fact_frames, frames.size() / block_align);
    }
    EXPECT_EQ(wav.riff_size, wav.file_bytes - 8);
    EXPECT_EQ(wav.data_size, frames.size());
    EXPECT_TRUE(wav.data == frames) << "the data chunk differs from the frames written";
}

class Playback : public virtual_device_test {
protected:
    std::string kept() const { return dir.file("wave-out-0.wav"); }
    bool start() { return start_engine(playback_pcm(output_name, 2, "0", kept())); }
    // A stream on the started engine whose first write fails, as the kept file cannot be made.
    void expect_the_write_fails()
    {
        PaStream *stream = open_stream(false, output_name, test_s16, 2, 8000);
        ASSERT_NE(stream, nullptr);
        ASSERT_EQ(Pa_StartStream(stream), paNoError);
        const std::vector<uint8_t> frames = test_pattern(test_s16, 2048 * 2, 6);
        EXPECT_NE(Pa_WriteStream(stream, frames.data(), 2048), paNoError);
        EXPECT_EQ(Pa_CloseStream(stream), paNoError);
    }
};

} // namespace

TEST_F(Playback, KeptFileHoldsExactlyTheFramesWrittenInEachFormat)
{
    const struct {
        const test_sample_format &format;
        int channels;
        double rate;
    } cases[] = {
        {test_u8, 1, 8000},    {test_u8, 2, 22050},   {test_s16, 1, 8000},   {test_s16, 2, 44100},
        {test_s32, 1, 48000},  {test_s32, 2, 96000},  {test_f32, 1, 16000},  {test_f32, 2, 192000},
    };
    ASSERT_TRUE(start());
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.format.name << " x" << c.channels << " at " << c.rate);
        const size_t frame_bytes = c.format.bytes * c.channels;
        const std::vector<uint8_t> frames = test_pattern(c.format, odd_frame_count * c.channels, 7);
        PaStream *stream = open_stream(false, output_name, c.format, c.channels, c.rate);
        ASSERT_NE(stream, nullptr);
        ASSERT_NO_FATAL_FAILURE(play(stream, frames, frame_bytes));
        ASSERT_EQ(Pa_CloseStream(stream), paNoError);
        expect_kept(kept(), c.format, c.channels, c.rate, frames);
    }
}

TEST_F(Playback, StopFinishesTheFileAndARestartOfTheStreamAppends)
{
    ASSERT_TRUE(start());
    const std::vector<uint8_t> first = test_pattern(test_s16, 5000 * 2, 1);
    const std::vector<uint8_t> second = test_pattern(test_s16, 3001 * 2, 2);
    PaStream *stream = open_stream(false, output_name, test_s16, 2, 8000);
    ASSERT_NE(stream, nullptr);
    ASSERT_NO_FATAL_FAILURE(play(stream, first, 4));
    expect_kept(kept(), test_s16, 2, 8000, first);

    ASSERT_EQ(Pa_StartStream(stream), paNoError);
    ASSERT_NO_FATAL_FAILURE(write_unevenly(stream, second, 4));
    // Closing a running stream aborts it; the file is finished all the same.
    ASSERT_EQ(Pa_CloseStream(stream), paNoError);
    std::vector<uint8_t> both = first;
    both.insert(both.end(), second.begin(), second.end());
    expect_kept(kept(), test_s16, 2, 8000, both);
}

TEST_F(Playback, OnlyAStreamThatPlaysReplacesTheFileAcrossCloseAndReopen)
{
    ASSERT_TRUE(start());
    const std::vector<uint8_t> played = test_pattern(test_f32, 4000, 3);
    PaStream *stream = open_stream(false, output_name, test_f32, 1, 16000);
    ASSERT_NE(stream, nullptr);
    ASSERT_NO_FATAL_FAILURE(play(stream, played, 4));
    ASSERT_EQ(Pa_CloseStream(stream), paNoError);
    const std::vector<uint8_t> file = test_file_bytes(kept());

    // A fresh engine start probes every PCM; a stream that starts and stops without playing is
    // what the library's mixer streams do. Neither touches the file.
    stop_engine();
    ASSERT_TRUE(start());
    stream = open_stream(false, output_name, test_s16, 2, 44100);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(Pa_StartStream(stream), paNoError);
    ASSERT_EQ(Pa_StopStream(stream), paNoError);
    ASSERT_EQ(Pa_CloseStream(stream), paNoError);
    EXPECT_TRUE(test_file_bytes(kept()) == file) << "a stream that played nothing changed the kept file";

    const std::vector<uint8_t> replaced = test_pattern(test_u8, 3000 * 2, 4);
    stream = open_stream(false, output_name, test_u8, 2, 8000);
    ASSERT_NE(stream, nullptr);
    ASSERT_NO_FATAL_FAILURE(play(stream, replaced, 2));
    ASSERT_EQ(Pa_CloseStream(stream), paNoError);
    expect_kept(kept(), test_u8, 2, 8000, replaced);
}

TEST_F(Playback, ReadWriteAccessKeepsTheFramesAndDrains)
{
    ASSERT_TRUE(define_pcms(playback_pcm(output_name, 2, "4", kept())));
    snd_pcm_t *pcm = nullptr;
    ASSERT_EQ(engine_alsa_pcm_open(&pcm, output_name, SND_PCM_STREAM_PLAYBACK, 0), 0);
    ASSERT_EQ(snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, 8000, 0, 100000), 0);
    const std::vector<uint8_t> frames = test_pattern(test_s16, 4001 * 2, 5);
    for (size_t done = 0, piece = 1000; done < 4001; done += piece, piece = piece == 1000 ? 1 : 1000) {
        piece = std::min<size_t>(piece, 4001 - done);
        ASSERT_EQ(snd_pcm_writei(pcm, frames.data() + done * 4, piece), static_cast<snd_pcm_sframes_t>(piece));
    }
    // Waits out what the buffer holds, as the clock plays it.
    EXPECT_EQ(snd_pcm_drain(pcm), 0);
    EXPECT_EQ(snd_pcm_state(pcm), SND_PCM_STATE_SETUP);
    ASSERT_EQ(snd_pcm_close(pcm), 0);
    expect_kept(kept(), test_s16, 2, 8000, frames);
}

TEST_F(Playback, FileThatCannotBeCreatedFailsTheWrite)
{
    ASSERT_TRUE(start_engine(playback_pcm(output_name, 2, "0", dir.file("missing-folder/out.wav"))));
    expect_the_write_fails();
}

// The kept file's folder decides where the audio goes: a link found under the file's name is not
// followed, and a FIFO is not waited on (the write would otherwise hang until a reader came).
TEST_F(Playback, AKeptFileThatIsALinkOrAFifoFailsTheWriteAndIsLeftAlone)
{
    const std::string victim = dir.file("victim"), missing = dir.file("missing");
    std::ofstream(victim) << "the victim's own text";
    const struct {
        const char *what;
        void (*plant)(const std::string &kept, const std::string &victim, const std::string &missing);
    } cases[] = {
        {"a link to another file",
         [](const std::string &kept, const std::string &target, const std::string &) {
             std::filesystem::create_symlink(target, kept);
         }},
        {"a link to a file not yet there",
         [](const std::string &kept, const std::string &, const std::string &target) {
             std::filesystem::create_symlink(target, kept);
         }},
        {"a FIFO without a reader",
         [](const std::string &kept, const std::string &, const std::string &) {
             ASSERT_EQ(mkfifo(kept.c_str(), 0600), 0);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(kept());
        c.plant(kept(), victim, missing);
        ASSERT_TRUE(start());
        expect_the_write_fails();
        stop_engine();
    }
    std::ifstream kept_victim(victim);
    const std::string text((std::istreambuf_iterator<char>(kept_victim)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "the victim's own text");
    EXPECT_FALSE(std::filesystem::exists(missing));
}
