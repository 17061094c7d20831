// Call-order misuse by the host, as a table: every export in every state a host can bring the
// module into, with the handle of the playback or recording that runs, none, one that has ended,
// one of the other kind and made-up ones. Each call gives its documented result, and a refused
// call changes nothing: the state stays and what runs goes on.
#include "reliability/reliable_module.h"

#include <memory>
#include <set>

namespace {

enum class host_state { no_context, no_monitor, idle, opened, playing, paused, recording };

const char *name_of(host_state state)
{
    switch (state) {
    case host_state::no_context: return "NoContext";
    case host_state::no_monitor: return "ContextWithoutMonitor";
    case host_state::idle: return "Idle";
    case host_state::opened: return "FileOpened";
    case host_state::playing: return "Playing";
    case host_state::paused: return "Paused";
    case host_state::recording: return "Recording";
    }
    return "?";
}

bool plays(host_state state)
{
    return state == host_state::opened || state == host_state::playing || state == host_state::paused;
}

bool has_context(host_state state)
{
    return state != host_state::no_context;
}

class Misuse : public ReliableModule, public testing::WithParamInterface<host_state> {
public:
    Misuse() { sound.set_speed(2); }

    void SetUp() override
    {
        ReliableModule::SetUp();
        // Handles of a playback and a recording that have ended.
        stale_player = open(sound_file("stale.wav", 1.0));
        PhoneStopPlay(stale_player);
        stale_recorder = record(files.file("stale-recording.mp3"));
        ASSERT_NE(stale_recorder, nullptr);
        PhoneStopRecord(stale_recorder);
        expect_recording_ended();
        enter(GetParam());
    }

    void TearDown() override
    {
        PhoneStopPlay(player);
        PhoneStopRecord(recorder);
        ReliableModule::TearDown();
    }

    void enter(host_state state)
    {
        switch (state) {
        case host_state::no_context:
            UninitPhoneAudModule();
            break;
        case host_state::no_monitor:
            UninitPhoneAudModule();
            ASSERT_EQ(InitPhoneAudModule(host_window), 1);
            break;
        case host_state::idle:
            break;
        case host_state::opened:
        case host_state::playing:
        case host_state::paused:
            player = open(sound_file("playing.wav", 30.0));
            ASSERT_NE(player, nullptr);
            if (state == host_state::opened)
                break;
            PhonePlaySoundFile(player);
            ASSERT_TRUE(eventually([&] { return position(player) > 0; }));
            if (state == host_state::paused) {
                ASSERT_EQ(PausePlay(player), PHONE_OK);
                ASSERT_EQ(GetCurPos(player, &paused_at), PHONE_OK);
            }
            break;
        case host_state::recording:
            recorder = record(files.file("recording.wav"));
            ASSERT_NE(recorder, nullptr);
            ASSERT_TRUE(grows_past(files.file("recording.wav"), 1000));
            break;
        }
        entered_state = observed_state();
    }

    static std::optional<phone_state> observed_state() { return module_state(); }

    // What runs still runs as it did: the module's state is the one entered, an opened file has
    // not started, a playing one moves on, a paused one stays where it paused, a recording grows.
    void expect_undisturbed()
    {
        EXPECT_EQ(observed_state(), entered_state);
        const host_state state = GetParam();
        if (plays(state)) {
            int64_t now = -1, later = -1;
            ASSERT_EQ(GetCurPos(player, &now), PHONE_OK);
            if (state == host_state::playing)
                EXPECT_TRUE(eventually([&] { return GetCurPos(player, &later) == PHONE_OK && later > now; }));
            else
                EXPECT_EQ(now, state == host_state::paused ? paused_at : 0);
        }
        if (state == host_state::recording) {
            const std::string file = files.file("recording.wav");
            EXPECT_TRUE(grows_past(file, std::filesystem::file_size(file)));
        }
    }

    // Values that are not the handle of what runs now.
    std::vector<std::pair<const char *, PhonePlayer>> other_players()
    {
        return {{"null", nullptr},
                {"ended", stale_player},
                {"recording's", reinterpret_cast<PhonePlayer>(recorder ? recorder : stale_recorder)},
                {"made up", reinterpret_cast<PhonePlayer>(uintptr_t{0x5eed})},
                {"some memory", reinterpret_cast<PhonePlayer>(&entered_state)}};
    }
    std::vector<std::pair<const char *, PhoneRecorder>> other_recorders()
    {
        return {{"null", nullptr},
                {"ended", stale_recorder},
                {"playback's", reinterpret_cast<PhoneRecorder>(player ? player : stale_player)},
                {"made up", reinterpret_cast<PhoneRecorder>(uintptr_t{0x5eed})},
                {"some memory", reinterpret_cast<PhoneRecorder>(&entered_state)}};
    }

    PhonePlayer player = nullptr;
    PhoneRecorder recorder = nullptr;
    PhonePlayer stale_player = nullptr;
    PhoneRecorder stale_recorder = nullptr;
    std::optional<phone_state> entered_state;
    int64_t paused_at = -1;
};

// The playback exports act on the handle of the file now open and on no other value.
TEST_P(Misuse, PlaybackExportsRefuseEveryOtherHandle)
{
    for (const auto &[what, handle] : other_players()) {
        SCOPED_TRACE(what);
        int64_t value = 777;
        EXPECT_EQ(ResumePlay(handle), PHONE_ERROR_STATE);
        EXPECT_EQ(PausePlay(handle), PHONE_ERROR_STATE);
        EXPECT_EQ(GetDuration(handle, &value), PHONE_ERROR_STATE);
        EXPECT_EQ(GetCurPos(handle, &value), PHONE_ERROR_STATE);
        EXPECT_EQ(GetDuration(handle, nullptr), PHONE_ERROR_STATE);
        EXPECT_EQ(GetCurPos(handle, nullptr), PHONE_ERROR_STATE);
        EXPECT_EQ(SetCurPos(handle, 0), PHONE_ERROR_STATE);
        EXPECT_EQ(value, 777) << "nothing is written";
        PhonePlaySoundFile(handle);
        PhoneStopPlay(handle);
        expect_undisturbed();
    }
    if (!plays(GetParam()))
        return;
    int64_t duration = 0;
    EXPECT_EQ(GetDuration(player, &duration), PHONE_OK);
    EXPECT_EQ(duration, 30000);
    EXPECT_EQ(GetDuration(player, nullptr), PHONE_ERROR_FAILED);
    EXPECT_EQ(GetCurPos(player, nullptr), PHONE_ERROR_FAILED);
    EXPECT_EQ(SetCurPos(player, -1), PHONE_ERROR_NO_DURATION);
    EXPECT_EQ(SetCurPos(player, 30001), PHONE_ERROR_NO_DURATION);
    expect_undisturbed();
}

// PhoneStopRecord stops the recording that runs, by its handle, and nothing else.
TEST_P(Misuse, StopRecordRefusesEveryOtherHandle)
{
    for (const auto &[what, handle] : other_recorders()) {
        SCOPED_TRACE(what);
        PhoneStopRecord(handle);
        expect_undisturbed();
    }
    EXPECT_EQ(count_messages(host_window, WM_PHONE_END, 100ms), 0);
}

// A playback or a recording starts only on a module that has a context and runs neither; a
// refused start creates nothing.
TEST_P(Misuse, StartsAreRefusedWhileTheEngineHasAUser)
{
    const host_state state = GetParam();
    const bool may_start = has_context(state) && !plays(state) && state != host_state::recording;
    const int32_t refusal = may_start ? PHONE_ERROR_FAILED : PHONE_ERROR_STATE;

    int32_t error = 12345;
    EXPECT_EQ(PhoneOpenSoundFile(nullptr, 0, &error, play_window), nullptr);
    EXPECT_EQ(error, refusal) << "a null name";
    error = 12345;
    EXPECT_EQ(PhoneRecordFile(nullptr, 8000, 1, 0, &error), nullptr);
    EXPECT_EQ(error, refusal) << "a null name";
    expect_undisturbed();

    const std::string other = sound_file("other.wav", 1.0);
    error = 12345;
    PhonePlayer second = open(other, error, play_window);
    EXPECT_EQ(second != nullptr, may_start);
    EXPECT_EQ(error, may_start ? PHONE_OK : PHONE_ERROR_STATE);
    PhoneStopPlay(second);
    expect_undisturbed();

    error = 12345;
    const std::string file = files.file("second.wav");
    PhoneRecorder second_recorder = record(file, &error);
    EXPECT_EQ(second_recorder != nullptr, may_start);
    EXPECT_EQ(error, may_start ? 12345 : PHONE_ERROR_STATE);
    EXPECT_EQ(std::filesystem::exists(file), may_start);
    if (second_recorder) {
        PhoneStopRecord(second_recorder);
        expect_recording_ended();
    }
    expect_undisturbed();
}

// The exports that need no handle give their documented results in every state.
TEST_P(Misuse, ModuleVolumeAndDeviceExportsGiveTheirDocumentedResults)
{
    const host_state state = GetParam();
    const bool context = has_context(state);

    EXPECT_EQ(InitPhoneAudModule(nullptr), context ? 0 : 1);
    if (!context) {
        UninitPhoneAudModule();
    }
    EXPECT_EQ(SetAudMessageHandle(host_window), context ? host_window : nullptr);
    EXPECT_EQ(PhoneSetDeviceProp(u"HOLTEK USB PHONE"), context ? PHONE_OK : PHONE_ERROR_NOT_HANDSET);
    EXPECT_EQ(GetVolumeMax(), 65535);
    EXPECT_EQ(fnTonrell(), 42);
    EXPECT_EQ(nTonrell, 0);
    EXPECT_EQ(PhoneSetCurOutputDevice(0), 0);
    EXPECT_EQ(PhoneSetDefaultOutputDevice(1), 1);
    EXPECT_EQ(PhoneGetDevices(nullptr), PHONE_ERROR_FAILED);
    // A list of a size the library does not know is another version's: refused, left as it was.
    for (const uint32_t size : {0u, static_cast<uint32_t>(sizeof(PhoneDeviceList) - 1),
                                static_cast<uint32_t>(sizeof(PhoneDeviceList) + 8)}) {
        auto other = std::make_unique<PhoneDeviceList>();
        other->size = size;
        other->count = 777;
        EXPECT_EQ(PhoneGetDevices(other.get()), PHONE_ERROR_FAILED) << size;
        int32_t untouched = 5;
        EXPECT_EQ(PhoneGetAllDevices(other.get(), nullptr, 0, &untouched), PHONE_ERROR_FAILED) << size;
        EXPECT_EQ(untouched, 5);
        EXPECT_EQ(other->count, 777) << size;
        EXPECT_EQ(other->size, size);
    }
    PhoneDeviceList devices{};
    devices.size = sizeof devices;
    EXPECT_EQ(PhoneGetDevices(&devices), PHONE_OK);
    EXPECT_EQ(devices.count, 6);
    PhoneDeviceEntry entries[6] = {};
    int32_t total = 777;
    for (const int32_t capacity : {-1, 1})
        EXPECT_EQ(PhoneGetAllDevices(&devices, nullptr, capacity, &total), PHONE_ERROR_FAILED) << capacity;
    EXPECT_EQ(PhoneGetAllDevices(nullptr, entries, 6, &total), PHONE_ERROR_FAILED);
    EXPECT_EQ(PhoneGetAllDevices(&devices, entries, 6, nullptr), PHONE_ERROR_FAILED);
    EXPECT_EQ(total, 777) << "a refused call writes nothing";
    EXPECT_EQ(PhoneGetAllDevices(&devices, nullptr, 0, &total), PHONE_OK);
    EXPECT_EQ(total, 6);
    EXPECT_EQ(PhoneGetAllDevices(&devices, entries, 6, &total), PHONE_OK);
    EXPECT_EQ(total, 6);
    EXPECT_EQ(devices.count, 0);
    EXPECT_STREQ(entries[devices.selected_output].name, "HOLTEK USB PHONE");

    int32_t speaker = 777, wave = 777, microphone = 777;
    EXPECT_EQ(GetPhoneVolume(nullptr, &wave), PHONE_ERROR_FAILED);
    EXPECT_EQ(GetPhoneVolume(&speaker, nullptr), PHONE_ERROR_FAILED);
    EXPECT_EQ(GetMicVolume(nullptr), context ? PHONE_ERROR_FAILED : PHONE_ERROR_STATE);
    EXPECT_EQ(speaker, 777);
    EXPECT_EQ(wave, 777);
    if (!context) {
        EXPECT_EQ(SetPhoneVolume(1000, 1000), PHONE_ERROR_STATE);
        EXPECT_EQ(SetDefaultAudioVolum(1000, 1000), PHONE_ERROR_STATE);
        EXPECT_EQ(GetPhoneVolume(&speaker, &wave), PHONE_ERROR_STATE);
        EXPECT_EQ(SetMicVolume(1000), PHONE_ERROR_STATE);
        EXPECT_EQ(GetMicVolume(&microphone), PHONE_ERROR_STATE);
        EXPECT_EQ(GetPhoneMute(), 0);
        MutePhone(1);
        EXPECT_EQ(speaker + wave + microphone, 3 * 777);
    } else if (state == host_state::opened) {
        // The file has no stream yet: the calls give up waiting for it and have no mixer.
        EXPECT_EQ(SetPhoneVolume(1000, 1000), PHONE_ERROR_FAILED);
        EXPECT_EQ(GetPhoneMute(), PHONE_ERROR_FAILED);
    } else {
        // Values that the mixer stores exactly.
        EXPECT_EQ(SetPhoneVolume(65535, 32767), PHONE_OK);
        EXPECT_EQ(SetMicVolume(32767), PHONE_OK);
        EXPECT_EQ(GetMicVolume(&microphone), PHONE_OK);
        EXPECT_EQ(microphone, 32767);
        EXPECT_EQ(GetPhoneMute(), 0);
        EXPECT_EQ(GetPhoneVolume(&speaker, &wave), PHONE_OK);
        // The handset's mixer in every state: a recording's output side is the handset's
        // wave-out device, which the library's playbacks use. It took the values just set.
        EXPECT_EQ(speaker, 65535);
        EXPECT_EQ(wave, 32767);
    }

    const std::string joined = files.file("joined.wav");
    const std::u16string input = utf16(sound_file("part.wav", 0.5)), output = utf16(joined);
    const char16_t *inputs[] = {input.c_str(), input.c_str()};
    EXPECT_EQ(PhoneAudioCat(output.c_str(), inputs, 2), 1) << "joining needs no context and minds no state";
    EXPECT_EQ(PhoneAudioCat(output.c_str(), inputs, 0), PHONE_ERROR_FAILED);
    EXPECT_EQ(PhoneAudioCat(nullptr, inputs, 2), PHONE_ERROR_FAILED);
    EXPECT_EQ(PhoneAudioCat(output.c_str(), nullptr, 2), PHONE_ERROR_FAILED);
    expect_undisturbed();
}

INSTANTIATE_TEST_SUITE_P(States, Misuse,
                         testing::Values(host_state::no_context, host_state::no_monitor, host_state::idle,
                                         host_state::opened, host_state::playing, host_state::paused,
                                         host_state::recording),
                         [](const testing::TestParamInfo<host_state> &info) { return name_of(info.param); });

} // namespace
