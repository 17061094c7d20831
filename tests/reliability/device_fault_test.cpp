// The handset disappearing, as far as the virtual sound system can make it: each fault of the
// description (and the handset taken out of it) switched on while a file plays, while a recording
// runs and while the monitor checks an idle handset. Nothing crashes or hangs, every call gives
// one of its documented results, playback and recording end with their end message, and once the
// fault is gone the library works as before.
#include "reliability/documented_results.h"
#include "reliability/reliable_module.h"

#include "sound/virtual/virtual_builtin_description.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <set>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The built-in description's mixers (0 serves wave devices 0, 1 the handset) and controls.
constexpr uint32_t handset_mixer = 1;
constexpr uint32_t mute_control = 2;
constexpr uint32_t first_control = 1, last_control = 6;
constexpr uint32_t handset_device = 1;

std::string description_without_handset()
{
    nlohmann::json description = nlohmann::json::parse(virtual_builtin_description_json());
    description["wave_in"].erase(handset_device);
    description["wave_out"].erase(handset_device);
    description["mixers"].erase(handset_mixer);
    return description.dump(2);
}

// The handset's mixer serves its wave-out device alone.
std::string description_without_handset_wave_in_mixer()
{
    nlohmann::json description = nlohmann::json::parse(virtual_builtin_description_json());
    description["mixers"][handset_mixer]["wave_in"] = nlohmann::json::array();
    return description.dump(2);
}

void every_handset_control(virtual_system &sound, control_fault fault, bool on)
{
    for (uint32_t control = first_control; control <= last_control; ++control)
        sound.set_control_fault(handset_mixer, control, fault, on);
}

struct fault_case {
    const char *name;
    std::function<void(virtual_system &, bool on)> turn;
};

void PrintTo(const fault_case &c, std::ostream *out)
{
    *out << c.name;
}

const fault_case fault_cases[] = {
    {"HandsetCapabilitiesFail",
     [](virtual_system &sound, bool on) {
         sound.set_caps_fails(sound_direction::output, handset_device, on);
         sound.set_caps_fails(sound_direction::input, handset_device, on);
     }},
    {"EveryCapabilityFails",
     [](virtual_system &sound, bool on) {
         for (const sound_direction direction : {sound_direction::input, sound_direction::output})
             for (uint32_t device = 0; device <= handset_device; ++device)
                 sound.set_caps_fails(direction, device, on);
     }},
    {"HandsetMixerLookupFails",
     [](virtual_system &sound, bool on) { sound.set_mixer_fault(handset_mixer, mixer_fault::lookup, on); }},
    {"HandsetMixerOpenFails",
     [](virtual_system &sound, bool on) { sound.set_mixer_fault(handset_mixer, mixer_fault::open, on); }},
    // The mixer of the handset's wave-in device is the input side of every output stream's mixer.
    {"HandsetWaveInMixerMissing",
     [](virtual_system &sound, bool on) {
         sound.write_description(on ? description_without_handset_wave_in_mixer() : virtual_builtin_description_json());
     }},
    {"HandsetControlQueriesFail",
     [](virtual_system &sound, bool on) { every_handset_control(sound, control_fault::query, on); }},
    {"HandsetControlValuesFail",
     [](virtual_system &sound, bool on) { every_handset_control(sound, control_fault::details, on); }},
    {"HandsetUnplugged",
     [](virtual_system &sound, bool on) {
         sound.write_description(on ? description_without_handset() : virtual_builtin_description_json());
     }},
};

class DeviceFault : public ReliableModule, public testing::WithParamInterface<fault_case> {
public:
    // Paced before the monitor starts, so that a file plays long enough to be hit by the fault.
    DeviceFault() { sound.set_speed(4); }

    void turn_fault(bool on) { GetParam().turn(sound, on); }

    // Every volume and mute call answers with one of its documented results, whatever the fault
    // makes of the mixer.
    static void expect_volume_calls_answer()
    {
        int32_t speaker = 0, wave = 0, microphone = 0;
        EXPECT_TRUE(volume_results.count(SetPhoneVolume(30000, 30000)));
        EXPECT_TRUE(volume_results.count(GetPhoneVolume(&speaker, &wave)));
        EXPECT_TRUE(volume_results.count(SetMicVolume(30000)));
        EXPECT_TRUE(volume_results.count(GetMicVolume(&microphone)));
        MutePhone(1);
        EXPECT_TRUE((std::set<int>{-1, 0, 1}.count(GetPhoneMute())));
        MutePhone(0);
    }
};

TEST_P(DeviceFault, WhilePlayingThePlaybackEndsWithItsMessage)
{
    const int threads_when_idle = process_thread_count();
    const std::string long_file = sound_file("long.wav", 4.0);
    PhonePlayer player = open(long_file);
    ASSERT_NE(player, nullptr);
    PhonePlaySoundFile(player);
    ASSERT_TRUE(eventually([&] { return position(player) > 0; })) << "the output runs";

    turn_fault(true);
    expect_volume_calls_answer();
    EXPECT_EQ(module_state(), phone_state::playing);
    expect_played_to_end();
    EXPECT_TRUE(no_engine_thread_left(threads_when_idle));

    turn_fault(false);
    expect_a_playback_works(sound_file("short.wav", 0.5));
}

TEST_P(DeviceFault, WhileRecordingTheStopEndsItWithItsMessage)
{
    const int threads_when_idle = process_thread_count();
    const std::string file = files.file("call.wav");
    PhoneRecorder recorder = record(file);
    ASSERT_NE(recorder, nullptr);
    ASSERT_TRUE(grows_past(file, 8000));

    turn_fault(true);
    expect_volume_calls_answer();
    EXPECT_EQ(module_state(), phone_state::recording);
    PhoneStopRecord(recorder);
    expect_recording_ended();
    EXPECT_GT(decode_recording(file).frames(), 4000u);
    EXPECT_TRUE(no_engine_thread_left(threads_when_idle));

    turn_fault(false);
    const std::string next = files.file("next.wav");
    PhoneRecorder again = record(next);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(grows_past(next, 8000));
    PhoneStopRecord(again);
    expect_recording_ended();
}

TEST_P(DeviceFault, DuringIdleChecksTheMonitorGoesQuietAndRecovers)
{
    constexpr auto one_check = 2500ms, two_checks = 4500ms;
    // A muted handset makes every check that reaches its mixer post WM_PHONE_MUTED.
    sound.set_control_value(handset_mixer, mute_control, 1);
    PhoneMessage message{};
    ASSERT_TRUE(wait_for_message(host_window, WM_PHONE_MUTED, message, 10s)) << "the checks run";

    turn_fault(true);
    // A check that had read the mixer before the fault may still post; then none does.
    count_messages(host_window, WM_PHONE_MUTED, one_check);
    EXPECT_EQ(count_messages(host_window, WM_PHONE_MUTED, two_checks), 0);
    expect_volume_calls_answer();
    EXPECT_EQ(module_state(), phone_state::idle);

    turn_fault(false);
    EXPECT_TRUE(wait_for_message(host_window, WM_PHONE_MUTED, message, 10s)) << "the checks reach the mixer again";
    int32_t speaker = 0, wave = 0;
    EXPECT_EQ(GetPhoneVolume(&speaker, &wave), PHONE_OK);
}

// Another process of the user keeps the virtual system's state lock. A call meets it several
// times (an engine start reads the preferred device of each direction, a volume call its
// controls), and each meeting alone waits at most the lock's bound of 2 s: the call must wait one
// bound in all, not one per meeting (16 s for a volume call, 25 s for a playback), and fail as
// documented rather than play on devices chosen without the system's preference.
using KeptStateLock = ReliableModule;

TEST_F(KeptStateLock, EachCallWaitsOneBoundInAllThenFails)
{
    constexpr auto one_bound_and_slack = 3500ms;
    const std::string tune = sound_file("tune.wav", 0.5);
    sound.set_control_value(handset_mixer, first_control, 1234);
    const int kept = ::open((sound.dir() + "/state.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(kept, 0);
    ASSERT_EQ(flock(kept, LOCK_EX), 0); // another open file: its lock conflicts as another process's

    const auto took = [](const std::function<void()> &call) {
        const auto start = std::chrono::steady_clock::now();
        call();
        return std::chrono::steady_clock::now() - start;
    };
    int result = 0;
    EXPECT_LT(took([&] { result = SetPhoneVolume(100, 100); }), one_bound_and_slack);
    EXPECT_EQ(result, PHONE_ERROR_FAILED);
    int32_t speaker = 0, wave = 0;
    EXPECT_LT(took([&] { result = GetPhoneVolume(&speaker, &wave); }), one_bound_and_slack);
    EXPECT_EQ(result, PHONE_ERROR_FAILED);
    PhonePlayer player = open(tune);
    ASSERT_NE(player, nullptr);
    EXPECT_LT(took([&] {
                  PhonePlaySoundFile(player);
                  expect_played_to_end(PHONE_END_FAILED);
              }),
              one_bound_and_slack);

    close(kept);
    EXPECT_EQ(sound.control_value(handset_mixer, first_control), 1234u) << "the refused volume was not written";
    expect_a_playback_works(tune);
    EXPECT_EQ(SetPhoneVolume(100, 100), PHONE_OK);
}

INSTANTIATE_TEST_SUITE_P(Faults, DeviceFault, testing::ValuesIn(fault_cases),
                         [](const testing::TestParamInfo<fault_case> &info) { return info.param.name; });

} // namespace
