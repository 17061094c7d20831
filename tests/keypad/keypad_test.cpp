// The handset's keypad and hook switch through the exports, on emulated USB input devices: which
// device is the handset's, its keys and hook changes as messages in every module state, a
// keypad that is missing, unreadable, unplugged or plugged in later.
#include "keypad/keypad_module.h"

#include "keypad/ioctl_answers.h"

#include "player/sound_files.h"
#include "support/saved_environment.h"
#include "support/sound_server.h"
#include "support/temp_dir.h"
#include "support/text_file.h"
#include "support/usb_card_system.h"
#include "support/utf16.h"

#include <linux/input-event-codes.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <ctime>
#include <thread>

namespace {

using std::chrono::milliseconds;

// How long a test waits to see that a message does not come, after everything that could post it
// has run: the keypad is looked for before PhoneSetDeviceProp returns.
constexpr milliseconds nothing_comes{300};

TEST_F(KeypadModule, KeysArriveInOrderWithPressAndRelease)
{
    bed.add(usb_fixture::handset);
    start();
    ASSERT_EQ(next_keypad_message(), hook_message(0)) << "the keypad found, on hook";

    struct {
        uint16_t code;
        uintptr_t key;
    } const keys[] = {
        {KEY_NUMERIC_1, '1'}, {KEY_NUMERIC_2, '2'}, {KEY_NUMERIC_3, '3'}, {KEY_NUMERIC_4, '4'},
        {KEY_NUMERIC_5, '5'}, {KEY_NUMERIC_6, '6'}, {KEY_NUMERIC_7, '7'}, {KEY_NUMERIC_8, '8'},
        {KEY_NUMERIC_9, '9'}, {KEY_NUMERIC_0, '0'}, {KEY_NUMERIC_STAR, '*'}, {KEY_NUMERIC_POUND, '#'},
        // A handset that reports keyboard usages: the keypad's and the number row's digits.
        {KEY_KP7, '7'}, {KEY_KPASTERISK, '*'}, {KEY_3, '3'}, {KEY_0, '0'},
        // Every other key by its code, bytes a terminal would translate included (13 is CR).
        {KEY_MICMUTE, 0x10000 + KEY_MICMUTE}, {KEY_NUMERIC_A, 0x10000 + KEY_NUMERIC_A},
        {KEY_EQUAL, 0x10000 + KEY_EQUAL}, {KEY_BACKSPACE, 0x10000 + KEY_BACKSPACE},
    };
    std::vector<keypad_message> expected;
    for (const auto &k : keys) {
        bed.key(handset_node, k.code, 1);
        bed.key(handset_node, k.code, 2); // auto-repeat: not a press
        bed.key(handset_node, k.code, 0);
        expected.push_back(key_message(k.key, 1));
        expected.push_back(key_message(k.key, 0));
    }
    EXPECT_EQ(next_keypad_messages(expected.size()), expected);
    EXPECT_EQ(PhoneGetHookState(), 0) << "keys do not move the hook";
}

TEST_F(KeypadModule, TheHookSwitchIsReportedAtEveryChange)
{
    bed.add(usb_fixture::handset);
    start();
    ASSERT_EQ(next_keypad_message(), hook_message(0));
    EXPECT_EQ(PhoneGetHookState(), 0);

    struct {
        uint16_t code;
        int32_t value;
        std::optional<keypad_message> reported;
        int state_after;
    } const steps[] = {
        {KEY_PHONE, 1, hook_message(1), 1},        // lifted: the switch is held while off hook
        {KEY_PHONE, 0, hook_message(0), 0},        // laid down
        {KEY_PICKUP_PHONE, 1, hook_message(1), 1}, // a press of the pick-up key
        {KEY_PICKUP_PHONE, 0, std::nullopt, 1},    // its release changes nothing
        {KEY_PICKUP_PHONE, 1, std::nullopt, 1},    // already off hook
        {KEY_HANGUP_PHONE, 1, hook_message(0), 0},
        {KEY_HANGUP_PHONE, 0, std::nullopt, 0},
    };
    for (const auto &step : steps) {
        bed.key(handset_node, step.code, step.value);
        // A digit after each step shows what the step posted, if anything, and that it is done.
        bed.press(handset_node, KEY_NUMERIC_9);
        if (step.reported) {
            EXPECT_EQ(next_keypad_message(), step.reported) << step.code << "=" << step.value;
        }
        EXPECT_EQ(next_keypad_message(), key_message('9', 1)) << step.code << "=" << step.value;
        EXPECT_EQ(next_keypad_message(), key_message('9', 0));
        EXPECT_EQ(PhoneGetHookState(), step.state_after) << step.code << "=" << step.value;
    }
}

// The hook state a keypad tells when it is found comes from the keys its device holds down at
// that moment (EVIOCGKEY): a handset lifted before the library starts is off hook at once.
TEST_F(KeypadModule, TheHookHeldWhenTheKeypadIsFoundIsItsFirstState)
{
    struct {
        const char *what;
        std::vector<uint16_t> held;
        const char *added_codes; // PHONEAUD_KEYPAD_KEYS, or none
        uintptr_t off_hook;
    } const cases[] = {
        {"the hook switch held", {KEY_PHONE}, nullptr, 1},
        {"the hook switch among other keys", {KEY_NUMERIC_5, KEY_PHONE, KEY_LEFTSHIFT}, nullptr, 1},
        {"nothing held", {}, nullptr, 0},
        {"a digit held", {KEY_NUMERIC_5}, nullptr, 0},
        {"a pick-up key held: a press, not a level", {KEY_PICKUP_PHONE}, nullptr, 0},
        // The bitmap's last byte: the library must ask for every code up to KEY_MAX.
        {"an added hook code held", {0x2fe}, "0x2fe=hook", 1},
        {"the added code not held", {0x2fd}, "0x2fe=hook", 0},
    };
    const auto held_keys = std::make_shared<held_keys_answer>();
    bed.attach(handset_node, held_keys);
    bed.add(usb_fixture::handset);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<scoped_variable> added;
        if (c.added_codes)
            added.emplace("PHONEAUD_KEYPAD_KEYS", c.added_codes);
        held_keys->hold(c.held);
        start(); // the keypad's thread opens the node and asks what is held
        EXPECT_EQ(next_keypad_message(), hook_message(c.off_hook));
        EXPECT_EQ(PhoneGetHookState(), static_cast<int>(c.off_hook));
        // The state goes on from there: laying the handset down (or the added switch's release)
        // is a change only from off hook.
        bed.key(handset_node, c.added_codes ? 0x2fe : KEY_PHONE, 0);
        bed.press(handset_node, KEY_NUMERIC_9);
        std::vector<keypad_message> expected;
        if (c.off_hook)
            expected.push_back(hook_message(0));
        expected.push_back(key_message('9', 1));
        expected.push_back(key_message('9', 0));
        EXPECT_EQ(next_keypad_messages(expected.size()), expected);
        UninitPhoneAudModule();
    }
}

// The keys come while a file plays and while a recording runs, as when idle.
TEST_F(KeypadModule, KeysArriveWhilePlayingAndRecording)
{
    bed.add(usb_fixture::handset);
    sound.set_speed(1);
    start();
    ASSERT_EQ(next_keypad_message(), hook_message(0));
    temp_dir files;

    write_wav(files.file("long.wav"), noise_wav(30, 8000, 1));
    int32_t error = 1;
    PhonePlayer player = PhoneOpenSoundFile(utf16(files.file("long.wav")).c_str(), 0, &error, nullptr);
    ASSERT_NE(player, nullptr);
    PhonePlaySoundFile(player);
    ASSERT_TRUE(eventually([&] {
        int64_t position = 0;
        return GetCurPos(player, &position) == PHONE_OK && position > 0;
    }));
    bed.key(handset_node, KEY_PHONE, 1);
    bed.press(handset_node, KEY_NUMERIC_4);
    EXPECT_EQ(next_keypad_messages(3), (std::vector{hook_message(1), key_message('4', 1), key_message('4', 0)}));
    EXPECT_EQ(module_current()->state.load(), phone_state::playing);
    PhoneStopPlay(player);

    PhoneRecorder recorder = PhoneRecordFile(utf16(files.file("take.wav")).c_str(), 8000, 1, 0, &error);
    ASSERT_NE(recorder, nullptr);
    bed.press(handset_node, KEY_NUMERIC_POUND);
    bed.key(handset_node, KEY_PHONE, 0);
    EXPECT_EQ(next_keypad_messages(3), (std::vector{key_message('#', 1), key_message('#', 0), hook_message(0)}));
    EXPECT_EQ(module_current()->state.load(), phone_state::recording);
    PhoneStopRecord(recorder);
}

TEST_F(KeypadModule, AnotherKeyboardIsNeverRead)
{
    bed.add(usb_fixture::keyboard);
    bed.add(usb_fixture::handset);
    start();
    EXPECT_EQ(open_nodes(), std::vector<std::string>{handset_node});
    ASSERT_EQ(next_keypad_message(), hook_message(0));

    bed.press(keyboard_node, KEY_1);
    bed.key(keyboard_node, KEY_PHONE, 1);
    bed.press(handset_node, KEY_NUMERIC_2);
    EXPECT_EQ(next_keypad_messages(2), (std::vector{key_message('2', 1), key_message('2', 0)}))
        << "the keyboard's keys, written first, are not among them";
    EXPECT_EQ(PhoneGetHookState(), 0);
}

TEST_F(KeypadModule, WithoutAKeypadNothingIsPostedAndTheHookIsUnknown)
{
    EXPECT_EQ(PhoneGetHookState(), PHONE_ERROR_STATE) << "no context";
    bed.add(usb_fixture::keyboard);
    start();
    EXPECT_EQ(PhoneGetHookState(), -1);
    EXPECT_TRUE(open_nodes().empty());
    bed.press(keyboard_node, KEY_NUMERIC_1);
    EXPECT_EQ(next_keypad_message(nothing_comes), std::nullopt);

    int32_t speaker = 0, wave = 0;
    EXPECT_EQ(GetPhoneVolume(&speaker, &wave), PHONE_OK) << "an engine start looks again, and finds none";
    EXPECT_EQ(next_keypad_message(nothing_comes), std::nullopt);
    EXPECT_EQ(PhoneGetHookState(), -1);
}

TEST_F(KeypadModule, AnUnreadableNodeIsLoggedOnceAndTheLibraryGoesOn)
{
    temp_dir logs;
    const scoped_variable log_setting("PHONEAUD_LOG", logs.file("log").c_str());
    bed.add(usb_fixture::handset);
    bed.make_unreadable(handset_node);
    {
        const scoped_file_permissions_enforced as_a_user; // the library's threads start without them
        start();
        EXPECT_EQ(PhoneGetHookState(), -1);
        bed.press(handset_node, KEY_NUMERIC_1);
        int32_t speaker = 0, wave = 0;
        EXPECT_EQ(GetPhoneVolume(&speaker, &wave), PHONE_OK) << "the volume calls work";
        EXPECT_EQ(SetPhoneVolume(1000, 2000), PHONE_OK);
    }
    EXPECT_EQ(next_keypad_message(nothing_comes), std::nullopt);
    EXPECT_EQ(PhoneGetHookState(), -1);

    const std::string log = read_text_file(logs.file("log"));
    const std::string line = "the handset's keypad /dev/input/event7 cannot be opened (Permission denied)";
    const size_t first = log.find(line);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "the engine starts since do not log it again:\n" << log;
}

TEST_F(KeypadModule, AnUnpluggedKeypadIsLetGoAndFoundAgainWhenPluggedBack)
{
    bed.add(usb_fixture::handset);
    start();
    ASSERT_EQ(next_keypad_message(), hook_message(0));
    bed.key(handset_node, KEY_PHONE, 1);
    ASSERT_EQ(next_keypad_message(), hook_message(1));

    bed.unplug(usb_fixture::handset);
    ASSERT_TRUE(eventually([] { return PhoneGetHookState() == -1; }));
    EXPECT_TRUE(open_nodes().empty());

    // The thread waits for what comes next, without spinning: the process uses little of a core.
    timespec before{}, after{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    std::this_thread::sleep_for(milliseconds(500));
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    const double busy_s = static_cast<double>(after.tv_sec - before.tv_sec) + (after.tv_nsec - before.tv_nsec) / 1e9;
    EXPECT_LT(busy_s, 0.25) << "seconds of CPU in half a second";

    bed.add(usb_fixture::handset_replugged); // udev announces it: found without an engine start
    EXPECT_EQ(next_keypad_message(), hook_message(0));
    EXPECT_EQ(PhoneGetHookState(), 0);
    EXPECT_EQ(open_nodes(), std::vector<std::string>{handset_replugged_node});
    bed.press(handset_replugged_node, KEY_NUMERIC_7);
    EXPECT_EQ(next_keypad_messages(2), (std::vector{key_message('7', 1), key_message('7', 0)}));
}

TEST_F(KeypadModule, AHandsetPluggedInLaterIsFoundAtTheNextEngineStart)
{
    start();
    EXPECT_EQ(PhoneGetHookState(), -1);
    bed.add_unannounced(usb_fixture::handset); // as without a udev daemon
    EXPECT_EQ(next_keypad_message(nothing_comes), std::nullopt) << "not seen before an engine start";
    int32_t speaker = 0, wave = 0;
    EXPECT_EQ(GetPhoneVolume(&speaker, &wave), PHONE_OK);
    EXPECT_EQ(next_keypad_message(), hook_message(0));
    bed.press(handset_node, KEY_NUMERIC_8);
    EXPECT_EQ(next_keypad_messages(2), (std::vector{key_message('8', 1), key_message('8', 0)}));
}

// After an engine start that told the keypad handset_by_card's sound card, started with both
// handsets plugged in: the keypad under that card is the one open, and only its keys come.
void expect_the_card_keypad_alone_is_read(KeypadModule &test)
{
    EXPECT_TRUE(eventually([] { return KeypadModule::open_nodes() == std::vector<std::string>{handset_by_card_node}; }));
    test.bed.press(handset_node, KEY_NUMERIC_1);
    test.bed.press(handset_by_card_node, KEY_NUMERIC_2);
    EXPECT_EQ(test.keypad_messages_until_quiet(nothing_comes),
              (std::vector{hook_message(0), key_message('2', 1), key_message('2', 0)}))
        << "the hook message is the first keypad's; the second one's state is the same";
}

// Where the sound system tells the handset's sound card, the keypad is the one under the same USB
// device, whatever its product string; another device named like the handset is not read.
TEST_F(KeypadModule, TheSoundCardTheSoundSystemKnowsNamesTheKeypad)
{
    nlohmann::json description = nlohmann::json::parse(read_text_file(sound.description_path()));
    int named = 0;
    for (const char *direction : {"wave_in", "wave_out"})
        for (nlohmann::json &device : description.at(direction))
            if (device.at("name") == "HOLTEK USB PHONE") {
                device["sysfs_path"] = fixture_sound_card_path(usb_fixture::handset_by_card);
                ++named;
            }
    ASSERT_EQ(named, 2);
    sound.write_description(description.dump());
    bed.add(usb_fixture::handset);
    bed.add(usb_fixture::handset_by_card);
    start();
    EXPECT_EQ(open_nodes(), std::vector<std::string>{handset_node}) << "by product string until an engine start";

    int32_t speaker = 0, wave = 0;
    EXPECT_EQ(GetPhoneVolume(&speaker, &wave), PHONE_OK);
    expect_the_card_keypad_alone_is_read(*this);
}

// On a sound server the handset's sink tells its card (sysfs.path, without "/sys", as PulseAudio
// gives it for an ALSA card): the keypad is the one under that card's USB device.
TEST_F(KeypadModule, ASoundServersSysfsPathNamesTheKeypad)
{
#if !PHONEAUD_WITH_PULSE
    GTEST_SKIP() << "this build has no pulse layer";
#elif defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "libpulse is not built with ThreadSanitizer, which takes its locking for races";
#else
    if (!sound_server::installed(server_kind::pulseaudio))
        GTEST_SKIP() << "PulseAudio is not installed";
    // The server and pactl are programs of their own: they see the machine, not the testbed, and
    // take no sanitizer runtime along (this process keeps what it preloaded).
    const scoped_variable own_preloads_only("LD_PRELOAD", nullptr);
    sound_server server(server_kind::pulseaudio);
    server.unplug_handset();
    const std::string card = fixture_sound_card_path(usb_fixture::handset_by_card);
    server.pactl({"load-module", "module-null-sink", "sink_name=card_out",
                  "sink_properties='device.description=\"HOLTEK USB PHONE\" alsa.card_name=\"HOLTEK USB PHONE\" "
                  "sysfs.path=\"" + card + "\"'"});
    bed.add(usb_fixture::handset);
    bed.add(usb_fixture::handset_by_card);
    start();
    int32_t speaker = 0, wave = 0;
    EXPECT_EQ(GetPhoneVolume(&speaker, &wave), PHONE_OK) << PhoneGetLastError();
    EXPECT_TRUE(eventually([] { return open_nodes() == std::vector<std::string>{handset_by_card_node}; }))
        << "the keypad under the sink's card, not the one found by its product string";
    char names[64];
    EXPECT_EQ(PhoneGetKeypadNodes(names, sizeof names), 1);
    EXPECT_STREQ(names, handset_by_card_node);
    bed.press(handset_by_card_node, KEY_NUMERIC_3);
    EXPECT_EQ(keypad_messages_until_quiet(nothing_comes), (std::vector{hook_message(0), key_message('3', 1), key_message('3', 0)}));
#endif
}

// On plain ALSA the handset is a kernel card, which names its device through its class link
// (/sys/class/sound/card2 here): the keypad is the one under that card's USB device though its
// product string is not the handset's, and the other USB phone's keypad is not taken. The card's
// control node is answered by a stand-in for the kernel (no kernel card can be made here);
// alsa-lib, which lists and opens the card, and libudev, which follows its link, are real.
TEST_F(KeypadModule, APlainAlsaKernelCardNamesTheKeypad)
{
#if !PHONEAUD_WITH_ALSA
    GTEST_SKIP() << "this build has no ALSA layer";
#else
    const usb_card_system cards({usb_default_cards().at(1)}); // another card, configured
    bed.attach(handset_by_card_control_node, std::make_shared<card_control_answer>(2, "PHONE", "HOLTEK USB PHONE"));
    bed.add(usb_fixture::handset);
    bed.add(usb_fixture::handset_by_card);
    bed.leave_no_card_node_missing();

    char names[64];
    EXPECT_EQ(PhoneGetKeypadNodes(names, sizeof names), 1) << PhoneGetLastError();
    EXPECT_STREQ(names, handset_by_card_node) << "by the card, without a module";

    PhoneDeviceList devices{};
    devices.size = sizeof devices;
    ASSERT_EQ(PhoneGetDevices(&devices), PHONE_OK) << PhoneGetLastError();
    std::vector<std::string> listed;
    for (int i = 0; i < devices.count; ++i)
        listed.push_back(std::string(devices.entries[i].name) + "=" + devices.entries[i].system_name);
    EXPECT_NE(std::find(listed.begin(), listed.end(), "HOLTEK USB PHONE=PHONE"), listed.end())
        << "the ALSA layer lists the kernel card (id PHONE) as the handset";

    start();
    EXPECT_EQ(open_nodes(), std::vector<std::string>{handset_node}) << "by product string until an engine start";
    int32_t speaker = 0, wave = 0;
    GetPhoneVolume(&speaker, &wave); // starts the engine; the stand-in card has no mixer to read
    expect_the_card_keypad_alone_is_read(*this);
#endif
}

// The nodes by the same rule as the keypad's thread, with or without a module, readable or not.
TEST_F(KeypadModule, TheNodesAreToldWithOrWithoutAModule)
{
    char names[64] = "stale";
    bed.add(usb_fixture::keyboard);
    EXPECT_EQ(PhoneGetKeypadNodes(names, sizeof names), 0);
    EXPECT_STREQ(names, "");

    bed.add(usb_fixture::handset);
    EXPECT_EQ(PhoneGetKeypadNodes(names, sizeof names), 1);
    EXPECT_STREQ(names, handset_node);
    bed.make_unreadable(handset_node);
    EXPECT_EQ(PhoneGetKeypadNodes(names, sizeof names), 1) << "found, whether it can be opened or not";

    bed.add(usb_fixture::handset_by_card);
    EXPECT_EQ(PhoneGetKeypadNodes(names, sizeof names), 1) << "the one named USB PHONE is not the handset";
    EXPECT_STREQ(names, handset_node);

    // The sound system names the second handset's card: its keypad is the handset's.
    nlohmann::json description = nlohmann::json::parse(read_text_file(sound.description_path()));
    for (nlohmann::json &device : description.at("wave_out"))
        if (device.at("name") == "HOLTEK USB PHONE")
            device["sysfs_path"] = fixture_sound_card_path(usb_fixture::handset_by_card);
    sound.write_description(description.dump());
    start();
    EXPECT_EQ(PhoneGetKeypadNodes(names, sizeof names), 1);
    EXPECT_STREQ(names, handset_by_card_node);

    struct {
        char *names;
        int bytes;
    } const refused[] = {{nullptr, 64}, {names, 0}, {names, -1}, {names, 17} /* the node's 17 bytes, no room for the null */};
    for (const auto &r : refused) {
        std::strcpy(names, "stale");
        EXPECT_EQ(PhoneGetKeypadNodes(r.names, r.bytes), -1) << r.bytes;
        if (r.names && r.bytes > 0) {
            EXPECT_STREQ(names, "");
        }
    }
    EXPECT_EQ(PhoneGetKeypadNodes(names, 18), 1);
    EXPECT_STREQ(names, handset_by_card_node);
}

TEST_F(KeypadModule, TheSettingAddsCodes)
{
    temp_dir logs;
    const scoped_variable log_setting("PHONEAUD_LOG", logs.file("log").c_str());
    const scoped_variable added("PHONEAUD_KEYPAD_KEYS", "0x2fe=hook 700=#,0x2fd=1 701=x");
    bed.add(usb_fixture::handset);
    start();
    ASSERT_EQ(next_keypad_message(), hook_message(0));
    bed.key(handset_node, 0x2fe, 1);
    bed.press(handset_node, 700);
    bed.press(handset_node, 0x2fd);
    bed.press(handset_node, 701);
    EXPECT_EQ(next_keypad_messages(7), (std::vector{hook_message(1), key_message('#', 1), key_message('#', 0),
                                                    key_message('1', 1), key_message('1', 0),
                                                    key_message(0x10000 + 701, 1), key_message(0x10000 + 701, 0)}));
    EXPECT_NE(read_text_file(logs.file("log")).find("PHONEAUD_KEYPAD_KEYS: entries left out"), std::string::npos);
}

} // namespace
