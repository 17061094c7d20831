// Streams on the chosen devices through the real engine and the real virtual device: paced
// playback kept bit for bit, capture from the described source, and the fresh-start rule.
#include "device/audio_engine.h"
#include "sound/stream_registry.h"

#include "support/saved_environment.h"
#include "support/virtual_system.h"
#include "support/wav_file.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <vector>

namespace {

// Both rates and widths of this suite: one second is 8000 frames, which at two channels is 16000
// samples. PortAudio's read and write calls count frames, the vectors count samples.
constexpr int rate = 8000;
constexpr int channels = 2;

// Samples rise by 7 and wrap through the cast: index 0 gives -20000, and index 7539 would be 32773
// and becomes -32763. As 7 is odd, no value comes back within 65536 samples, so a lost, repeated
// or shifted frame shows up in a comparison.
std::vector<int16_t> ramp(size_t frames)
{
    std::vector<int16_t> samples(frames * channels);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(i * 7 - 20000);
    return samples;
}

// Needs a started engine. `device` is filled in for the caller. The checks here are EXPECTs, since
// ASSERT cannot be used in a function that returns a value, so a failed open still returns and
// callers test the stream for null.
PaStream *open_started_output(engine_device &device)
{
    EXPECT_TRUE(audio_engine_default_output(device));
    PaStream *stream = nullptr;
    EXPECT_EQ(audio_engine_open_stream(&stream, sound_direction::output, device, channels, paInt16, rate, 1024, paClipOff),
              paNoError);
    EXPECT_EQ(Pa_StartStream(stream), paNoError);
    return stream;
}

// TearDown also runs when an ASSERT leaves a test early, so no engine stays started for the next
// test. The test's own locals, the virtual system among them, are already destroyed by then.
struct EngineStreams : testing::Test {
    void TearDown() override { audio_engine_stop(); }
};

} // namespace

TEST_F(EngineStreams, PlaybackOnTheHandsetIsPacedAndKeptExactly)
{
    virtual_system sound;
    sound.set_speed(4);
    ASSERT_EQ(audio_engine_open(), paNoError);
    engine_device device;
    PaStream *stream = open_started_output(device);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(device.wave_id, 1u) << "the built-in handset is wave-out device 1";

    // The registry is asked by stream pointer. The entry has to be there while the stream is open
    // and gone once audio_engine_close_stream has run, which the same lookup checks further down.
    sound_stream_devices registered;
    ASSERT_TRUE(sound_stream_devices_of(stream, registered));
    EXPECT_EQ(registered.layer, virtual_system::layer()) << "the stream keeps the layer of the start";
    EXPECT_TRUE(registered.has_output);
    EXPECT_FALSE(registered.has_input);
    EXPECT_EQ(registered.output_id, 1u);

    const std::vector<int16_t> samples = ramp(rate); // one second
    // Only the write is timed: it blocks until the stream has taken all 8000 frames, so its length
    // shows the pacing. Stopping would add the wait for what is still buffered.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Pa_WriteStream(stream, samples.data(), rate), paNoError);
    const auto written_after = std::chrono::steady_clock::now() - start;
    // Pa_StopStream plays out the pending buffers before it returns. Aborting instead could cut
    // the end of the kept file, which is compared in full below.
    EXPECT_EQ(Pa_StopStream(stream), paNoError);
    EXPECT_EQ(audio_engine_close_stream(stream), paNoError);
    EXPECT_FALSE(sound_stream_devices_of(stream, registered));

    // One second at four times real time: about 250 ms, less what the device buffers.
    EXPECT_GE(written_after, std::chrono::milliseconds(100));
    // Wide on purpose against the expected 250 ms: it catches a write that hangs, while the lower
    // bound catches a device that takes the sound unpaced.
    EXPECT_LT(written_after, std::chrono::milliseconds(1500));

    const wav_file kept = read_wav(sound.kept_wav_path(1));
    EXPECT_EQ(kept.channels, channels);
    EXPECT_EQ(kept.sample_rate, static_cast<uint32_t>(rate));
    EXPECT_EQ(kept.bits_per_sample, 16);
    EXPECT_EQ(to_samples16(kept.data), samples);
}

// A device described to keep nothing writes no file: one that is there already stays as it was.
TEST_F(EngineStreams, PlaybackOnADeviceThatKeepsNothingWritesNoFile)
{
    // The inner braces make an array of objects, one per wave device, and the position is the wave
    // id. Both directions prefer device 0, so the id 1 expected below must come from choosing the
    // handset.
    const std::string text = nlohmann::json{
        {"wave_in", {{{"name", "Card"}}}},
        {"wave_out", {{{"name", "Card"}}, {{"name", "HOLTEK USB PHONE"}, {"channels", 2}, {"keep", false}}}},
        {"preferred", {{"wave_in", 0}, {"wave_out", 0}}},
        {"mixers", nlohmann::json::array()}}.dump();
    virtual_system sound(text);
    const std::vector<int16_t> earlier = ramp(100);
    // Put there before the engine starts. The two ramps begin alike, so it is the length that
    // would give a write away: 200 samples here against the 16000 played.
    write_wav(sound.kept_wav_path(1), {1, channels, rate, 16, to_bytes(earlier)});
    ASSERT_EQ(audio_engine_open(), paNoError);
    engine_device device;
    PaStream *stream = open_started_output(device);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(device.wave_id, 1u);
    const std::vector<int16_t> samples = ramp(rate);
    ASSERT_EQ(Pa_WriteStream(stream, samples.data(), rate), paNoError);
    EXPECT_EQ(Pa_StopStream(stream), paNoError);
    EXPECT_EQ(audio_engine_close_stream(stream), paNoError);
    EXPECT_EQ(to_samples16(read_wav(sound.kept_wav_path(1)).data), earlier);
}

// The handset exists only as wave-in device 1 here. Its source holds exactly as many frames as are
// read, so the comparison covers the whole file from its first frame.
TEST_F(EngineStreams, CaptureReadsTheDescribedSource)
{
    temp_dir source_dir;
    const std::vector<int16_t> source = ramp(4000);
    write_wav(source_dir.file("mic.wav"), {1, channels, rate, 16, to_bytes(source)});
    const std::string text = nlohmann::json{
        {"wave_in", {{{"name", "Card"}}, {{"name", "HOLTEK USB PHONE"}, {"channels", 2}, {"source", source_dir.file("mic.wav")}}}},
        {"wave_out", {{{"name", "Card"}}}},
        {"preferred", {{"wave_in", 0}, {"wave_out", 0}}},
        {"mixers", nlohmann::json::array()}}.dump();
    virtual_system sound(text);
    ASSERT_EQ(audio_engine_open(), paNoError);
    engine_device device;
    ASSERT_TRUE(audio_engine_default_input(device));
    EXPECT_EQ(device.wave_id, 1u);

    PaStream *stream = nullptr;
    ASSERT_EQ(audio_engine_open_stream(&stream, sound_direction::input, device, channels, paInt16, rate, 1024, paClipOff),
              paNoError);
    ASSERT_EQ(Pa_StartStream(stream), paNoError);
    // Sized in samples, 8000, while the read below asks for the same audio as 4000 frames.
    std::vector<int16_t> captured(source.size());
    ASSERT_EQ(Pa_ReadStream(stream, captured.data(), 4000), paNoError);
    audio_engine_close_stream(stream);
    EXPECT_EQ(captured, source);
}

// The stream is deliberately left open and unstopped across the second start. Afterwards its
// pointer serves only as a key for the registry lookup and must not be passed to PortAudio.
TEST_F(EngineStreams, StartClosesOpenStreamsAndOneStopEndsTheEngine)
{
    virtual_system sound;
    ASSERT_EQ(audio_engine_open(), paNoError);
    engine_device device;
    PaStream *stream = open_started_output(device);
    const std::vector<int16_t> samples = ramp(2048);
    ASSERT_EQ(Pa_WriteStream(stream, samples.data(), 2048), paNoError);

    ASSERT_EQ(audio_engine_open(), paNoError) << "a second start in a row";
    sound_stream_devices registered;
    EXPECT_FALSE(sound_stream_devices_of(stream, registered)) << "the open stream was closed by the start";
    EXPECT_EQ(to_samples16(read_wav(sound.kept_wav_path(1)).data), samples) << "and its audio kept in full";

    EXPECT_EQ(audio_engine_stop(), paNoError);
    // PortAudio counts initializations and wants one Pa_Terminate for each. Had the second start
    // added one without ending the first, this call would find the engine still running and return
    // paNoError.
    EXPECT_EQ(Pa_Terminate(), paNotInitialized) << "one stop ends the engine";
}


// A sound system that cannot start fails the start before the engine is touched: the open stream
// is closed, no defaults remain from the last start, and another start on a working system
// recovers.
TEST_F(EngineStreams, AStartWithoutASoundSystemFailsAndClosesWhatWasOpen)
{
    virtual_system sound;
    ASSERT_EQ(audio_engine_open(), paNoError);
    engine_device device;
    PaStream *stream = open_started_output(device);
    ASSERT_NE(stream, nullptr);

    setenv("PHONEAUD_SOUND_SYSTEM", "no-such-sound-system", 1);
    EXPECT_EQ(audio_engine_open(), paDeviceUnavailable);
    // Set back before the checks, so that the start at the end of the test finds a working system
    // again.
    setenv("PHONEAUD_SOUND_SYSTEM", "virtual", 1);
    sound_stream_devices registered;
    EXPECT_FALSE(sound_stream_devices_of(stream, registered));
    EXPECT_FALSE(audio_engine_default_output(device));
    EXPECT_EQ(Pa_Terminate(), paNotInitialized) << "the engine was left stopped";

    ASSERT_EQ(audio_engine_open(), paNoError);
    EXPECT_TRUE(audio_engine_default_output(device));
    EXPECT_EQ(audio_engine_stop(), paNoError);
}

// The directory's name reaches alsa-lib's configuration (the kept file's path): every byte of it
// must, or the played sound lands in a folder the library never checked.
TEST_F(EngineStreams, PlaybackIsKeptInTheDirectoryNamedWhateverItsBytes)
{
    // Line break, quotes, backslash and tab all mean something in alsa-lib's configuration syntax,
    // so a path written there unescaped would be cut or changed.
    virtual_system sound;
    const std::string named = sound.dir() + "/line1\nline2 \"quoted\" back\\slash\ttab";
    // Declared after `sound`, so it is destroyed first, while the virtual system still exists.
    const scoped_variable dir("PHONEAUD_VIRTUAL_DIR", named.c_str());
    ASSERT_EQ(audio_engine_open(), paNoError);
    engine_device device;
    PaStream *stream = open_started_output(device);
    ASSERT_NE(stream, nullptr);
    const std::vector<int16_t> samples = ramp(1024);
    ASSERT_EQ(Pa_WriteStream(stream, samples.data(), 1024), paNoError);
    EXPECT_EQ(Pa_StopStream(stream), paNoError);
    EXPECT_EQ(audio_engine_close_stream(stream), paNoError);

    EXPECT_EQ(to_samples16(read_wav(named + "/wave-out-1.wav").data), samples);
    // A mangled name could create a sibling folder. Plain files beside the named directory are
    // allowed, any other directory fails the test.
    for (const auto &entry : std::filesystem::directory_iterator(sound.dir()))
        EXPECT_TRUE(entry.path() == named || !entry.is_directory()) << "played into " << entry.path();
}
