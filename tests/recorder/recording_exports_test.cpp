// The recording exports on the virtual handset, with the module context and its monitor running:
// what the host gets back, the state it leaves, the messages it receives and the files it finds.
#include "media/media_file.h"
#include "module/module.h"
#include "phoneaud/phoneaud.h"
#include "recorder/file_size_limit.h"
#include "recorder/recording_check.h"
#include "support/child_process.h"
#include "support/process_threads.h"
#include "support/utf16.h"
#include "support/virtual_system.h"
#include "support/wait.h"
#include "support/wav_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A marker the tests put in the error variable before a call. Finding it afterwards shows that the
// call left the variable alone, and a refusal must have replaced it with its own code.
constexpr int32_t untouched_error = 12345;
constexpr double handset_tone_hz = 440.0;
// The built-in description's mixers: 0 serves wave devices 0, 1 the handset; controls 1 speaker
// volume, 2 mute, 5 microphone volume.
constexpr uint32_t card_mixer = 0, handset_mixer = 1;
constexpr uint32_t speaker_volume_control = 1, mute_control = 2, microphone_volume_control = 5;
constexpr uint32_t initial_volume = 32768;

// The window is made first because the module is given it at initialization as the place for its
// messages. The tests read the module's state and stream straight from its context, beside what
// the exports return. GoogleTest runs TearDown even when an assertion in SetUp has failed, so the
// teardown may also meet a half-finished setup.
struct RecordingExports : testing::Test {
    void SetUp() override
    {
        window = PhoneCreateMessageWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(InitPhoneAudModule(window), 1);
        ASSERT_EQ(PhoneSetDeviceProp(u"HOLTEK USB PHONE"), PHONE_OK);
    }
    void TearDown() override
    {
        // The module goes before the window, as its monitor may still post to that window until it
        // has been shut down.
        UninitPhoneAudModule();
        PhoneDestroyMessageWindow(window);
    }

    std::string path(const std::string &name) const { return sound.dir() + "/" + name; }

    PhoneRecorder record(const std::string &file, int32_t sample_rate, int32_t channels, int32_t *error)
    {
        // The converted name is a temporary that lives until the call returns, which is long
        // enough for this synchronous export.
        return PhoneRecordFile(utf16(file).c_str(), sample_rate, channels, 0, error);
    }

    // Both helpers go through the current context, so they may be used only while the module is
    // initialized. The test that uninitializes it early does not call them afterwards.
    static phone_state state() { return module_current()->state.load(); }
    static PaStream *active_stream() { return module_current()->active_stream.load(); }

    // Waits until the recording's file has grown past `bytes`: sound is being written.
    static bool grows_past(const std::string &file, uintmax_t bytes)
    {
        // On failure this overload of file_size returns the largest uintmax_t, which is greater
        // than any smaller bound. Without the check of the error code, a file that does not exist
        // yet would count as grown.
        return eventually([&] {
            std::error_code ignored;
            return std::filesystem::file_size(file, ignored) > bytes && !ignored;
        });
    }

    // Takes the messages of the host window until `bound` passes without one; counts WM_PHONE_END
    // (all of them with wParam 0 and lParam 1) and the others.
    struct messages {
        int ends = 0;
        int malformed_ends = 0;
        int others = 0;
    };
    messages take_messages(std::chrono::milliseconds bound)
    {
        messages seen;
        PhoneMessage message;
        // The bound starts anew after each message, so the whole call can last longer than
        // `bound`. With 0ms it takes what is already queued and does not linger.
        while (PhoneGetMessage(window, &message, static_cast<int>(bound.count())) == 1) {
            if (message.message != WM_PHONE_END)
                ++seen.others;
            else if (message.wParam != 0 || message.lParam != 1)
                ++seen.malformed_ends;
            else
                ++seen.ends;
        }
        return seen;
    }
    // Waits for the next WM_PHONE_END, skipping nothing else; `how` is its wParam.
    bool end_message_arrives(uintptr_t how = PHONE_END_COMPLETE)
    {
        // Exactly one message is taken. If another kind comes first, the result is false and that
        // message is gone, so callers also check by this that nothing was queued ahead of the end.
        PhoneMessage message;
        return PhoneGetMessage(window, &message, 60000) == 1 && message.message == WM_PHONE_END &&
               message.wParam == how && message.lParam == 1;
    }

    // A member, so the virtual system is in place before SetUp starts the module and outlasts
    // TearDown. A derived fixture can still adjust it in its constructor.
    virtual_system sound;
    PhoneWindow window = nullptr;
};

// The virtual devices paced at twice real time. The speed is set before the monitor starts:
// the environment is not to be changed while the library's threads read it.
struct PacedRecordingExports : RecordingExports {
    // GoogleTest constructs the fixture before it calls SetUp, so the speed is set before
    // InitPhoneAudModule runs.
    PacedRecordingExports() { sound.set_speed(2); }
};

TEST_F(RecordingExports, StopEndsTheRecordingAndTellsTheHost)
{
    const std::string file = path("call.mp3");
    int32_t error = untouched_error;
    PhoneRecorder recorder = record(file, 8000, 1, &error);
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(error, untouched_error) << "success leaves the host's variable alone";
    EXPECT_EQ(state(), phone_state::recording);
    EXPECT_NE(active_stream(), nullptr) << "the input stream is published for the volume calls";
    // 20000 bytes are 160000 bits, so the file holds over a second of sound at any bit rate below
    // 160 kbit/s. The frame count checked below rests on this.
    ASSERT_TRUE(grows_past(file, 20000));

    PhoneStopRecord(recorder);
    EXPECT_EQ(state(), phone_state::idle) << "the stop returns once the recording has ended";
    EXPECT_EQ(active_stream(), nullptr);
    // Taken with no waiting time, so an end posted after the stop had returned could be missed
    // here and fail the test. The 200 ms wait further down catches a second, late message.
    const messages at_return = take_messages(0ms);
    EXPECT_EQ(at_return.ends, 1) << "the end is reported by the time the stop returns";
    EXPECT_EQ(at_return.malformed_ends + at_return.others, 0);
    EXPECT_EQ(take_messages(200ms).ends, 0) << "one end, one message";

    const decoded_recording recorded = decode_recording(file);
    EXPECT_EQ(recorded.sample_rate, 8000);
    EXPECT_EQ(recorded.channels, 1);
    EXPECT_GT(recorded.frames(), 8000u) << "at least the second of sound the file had grown by";
    // The first 1152 frames are skipped so that the codec's onset does not disturb the zero
    // crossings. They are two of the 576-frame blocks that sound_recorder_test.cpp expects for MP3
    // at 8000 Hz.
    EXPECT_NEAR(tone_frequency(recorded, 0, 1152), handset_tone_hz, 2.0);
}

struct channels_case {
    int32_t asked;
    int recorded;
};

class RecordingChannels : public RecordingExports, public testing::WithParamInterface<channels_case> {};

// The count is read back from the file, so it shows what was really written and not merely what
// the start accepted. A count out of range is adjusted without an error.
TEST_P(RecordingChannels, AreAtMostTwo)
{
    const std::string file = path("channels.wav");
    int32_t error = untouched_error;
    PhoneRecorder recorder = record(file, 16000, GetParam().asked, &error);
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(error, untouched_error);
    // With 16-bit samples at 16000 Hz, 16000 bytes are about half a second of mono or a quarter of
    // a second of stereo.
    ASSERT_TRUE(grows_past(file, 16000));
    PhoneStopRecord(recorder);
    EXPECT_EQ(decode_recording(file).channels, GetParam().recorded);
}

// Counts above two come down to two, and 0 also gives two. The generated suffix, such as Asked6,
// has to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Counts, RecordingChannels,
                         testing::Values(channels_case{1, 1}, channels_case{2, 2}, channels_case{3, 2},
                                         channels_case{6, 2}, channels_case{0, 2}),
                         [](const testing::TestParamInfo<channels_case> &info) {
                             return "Asked" + std::to_string(info.param.asked);
                         });

TEST_F(RecordingExports, StopIgnoresNullStaleAndMadeUpHandles)
{
    const std::string first_file = path("first.wav"), second_file = path("second.wav");
    PhoneRecorder first = record(first_file, 8000, 1, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(grows_past(first_file, 20000));
    PhoneStopRecord(nullptr);
    PhoneStopRecord(reinterpret_cast<PhoneRecorder>(uintptr_t{0x5eed}));
    EXPECT_EQ(state(), phone_state::recording);
    // The size is taken after both bogus stops, so growth past it is sound written since then.
    const uintmax_t size_then = std::filesystem::file_size(first_file);
    EXPECT_TRUE(grows_past(first_file, size_then)) << "the recording goes on";
    PhoneStopRecord(first);
    ASSERT_EQ(state(), phone_state::idle);

    PhoneRecorder second = record(second_file, 8000, 1, nullptr);
    ASSERT_NE(second, nullptr);
    // If the second recording were given the first one's handle, the stale stop below would end
    // it.
    EXPECT_NE(second, first);
    PhoneStopRecord(first);
    EXPECT_EQ(state(), phone_state::recording) << "the first recording's handle does not name the second";
    ASSERT_TRUE(grows_past(second_file, 20000));
    PhoneStopRecord(second);
    EXPECT_EQ(state(), phone_state::idle);
    // No message was taken earlier, so both ends are still queued. A third would mean that one of
    // the ignored stops had reported an end too.
    EXPECT_EQ(take_messages(500ms).ends, 2);
}

// One way for a start to fail. `prepare` runs after SetUp, with the module already running, and
// `file_created` tells whether the failure comes before or after the file is made.
struct refusal_case {
    const char *name;
    std::function<void(RecordingExports &)> prepare;
    std::u16string file; // relative to the virtual directory; empty: a null name
    int32_t error;
    bool file_created; // holding no sound
};

class RecordingRefused : public RecordingExports, public testing::WithParamInterface<refusal_case> {};

TEST_P(RecordingRefused, ReturnsNullAndLeavesTheModuleIdle)
{
    const refusal_case &c = GetParam();
    c.prepare(*this);
    // Counted after `prepare`, so that the comparison covers the refused start alone.
    const int threads_before = process_thread_count();
    // The name is joined in UTF-16 and does not go through record(), because a lone surrogate has
    // no valid UTF-8 form and could not be carried in a std::string path.
    const std::u16string name = c.file.empty() ? u"" : utf16(sound.dir() + "/") + c.file;
    int32_t error = untouched_error;
    EXPECT_EQ(PhoneRecordFile(c.file.empty() ? nullptr : name.c_str(), 8000, 1, 0, &error), nullptr);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(state(), phone_state::idle);
    EXPECT_EQ(active_stream(), nullptr);
    EXPECT_EQ(process_thread_count(), threads_before) << "no recorder thread is left";
    EXPECT_EQ(take_messages(100ms).ends, 0);

    const std::string created = path("refused.wav");
    // The file looked for is refused.wav in the virtual directory, whatever name the case passed.
    // It is expected just for the missing input device, where the file is created before the
    // device is found wanting.
    ASSERT_EQ(std::filesystem::exists(created), c.file_created);
    if (c.file_created) {
        EXPECT_EQ(decode_recording(created).frames(), 0u);
    }
}

// 604 code units before the directory is added. It is defined ahead of the table because the table
// copies it, and objects in one source file are initialized in the order of their definitions.
const std::u16string too_long_name = std::u16string(600, u'a') + u".wav";

// In the surrogate case the hex escape ends at the dot, which is not a hex digit. A name going on
// with a letter from a to f or a digit would change the code unit.
const refusal_case refusal_cases[] = {
    {"FileCannotBeCreated", [](RecordingExports &) {}, u"no-such-folder/refused.wav", PHONE_ERROR_FAILED, false},
    {"NoInputDevice", [](RecordingExports &t) { t.sound.write_description(description_without_input()); },
     u"refused.wav", PHONE_ERROR_FAILED, true},
    {"NameTooLong", [](RecordingExports &) {}, too_long_name, PHONE_ERROR_FAILED, false},
    {"NameNotUtf16", [](RecordingExports &) {}, u"refused\xD800.wav", PHONE_ERROR_FAILED, false},
    {"NullName", [](RecordingExports &) {}, u"", PHONE_ERROR_FAILED, false},
};
INSTANTIATE_TEST_SUITE_P(Causes, RecordingRefused, testing::ValuesIn(refusal_cases),
                         [](const testing::TestParamInfo<refusal_case> &info) { return info.param.name; });

TEST_F(RecordingExports, RefusedWithoutAContext)
{
    // TearDown uninitializes the module again, so this test also needs a second call to be
    // harmless.
    UninitPhoneAudModule();
    int32_t error = untouched_error;
    EXPECT_EQ(record(path("refused.wav"), 8000, 1, &error), nullptr);
    EXPECT_EQ(error, PHONE_ERROR_STATE);
    EXPECT_FALSE(std::filesystem::exists(path("refused.wav")));
    EXPECT_EQ(record(path("refused.wav"), 8000, 1, nullptr), nullptr) << "a null error variable is not written";
    // Nothing is asserted here: the test asks that a stop with a non-null handle comes back when
    // there is no context.
    PhoneStopRecord(reinterpret_cast<PhoneRecorder>(uintptr_t{1}));
}

TEST_F(RecordingExports, SecondRecordingIsRefusedAndTheFirstGoesOn)
{
    const std::string file = path("first.wav");
    PhoneRecorder first = record(file, 8000, 1, nullptr);
    ASSERT_NE(first, nullptr);
    int32_t error = untouched_error;
    // This refusal comes before the file is created, so an existing recording of that name would
    // not be touched, unlike a start that fails at the input device.
    EXPECT_EQ(record(path("second.wav"), 8000, 1, &error), nullptr);
    EXPECT_EQ(error, PHONE_ERROR_STATE);
    EXPECT_FALSE(std::filesystem::exists(path("second.wav")));
    EXPECT_EQ(state(), phone_state::recording);
    // 40000 bytes are 2.5 seconds of 16-bit mono at 8000 Hz.
    ASSERT_TRUE(grows_past(file, 40000)) << "the first recording goes on";
    PhoneStopRecord(first);
    EXPECT_EQ(state(), phone_state::idle);
}

// Pacing keeps the playback alive while the recording is tried: 16000 frames at 8000 Hz are two
// seconds of sound, about one second at double speed. Unpaced, it could be over before the
// refusal.
TEST_F(PacedRecordingExports, RefusedWhilePlayingAndThePlaybackGoesOn)
{
    wav_file played;
    played.channels = 1;
    played.sample_rate = 8000;
    played.bits_per_sample = 16;
    played.data = to_bytes(numbered_samples(16000, 1));
    write_wav(path("played.wav"), played);
    // The playback reports to a window of its own, so its end message can be awaited without the
    // module's messages in between.
    PhoneWindow play_window = PhoneCreateMessageWindow();
    PhonePlayer player = PhoneOpenSoundFile(utf16(path("played.wav")).c_str(), 0, nullptr, play_window);
    ASSERT_NE(player, nullptr);
    PhonePlaySoundFile(player);
    ASSERT_TRUE(eventually([player] {
        int64_t position = 0;
        return GetCurPos(player, &position) == PHONE_OK && position > 0;
    })) << "the file is playing";

    int32_t error = untouched_error;
    EXPECT_EQ(record(path("refused.wav"), 8000, 1, &error), nullptr);
    EXPECT_EQ(error, PHONE_ERROR_STATE);
    EXPECT_EQ(state(), phone_state::playing);
    EXPECT_FALSE(std::filesystem::exists(path("refused.wav")));

    PhoneMessage message;
    ASSERT_EQ(PhoneGetMessage(play_window, &message, 60000), 1) << "the playback ends by itself";
    EXPECT_EQ(message.message, static_cast<uint32_t>(WM_PHONE_END));
    // The samples are numbered, so a frame lost, repeated or shifted by the refused recording
    // would show in this comparison.
    EXPECT_EQ(read_wav(sound.kept_wav_path(1)).data, played.data) << "the handset played all of it";
    PhoneDestroyMessageWindow(play_window);
}

TEST_F(RecordingExports, RecordingEndsByItselfWhenTheFileIsFull)
{
    const std::string file = path("full.mp3");
    {
        // The limit holds for the whole process, so the scope covers the recording and is left
        // before the file is decoded.
        const file_size_limit limit(60000);
        PhoneRecorder recorder = record(file, 8000, 1, nullptr);
        ASSERT_NE(recorder, nullptr);
        EXPECT_TRUE(end_message_arrives(PHONE_END_FAILED)) << "without any stop, as a failure";
        // The state is polled because the end message may be received before the module has become
        // idle. The stop that follows uses the handle of an ended recording and must do nothing.
        EXPECT_TRUE(eventually([] { return state() == phone_state::idle; }));
        EXPECT_EQ(active_stream(), nullptr);
        PhoneStopRecord(recorder);
    }
    const decoded_recording recorded = decode_recording(file);
    EXPECT_GT(recorded.frames(), 8000u);
    EXPECT_NEAR(tone_frequency(recorded, 0, 1152), handset_tone_hz, 2.0);
}

TEST_F(RecordingExports, VolumeCallsUseTheRecordingsStream)
{
    PhoneRecorder recorder = record(path("volumes.wav"), 8000, 1, nullptr);
    ASSERT_NE(recorder, nullptr);
    // The stream is input only: its input mixer is the handset's, and so is its output mixer, as
    // the handset's wave-out device is the one the library's playbacks use; wave-out device 0 is
    // left alone.
    EXPECT_EQ(SetPhoneVolume(1000, 2000), PHONE_OK);
    EXPECT_EQ(SetMicVolume(3000), PHONE_OK);
    EXPECT_EQ(state(), phone_state::recording) << "no state of their own while a stream runs";
    EXPECT_NEAR(sound.control_value(handset_mixer, speaker_volume_control), 1000.0, 1.0);
    // Compared exactly, because no call should have touched this control. The handset's controls
    // get a tolerance of 1 for rounding between the volume scales.
    EXPECT_EQ(sound.control_value(card_mixer, speaker_volume_control), initial_volume);
    EXPECT_NEAR(sound.control_value(handset_mixer, microphone_volume_control), 3000.0, 1.0);
    int32_t microphone = -1;
    EXPECT_EQ(GetMicVolume(&microphone), PHONE_OK);
    EXPECT_NEAR(microphone, 3000, 1);
    PhoneStopRecord(recorder);
    EXPECT_EQ(state(), phone_state::idle);
}

TEST_F(PacedRecordingExports, MonitorPostsNothingWhileRecording)
{
    // The mute is reported while idle first, which proves that the monitor is running and
    // watching. Otherwise the silence during the recording would prove nothing.
    sound.set_control_value(handset_mixer, mute_control, 1);
    PhoneMessage message;
    ASSERT_EQ(PhoneGetMessage(window, &message, 10000), 1) << "idle, the monitor reports the mute";
    ASSERT_EQ(message.message, static_cast<uint32_t>(WM_PHONE_MUTED));

    PhoneRecorder recorder = record(path("muted.mp3"), 8000, 1, nullptr);
    ASSERT_NE(recorder, nullptr);
    // Drops whatever was posted before the recording took hold, so that the count below starts
    // from an empty queue.
    take_messages(0ms);
    // Two of the monitor's periods.
    const messages during = take_messages(4500ms);
    EXPECT_EQ(during.others + during.ends, 0);
    PhoneStopRecord(recorder);
    // The end must be the very next message, so nothing from the monitor may have slipped in
    // before it.
    EXPECT_TRUE(end_message_arrives());
}

} // namespace

// A limit of sound ends the recording by itself with exactly that much sound, as a stop would end
// it, and the status tells the level and the length, also once the recording has ended.
TEST_F(RecordingExports, ALimitedRecordingHoldsExactlyItsLengthAndTellsItsStatus)
{
    for (const char *name : {"limited.wav", "limited.flac"}) {
        const std::string file = path(name);
        // 750 ms at 16000 Hz are 12000 frames. That is no multiple of the 576, 1024 or 2048 frame
        // blocks seen in sound_recorder_test.cpp, so an exact length needs the last block to be
        // cut.
        ASSERT_EQ(PhoneSetRecordLimit(750), 750);
        PhoneRecorder recorder = record(file, 16000, 1, nullptr);
        // A negative limit is taken as 0, which means none. It is reset before the recorder is
        // checked, so a failed start does not leave the limit behind.
        ASSERT_EQ(PhoneSetRecordLimit(-5), 0) << "a later change is not this recording's";
        ASSERT_NE(recorder, nullptr);
        EXPECT_TRUE(end_message_arrives(PHONE_END_COMPLETE)) << name;
        int64_t recorded_ms = -1;
        int32_t peak = -1;
        EXPECT_EQ(PhoneGetRecordStatus(recorder, &recorded_ms, &peak), PHONE_OK);
        EXPECT_EQ(recorded_ms, 750);
        EXPECT_GT(peak, 1000) << "the handset's tone";
        // The peak is a magnitude, and that of the lowest 16-bit sample, -32768, is 32768.
        EXPECT_LE(peak, 32768);
        EXPECT_EQ(decode_recording(file).frames(), 12000u) << name;
    }
    int64_t recorded_ms = 0;
    int32_t peak = 0;
    EXPECT_EQ(PhoneGetRecordStatus(nullptr, &recorded_ms, &peak), PHONE_ERROR_STATE);
    EXPECT_EQ(PhoneGetRecordStatus(reinterpret_cast<PhoneRecorder>(uintptr_t{987654}), &recorded_ms, &peak),
              PHONE_ERROR_STATE);
    // A null result variable is answered with a different error from an unknown handle.
    EXPECT_EQ(PhoneGetRecordStatus(reinterpret_cast<PhoneRecorder>(uintptr_t{1}), nullptr, &peak), PHONE_ERROR_FAILED);
    // At 48000 Hz the cap comes to 4.8e16 frames, well inside 64 bits, while INT64_MAX
    // milliseconds multiplied by a sample rate would not fit.
    EXPECT_EQ(PhoneSetRecordLimit(INT64_MAX), 1'000'000'000'000) << "capped, so that frames cannot overflow";
    EXPECT_EQ(PhoneSetRecordLimit(0), 0);
}

// An M4A recording states its encoder's priming (1024 samples of AAC) and its length in its edit
// list: FFmpeg, ffprobe and the status all say the 2000 ms the limit asked for, and the priming
// is not played. FFmpeg 5.1 still decodes its last frame whole.
TEST_F(RecordingExports, ALimitedM4aRecordingStatesThePrimingAndTheLengthItHolds)
{
    const std::string file = path("limited.m4a");
    ASSERT_EQ(PhoneSetRecordLimit(2000), 2000);
    PhoneRecorder recorder = record(file, 8000, 1, nullptr);
    ASSERT_NE(recorder, nullptr);
    EXPECT_TRUE(end_message_arrives(PHONE_END_COMPLETE));
    // Reset ahead of the assertions that may leave the test early, so later recordings are not
    // limited.
    PhoneSetRecordLimit(0);
    int64_t recorded_ms = -1;
    int32_t peak = -1;
    EXPECT_EQ(PhoneGetRecordStatus(recorder, &recorded_ms, &peak), PHONE_OK);
    EXPECT_EQ(recorded_ms, 2000);

    const media_file_owner reader(media_file_create());
    ASSERT_EQ(media_file_open(reader.get(), file.c_str(), media_file_read), 1);
    int bit_rate = 0, rate = 0, channels = 0, duration_ms = 0, format = 0;
    ASSERT_EQ(media_file_stream_info(reader.get(), &bit_rate, &rate, &channels, &duration_ms, &format), 1);
    EXPECT_EQ(duration_ms, 2000);
    const size_t frames = decode_recording(file).frames();
    // 2000 ms at 8000 Hz are 16000 frames, or 15.625 AAC frames of 1024. Decoding the last one
    // whole gives up to 16384, while playing the priming as well would give at least 17024 and
    // fail the upper bound.
    EXPECT_GE(frames, 16000u);
    EXPECT_LT(frames, 16000u + 1024u) << "the priming is not played";

    // The shell exits with 77 when ffprobe is not installed, which keeps that case apart from a
    // failure of ffprobe itself. The checks through the library's own reader have already run by
    // then.
    const process_result probed =
        run_process({"sh", "-c", "command -v ffprobe >/dev/null || exit 77; ffprobe -v error -show_entries "
                                 "format=duration -of default=noprint_wrappers=1:nokey=1 '" + file + "'"});
    if (probed.exit_code == 77)
        GTEST_SKIP() << "no ffprobe";
    EXPECT_EQ(probed.exit_code, 0) << probed.err;
    EXPECT_EQ(probed.out, "2.000000\n");
}

// A rate the input device refuses fails the start with none of PortAudio's own diagnostics
// ("Expression '...' failed in ...") on standard error.
TEST_F(RecordingExports, ARefusedRateFailsWithoutTheAudioEnginesOwnDiagnostics)
{
    for (const int32_t rate : {4000, 200000}) {
        int32_t error = 0;
        // The capture redirects the standard error descriptor itself, so text printed by a C
        // library is caught too. Each capture has to be fetched before the next round starts
        // another.
        testing::internal::CaptureStderr();
        PhoneRecorder recorder = record(path("refused.wav"), rate, 1, &error);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(recorder, nullptr) << rate;
        EXPECT_EQ(error, PHONE_ERROR_FAILED) << rate;
        EXPECT_EQ(printed.find("Expression"), std::string::npos) << rate << ": " << printed;
        EXPECT_EQ(state(), phone_state::idle);
    }
}
