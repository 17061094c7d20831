// The library's exports on plain ALSA with an emulated USB handset: volumes and mute agreeing
// with amixer both ways for both element namings, the monitor reporting changes made with amixer,
// and playback and recording carrying the right audio.
#include "phoneaud/phoneaud.h"
#include "recorder/recording_check.h"
#include "support/message_wait.h"
#include "support/well_formed_utf8.h"
#include "support/usb_card_system.h"
#include "support/utf16.h"
#include "support/wav_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Far more than two idle periods of the monitor and a check.
constexpr int message_wait_ms = 10000;

std::vector<usb_card_spec> cards_with_handset_playback(const std::string &playback, double speed = 0)
{
    std::vector<usb_card_spec> cards = usb_default_cards();
    cards[0].playback = playback;
    cards[0].speed = speed;
    return cards;
}

class handset_module {
public:
    handset_module() : window(PhoneCreateMessageWindow()) { EXPECT_EQ(InitPhoneAudModule(window), 1); }
    ~handset_module()
    {
        UninitPhoneAudModule();
        PhoneDestroyMessageWindow(window);
    }
    handset_module(const handset_module &) = delete;
    handset_module &operator=(const handset_module &) = delete;

    // The next message for the window that is `wanted`, waiting at most message_wait_ms.
    std::optional<PhoneMessage> next(uint32_t wanted)
    {
        PhoneMessage message{};
        if (wait_for_message(window, wanted, message, std::chrono::milliseconds(message_wait_ms)))
            return message;
        return std::nullopt;
    }

    PhoneWindow window;
};

class AlsaHandsetVolumes : public testing::TestWithParam<const char *> {};

TEST_P(AlsaHandsetVolumes, AgreeWithAmixerBothWays)
{
    const std::string element = GetParam();
    usb_card_system cards(cards_with_handset_playback(element));
    handset_module module;
    const std::string volume = element + " Playback Volume";

    // 32768 reaches the mixer as 32767 (the exports truncate), which is raw 75 of 151.
    EXPECT_EQ(SetPhoneVolume(32768, 30000), PHONE_OK);
    EXPECT_EQ(cards.element_values("handset", volume), (std::vector<long>{75, 75}));
    int32_t speaker = 0, wave = 0;
    // The handset has no wave volume of its own (its one playback element is the speaker's), so
    // the pair cannot be read whole; the speaker's volume is still handed back.
    EXPECT_EQ(GetPhoneVolume(&speaker, &wave), PHONE_ERROR_FAILED);
    EXPECT_EQ(speaker, 32767) << "as written, or one less";
    cards.set_element_values("handset", volume, {151, 151});
    EXPECT_EQ(GetPhoneVolume(&speaker, &wave), PHONE_ERROR_FAILED);
    EXPECT_EQ(speaker, 65535);

    MutePhone(1);
    EXPECT_EQ(cards.element_values("handset", element + " Playback Switch"), (std::vector<long>{0}));
    EXPECT_EQ(GetPhoneMute(), 1);
    cards.set_element_values("handset", element + " Playback Switch", {1});
    EXPECT_EQ(GetPhoneMute(), 0);

    EXPECT_EQ(SetMicVolume(65535), PHONE_OK);
    EXPECT_EQ(cards.element_values("handset", "Mic Capture Volume"), (std::vector<long>{16}));
    cards.set_element_values("handset", "Mic Capture Volume", {8});
    int32_t mic = 0;
    EXPECT_EQ(GetMicVolume(&mic), PHONE_OK);
    EXPECT_EQ(mic, 32768);
    // The other card is not touched.
    EXPECT_EQ(cards.element_values("other", "PCM Playback Volume"), (std::vector<long>{120, 120}));
}

INSTANTIATE_TEST_SUITE_P(Namings, AlsaHandsetVolumes, testing::Values("Speaker", "PCM"));

TEST(AlsaHandsetMonitor, ReportsChangesMadeWithAmixer)
{
    usb_card_system cards;
    handset_module module;
    ASSERT_EQ(PhoneSetDeviceProp(u"HOLTEK USB PHONE"), PHONE_OK);
    // A muted handset is reported at every check: the second report shows a whole check has run,
    // so its volumes are learnt by then.
    cards.set_element_values("handset", "Speaker Playback Switch", {0});
    ASSERT_TRUE(module.next(WM_PHONE_MUTED));
    ASSERT_TRUE(module.next(WM_PHONE_MUTED));
    cards.set_element_values("handset", "Speaker Playback Volume", {151, 151});
    const std::optional<PhoneMessage> changed = module.next(WM_PHONE_VOLUME);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->wParam, 65535u);
}

TEST(AlsaHandsetAudio, PlaybackReachesTheHandsetsPcm)
{
    usb_card_system cards;
    handset_module module;
    const std::string tone = cards.home() + "/tone.wav";
    write_tone_wav(tone, 500, 8000, 1.0, 10000);

    int32_t error = 0;
    PhonePlayer player = PhoneOpenSoundFile(utf16(tone).c_str(), 0, &error, module.window);
    ASSERT_NE(player, nullptr) << error;
    PhonePlaySoundFile(player);
    ASSERT_TRUE(module.next(WM_PHONE_END));

    const decoded_recording played = decode_recording(cards.kept_wav_path("handset"));
    EXPECT_EQ(played.sample_rate, 8000);
    ASSERT_GE(played.frames(), 8000u);
    EXPECT_NEAR(tone_frequency(played, 0, 0), 500.0, 5.0);
    EXPECT_FALSE(std::filesystem::exists(cards.kept_wav_path("other")));
}

TEST(AlsaHandsetAudio, RecordingHoldsTheHandsetsMicrophone)
{
    usb_card_system cards(cards_with_handset_playback("Speaker", 20));
    handset_module module;
    const std::string recorded = cards.home() + "/recorded.wav";
    int32_t error = 0;
    PhoneRecorder recorder = PhoneRecordFile(utf16(recorded).c_str(), 8000, 1, 0, &error);
    ASSERT_NE(recorder, nullptr) << error;
    // At twenty times real time this is several seconds of the microphone.
    std::this_thread::sleep_for(300ms);
    PhoneStopRecord(recorder);

    const decoded_recording heard = decode_recording(recorded);
    EXPECT_EQ(heard.sample_rate, 8000);
    ASSERT_GE(heard.frames(), 8000u);
    EXPECT_NEAR(tone_frequency(heard, 0, 800), 1000.0, 10.0);
}

// A card's name is whatever bytes its driver gives; the host gets the device list and the
// sound system's reason as well-formed UTF-8, with or without a module.
TEST(AlsaHandsetNames, ACardNamedWithBytesThatAreNotUtf8ReachesTheHostAsUtf8)
{
    usb_card_system cards(usb_cards_with_broken_names());
    for (const bool with_module : {false, true}) {
        SCOPED_TRACE(with_module ? "with a module" : "without a module");
        std::optional<handset_module> module;
        if (with_module)
            module.emplace();
        PhoneDeviceList list{};
        list.size = sizeof list;
        ASSERT_EQ(PhoneGetDevices(&list), PHONE_OK) << list.sound_system_reason;
        ASSERT_EQ(list.count, 8) << "two mappers and three cards each way";
        std::vector<std::string> names;
        for (int i = 0; i < list.count; ++i) {
            names.push_back(list.entries[i].name);
            EXPECT_TRUE(well_formed_utf8(list.entries[i].name)) << testing::PrintToString(names.back());
            EXPECT_TRUE(well_formed_utf8(list.entries[i].system_name));
        }
        for (const std::string &name : usb_broken_names_as_utf8())
            EXPECT_EQ(std::count(names.begin(), names.end(), name), 2) << testing::PrintToString(name);
        const std::string reason = list.sound_system_reason;
        EXPECT_TRUE(well_formed_utf8(reason)) << testing::PrintToString(reason);
        EXPECT_NE(reason.find(usb_broken_names_as_utf8()[0]), std::string::npos) << reason;
    }
}

} // namespace
