// One behaviour suite over every sound system this machine can run: the virtual system, the pulse
// layer on a PulseAudio and on a PipeWire server of the test's own, and the ALSA layer on emulated
// USB cards. Each test changes the
// sound system from outside, as another program would, and looks at it the same way.
#include "sound_system_fixture.h"

#include "device/audio_engine.h"
#include "device/device_settings.h"
#include "phoneaud/phoneaud.h"
#include "support/message_wait.h"
#include "support/redirected_descriptor.h"
#include "support/saved_environment.h"
#include "support/temp_dir.h"
#include "support/text_file.h"
#include "support/utf16.h"
#include "support/wait.h"
#include "support/wav_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include <time.h>
#include <unistd.h>

namespace {

using std::chrono::milliseconds;

// The fixture starts one sound system per test, initialises the phone library on it with a message
// window, and takes both down again. The tests then work from two sides: they call the library's
// exports or the engine and look at the effect through the fixture, or change the system through
// the fixture and expect the exports or window messages to show it. The later tests also play and
// record tones, and make the system vanish in the middle of a stream. The processor time read here
// covers all threads of the process, so a busy loop in a library thread shows up in it.
double process_cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

constexpr int message_wait_ms = 10000;

// How many streams the library's log says were opened (it logs each at the info level).
size_t streams_opened(const std::string &log_path)
{
    const std::string log = read_text_file(log_path);
    size_t count = 0;
    for (size_t at = 0; (at = log.find(" stream on \"", at)) != std::string::npos; ++at)
        count += log.compare(log.find('\n', at) - 7, 7, "is open") == 0;
    return count;
}
constexpr double play_frequency_hz = 1000;
constexpr double sample_rate = 8000;

// A volume written reads back as written or one less.
testing::AssertionResult reads_as_written(uint32_t read, uint32_t written)
{
    if (read == written || read == written - 1)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "reads " << read << " for " << written;
}

class SoundSystem : public testing::TestWithParam<system_kind> {
protected:
    void SetUp() override
    {
        std::string why;
        // Returns null with the reason in `why` when this machine cannot run the system; the test
        // is then skipped rather than failed.
        system = sound_system_fixture::start(GetParam(), why);
        if (!system)
            GTEST_SKIP() << why;
        window = PhoneCreateMessageWindow();
        // The system has to run before the module starts on it, and the window has to exist
        // because the module posts its messages there.
        ASSERT_EQ(InitPhoneAudModule(window), 1);
    }
    void TearDown() override
    {
        // GoogleTest still calls TearDown after a skip in SetUp, when there is neither a module
        // nor a window to take down.
        if (!system)
            return;
        // Taken down in reverse order: the module first, while its window and its sound system
        // still exist, and the system last.
        UninitPhoneAudModule();
        PhoneDestroyMessageWindow(window);
        // The settings belong to the process rather than to one start, so they would otherwise
        // carry over into the next test.
        set_settings({1, 0}, {1, 0});
        system.reset();
    }

    static void set_settings(selection_settings input, selection_settings output)
    {
        PhoneSetDefaultInputDevice(input.default_device);
        PhoneSetCurInputDevice(input.cur_device);
        PhoneSetDefaultOutputDevice(output.default_device);
        PhoneSetCurOutputDevice(output.cur_device);
    }

    // The next message of `id` for the host window, skipping others.
    std::optional<PhoneMessage> next_message(uint32_t id)
    {
        // Messages with other ids are used up by the wait, so tests must ask for messages in the
        // order they expect them.
        PhoneMessage message{};
        if (wait_for_message(window, id, message, milliseconds(message_wait_ms)))
            return message;
        return std::nullopt;
    }

    // A second of a tone played to its end is heard on the handset.
    void expect_the_handset_hears_a_playback()
    {
        const std::string tune = files.file("tone.wav");
        write_tone_wav(tune, play_frequency_hz, static_cast<uint32_t>(sample_rate), 1.0, 10000);
        system->listen();
        int32_t error = 0;
        PhonePlayer player = PhoneOpenSoundFile(utf16(tune).c_str(), 0, &error, window);
        ASSERT_NE(player, nullptr) << error;
        PhonePlaySoundFile(player);
        ASSERT_TRUE(next_message(WM_PHONE_END));
        const std::vector<int16_t> heard = system->heard();
        ASSERT_GT(heard.size(), sample_rate / 4) << "at least a quarter of the second came through";
        EXPECT_NEAR(tone_frequency(heard, sample_rate), play_frequency_hz, play_frequency_hz * 0.05);
    }

    // Takes WM_PHONE_DEVICE messages for the host window until those with wParam `arrived` have
    // named every direction in `directions`, or the time is up (other messages are dropped, but
    // a WM_PHONE_END is kept in end_passed_over); gives the directions named. A message of the
    // other kind meanwhile is a failure.
    unsigned device_directions(uintptr_t arrived, unsigned directions)
    {
        unsigned named = 0;
        end_passed_over.reset();
        const auto deadline = clock_type::now() + milliseconds(message_wait_ms);
        PhoneMessage message{};
        while ((named & directions) != directions) {
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - clock_type::now());
            if (left.count() <= 0 || PhoneGetMessage(window, &message, static_cast<int>(left.count())) != 1)
                break;
            if (message.message == WM_PHONE_END)
                end_passed_over = message;
            if (message.message != WM_PHONE_DEVICE)
                continue;
            EXPECT_EQ(message.wParam, arrived) << "lParam " << message.lParam;
            EXPECT_NE(message.lParam, 0);
            named |= static_cast<unsigned>(message.lParam);
        }
        return named;
    }

    // Plays `seconds` of a tone from a file of its own, its end posted to the host window; null
    // (and a failure) when it does not open.
    PhonePlayer play_tone(double seconds)
    {
        const std::string tune = files.file("long.wav");
        write_tone_wav(tune, play_frequency_hz, static_cast<uint32_t>(sample_rate), seconds, 10000);
        int32_t error = 0;
        PhonePlayer player = PhoneOpenSoundFile(utf16(tune).c_str(), 0, &error, window);
        EXPECT_NE(player, nullptr) << error;
        if (player)
            PhonePlaySoundFile(player);
        return player;
    }

    // The steps of the cases of a server that hangs (below), for the servers reached at their
    // local socket and over TCP.
    void a_playback_stops_while_the_server_hangs();
    void a_recording_stops_while_the_server_hangs_and_keeps_what_it_had();
    void the_idle_monitor_and_the_volume_calls_return_while_the_server_hangs();
    void expect_a_playback_once_the_server_answers_again();
    void expect_a_pause_with_nothing_lost(double tone_s, int pause_at_ms);

    // Whether `recorder`, whose device was taken away, ended by itself within 2.5 s with
    // PHONE_END_FAILED (its WM_PHONE_END may have come already: `came`). One that did not is
    // stopped; the talker into the handset is quieted either way.
    testing::AssertionResult recording_ended_as_failed(PhoneRecorder recorder, std::optional<PhoneMessage> came)
    {
        PhoneMessage ended = came.value_or(PhoneMessage{});
        const bool ended_by_itself = came || wait_for_message(window, WM_PHONE_END, ended, milliseconds(2500));
        if (!ended_by_itself)
            PhoneStopRecord(recorder);
        system->quiet();
        if (!ended_by_itself)
            return testing::AssertionFailure() << "no WM_PHONE_END";
        if (ended.wParam != static_cast<uintptr_t>(PHONE_END_FAILED))
            return testing::AssertionFailure() << "WM_PHONE_END with wParam " << ended.wParam;
        return testing::AssertionSuccess();
    }

    std::unique_ptr<sound_system_fixture> system;
    PhoneWindow window = nullptr;
    temp_dir files;
    // The last WM_PHONE_END device_directions passed over.
    std::optional<PhoneMessage> end_passed_over;
};

// The handset's name as the system's own tools show it (pactl list short sinks, the ALSA card's
// id; the virtual system has only the library's PCM names).
std::string handset_system_name(system_kind kind, bool input)
{
    switch (kind) {
    case system_kind::virtual_system: return input ? "phoneaud_wave_in_1" : "phoneaud_wave_out_1";
    case system_kind::pulseaudio:
    case system_kind::pipewire:
    case system_kind::pulseaudio_tcp:
    case system_kind::pipewire_tcp: return input ? "handset_mic" : "handset_out";
    case system_kind::alsa: return "PHONE"; // the id the kernel derives from the USB product string
    }
    return "";
}

TEST_P(SoundSystem, FindsTheHandsetByNameInBothDirections)
{
    PhoneDeviceList list{};
    list.size = sizeof list;
    ASSERT_EQ(PhoneGetDevices(&list), PHONE_OK) << list.sound_system_reason;
    EXPECT_EQ(std::string(list.sound_system), system->sound_system()) << list.sound_system_reason;

    struct expected_entry {
        uint32_t wave_id;
        bool input;
        const char *name;
    };
    const expected_entry expected[] = {
        {other_card_id, true, "Virtual Sound Card"}, {handset_id, true, "HOLTEK USB PHONE"},
        {other_card_id, false, "Virtual Sound Card"}, {handset_id, false, "HOLTEK USB PHONE"},
        {line_out_id, false, "Line Out"},
    };
    ASSERT_EQ(list.count, 7) << "two mapper entries and five wave devices";
    for (const expected_entry &entry : expected) {
        SCOPED_TRACE(entry.name);
        int found = -1;
        for (int i = 0; i < list.count && found < 0; ++i)
            if (list.entries[i].wave_id == entry.wave_id && (list.entries[i].input_channels > 0) == entry.input)
                found = i;
        ASSERT_GE(found, 0);
        EXPECT_STREQ(list.entries[found].name, entry.name);
        if (entry.wave_id == handset_id) {
            EXPECT_EQ(list.entries[found].system_name, handset_system_name(GetParam(), entry.input));
        }
        EXPECT_GT(entry.input ? list.entries[found].input_channels : list.entries[found].output_channels, 0);
        const int selected = entry.input ? list.selected_input : list.selected_output;
        EXPECT_EQ(selected == found, entry.wave_id == handset_id);
    }
}

// One row of the decision table for a single direction. `settings` holds S (default_device) and C
// (cur_device) of the row's text, preferred_before is D, and `used` is the device the streams get.
struct table_row {
    const char *what;
    sound_direction direction;
    uint32_t preferred_before;
    selection_settings settings;
    uint32_t preferred_after;
    uint32_t used;
};

// The handset is wave-out 1 with "Line Out" after it (N), and wave-in 1 with no wave-in device
// after it (no N).
const table_row table_rows[] = {
    {"handset preferred, S 1, C 0: preference moves to N, streams use H", sound_direction::output, handset_id, {1, 0},
     line_out_id, handset_id},
    {"handset preferred, S 1, C 1: preference moves to N, streams use N", sound_direction::output, handset_id, {1, 1},
     line_out_id, line_out_id},
    {"handset preferred, S 2, C 0: nothing sent, streams use H", sound_direction::output, handset_id, {2, 0},
     handset_id, handset_id},
    {"handset preferred, S 2, C 1: nothing sent, streams use N", sound_direction::output, handset_id, {2, 1},
     handset_id, line_out_id},
    {"handset preferred, no N, C 1: nothing sent, streams use H", sound_direction::input, handset_id, {1, 1},
     handset_id, handset_id},
    {"other preferred, S 0, C 0: the handset becomes preferred, streams use H", sound_direction::output,
     other_card_id, {0, 0}, handset_id, handset_id},
    {"other preferred, S 0, C 1: the handset becomes preferred, streams use D", sound_direction::output,
     other_card_id, {0, 1}, handset_id, other_card_id},
    {"other preferred, S 1, C 0: nothing sent, streams use H", sound_direction::output, other_card_id, {1, 0},
     other_card_id, handset_id},
    {"other preferred, S 1, C -1: nothing sent, streams use H", sound_direction::input, other_card_id, {1, -1},
     other_card_id, handset_id},
    {"other preferred, S 1, C 1: nothing sent, streams use D", sound_direction::output, other_card_id, {1, 1},
     other_card_id, other_card_id},
};

// All rows run on one started system. Each sets both preferences first, because the row before may
// have moved them. For example, an output row with the handset preferred and settings 1, 1 must
// leave "Line Out" preferred and in use, while the input with the same settings stays on the
// handset, having no device after it.
TEST_P(SoundSystem, EveryDecisionTableRowMovesTheSystemsPreferenceAsTheTableSays)
{
    for (const table_row &row : table_rows) {
        SCOPED_TRACE(row.what);
        const bool input = row.direction == sound_direction::input;
        const sound_direction other = input ? sound_direction::output : sound_direction::input;
        system->set_preferred(row.direction, row.preferred_before);
        system->set_preferred(other, other_card_id);
        // The other direction never sends anything.
        const selection_settings quiet{2, 0};
        // The tested direction gets the row's settings and the other one the quiet pair, so a
        // preference that moves in the wrong direction is caught at the end of the row.
        set_settings(input ? row.settings : quiet, input ? quiet : row.settings);

        ASSERT_EQ(audio_engine_open(), paNoError);
        engine_device used;
        // The engine forgets its defaults when it stops, so the chosen device is read before that.
        ASSERT_TRUE(input ? audio_engine_default_input(used) : audio_engine_default_output(used));
        audio_engine_stop();
        EXPECT_EQ(used.wave_id, row.used);
        EXPECT_EQ(system->preferred(row.direction), row.preferred_after);
        EXPECT_EQ(system->preferred(other), other_card_id);
    }
}

// The table's first row: without a handset nothing is sent, whatever the settings, and the streams
// use the system's device. The handset's going is seen at the next start.
TEST_P(SoundSystem, AnUnpluggedHandsetIsSeenAtTheNextStartAndNothingIsSent)
{
    system->set_preferred(sound_direction::output, other_card_id);
    system->set_preferred(sound_direction::input, other_card_id);
    engine_device input, output;
    set_settings({2, 0}, {2, 0});
    ASSERT_EQ(audio_engine_open(), paNoError);
    ASSERT_TRUE(audio_engine_default_output(output));
    audio_engine_stop();
    ASSERT_EQ(output.wave_id, handset_id) << "the handset is there before it is unplugged";

    set_settings({0, 0}, {0, 0});
    system->unplug_handset();

    PhoneDeviceList list{};
    list.size = sizeof list;
    ASSERT_EQ(PhoneGetDevices(&list), PHONE_OK);
    for (int i = 0; i < list.count; ++i)
        EXPECT_STRNE(list.entries[i].name, "HOLTEK USB PHONE") << "entry " << i;
    ASSERT_EQ(audio_engine_open(), paNoError);
    ASSERT_TRUE(audio_engine_default_input(input));
    ASSERT_TRUE(audio_engine_default_output(output));
    audio_engine_stop();
    EXPECT_EQ(input.wave_id, other_card_id);
    EXPECT_EQ(output.wave_id, other_card_id);
    EXPECT_EQ(system->preferred(sound_direction::input), other_card_id);
    EXPECT_EQ(system->preferred(sound_direction::output), other_card_id);
}

TEST_P(SoundSystem, VolumesAndMuteAgreeWithTheSystemBothWays)
{
    for (const uint32_t value : {1u, 100u, 32768u, 65535u}) {
        SCOPED_TRACE(value);
        ASSERT_EQ(SetPhoneVolume(value, 65535), PHONE_OK);
        EXPECT_TRUE(reads_as_written(system->speaker_volume(handset_id), value));
        ASSERT_EQ(SetMicVolume(value), PHONE_OK);
        EXPECT_TRUE(reads_as_written(system->microphone_volume(handset_id), value));

        system->set_speaker_volume(handset_id, value);
        system->set_microphone_volume(handset_id, value);
        int32_t read_speaker = 0, read_wave = 0, read_microphone = 0;
        EXPECT_EQ(GetPhoneVolume(&read_speaker, &read_wave), PHONE_OK);
        EXPECT_EQ(read_speaker, static_cast<int32_t>(value));
        EXPECT_EQ(read_wave, 65535);
        EXPECT_EQ(GetMicVolume(&read_microphone), PHONE_OK);
        EXPECT_EQ(read_microphone, static_cast<int32_t>(value));
    }
    for (const bool muted : {true, false}) {
        SCOPED_TRACE(muted);
        MutePhone(muted ? 1 : 0);
        EXPECT_EQ(system->muted(handset_id), muted);
        system->set_muted(handset_id, !muted);
        EXPECT_EQ(GetPhoneMute(), muted ? 0 : 1);
    }
}

// A stream has one direction. The mixer of the direction it does not use is the handset's too,
// though the handset is the second device of each direction: the microphone volume while idle
// and while playing, the speaker and wave volumes and the mute while recording. The first card
// is never touched.
TEST_P(SoundSystem, TheDirectionWithoutAStreamIsTheHandsetsNotTheFirstDevices)
{
    constexpr uint32_t untouched = 50000;
    system->set_microphone_volume(other_card_id, untouched);
    system->set_speaker_volume(other_card_id, untouched);
    system->set_muted(other_card_id, false);
    int32_t speaker = 0, wave = 0, microphone = 0;

    ASSERT_EQ(SetMicVolume(20000), PHONE_OK);
    EXPECT_TRUE(reads_as_written(system->microphone_volume(handset_id), 20000));
    system->set_microphone_volume(handset_id, 30000);
    EXPECT_EQ(GetMicVolume(&microphone), PHONE_OK);
    EXPECT_EQ(microphone, 30000) << "idle";

    PhonePlayer player = play_tone(5.0);
    ASSERT_NE(player, nullptr);
    std::this_thread::sleep_for(milliseconds(500));
    EXPECT_EQ(SetMicVolume(25000), PHONE_OK);
    EXPECT_TRUE(reads_as_written(system->microphone_volume(handset_id), 25000));
    system->set_microphone_volume(handset_id, 26000);
    EXPECT_EQ(GetMicVolume(&microphone), PHONE_OK);
    EXPECT_EQ(microphone, 26000) << "playing";
    PhoneStopPlay(player);

    int32_t error = 0;
    PhoneRecorder recorder = PhoneRecordFile(utf16(files.file("recording.wav")).c_str(), 8000, 1, 0, &error);
    ASSERT_NE(recorder, nullptr) << error;
    EXPECT_EQ(SetPhoneVolume(21000, 22000), PHONE_OK);
    MutePhone(1);
    EXPECT_TRUE(reads_as_written(system->speaker_volume(handset_id), 21000));
    EXPECT_TRUE(system->muted(handset_id));
    system->set_speaker_volume(handset_id, 23000);
    EXPECT_EQ(GetPhoneVolume(&speaker, &wave), PHONE_OK);
    EXPECT_EQ(speaker, 23000) << "recording";
    EXPECT_EQ(GetPhoneMute(), 1);
    PhoneStopRecord(recorder);

    EXPECT_EQ(GetPhoneVolume(&speaker, &wave), PHONE_OK);
    EXPECT_TRUE(reads_as_written(static_cast<uint32_t>(wave), 22000)) << "the wave volume set while recording is the handset's";
    MutePhone(0);
    EXPECT_EQ(system->microphone_volume(other_card_id), untouched);
    EXPECT_EQ(system->speaker_volume(other_card_id), untouched);
    EXPECT_FALSE(system->muted(other_card_id));
}

// The device of the direction without a stream is the one the library's own streams of that
// direction would use: the system's device when the cur setting asks for it, and device 0 when
// there is no handset.
TEST_P(SoundSystem, TheDirectionWithoutAStreamFollowsTheSettingsAndTheHandsetsAbsence)
{
    struct row {
        const char *what;
        int cur_input;
        bool unplugged;
        uint32_t microphone_of;
    };
    const row rows[] = {
        {"handset, C 0: the handset's microphone", 0, false, handset_id},
        {"handset, C 1 with the first card preferred: that card's microphone", 1, false, other_card_id},
        {"no handset: device 0's microphone", 0, true, other_card_id},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        system->set_preferred(sound_direction::input, other_card_id);
        set_settings({2, r.cur_input}, {2, 0});
        if (r.unplugged)
            system->unplug_handset();
        system->set_microphone_volume(other_card_id, 40000);
        if (!r.unplugged)
            system->set_microphone_volume(handset_id, 40000);
        ASSERT_EQ(SetMicVolume(12000), PHONE_OK);
        EXPECT_TRUE(reads_as_written(system->microphone_volume(r.microphone_of), 12000));
        if (!r.unplugged) {
            const uint32_t other = r.microphone_of == handset_id ? other_card_id : handset_id;
            EXPECT_EQ(system->microphone_volume(other), 40000u) << "device " << other;
        }
    }
}

TEST_P(SoundSystem, TheMonitorReportsMuteAndVolumeChangedFromOutside)
{
    int32_t speaker = 0, wave = 0;
    GetPhoneVolume(&speaker, &wave);
    system->set_muted(handset_id, true);
    ASSERT_EQ(PhoneSetDeviceProp(u"HOLTEK USB PHONE"), PHONE_OK);
    // Two mute reports: a whole check has run, and has learnt the volumes, in between.
    ASSERT_TRUE(next_message(WM_PHONE_MUTED));
    ASSERT_TRUE(next_message(WM_PHONE_MUTED));
    system->set_speaker_volume(handset_id, 12345);
    const std::optional<PhoneMessage> changed = next_message(WM_PHONE_VOLUME);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->wParam, 12345u);
    // The monitor's conversion may give one below the exports' reading.
    EXPECT_TRUE(changed->lParam == wave || changed->lParam == wave - 1) << changed->lParam << " against " << wave;
}

// Where the system announces its changes, an idle check after none opens nothing (each reading
// check opens the engine's short stream on the handset) and still reports the mute as it found it;
// a volume changed from outside is read and reported at the next check.
TEST_P(SoundSystem, TheIdleCheckReadsNothingUntilTheSystemAnnouncesAChange)
{
    const std::string log = files.file("library.log");
    const scoped_variable log_file("PHONEAUD_LOG", log.c_str());
    const scoped_variable log_level("PHONEAUD_LOG_LEVEL", "info");
    system->set_muted(handset_id, true);
    ASSERT_EQ(PhoneSetDeviceProp(u"HOLTEK USB PHONE"), PHONE_OK);
    // The first checks read (the first may move the system's preferred devices: a change).
    for (int check = 0; check < 2; ++check)
        ASSERT_TRUE(next_message(WM_PHONE_MUTED));
    const size_t reads = streams_opened(log);
    ASSERT_GT(reads, 0u) << read_text_file(log);
    for (int check = 0; check < 2; ++check)
        ASSERT_TRUE(next_message(WM_PHONE_MUTED)) << "a check that reads nothing still reports the mute";
    EXPECT_EQ(streams_opened(log), reads) << read_text_file(log);

    system->set_speaker_volume(handset_id, 12345);
    const std::optional<PhoneMessage> changed = next_message(WM_PHONE_VOLUME);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->wParam, 12345u);
    EXPECT_GT(streams_opened(log), reads);
}

TEST_P(SoundSystem, APlaybackIsHeardOnTheHandset)
{
    expect_the_handset_hears_a_playback();
}

// A handset whose device is defined through another definition of the user's, by name, plays
// through the library as through the system's own tools (aplay -D).
TEST_P(SoundSystem, AHandsetDefinedThroughAnotherNamedPcmPlays)
{
    if (!system->route_handset_through_named_pcm())
        GTEST_SKIP() << "this system's devices are no definitions of the user's";
    expect_the_handset_hears_a_playback();
}

// A default of the user's own, made by hand, is the system's preference that the selection sees.
TEST_P(SoundSystem, TheUsersOwnDefaultIsTheSystemsPreference)
{
    if (!system->prefer_handset_by_hand())
        GTEST_SKIP() << "this system has no default of the user's own";
    set_settings({2, 0}, {1, 0});
    PhoneDeviceList list{};
    list.size = sizeof list;
    ASSERT_EQ(PhoneGetDevices(&list), PHONE_OK);
    ASSERT_GE(list.system_input, 0);
    ASSERT_GE(list.system_output, 0);
    EXPECT_STREQ(list.entries[list.system_input].name, "HOLTEK USB PHONE");
    EXPECT_STREQ(list.entries[list.system_output].name, "HOLTEK USB PHONE");
    EXPECT_EQ(list.preferred_output_change, static_cast<int64_t>(line_out_id))
        << "the handset is preferred: the preference moves to the device after it";
    EXPECT_EQ(list.preferred_input_change, PHONE_NO_DEVICE_CHANGE);
}

// The loud stretch of what was heard: from its first loud sample to its last, the samples that
// are loud in it, and its longest quiet run (a pause), in seconds.
struct heard_tone {
    double loud_s = 0;
    double longest_quiet_s = 0;
};

heard_tone measure_tone(const std::vector<int16_t> &heard)
{
    constexpr int loud = 3000, quiet = 300;
    // A 1000 Hz tone at 8000 Hz is loud in half its samples; count whole cycles of 8 samples.
    constexpr size_t cycle = 8;
    heard_tone measured;
    size_t quiet_run = 0;
    bool begun = false;
    for (size_t at = 0; at + cycle <= heard.size(); at += cycle) {
        int peak = 0;
        for (size_t i = at; i < at + cycle; ++i)
            peak = std::max(peak, std::abs(static_cast<int>(heard[i])));
        if (peak >= loud) {
            begun = true;
            measured.loud_s += static_cast<double>(cycle) / sample_rate;
            quiet_run = 0;
        } else if (begun && peak < quiet) {
            quiet_run += cycle;
            measured.longest_quiet_s = std::max(measured.longest_quiet_s, static_cast<double>(quiet_run) / sample_rate);
        }
    }
    return measured;
}

// Plays a tone of `tone_s`, pauses it `pause_at_ms` in for 1.2 s and resumes it: the playback does
// not end while paused, the whole tone is heard, with the pause in it on a system that plays in
// real time.
void SoundSystem::expect_a_pause_with_nothing_lost(double tone_s, int pause_at_ms)
{
    const std::string tune = files.file("tone.wav");
    constexpr double pause_s = 1.2;
    write_tone_wav(tune, play_frequency_hz, static_cast<uint32_t>(sample_rate), tone_s, 10000);
    system->listen();
    int32_t error = 0;
    PhonePlayer player = PhoneOpenSoundFile(utf16(tune).c_str(), 0, &error, window);
    ASSERT_NE(player, nullptr) << error;
    PhonePlaySoundFile(player);
    std::this_thread::sleep_for(milliseconds(pause_at_ms));
    ASSERT_EQ(PausePlay(player), PHONE_OK);
    PhoneMessage ended{};
    EXPECT_FALSE(wait_for_message(window, WM_PHONE_END, ended, milliseconds(static_cast<int>(pause_s * 1000))))
        << "the playback ended while paused";
    ASSERT_EQ(ResumePlay(player), PHONE_OK);
    ASSERT_TRUE(next_message(WM_PHONE_END));
    const heard_tone heard = measure_tone(system->heard());
    EXPECT_NEAR(heard.loud_s, tone_s, 0.15) << "the tone is heard whole";
    // The servers play in real time, so the pause is a silence in what the monitor heard; shorter
    // than the pause on PulseAudio, whose null sink renders ahead by its latency (through alsa-lib's
    // plugin as through the layer's own stream).
    if (system->sound_system() == "pulse") {
        EXPECT_GT(heard.longest_quiet_s, pause_s / 6) << "the pause is heard";
    }
}

TEST_P(SoundSystem, APausedPlaybackGoesOnWithNothingLost)
{
    expect_a_pause_with_nothing_lost(3.0, 1000);
}

// A pause in the last of a file, which the output already holds whole (a sound server's stream
// holds a second), holds it too.
TEST_P(SoundSystem, APauseNearTheEndHoldsWhatTheOutputStillHas)
{
    expect_a_pause_with_nothing_lost(2.0, 1600);
}

// A stop is heard within the stream's latency (0.2 s), whatever the output holds and however the
// player's write waits for room in it. Only where what the handset heard tells when it was heard:
// PipeWire plays in real time from the first sound on; PulseAudio's null sink, idle, renders in
// blocks of up to 2 s, so its monitor hears a new stream late; the virtual system and the emulated
// cards keep what was written to them, not when it was played.
TEST_P(SoundSystem, AStopIsHeardWithinTheStreamsLatency)
{
    if (GetParam() != system_kind::pipewire)
        GTEST_SKIP() << "what this system's handset heard does not tell when it was played";
    const std::string tune = files.file("tone.wav");
    constexpr int stop_at_ms = 1100;
    write_tone_wav(tune, play_frequency_hz, static_cast<uint32_t>(sample_rate), 10.0, 10000);
    system->listen();
    int32_t error = 0;
    PhonePlayer player = PhoneOpenSoundFile(utf16(tune).c_str(), 0, &error, window);
    ASSERT_NE(player, nullptr) << error;
    PhonePlaySoundFile(player);
    // The tone is heard from its start on: the time to its first sound is left out.
    ASSERT_TRUE(eventually([&] {
        int64_t position = 0;
        return GetCurPos(player, &position) == PHONE_OK && position > 0;
    }, 5s));
    std::this_thread::sleep_for(milliseconds(stop_at_ms));
    PhoneStopPlay(player);
    const heard_tone heard = measure_tone(system->heard());
    EXPECT_LT(heard.loud_s, stop_at_ms / 1000.0 + 0.2) << "heard after the stop";
    EXPECT_GT(heard.loud_s, stop_at_ms / 1000.0 - 0.3) << "the tone played until the stop";
}

// The wave volume set while nothing plays is the one the next playback on the handset gets, and
// reads back while it plays.
TEST_P(SoundSystem, TheWaveVolumeSetWhileIdleGoesToTheNextPlayback)
{
    ASSERT_EQ(SetPhoneVolume(65535, 16384), PHONE_OK);
    int32_t speaker = 0, wave = 0;
    ASSERT_EQ(GetPhoneVolume(&speaker, &wave), PHONE_OK);
    EXPECT_TRUE(wave == 16384 || wave == 16383) << wave;

    PhonePlayer player = play_tone(5.0);
    ASSERT_NE(player, nullptr);
    std::this_thread::sleep_for(milliseconds(800));
    const uint32_t playing = system->playback_wave_volume();
    EXPECT_TRUE(playing == 16384 || playing == 16383) << playing;
    int32_t wave_while_playing = 0;
    EXPECT_EQ(GetPhoneVolume(&speaker, &wave_while_playing), PHONE_OK);
    EXPECT_EQ(wave_while_playing, wave);
    PhoneStopPlay(player);
}

TEST_P(SoundSystem, ARecordingHoldsWhatTheHandsetHeard)
{
    const std::string recording = files.file("recording.wav");
    // The tone has to be sounding before the recorder opens, or the recording would begin with
    // silence.
    system->talk();
    int32_t error = 0;
    PhoneRecorder recorder = PhoneRecordFile(utf16(recording).c_str(), 8000, 1, 0, &error);
    ASSERT_NE(recorder, nullptr) << error;
    std::this_thread::sleep_for(milliseconds(1500));
    PhoneStopRecord(recorder);
    system->quiet();
    const wav_file wav = read_wav(recording);
    ASSERT_EQ(wav.channels, 1);
    const std::vector<int16_t> samples = to_samples16(wav.data);
    // 1.5 seconds at 8000 Hz give about 12000 samples. Asking for more than 2000 leaves room for a
    // slow start of the stream.
    ASSERT_GT(samples.size(), sample_rate / 4);
    EXPECT_NEAR(tone_frequency(samples, wav.sample_rate), talk_frequency_hz, talk_frequency_hz * 0.05);
}

TEST_P(SoundSystem, APlaybackEndsWhenTheSoundSystemGoesAway)
{
    PhonePlayer player = play_tone(10.0);
    ASSERT_NE(player, nullptr);
    std::this_thread::sleep_for(milliseconds(500));
    const std::string printed_path = files.file("stderr.txt");
    redirected_descriptor printed(STDERR_FILENO, printed_path);
    if (!system->vanish()) {
        PhoneStopPlay(player);
        GTEST_SKIP() << "this sound system cannot go away";
    }
    // Long before the ten seconds of the file are over.
    const std::optional<PhoneMessage> ended = next_message(WM_PHONE_END);
    ASSERT_TRUE(ended) << "the playback did not end";
    EXPECT_EQ(ended->lParam, 1);
    printed.restore();
    EXPECT_EQ(read_text_file(printed_path), "") << "the audio engine's diagnostics reach the host's standard error";
}

// As on a failing device, the recording holds the module until it is stopped; the stop, and the
// volume calls in between, answer without waiting on the system that went away.
TEST_P(SoundSystem, ARecordingWhoseSoundSystemWentAwayStopsWithItsMessage)
{
    const std::string recording = files.file("recording.wav");
    system->talk();
    int32_t error = 0;
    PhoneRecorder recorder = PhoneRecordFile(utf16(recording).c_str(), 8000, 1, 0, &error);
    ASSERT_NE(recorder, nullptr) << error;
    std::this_thread::sleep_for(milliseconds(500));
    if (!system->vanish()) {
        PhoneStopRecord(recorder);
        GTEST_SKIP() << "this sound system cannot go away";
    }
    // Meanwhile the recorder's reads fail at once: it tries again at the microphone's pace.
    const double cpu_before = process_cpu_seconds();
    std::this_thread::sleep_for(milliseconds(1000));
    // One second passes between the two readings, so the limit is a quarter of one processor. A
    // loop retrying failed reads without a pause would use nearly all of it.
    EXPECT_LT(process_cpu_seconds() - cpu_before, 0.25) << "the recorder spins on its failing reads";
    int32_t microphone = 0;
    // Called while the recorder is still open: besides its result, the test needs it to return
    // instead of waiting for a system that no longer answers.
    const int32_t volume_result = GetMicVolume(&microphone);
    // A server takes its mixers with it; an unplugged card's PCM leaves the other cards' mixers.
    if (system->sound_system() == "pulse") {
        EXPECT_EQ(volume_result, PHONE_ERROR_FAILED) << "the server is gone";
    }
    // Unlike a playback, the recording does not end by itself, so the stop comes before the wait
    // for its message.
    PhoneStopRecord(recorder);
    const std::optional<PhoneMessage> ended = next_message(WM_PHONE_END);
    ASSERT_TRUE(ended) << "the recording did not end";
    EXPECT_EQ(ended->lParam, 1);
    // Reading the file back proves that its header was completed although the device was lost
    // midway.
    EXPECT_EQ(read_wav(recording).channels, 1) << "the file is finished and readable";
}

// A server that hangs (stopped by SIGSTOP) keeps its connections and answers nothing. The stops,
// the teardown and the volume calls return within a bound whatever it does; the bound asserted
// here is loose on purpose (it is the bound, not a speed).
constexpr milliseconds stuck_server_bound(2500);

template <typename Call>
milliseconds time_of(Call call)
{
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
}

// Holds the sound system for a scope, and lets it go on however the scope ends.
class held_system {
public:
    explicit held_system(sound_system_fixture &system) : system_(system), held_(system.hold(true)) {}
    ~held_system() { release(); }
    bool held() const { return held_; }
    void release()
    {
        if (held_)
            system_.hold(false);
        held_ = false;
    }

private:
    sound_system_fixture &system_;
    bool held_;
};

void SoundSystem::a_playback_stops_while_the_server_hangs()
{
    PhonePlayer player = play_tone(10.0);
    ASSERT_NE(player, nullptr);
    std::this_thread::sleep_for(milliseconds(500));
    held_system held(*system);
    if (!held.held()) {
        PhoneStopPlay(player);
        GTEST_SKIP() << "this sound system cannot hang";
    }
    EXPECT_LT(time_of([&] { PhoneStopPlay(player); }), stuck_server_bound) << "PhoneStopPlay";
    int32_t speaker = 0, wave = 0;
    EXPECT_LT(time_of([&] { GetPhoneVolume(&speaker, &wave); }), stuck_server_bound) << "GetPhoneVolume";
    EXPECT_LT(time_of([&] { SetMicVolume(1000); }), stuck_server_bound) << "SetMicVolume";
    EXPECT_LT(time_of([] { UninitPhoneAudModule(); }), stuck_server_bound) << "UninitPhoneAudModule";

    held.release();
    expect_a_playback_once_the_server_answers_again();
}

void SoundSystem::a_recording_stops_while_the_server_hangs_and_keeps_what_it_had()
{
    const std::string recording = files.file("recording.wav");
    system->talk();
    int32_t error = 0;
    PhoneRecorder recorder = PhoneRecordFile(utf16(recording).c_str(), 8000, 1, 0, &error);
    ASSERT_NE(recorder, nullptr) << error;
    // A server's capture may hand its first blocks over late: the hang comes once some are in.
    int64_t recorded_ms = 0;
    int32_t peak = 0;
    EXPECT_TRUE(eventually(
        [&] { return PhoneGetRecordStatus(recorder, &recorded_ms, &peak) == PHONE_OK && recorded_ms >= 500; },
        10s));
    held_system held(*system);
    if (!held.held()) {
        PhoneStopRecord(recorder);
        system->quiet();
        GTEST_SKIP() << "this sound system cannot hang";
    }
    PhoneGetRecordStatus(recorder, &recorded_ms, &peak);
    EXPECT_LT(time_of([&] { PhoneStopRecord(recorder); }), stuck_server_bound) << "PhoneStopRecord";
    const wav_file wav = read_wav(recording);
    ASSERT_EQ(wav.channels, 1) << "the file is finished once the stop has returned";
    const std::vector<int16_t> samples = to_samples16(wav.data);
    EXPECT_GE(samples.size(), static_cast<size_t>(recorded_ms * 8)) << "what was recorded before the server hung";
    EXPECT_NEAR(tone_frequency(samples, wav.sample_rate), talk_frequency_hz, talk_frequency_hz * 0.05);
    int32_t microphone = 0;
    EXPECT_LT(time_of([&] { GetMicVolume(&microphone); }), stuck_server_bound) << "GetMicVolume";
    EXPECT_LT(time_of([] { UninitPhoneAudModule(); }), stuck_server_bound) << "UninitPhoneAudModule";
    held.release();
    system->quiet();
}

// The monitor's idle check runs into the hung server; the volume calls and the teardown do not
// wait for it.
void SoundSystem::the_idle_monitor_and_the_volume_calls_return_while_the_server_hangs()
{
    ASSERT_EQ(PhoneSetDeviceProp(u"HOLTEK USB PHONE"), PHONE_OK);
    std::this_thread::sleep_for(milliseconds(300));
    held_system held(*system);
    if (!held.held())
        GTEST_SKIP() << "this sound system cannot hang";
    // An idle check starts within 2 s, and meets the hung server.
    std::this_thread::sleep_for(milliseconds(2500));
    EXPECT_LT(time_of([] { SetPhoneVolume(30000, 30000); }), stuck_server_bound) << "SetPhoneVolume";
    EXPECT_LT(time_of([] { GetPhoneMute(); }), stuck_server_bound) << "GetPhoneMute";
    EXPECT_LT(time_of([] { UninitPhoneAudModule(); }), stuck_server_bound) << "UninitPhoneAudModule";

    held.release();
    ASSERT_EQ(InitPhoneAudModule(window), 1);
    EXPECT_EQ(SetPhoneVolume(30000, 30000), PHONE_OK) << "the server answers again";
    EXPECT_TRUE(reads_as_written(system->speaker_volume(handset_id), 30000));
}

void SoundSystem::expect_a_playback_once_the_server_answers_again()
{
    ASSERT_EQ(InitPhoneAudModule(window), 1);
    PhonePlayer again = play_tone(0.5);
    ASSERT_NE(again, nullptr);
    const std::optional<PhoneMessage> ended = next_message(WM_PHONE_END);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->wParam, static_cast<uint32_t>(PHONE_END_COMPLETE)) << "the server answers again";
}

TEST_P(SoundSystem, APlaybackStopsWhileTheServerHangs)
{
    a_playback_stops_while_the_server_hangs();
}

TEST_P(SoundSystem, ARecordingStopsWhileTheServerHangsAndKeepsWhatItHad)
{
    a_recording_stops_while_the_server_hangs_and_keeps_what_it_had();
}

TEST_P(SoundSystem, TheIdleMonitorAndTheVolumeCallsReturnWhileTheServerHangs)
{
    the_idle_monitor_and_the_volume_calls_return_while_the_server_hangs();
}

// A server that hangs exactly as the recording's stream opens on it (the plugin's connection is
// made, and its handshake goes unanswered): the start, the stop and the teardown return within
// the bound rather than libpulse's own 30 s, and the file is finished.
TEST_P(SoundSystem, ARecordingWhoseServerHangsAsItsStreamOpensStops)
{
    if (!system->pass_through_relay())
        GTEST_SKIP() << "this sound system has no server to reach through a relay";
    int32_t speaker = 0, wave = 0;
    ASSERT_EQ(GetPhoneVolume(&speaker, &wave), PHONE_OK) << "the library reaches the server through the relay";
    system->talk();
    system->hold_at_next_connection();
    const std::string recording = files.file("recording.wav");
    int32_t error = 0;
    PhoneRecorder recorder = nullptr;
    EXPECT_LT(time_of([&] { recorder = PhoneRecordFile(utf16(recording).c_str(), 8000, 1, 0, &error); }),
              stuck_server_bound)
        << "PhoneRecordFile";
    EXPECT_TRUE(eventually([&] { return system->held_by_relay(); }, 5s)) << "the recording connected to the server";
    if (recorder) {
        EXPECT_LT(time_of([&] { PhoneStopRecord(recorder); }), stuck_server_bound) << "PhoneStopRecord";
        EXPECT_EQ(read_wav(recording).channels, 1) << "the file is finished once the stop has returned";
    }
    EXPECT_LT(time_of([] { UninitPhoneAudModule(); }), stuck_server_bound) << "UninitPhoneAudModule";
    system->hold(false);
    system->quiet();
    expect_a_playback_once_the_server_answers_again();
}

// The handset's coming and going reaches the host, while the module is idle.
TEST_P(SoundSystem, TheMonitorReportsTheHandsetLeavingAndComingBack)
{
    ASSERT_EQ(PhoneSetDeviceProp(u"HOLTEK USB PHONE"), PHONE_OK);
    std::this_thread::sleep_for(milliseconds(300)); // the watch has had its first look
    system->unplug_handset();
    EXPECT_EQ(device_directions(PHONE_DEVICE_LEFT, PHONE_DEVICE_OUTPUT | PHONE_DEVICE_INPUT),
              static_cast<unsigned>(PHONE_DEVICE_OUTPUT | PHONE_DEVICE_INPUT));
    if (!system->plug_in_handset())
        GTEST_SKIP() << "this sound system cannot bring the handset back";
    EXPECT_EQ(device_directions(PHONE_DEVICE_ARRIVED, PHONE_DEVICE_OUTPUT | PHONE_DEVICE_INPUT),
              static_cast<unsigned>(PHONE_DEVICE_OUTPUT | PHONE_DEVICE_INPUT));
    // Nothing more: the same handset is not reported twice.
    PhoneMessage extra{};
    EXPECT_FALSE(wait_for_message(window, WM_PHONE_DEVICE, extra, milliseconds(1000)))
        << extra.wParam << ", " << extra.lParam;
}

// And while a stream runs. A playback or a recording on the system's other device goes on
// meanwhile. A recording on the handset ends where the handset's going takes its device away (a
// server's source unloaded, an ALSA card pulled out): with its end message, its file complete up
// to then. Either way the handset's return is reported as well.
TEST_P(SoundSystem, AHandsetThatLeavesAndComesBackDuringAStreamIsReported)
{
    struct {
        const char *what;
        bool recording;
        bool on_handset;
    } const cases[] = {
        {"a playback on the other device", false, false},
        {"a recording on the other device", true, false},
        {"a recording on the handset", true, true},
    };
    ASSERT_EQ(PhoneSetDeviceProp(u"HOLTEK USB PHONE"), PHONE_OK);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PhoneMessage earlier{};
        while (PhoneGetMessage(window, &earlier, 0) == 1) {
        } // the end of the row before, among others
        const selection_settings settings = c.on_handset ? selection_settings{1, 0} : selection_settings{2, 1};
        set_settings(settings, settings);
        const std::string recording = files.file(std::string("recording-") + (c.on_handset ? "handset" : "other") + ".wav");
        PhonePlayer player = nullptr;
        PhoneRecorder recorder = nullptr;
        if (c.recording) {
            system->talk();
            int32_t error = 0;
            recorder = PhoneRecordFile(utf16(recording).c_str(), 8000, 1, 0, &error);
            ASSERT_NE(recorder, nullptr) << error;
        } else {
            player = play_tone(8.0);
            ASSERT_NE(player, nullptr);
        }
        // A server's source may deliver its sound a second or two at a time.
        std::this_thread::sleep_for(milliseconds(c.recording ? 3000 : 500));
        int64_t recorded_ms = 0;
        int32_t peak = 0;
        if (recorder) {
            ASSERT_EQ(PhoneGetRecordStatus(recorder, &recorded_ms, &peak), PHONE_OK);
        }

        system->unplug_handset();
        EXPECT_EQ(device_directions(PHONE_DEVICE_LEFT, PHONE_DEVICE_OUTPUT | PHONE_DEVICE_INPUT),
                  static_cast<unsigned>(PHONE_DEVICE_OUTPUT | PHONE_DEVICE_INPUT));
        if (c.on_handset && system->unplugging_takes_the_handsets_streams_away()) {
            ASSERT_TRUE(recording_ended_as_failed(recorder, end_passed_over)) << "the recording went on without the handset";
            const wav_file wav = read_wav(recording);
            ASSERT_EQ(wav.channels, 1) << "the file is finished";
            const std::vector<int16_t> samples = to_samples16(wav.data);
            EXPECT_GE(samples.size(), static_cast<size_t>(recorded_ms * 8)) << "what was recorded before it ended";
            EXPECT_NEAR(tone_frequency(samples, wav.sample_rate), talk_frequency_hz, talk_frequency_hz * 0.05);
            recorder = nullptr;
        } else {
            EXPECT_FALSE(end_passed_over) << "the stream ended with wParam " << end_passed_over->wParam;
        }

        const bool back = system->plug_in_handset();
        if (back) {
            EXPECT_EQ(device_directions(PHONE_DEVICE_ARRIVED, PHONE_DEVICE_OUTPUT | PHONE_DEVICE_INPUT),
                      static_cast<unsigned>(PHONE_DEVICE_OUTPUT | PHONE_DEVICE_INPUT));
        }
        if (player) {
            int64_t position = 0;
            EXPECT_EQ(GetCurPos(player, &position), PHONE_OK) << "the playback on the other device went on";
            PhoneStopPlay(player);
        }
        if (recorder) {
            int64_t later_ms = 0;
            EXPECT_TRUE(eventually([&] {
                return PhoneGetRecordStatus(recorder, &later_ms, &peak) == PHONE_OK && later_ms > recorded_ms;
            })) << "the recording went on from " << recorded_ms << " ms";
            PhoneStopRecord(recorder);
            system->quiet();
            EXPECT_GE(to_samples16(read_wav(recording).data).size(), static_cast<size_t>(later_ms * 8));
        }
        if (!back)
            GTEST_SKIP() << "this sound system cannot bring the handset back";
    }
}

// A handset pulled out during a call: the server would carry the library's stream on through
// another device (the room's speakers). The playback fails at once instead.
TEST_P(SoundSystem, APlaybackWhoseDeviceIsTakenAwayEndsAsFailed)
{
    PhonePlayer player = play_tone(6.0);
    ASSERT_NE(player, nullptr);
    std::this_thread::sleep_for(milliseconds(1000));
    if (!system->take_away_under_stream(sound_direction::output)) {
        PhoneStopPlay(player);
        GTEST_SKIP() << "this sound system does not move streams";
    }
    PhoneMessage ended{};
    // Well before the five seconds left of the file.
    ASSERT_TRUE(wait_for_message(window, WM_PHONE_END, ended, milliseconds(2500))) << "the playback went on";
    EXPECT_EQ(ended.wParam, static_cast<uintptr_t>(PHONE_END_FAILED));
}

// The same for a recording: it ends with its message, and the file keeps what came before.
TEST_P(SoundSystem, ARecordingWhoseDeviceIsTakenAwayEndsWithWhatItHad)
{
    const std::string recording = files.file("recording.wav");
    system->talk();
    int32_t error = 0;
    PhoneRecorder recorder = PhoneRecordFile(utf16(recording).c_str(), 8000, 1, 0, &error);
    ASSERT_NE(recorder, nullptr) << error;
    // A server's test source may deliver its sound a second or two at a time.
    std::this_thread::sleep_for(milliseconds(3000));
    if (!system->take_away_under_stream(sound_direction::input)) {
        PhoneStopRecord(recorder);
        system->quiet();
        GTEST_SKIP() << "this sound system does not move streams";
    }
    ASSERT_TRUE(recording_ended_as_failed(recorder, std::nullopt)) << "the recording went on from another device";
    const wav_file wav = read_wav(recording);
    EXPECT_GT(to_samples16(wav.data).size(), sample_rate / 4) << "what was recorded before is kept";
}

INSTANTIATE_TEST_SUITE_P(Systems, SoundSystem,
                         testing::Values(system_kind::virtual_system, system_kind::pulseaudio, system_kind::pipewire,
                                         system_kind::alsa),
                         [](const testing::TestParamInfo<system_kind> &info) {
                             switch (info.param) {
                             case system_kind::virtual_system: return "Virtual";
                             case system_kind::pulseaudio: return "PulseAudio";
                             case system_kind::pipewire: return "PipeWire";
                             case system_kind::alsa: return "Alsa";
                             case system_kind::pulseaudio_tcp: return "PulseAudioOverTcp";
                             case system_kind::pipewire_tcp: return "PipeWireOverTcp";
                             }
                             return "Unknown";
                         });

// A server reached over TCP holds no local socket of the process: its connections are found by
// the server's address and port, and cut as the local ones are.
class ServerOverTcp : public SoundSystem {};

TEST_P(ServerOverTcp, APlaybackStopsWhileTheServerHangs)
{
    a_playback_stops_while_the_server_hangs();
}

TEST_P(ServerOverTcp, ARecordingStopsWhileTheServerHangsAndKeepsWhatItHad)
{
    a_recording_stops_while_the_server_hangs_and_keeps_what_it_had();
}

TEST_P(ServerOverTcp, TheIdleMonitorAndTheVolumeCallsReturnWhileTheServerHangs)
{
    the_idle_monitor_and_the_volume_calls_return_while_the_server_hangs();
}

TEST_P(ServerOverTcp, APlaybackIsHeardOnTheHandset)
{
    expect_the_handset_hears_a_playback();
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerOverTcp, testing::Values(system_kind::pulseaudio_tcp, system_kind::pipewire_tcp),
                         [](const testing::TestParamInfo<system_kind> &info) {
                             return info.param == system_kind::pulseaudio_tcp ? "PulseAudio" : "PipeWire";
                         });

#if PHONEAUD_WITH_PULSE
// Without a server the pulse layer does not start: every engine start fails, and nothing reaches
// the host's standard error.
TEST(PulseLayer, WithoutAServerEveryStartFailsQuietly)
{
    setenv("PHONEAUD_SOUND_SYSTEM", "pulse", 1);
    setenv("PULSE_SERVER", "unix:/nonexistent/phoneaud-test/native", 1);
    PhoneWindow window = PhoneCreateMessageWindow();
    ASSERT_EQ(InitPhoneAudModule(window), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(audio_engine_open(), paDeviceUnavailable);
    PhoneDeviceList list{};
    list.size = sizeof list;
    EXPECT_EQ(PhoneGetDevices(&list), PHONE_ERROR_FAILED);
    EXPECT_STREQ(list.sound_system, "pulse");
    EXPECT_NE(std::strstr(list.sound_system_reason, "no sound server answered"), nullptr) << list.sound_system_reason;
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(SetPhoneVolume(1000, 1000), PHONE_ERROR_FAILED);
    const temp_dir files;
    int32_t error = 0;
    EXPECT_EQ(PhoneRecordFile(utf16(files.file("never.wav")).c_str(), 8000, 1, 0, &error), nullptr);
    EXPECT_EQ(error, PHONE_ERROR_FAILED);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    UninitPhoneAudModule();
    PhoneDestroyMessageWindow(window);
    unsetenv("PULSE_SERVER");
    unsetenv("PHONEAUD_SOUND_SYSTEM");
}
#endif

} // namespace
