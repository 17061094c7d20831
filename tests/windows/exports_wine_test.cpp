// The library through its exports, as a Windows host uses it: phoneaud.dll loaded by a program
// with a real window and message loop (host_window.h), under Wine, on the private PulseAudio of
// the Wine session (wine-session). What reaches the handset's sink is recorded by the server
// itself (sink_recording.h).
#include "host_window.h"
#include "step_watchdog.h"
#include "sink_recording.h"

#include "phoneaud/phoneaud.h"
#include "support/wav_file.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr char handset_monitor[] = "Monitor of " PHONEAUD_HANDSET_NAME;
constexpr int tone_amplitude = 12000;
constexpr int loud = 2000; // well above silence, well below the tones

std::wstring widen(const std::string &text)
{
    return std::wstring(text.begin(), text.end());
}

// A folder of its own under the temporary folder, removed with what it holds.
class scratch_folder {
public:
    scratch_folder()
    {
        char base[MAX_PATH + 1];
        GetTempPathA(sizeof base, base);
        path_ = std::string(base) + "phoneaud-host-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~scratch_folder()
    {
        WIN32_FIND_DATAA found;
        const HANDLE search = FindFirstFileA((path_ + "\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do
                DeleteFileA((path_ + "\\" + found.cFileName).c_str());
            while (FindNextFileA(search, &found));
            FindClose(search);
        }
        RemoveDirectoryA(path_.c_str());
    }
    std::string file(const std::string &name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

// The WinMM id of the wave-out device named exactly `name`, or -1.
int wave_out_named(const char *name)
{
    const UINT count = waveOutGetNumDevs();
    for (UINT id = 0; id < count; ++id) {
        WAVEOUTCAPSA caps{};
        if (waveOutGetDevCapsA(id, &caps, sizeof caps) == MMSYSERR_NOERROR && std::string(caps.szPname) == name)
            return static_cast<int>(id);
    }
    return -1;
}

// The host: its window, the module context on it, and the handset declared.
class WineHost : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(window.handle()) << "no window (error " << GetLastError() << "): is the null graphics driver set?";
        ASSERT_EQ(InitPhoneAudModule(window.handle()), 1);
        ASSERT_EQ(PhoneSetDeviceProp(L"" PHONEAUD_HANDSET_NAME), 0);
    }
    void TearDown() override
    {
        UninitPhoneAudModule();
        PhoneSetDefaultInputDevice(1);
        PhoneSetDefaultOutputDevice(1);
        PhoneSetCurInputDevice(0);
        PhoneSetCurOutputDevice(0);
    }

    std::wstring tone_file(const std::string &name, double frequency, double seconds)
    {
        const std::string path = folder.file(name);
        write_tone_wav(path, frequency, sink_recording::rate, seconds, tone_amplitude);
        return widen(path);
    }

    // Opens and starts a playback of `file` on the host's window.
    PhonePlayer play(const std::wstring &file)
    {
        int32_t error = 1;
        PhonePlayer player = PhoneOpenSoundFile(file.c_str(), 0, &error, window.handle());
        EXPECT_TRUE(player);
        EXPECT_EQ(error, 0);
        if (player)
            PhonePlaySoundFile(player);
        return player;
    }

    // Waits (with the message loop running) until the playback's position passes `position`.
    bool wait_for_position(PhonePlayer player, int64_t position, std::chrono::milliseconds limit)
    {
        return window.pump_until(
            [&] {
                int64_t now = 0;
                return GetCurPos(player, &now) == 0 && now > position;
            },
            limit);
    }

    host_window window;
    scratch_folder folder;
};

TEST_F(WineHost, finds_the_handset_by_its_winmm_name_and_never_its_sinks_monitor)
{
    PhoneDeviceList list{};
    list.size = sizeof list;
    ASSERT_EQ(PhoneGetDevices(&list), 0);
    EXPECT_STREQ(list.sound_system, "winmm");
    ASSERT_GE(list.selected_input, 0);
    ASSERT_GE(list.selected_output, 0);
    const PhoneDeviceEntry &input = list.entries[list.selected_input];
    const PhoneDeviceEntry &output = list.entries[list.selected_output];

    // Wine lists the handset sink's monitor as a wave-in device too ("Monitor of HOLTEK USB
    // PHONE"), in an order of its own from run to run: the entry is the source named exactly so.
    const int monitor_id = wave_in_named(handset_monitor);
    const int source_id = wave_in_named(PHONEAUD_HANDSET_NAME);
    ASSERT_GE(monitor_id, 0);
    ASSERT_GE(source_id, 0);
    EXPECT_NE(input.wave_id, static_cast<uint32_t>(monitor_id));
    EXPECT_EQ(input.wave_id, static_cast<uint32_t>(source_id));
    EXPECT_STREQ(input.name, PHONEAUD_HANDSET_NAME);
    EXPECT_GT(input.input_channels, 0);
    EXPECT_EQ(output.wave_id, static_cast<uint32_t>(wave_out_named(PHONEAUD_HANDSET_NAME)));
    EXPECT_STREQ(output.name, PHONEAUD_HANDSET_NAME);
    EXPECT_GT(output.output_channels, 0);
}

TEST_F(WineHost, a_playback_reaches_the_handsets_sink_to_its_last_sample_before_its_end_message)
{
    const double seconds = 1.0;
    const std::wstring file = tone_file("tone.wav", 1000, seconds);
    sink_recording sink("handset_out", 4.0);
    ASSERT_TRUE(sink.running(3s)) << "the handset sink cannot be recorded";

    const PhonePlayer player = play(file);
    ASSERT_TRUE(player);
    const auto end = window.wait_for(WM_PHONE_END, 10s);
    ASSERT_TRUE(end) << "no WM_PHONE_END";
    EXPECT_EQ(end->w_param, static_cast<WPARAM>(PHONE_END_COMPLETE));
    EXPECT_EQ(end->l_param, 1);
    const std::vector<int16_t> heard = sink.samples();

    // Every sample: the tone from its first to its last period, nothing cut at the end (the
    // stream is not closed while the device still holds sound) and nothing made up.
    const loud_part tone = find_loud(heard, loud);
    ASSERT_GT(tone.count, 0u) << "nothing reached the handset's sink";
    const size_t span = tone.last - tone.first + 1;
    const size_t expected = static_cast<size_t>(seconds * sink_recording::rate);
    EXPECT_GE(span, expected - sink_recording::rate / 1000 * 2) << "heard " << span << " of " << expected << " samples";
    EXPECT_LE(span, expected + sink_recording::rate / 1000 * 2);
    EXPECT_NEAR(tone_frequency(heard, tone.first, tone.last, sink_recording::rate), 1000.0, 5.0);
    EXPECT_NEAR(peak_of(heard, tone.first, tone.last), tone_amplitude, tone_amplitude / 20);
    EXPECT_EQ(window.count(WM_PHONE_END), 1u);

    // The ended playback's handle is stale: every call on it is refused.
    int64_t value = 0;
    EXPECT_EQ(PausePlay(player), PHONE_ERROR_STATE);
    EXPECT_EQ(ResumePlay(player), PHONE_ERROR_STATE);
    EXPECT_EQ(GetCurPos(player, &value), PHONE_ERROR_STATE);
    EXPECT_EQ(SetCurPos(player, 0), PHONE_ERROR_STATE);
    EXPECT_EQ(GetDuration(player, &value), PHONE_ERROR_STATE);
    PhoneStopPlay(player);
    PhonePlaySoundFile(player);
    window.pump_for(300ms);
    EXPECT_EQ(window.count(WM_PHONE_END), 1u);
}

TEST_F(WineHost, pauses_seeks_and_tells_its_position)
{
    const std::wstring file = tone_file("long.wav", 440, 4.0);
    const PhonePlayer player = play(file);
    ASSERT_TRUE(player);
    int64_t duration = 0;
    ASSERT_EQ(GetDuration(player, &duration), 0);
    EXPECT_EQ(duration, 4000);
    ASSERT_TRUE(wait_for_position(player, 0, 5s));

    // Paused, the position stays, and a seek is ignored.
    ASSERT_EQ(PausePlay(player), 0);
    window.pump_for(300ms);
    int64_t paused_at = -1, later = -1;
    ASSERT_EQ(GetCurPos(player, &paused_at), 0);
    window.pump_for(600ms);
    ASSERT_EQ(GetCurPos(player, &later), 0);
    EXPECT_EQ(later, paused_at);
    EXPECT_EQ(SetCurPos(player, 3000), 0);
    window.pump_for(300ms);
    ASSERT_EQ(GetCurPos(player, &later), 0);
    EXPECT_EQ(later, paused_at);
    EXPECT_EQ(window.count(WM_PHONE_END), 0u);

    // Playing, a seek lands on the whole second and the rest of the file plays from there.
    EXPECT_EQ(SetCurPos(player, 5000), PHONE_ERROR_NO_DURATION);
    ASSERT_EQ(ResumePlay(player), 0);
    const auto resumed = std::chrono::steady_clock::now();
    ASSERT_EQ(SetCurPos(player, 2500), 0);
    ASSERT_TRUE(window.pump_until(
        [&] {
            int64_t now = 0;
            return GetCurPos(player, &now) == 0 && now >= 2000 && now < 2600;
        },
        2s));
    const auto end = window.wait_for(WM_PHONE_END, 6s);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->w_param, static_cast<WPARAM>(PHONE_END_COMPLETE));
    // 2 s of sound were left after the seek, not the 3 s and more of the file from the pause.
    const double played = std::chrono::duration<double>(end->arrived - resumed).count();
    EXPECT_GT(played, 1.6);
    EXPECT_LT(played, 3.0);
}

TEST_F(WineHost, a_recording_holds_the_handsets_source_and_ends_with_its_message)
{
    const std::string path = folder.file("recording.wav");
    int32_t error = 1;
    const PhoneRecorder recorder = PhoneRecordFile(widen(path).c_str(), 44100, 1, 0, &error);
    ASSERT_TRUE(recorder);
    EXPECT_EQ(error, 1) << "a started recording leaves the error as it was";
    int64_t recorded_ms = 0;
    int32_t peak = 0;
    ASSERT_TRUE(window.pump_until(
        [&] { return PhoneGetRecordStatus(recorder, &recorded_ms, &peak) == 0 && recorded_ms >= 1500; }, 10s))
        << "recorded " << recorded_ms << " ms";
    EXPECT_GT(peak, 1000);
    PhoneStopRecord(recorder);
    const auto end = window.wait_for(WM_PHONE_END, 2s);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->w_param, static_cast<WPARAM>(PHONE_END_COMPLETE));
    EXPECT_EQ(end->l_param, 1);

    // The handset's source carries the session's 440 Hz tone; the system's preferred source
    // (another card's monitor) and the handset sink's monitor are silent.
    const wav_file recording = read_wav(path);
    EXPECT_EQ(recording.sample_rate, 44100u);
    EXPECT_EQ(recording.channels, 1u);
    const std::vector<int16_t> samples = to_samples16(recording.data);
    EXPECT_GE(samples.size(), static_cast<size_t>(44100 * 1.5));
    const size_t settled = samples.size() / 4; // past the source's start
    EXPECT_NEAR(tone_frequency(samples, settled, samples.size(), 44100), 440.0, 3.0);
    EXPECT_GT(peak_of(samples, settled), 1000);

    // The ended recording's handle still tells its final figures; a made-up one is refused.
    int64_t final_ms = 0;
    ASSERT_EQ(PhoneGetRecordStatus(recorder, &final_ms, &peak), 0);
    EXPECT_GE(final_ms, recorded_ms);
    EXPECT_EQ(PhoneGetRecordStatus(reinterpret_cast<PhoneRecorder>(0x1234), &final_ms, &peak), PHONE_ERROR_STATE);
    PhoneStopRecord(recorder);
    window.pump_for(300ms);
    EXPECT_EQ(window.count(WM_PHONE_END), 1u);
}

TEST_F(WineHost, joins_files_in_order)
{
    const std::wstring first = tone_file("first.wav", 440, 0.5);
    const std::wstring second = tone_file("second.wav", 880, 0.7);
    const std::string joined = folder.file("joined.wav");
    const PhoneWChar *inputs[] = {first.c_str(), second.c_str(), first.c_str()};
    ASSERT_EQ(PhoneAudioCat(widen(joined).c_str(), inputs, 3), 1);
    const std::vector<int16_t> samples = to_samples16(read_wav(joined).data);
    const size_t half = sink_recording::rate / 2;
    ASSERT_EQ(samples.size(), 2 * half + static_cast<size_t>(sink_recording::rate * 0.7));
    EXPECT_NEAR(tone_frequency(samples, 0, half, sink_recording::rate), 440.0, 3.0);
    EXPECT_NEAR(tone_frequency(samples, half, samples.size() - half, sink_recording::rate), 880.0, 3.0);
    EXPECT_NEAR(tone_frequency(samples, samples.size() - half, samples.size(), sink_recording::rate), 440.0, 3.0);
}

TEST_F(WineHost, uninit_while_playing_stops_the_playback_at_once_without_its_end_message)
{
    step_watchdog watchdog(60s);
    const std::wstring file = tone_file("long.wav", 440, 5.0);
    watchdog.step("the playback's start");
    sink_recording sink("handset_out", 4.0);
    ASSERT_TRUE(sink.running(3s)) << "the handset sink cannot be recorded";
    const PhonePlayer player = play(file);
    ASSERT_TRUE(player);
    ASSERT_TRUE(wait_for_position(player, 0, 5s));
    window.pump_for(300ms);

    watchdog.step("UninitPhoneAudModule while playing");
    const auto asked = std::chrono::steady_clock::now();
    UninitPhoneAudModule();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
    watchdog.step("the sink's recording");
    window.pump_for(1000ms);
    const std::vector<int16_t> heard = sink.samples();
    EXPECT_EQ(window.count(WM_PHONE_END), 0u);
    int64_t position = 0;
    EXPECT_EQ(GetCurPos(player, &position), PHONE_ERROR_STATE);

    // The sound stopped with the teardown: far less than the file reached the sink.
    const loud_part tone = find_loud(heard, loud);
    ASSERT_GT(tone.count, 0u);
    EXPECT_LT(tone.last - tone.first, static_cast<size_t>(sink_recording::rate * 2.5));

    // A new context on the same window plays again.
    watchdog.step("the new context");
    ASSERT_EQ(InitPhoneAudModule(window.handle()), 1);
    ASSERT_EQ(PhoneSetDeviceProp(L"" PHONEAUD_HANDSET_NAME), 0);
    watchdog.step("the new context's playback");
    const PhonePlayer again = play(tone_file("short.wav", 440, 0.3));
    ASSERT_TRUE(again);
    const auto end = window.wait_for(WM_PHONE_END, 5s);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->w_param, static_cast<WPARAM>(PHONE_END_COMPLETE));
}

TEST_F(WineHost, volumes_and_mute_go_through_wines_mixer)
{
    // Wine's mixer keeps the speaker volume as a gain of this process's own streams, in floating
    // point: a value comes back as written or up to two below.
    ASSERT_EQ(SetPhoneVolume(40000, 20000), 0);
    int32_t speaker = 0, wave = 0;
    EXPECT_EQ(GetPhoneVolume(&speaker, &wave), PHONE_ERROR_FAILED);
    EXPECT_LE(speaker, 40000);
    EXPECT_GE(speaker, 39998);
    // Wine's wave-output source line answers its volume read with success but fills in no
    // value: a failed read (-65534), not a volume.
    EXPECT_EQ(wave, -65534);
    EXPECT_EQ(GetPhoneVolume(&speaker, &wave), PHONE_ERROR_FAILED);
    // The same for the capture volume, which Wine takes and neither applies nor reports.
    EXPECT_EQ(SetMicVolume(30000), 0);
    int32_t microphone = 0;
    EXPECT_EQ(GetMicVolume(&microphone), PHONE_ERROR_FAILED);
    EXPECT_EQ(microphone, -65534);

    MutePhone(1);
    EXPECT_EQ(GetPhoneMute(), 1);
    MutePhone(0);
    EXPECT_EQ(GetPhoneMute(), 0);

    // The speaker volume is heard: at half, the handset's sink gets the tone at half its level.
    ASSERT_EQ(SetPhoneVolume(32768, 65535), 0);
    sink_recording sink("handset_out", 3.0);
    ASSERT_TRUE(sink.running(3s));
    ASSERT_TRUE(play(tone_file("tone.wav", 1000, 0.5)));
    ASSERT_TRUE(window.wait_for(WM_PHONE_END, 5s));
    const std::vector<int16_t> heard = sink.samples();
    const loud_part tone = find_loud(heard, loud);
    ASSERT_GT(tone.count, 0u);
    EXPECT_NEAR(peak_of(heard, tone.first, tone.last), tone_amplitude / 2, tone_amplitude / 20);
}

TEST_F(WineHost, the_idle_monitor_posts_volume_changes_and_mute_to_the_window_set)
{
    // The first check (2 s after the last change of state) only learns the volumes.
    ASSERT_EQ(SetPhoneVolume(32768, 32768), 0);
    window.pump_for(2600ms);
    EXPECT_EQ(window.count(WM_PHONE_VOLUME), 0u);
    EXPECT_EQ(window.count(WM_PHONE_MUTED), 0u);

    // A change shows at the next check: 100 is stored as 99 or 100, and Wine's gain gives it
    // back up to two below. Wine's wave line cannot be read (see above): the message carries the
    // value last seen for it, none, so 0.
    ASSERT_EQ(SetPhoneVolume(100, 100), 0);
    const auto volume = window.wait_for(WM_PHONE_VOLUME, 4s);
    ASSERT_TRUE(volume);
    EXPECT_LE(volume->w_param, 100u);
    EXPECT_GE(volume->w_param, 97u);
    EXPECT_EQ(volume->l_param, 0);

    // SetAudMessageHandle moves the monitor's messages to another window: muted, it gets
    // WM_PHONE_MUTED at every check, and the first window nothing more.
    host_window other;
    ASSERT_TRUE(other.handle());
    EXPECT_EQ(SetAudMessageHandle(other.handle()), other.handle());
    MutePhone(1);
    const size_t first_window_had = window.received().size();
    const auto muted = other.wait_for(WM_PHONE_MUTED, 4s);
    ASSERT_TRUE(muted);
    EXPECT_EQ(muted->w_param, 0u);
    EXPECT_EQ(muted->l_param, 0);
    const auto again = other.wait_for(WM_PHONE_MUTED, 4s, other.received().size());
    ASSERT_TRUE(again);
    EXPECT_GT(again->arrived - muted->arrived, 1800ms);
    EXPECT_EQ(window.received().size(), first_window_had);

    // Unmuted, no message comes.
    MutePhone(0);
    other.pump_for(100ms);
    const size_t before = other.received().size();
    other.pump_for(4500ms);
    EXPECT_EQ(other.received().size(), before);
}

// The selection as the interface describes it, on Wine: Wine's sound mapper prefers its
// "PulseAudio" device 0 each way, never the handset, so the table's rows for a system that
// prefers another device apply.
struct selection_row {
    const char *name;
    int default_setting;
    int cur_setting;
    bool changes_preference; // to the handset
    bool uses_handset;       // else the system's device
};

const selection_row selection_rows[] = {
    {"initial_settings_use_the_handset_and_change_nothing", 1, 0, false, true},
    {"setting_0_makes_the_handset_preferred", 0, 0, true, true},
    {"setting_0_with_cur_set_uses_the_system_device", 0, 1, true, false},
    {"cur_set_alone_uses_the_system_device", 1, 1, false, false},
    {"setting_2_never_changes_it", 2, 0, false, true},
    {"a_negative_cur_setting_counts_as_0", 0, -1, true, true},
};

class WineHostSelection : public WineHost, public testing::WithParamInterface<selection_row> {};

TEST_P(WineHostSelection, is_described_as_the_table_says)
{
    const selection_row &row = GetParam();
    PhoneSetDefaultInputDevice(row.default_setting);
    PhoneSetDefaultOutputDevice(row.default_setting);
    PhoneSetCurInputDevice(row.cur_setting);
    PhoneSetCurOutputDevice(row.cur_setting);
    PhoneDeviceList list{};
    list.size = sizeof list;
    ASSERT_EQ(PhoneGetDevices(&list), 0);
    ASSERT_GE(list.system_input, 0);
    ASSERT_GE(list.system_output, 0);
    EXPECT_EQ(list.entries[list.system_input].wave_id, 0u);
    EXPECT_EQ(list.entries[list.system_output].wave_id, 0u);
    const uint32_t handset_in = static_cast<uint32_t>(wave_in_named(PHONEAUD_HANDSET_NAME));
    const uint32_t handset_out = static_cast<uint32_t>(wave_out_named(PHONEAUD_HANDSET_NAME));
    EXPECT_EQ(list.preferred_input_change, row.changes_preference ? int64_t{handset_in} : PHONE_NO_DEVICE_CHANGE);
    EXPECT_EQ(list.preferred_output_change, row.changes_preference ? int64_t{handset_out} : PHONE_NO_DEVICE_CHANGE);
    if (!row.uses_handset) {
        EXPECT_EQ(list.selected_input, list.system_input);
        EXPECT_EQ(list.selected_output, list.system_output);
    }
    EXPECT_EQ(list.entries[list.selected_input].wave_id, row.uses_handset ? handset_in : 0u);
    EXPECT_EQ(list.entries[list.selected_output].wave_id, row.uses_handset ? handset_out : 0u);
}

INSTANTIATE_TEST_SUITE_P(Wine, WineHostSelection, testing::ValuesIn(selection_rows),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(WineHost, a_preference_wine_refuses_changes_nothing_else)
{
    // Wine answers DRVM_MAPPER_PREFERRED_SET with MMSYSERR_NOTSUPPORTED: the playback's engine
    // start asks, the system keeps its preference, and the playback still goes to the handset.
    PhoneSetDefaultOutputDevice(0);
    sink_recording sink("handset_out", 3.0);
    ASSERT_TRUE(sink.running(3s));
    ASSERT_TRUE(play(tone_file("tone.wav", 1000, 0.5)));
    const auto end = window.wait_for(WM_PHONE_END, 5s);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->w_param, static_cast<WPARAM>(PHONE_END_COMPLETE));
    EXPECT_GT(find_loud(sink.samples(), loud).count, 0u);

    PhoneDeviceList list{};
    list.size = sizeof list;
    ASSERT_EQ(PhoneGetDevices(&list), 0);
    EXPECT_EQ(list.entries[list.system_output].wave_id, 0u);
    EXPECT_EQ(list.preferred_output_change, int64_t{wave_out_named(PHONEAUD_HANDSET_NAME)});
}

} // namespace
