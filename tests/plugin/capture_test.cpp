// Capture through PortAudio's blocking ALSA stream: a WAV source fed in a loop and converted to
// the stream's format, and the tone that serves when there is no usable source.
#include "support/wav_file.h"
#include "virtual_device_fixture.h"

#include <alsa/asoundlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace {

// The tests define their PCM under this name and then open it by the same name, through PortAudio
// or straight through ALSA, so both sides must use this one constant.
const char *const input_name = "phoneaud_wave_in_0";

// Uses the stream up: it is started, read, stopped and closed here, so the caller must pass an
// open stream that is not running and must not touch it afterwards. The checks are EXPECT because
// ASSERT can't be used in a function that returns a value; after a failure the caller still gets a
// buffer of full length.
std::vector<uint8_t> read_frames(PaStream *stream, size_t frames, size_t frame_bytes)
{
    std::vector<uint8_t> bytes(frames * frame_bytes);
    EXPECT_EQ(Pa_StartStream(stream), paNoError);
    // Uneven reads, so that the reads and the device's periods never line up.
    for (size_t done = 0, piece = 700; done < frames; done += piece, piece = piece == 700 ? 333 : 700) {
        // The clamp comes before the read and the step adds the clamped piece, so the total is met
        // exactly. 2600 frames are read as 700, 333, 700, 333 and 534.
        piece = std::min(piece, frames - done);
        // PortAudio counts in frames and the buffer in bytes, hence the factor. The call blocks
        // until the whole piece is there, and an overflow reported by the stream fails the check
        // too.
        EXPECT_EQ(Pa_ReadStream(stream, bytes.data() + done * frame_bytes, piece), paNoError);
    }
    EXPECT_EQ(Pa_StopStream(stream), paNoError);
    EXPECT_EQ(Pa_CloseStream(stream), paNoError);
    return bytes;
}

// Samples on the scale where 1.0 is an integer format's 2^(bits - 1).
std::vector<double> as_scale(const test_sample_format &format, const std::vector<uint8_t> &bytes)
{
    // The samples stay interleaved as they were read; bytes left over after the last whole sample
    // are dropped.
    std::vector<double> samples(bytes.size() / format.bytes);
    for (size_t i = 0; i < samples.size(); ++i) {
        const uint8_t *p = bytes.data() + i * format.bytes;
        if (format.portaudio == paUInt8) {
            // Unsigned 8-bit silence is 128, so 0 becomes -1.0, 128 becomes 0 and 255 becomes
            // 127/128.
            samples[i] = (p[0] - 128) / 128.0;
        } else if (format.portaudio == paInt16) {
            int16_t v;
            // Copied because a byte buffer promises no alignment for wider types. The bytes 00 C0
            // give -16384 on a little-endian host, which is -0.5.
            std::memcpy(&v, p, 2);
            samples[i] = v / 32768.0;
        } else if (format.portaudio == paInt32) {
            int32_t v;
            std::memcpy(&v, p, 4);
            // A double holds every 32-bit integer, and dividing by a power of two loses nothing,
            // so callers may compare these results with ASSERT_EQ.
            samples[i] = v / 2147483648.0;
        } else {
            // Every format not named above is taken for a 32-bit float, which is already on the
            // scale and may lie beyond 1.0.
            float v;
            std::memcpy(&v, p, 4);
            samples[i] = v;
        }
    }
    return samples;
}

// Rising zero crossings of one channel per second of audio.
double rising_crossings_per_second(const std::vector<double> &samples, int channels, double rate)
{
    // Only the first channel is looked at. A sample of exactly zero counts as risen, so a crossing
    // that lands on it is counted once.
    int crossings = 0;
    const size_t frames = samples.size() / channels;
    for (size_t i = 1; i < frames; ++i)
        if (samples[(i - 1) * channels] < 0 && samples[i * channels] >= 0)
            ++crossings;
    // Needs at least one frame. The first frame has no predecessor, so a tone that starts from
    // zero there loses one crossing: 440 Hz over 2 s counts 879 and gives 439.5, within the 1 Hz
    // the callers allow.
    return crossings * rate / frames;
}

// Adds one fixed source path in the fixture's folder. A test writes the source before it starts
// the engine or prepares the PCM, because preparing is what opens the file.
class Capture : public virtual_device_test {
protected:
    std::string source() const { return dir.file("mic.wav"); }
    void write_source(const test_sample_format &format, int channels, double rate, const std::vector<uint8_t> &data)
    {
        // The tag has to come from the format, since 32-bit integer and float samples have the
        // same width. The rate is stored as a whole number, so a fraction would be lost.
        write_wav(source(), {format.wav_tag, static_cast<uint16_t>(channels), static_cast<uint32_t>(rate),
                             static_cast<uint16_t>(8 * format.bytes), data});
    }
};

} // namespace

TEST_F(Capture, SourceOfTheStreamsFormatIsReadBitForBitInALoop)
{
    const struct {
        const test_sample_format &format;
        int channels;
        double rate;
    } cases[] = {
        {test_u8, 1, 8000}, {test_s16, 2, 8000}, {test_s32, 1, 44100}, {test_f32, 2, 48000},
    };
    constexpr size_t source_frames = 1000;
    // The last frame read, 2599, must equal source frame 599, so the loop point is crossed twice.
    constexpr size_t read_count = 2600; // two loops and a part
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.format.name << " x" << c.channels << " at " << c.rate);
        const size_t frame_bytes = c.format.bytes * c.channels;
        // The pattern is counted in samples, not frames, hence the factor of the channels.
        const std::vector<uint8_t> frames = test_pattern(c.format, source_frames * c.channels, 11);
        write_source(c.format, c.channels, c.rate, frames);
        // The last argument is the frequency of the tone that replaces an unusable source. Falling
        // back to it here would fail the byte comparison.
        ASSERT_TRUE(start_engine(capture_pcm(input_name, 2, "0", source(), 440)));
        PaStream *stream = open_stream(true, input_name, c.format, c.channels, c.rate);
        ASSERT_NE(stream, nullptr);
        const std::vector<uint8_t> read = read_frames(stream, read_count, frame_bytes);
        for (size_t frame = 0; frame < read_count; ++frame)
            ASSERT_EQ(std::memcmp(read.data() + frame * frame_bytes, frames.data() + frame % source_frames * frame_bytes,
                                  frame_bytes),
                      0)
                << "frame " << frame;
        // Each case defines the PCM anew under the same name, so the engine is stopped before the
        // next one starts it.
        stop_engine();
    }
}

TEST_F(Capture, ReadWriteAccessReadsTheSourceToo)
{
    // Two channels of 16 bits make the 4-byte frame.
    constexpr size_t source_frames = 1000, read_count = 2600, frame_bytes = 4;
    const std::vector<uint8_t> frames = test_pattern(test_s16, source_frames * 2, 13);
    write_source(test_s16, 2, 8000, frames);
    ASSERT_TRUE(define_pcms(capture_pcm(input_name, 2, "0", source(), 440)));
    snd_pcm_t *pcm = nullptr;
    ASSERT_EQ(engine_alsa_pcm_open(&pcm, input_name, SND_PCM_STREAM_CAPTURE, 0), 0);
    // The 0 forbids ALSA to resample, so the rate must be met by the device itself. The last
    // argument is the latency in microseconds: 0.1 s, or 800 frames at this rate.
    ASSERT_EQ(snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, 8000, 0, 100000), 0);
    std::vector<uint8_t> read(read_count * frame_bytes);
    for (size_t done = 0, piece = 700; done < read_count; done += piece, piece = piece == 700 ? 333 : 700) {
        piece = std::min(piece, read_count - done);
        // The PCM is open in blocking mode, so a read shorter than the piece is a failure here and
        // not something to retry.
        ASSERT_EQ(snd_pcm_readi(pcm, read.data() + done * frame_bytes, piece), static_cast<snd_pcm_sframes_t>(piece));
    }
    ASSERT_EQ(snd_pcm_close(pcm), 0);
    for (size_t frame = 0; frame < read_count; ++frame)
        ASSERT_EQ(std::memcmp(read.data() + frame * frame_bytes, frames.data() + frame % source_frames * frame_bytes,
                              frame_bytes),
                  0)
            << "frame " << frame;
}

TEST_F(Capture, MmapReaderTakingPartOfEachRegionReadsTheSourceInOrder)
{
    constexpr size_t source_frames = 1000, read_count = 2600, piece = 300;
    const std::vector<uint8_t> frames = test_pattern(test_s16, source_frames, 17);
    write_source(test_s16, 1, 8000, frames);
    ASSERT_TRUE(define_pcms(capture_pcm(input_name, 1, "0", source(), 440)));
    snd_pcm_t *pcm = nullptr;
    ASSERT_EQ(engine_alsa_pcm_open(&pcm, input_name, SND_PCM_STREAM_CAPTURE, 0), 0);
    ASSERT_EQ(snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_MMAP_INTERLEAVED, 1, 8000, 0, 100000), 0);
    // No snd_pcm_readi call is made here that could set the capture going, so it is started by
    // hand before the first look at what is available.
    ASSERT_EQ(snd_pcm_start(pcm), 0);
    std::vector<uint8_t> read;
    // Pieces of up to 300 frames may run past the target, for example to 2700; only the first 2600
    // frames are compared.
    while (read.size() < read_count * 2) {
        // ALSA wants this call before each snd_pcm_mmap_begin, to bring its view of the buffer up
        // to date. The loop never waits, so frames must be ready on every pass.
        ASSERT_GT(snd_pcm_avail_update(pcm), 0);
        // Asks for everything there is, takes a little of it.
        const snd_pcm_channel_area_t *areas = nullptr;
        // Both are filled in by the call: what goes in as the 2600 frames wanted comes back as the
        // length of the contiguous region at the offset.
        snd_pcm_uframes_t offset = 0, offered = read_count;
        ASSERT_EQ(snd_pcm_mmap_begin(pcm, &areas, &offset, &offered), 0);
        // What is left of the region must be offered again on the next pass. A device that moved
        // on by all it had offered would skip frames, and the comparison below would show it.
        const snd_pcm_uframes_t taken = std::min<snd_pcm_uframes_t>(offered, piece);
        // ALSA gives first and step in bits. For 16-bit mono the step is 16, so an offset of 300
        // frames is 4800 bits, or 600 bytes.
        const uint8_t *first = static_cast<const uint8_t *>(areas[0].addr) + (areas[0].first + offset * areas[0].step) / 8;
        // Copied before the commit, which hands the space back to the device to be filled again.
        read.insert(read.end(), first, first + taken * 2);
        ASSERT_EQ(snd_pcm_mmap_commit(pcm, offset, taken), static_cast<snd_pcm_sframes_t>(taken));
    }
    ASSERT_EQ(snd_pcm_close(pcm), 0);
    for (size_t frame = 0; frame < read_count; ++frame)
        ASSERT_EQ(std::memcmp(read.data() + frame * 2, frames.data() + frame % source_frames * 2, 2), 0)
            << "frame " << frame;
}

TEST_F(Capture, SourceIsConvertedToTheStreamsFormatAndChannels)
{
    // Each source frame and the stream frame it becomes, on the common scale.
    const struct {
        const char *what;
        const test_sample_format &source_format;
        int source_channels;
        // The bytes of one frame, little-endian, which is the whole source: 00 C0 is -16384, or
        // -0.5. In the U8 stereo case, 00 and FF stand for -128 and 127; their mean, -0.5 of an
        // 8-bit step, is -128 in 16 bits.
        std::vector<uint8_t> source_frame;
        const test_sample_format &stream_format;
        int stream_channels;
        // One stream frame, one value per channel. S32 0x12345678 becomes 0x1234 because the part
        // cut off, 0x5678, is less than half a step.
        std::vector<double> expected;
    } cases[] = {
        {"S16 mono to FLOAT stereo", test_s16, 1, {0x00, 0xC0}, test_f32, 2, {-0.5, -0.5}},
        {"U8 stereo to S16 mono is the mean", test_u8, 2, {0x00, 0xFF}, test_s16, 1, {-128 / 32768.0}},
        {"FLOAT mono to U8", test_f32, 1, {0x00, 0x00, 0x00, 0x3F}, test_u8, 1, {0.5}},
        {"FLOAT beyond full scale is clamped", test_f32, 1, {0x00, 0x00, 0x00, 0x40}, test_s16, 1, {32767 / 32768.0}},
        {"S32 to S16 rounds", test_s32, 1, {0x78, 0x56, 0x34, 0x12}, test_s16, 1, {0x1234 / 32768.0}},
        {"stereo to four channels leaves the others silent", test_s16, 2, {0x00, 0x20, 0x00, 0xE0}, test_s32, 4,
         {0.25, -0.25, 0.0, 0.0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        write_source(c.source_format, c.source_channels, 8000, c.source_frame);
        ASSERT_TRUE(start_engine(capture_pcm(input_name, 4, "0", source(), 440)));
        PaStream *stream = open_stream(true, input_name, c.stream_format, c.stream_channels, 8000);
        ASSERT_NE(stream, nullptr);
        const std::vector<double> read =
            as_scale(c.stream_format, read_frames(stream, 100, c.stream_format.bytes * c.stream_channels));
        // As the source is a single looped frame, every stream frame must be the same, and the
        // remainder picks the channel. The comparison can be exact because each expected value is
        // representable in its stream format.
        for (size_t i = 0; i < read.size(); ++i)
            ASSERT_EQ(read[i], c.expected[i % c.expected.size()]) << "sample " << i;
        stop_engine();
    }
}

TEST_F(Capture, ToneHasTheConfiguredFrequencyAtHalfScaleOnEveryChannel)
{
    const struct {
        const test_sample_format &format;
        int channels;
        double rate;
        double tone_hz;
    } cases[] = {
        {test_f32, 2, 48000, 440}, {test_s16, 1, 8000, 1000}, {test_u8, 2, 16000, 300}, {test_s32, 1, 44100, 97.5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.format.name << " x" << c.channels << " at " << c.rate << ", "
                                        << c.tone_hz << " Hz");
        ASSERT_TRUE(start_engine(capture_pcm(input_name, 2, "0", "", c.tone_hz)));
        PaStream *stream = open_stream(true, input_name, c.format, c.channels, c.rate);
        ASSERT_NE(stream, nullptr);
        // Over two seconds a missed crossing costs half a Hz; over one it would cost a whole one.
        const size_t two_seconds = static_cast<size_t>(2 * c.rate);
        const std::vector<double> samples =
            as_scale(c.format, read_frames(stream, two_seconds, c.format.bytes * c.channels));
        EXPECT_NEAR(rising_crossings_per_second(samples, c.channels, c.rate), c.tone_hz, 1.0);
        double peak = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            peak = std::max(peak, std::fabs(samples[i]));
            // Compares with the first channel of the same frame: sample 5 of a stereo stream with
            // sample 4.
            if (i % c.channels != 0) {
                ASSERT_EQ(samples[i], samples[i - i % c.channels]) << "channels differ at sample " << i;
            }
        }
        // The margin covers a crest that falls between two samples and the 1/128 step of the 8-bit
        // format.
        EXPECT_NEAR(peak, 0.5, 0.02);
        stop_engine();
    }
}

TEST_F(Capture, UnusableSourceFallsBackToTheTone)
{
    // How the path is prepared. With none nothing is created, and with device the path is replaced
    // by one that exists already.
    enum class kind { file, none, fifo, folder, link, device };
    const struct {
        const char *what;
        kind made;
        // Written only for kind::file. Contents with zero bytes give their length, or the string
        // would end at the first of them. The word data is a literal of its own because its d and
        // a are hex digits and would be drawn into the escape before it.
        std::string contents;
    } cases[] = {
        {"missing file", kind::none, ""},
        {"not a WAV file", kind::file, "just some text, long enough to be mistaken for a header by a careless reader"},
        {"header cut short", kind::file, std::string("RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00", 22)},
        {"24-bit samples", kind::file,
         std::string("RIFF\x2a\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x40\x1f\x00\x00"
                     "\xc0\x5d\x00\x00\x03\x00\x18\x00" "data\x06\x00\x00\x00\x01\x02\x03\x04\x05\x06",
                     50)},
        {"no sample in the data chunk", kind::file,
         std::string("RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x40"
                     "\x1f\x00\x00\x80\x3e\x00\x00\x02\x00\x10\x00" "data\x00\x00\x00\x00",
                     44)},
        // Never waited on: a FIFO without a writer would hold the stream's preparation for good.
        {"a FIFO", kind::fifo, ""},
        {"a folder", kind::folder, ""},
        {"a device", kind::device, ""},
        {"a link to a good source", kind::link, ""},
    };
    // Has the very format, channel count and rate of the stream below, so the link's target would
    // be usable if it were opened directly.
    const std::string good = dir.file("good.wav");
    write_wav(good, {3, 1, 8000, 32, test_pattern(test_f32, 1000, 5)});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The loop variable must stay a reference: its distance from the start of the array is the
        // case's index, which gives each case a path of its own.
        std::string path = dir.file(std::string("source-") + std::to_string(&c - cases));
        // The temporary stream closes at the end of the statement, so the contents are in the file
        // before the engine starts.
        if (c.made == kind::file)
            std::ofstream(path, std::ios::binary) << c.contents;
        else if (c.made == kind::fifo)
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        else if (c.made == kind::folder)
            std::filesystem::create_directory(path);
        else if (c.made == kind::link)
            std::filesystem::create_symlink(good, path);
        else if (c.made == kind::device)
            path = "/dev/zero";
        ASSERT_TRUE(start_engine(capture_pcm(input_name, 1, "0", path, 500)));
        PaStream *stream = open_stream(true, input_name, test_f32, 1, 8000);
        ASSERT_NE(stream, nullptr);
        // 8000 frames are one second of sound, so each crossing counts for 1 Hz and the check
        // allows one to be missed.
        const std::vector<double> samples = as_scale(test_f32, read_frames(stream, 8000, 4));
        EXPECT_NEAR(rising_crossings_per_second(samples, 1, 8000), 500, 1.0);
        stop_engine();
    }
}

// The PCM open for reads of S16 stereo at 8000 Hz, prepared (which opens its source) but not
// yet started.
snd_pcm_t *prepared_capture()
{
    // Stays null if the open fails, which the callers check. Otherwise the caller owns the PCM and
    // has to close it.
    snd_pcm_t *pcm = nullptr;
    EXPECT_EQ(engine_alsa_pcm_open(&pcm, input_name, SND_PCM_STREAM_CAPTURE, 0), 0);
    if (pcm) {
        EXPECT_EQ(snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, 8000, 0, 100000), 0);
    }
    return pcm;
}

// The same uneven pieces as in read_frames, but through ALSA directly, and the PCM is left open
// for the caller to close.
std::vector<uint8_t> read_rw(snd_pcm_t *pcm, size_t frames, size_t frame_bytes)
{
    std::vector<uint8_t> read(frames * frame_bytes);
    for (size_t done = 0, piece = 700; done < frames; done += piece, piece = piece == 700 ? 333 : 700) {
        piece = std::min(piece, frames - done);
        EXPECT_EQ(snd_pcm_readi(pcm, read.data() + done * frame_bytes, piece), static_cast<snd_pcm_sframes_t>(piece));
    }
    return read;
}

// The source is read as it is fed, not held: what the file holds when a frame is fed is that frame.
TEST_F(Capture, TheSourceIsReadAsItIsFed)
{
    constexpr size_t source_frames = 1000, frame_bytes = 4;
    const std::vector<uint8_t> before = test_pattern(test_s16, source_frames * 2, 21);
    const std::vector<uint8_t> after = test_pattern(test_s16, source_frames * 2, 22);
    write_source(test_s16, 2, 8000, before);
    ASSERT_TRUE(define_pcms(capture_pcm(input_name, 2, "0", source(), 440)));
    // Has to come before the file is rewritten: samples loaded while preparing would then be the
    // old ones, and the comparison would fail.
    snd_pcm_t *pcm = prepared_capture();
    ASSERT_NE(pcm, nullptr);
    {
        // The same header, other samples, written in place.
        std::fstream file(source(), std::ios::binary | std::ios::in | std::ios::out);
        // The samples are the last thing in the file, so counting 4000 bytes back from the end
        // finds them without knowing the header's length. Opening for reading as well as writing
        // keeps the file from being emptied, and leaving the block flushes it before the first
        // read.
        file.seekp(-static_cast<std::streamoff>(after.size()), std::ios::end);
        file.write(reinterpret_cast<const char *>(after.data()), static_cast<std::streamsize>(after.size()));
    }
    // Two loops, so the new samples must appear from the first frame on and again after the wrap.
    const std::vector<uint8_t> read = read_rw(pcm, 2 * source_frames, frame_bytes);
    ASSERT_EQ(snd_pcm_close(pcm), 0);
    for (size_t frame = 0; frame < 2 * source_frames; ++frame)
        ASSERT_EQ(std::memcmp(read.data() + frame * frame_bytes, after.data() + frame % source_frames * frame_bytes,
                              frame_bytes),
                  0)
            << "frame " << frame;
}

TEST_F(Capture, ASourceCutShortWhileFedGivesWayToTheTone)
{
    constexpr size_t source_frames = 1000, kept_frames = 600, frame_bytes = 4, tone_frames = 8000;
    const std::vector<uint8_t> frames = test_pattern(test_s16, source_frames * 2, 23);
    write_source(test_s16, 2, 8000, frames);
    ASSERT_TRUE(define_pcms(capture_pcm(input_name, 2, "0", source(), 500)));
    snd_pcm_t *pcm = prepared_capture();
    ASSERT_NE(pcm, nullptr);
    // Takes the last 400 frames, 1600 bytes, off the file after it was opened. The header still
    // promises 1000 frames, so the shortage shows only while feeding.
    std::filesystem::resize_file(source(), std::filesystem::file_size(source()) - (source_frames - kept_frames) * frame_bytes);
    // The cut at frame 600 falls inside the first piece of 700, so one read has to return the end
    // of the source and the start of the tone together, at full length.
    const std::vector<uint8_t> read = read_rw(pcm, kept_frames + tone_frames, frame_bytes);
    ASSERT_EQ(snd_pcm_close(pcm), 0);
    ASSERT_EQ(std::memcmp(read.data(), frames.data(), kept_frames * frame_bytes), 0) << "what the file still holds";
    // Begins at the first frame after the cut, byte 2400, and holds one second of tone.
    const std::vector<uint8_t> rest(read.begin() + kept_frames * frame_bytes, read.end());
    EXPECT_NEAR(rising_crossings_per_second(as_scale(test_s16, rest), 2, 8000), 500, 1.0);
}

// A source longer than one read, of another format than the stream: every frame converted, in order,
// across the reads and the loop.
TEST_F(Capture, ALongSourceOfAnotherFormatIsConvertedFrameByFrame)
{
    // The read covers two whole loops, 20014 frames, and 4986 frames of a third. The source's
    // length is prime, so the loop point doesn't fall on the edge of any regular block.
    constexpr size_t source_frames = 10007, read_count = 25000;
    const std::vector<uint8_t> frames = test_pattern(test_s16, source_frames * 2, 29);
    write_source(test_s16, 2, 8000, frames);
    ASSERT_TRUE(start_engine(capture_pcm(input_name, 2, "0", source(), 440)));
    PaStream *stream = open_stream(true, input_name, test_f32, 2, 8000);
    ASSERT_NE(stream, nullptr);
    const std::vector<double> read = as_scale(test_f32, read_frames(stream, read_count, 8));
    // The expectation comes from the source's own 16-bit samples. A float holds each of them
    // exactly, so the conversion may not be off by even the last bit.
    const std::vector<double> expected = as_scale(test_s16, frames);
    for (size_t i = 0; i < read.size(); ++i)
        ASSERT_EQ(read[i], expected[i % expected.size()]) << "sample " << i;
}

// The tone costs no sine per sample: whole periods are computed once, or the phase is turned a step
// at a time (a tone of a fraction of a Hz, or one whose periods take much room). Over a long
// stream either must stay the sine it starts as, neither drifting in phase nor in amplitude.
TEST_F(Capture, TheToneStaysTrueOverALongStream)
{
    constexpr double rate = 48000;
    // One minute, so that an error growing with each sample or period has time to show.
    constexpr size_t frames = 60 * 48000;
    const struct {
        const char *what;
        // At this rate 97 Hz repeats only after 48000 frames, which hold 97 periods.
        double tone_hz;
        unsigned channels;
    } cases[] = {
        {"periods of 600 frames", 440, 1},
        {"a fraction of a Hz", 97.5, 1},
        {"one period of a second, in two channels", 97, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(define_pcms(capture_pcm(input_name, c.channels, "0", "", c.tone_hz)));
        snd_pcm_t *pcm = nullptr;
        ASSERT_EQ(engine_alsa_pcm_open(&pcm, input_name, SND_PCM_STREAM_CAPTURE, 0), 0);
        ASSERT_EQ(snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED, c.channels, 48000, 0,
                                     100000),
                  0);
        std::vector<float> read(frames * c.channels);
        for (size_t done = 0; done < frames;) {
            // A read may return less than asked for, so the loop moves on by what it got. Frames
            // are counted here, while the buffer is indexed in samples.
            const snd_pcm_sframes_t got =
                snd_pcm_readi(pcm, read.data() + done * c.channels, std::min<size_t>(4096, frames - done));
            // Catches errors, which are negative, and also a read of nothing, on which the loop
            // would never end.
            ASSERT_GT(got, 0);
            done += static_cast<size_t>(got);
        }
        ASSERT_EQ(snd_pcm_close(pcm), 0);
        double worst = 0;
        for (size_t i = 0; i < read.size(); ++i) {
            const double frame = static_cast<double>(i / c.channels);
            // The ideal value is computed afresh from the frame number, so the reference gathers
            // no error of its own. The integer division gives all channels of a frame the same
            // value: samples 4 and 5 of a stereo stream both belong to frame 2.
            worst = std::max(worst, std::fabs(read[i] - 0.5 * std::sin(2 * M_PI * c.tone_hz * frame / rate)));
        }
        // Rounding to float near 0.5 costs about 3e-8, well inside the limit, while a phase off by
        // some 2e-6 radians already reaches it.
        EXPECT_LT(worst, 1e-6);
    }
}
