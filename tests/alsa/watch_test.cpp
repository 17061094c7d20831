// The ALSA layer's change events: what the watch announces for the emulated cards (a value set
// by amixer, a card pulled out and plugged in, another list of cards), and, under umockdev's
// wrapper, for udev's sound cards added and removed.
#include "sound/alsa/alsa_layer.h"
#include "sound/alsa/alsa_stream_watch.h"
#include "sound/alsa/alsa_watch.h"
#include "support/saved_environment.h"
#include "support/usb_card_system.h"

#include <gtest/gtest.h>
#include <umockdev.h>

#include <poll.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace {

std::unique_ptr<sound_change_watch> watch_cards()
{
    std::string about;
    const std::shared_ptr<sound_layer> layer = alsa_layer_start(about);
    return layer ? layer->watch_changes() : nullptr;
}

// Whether the watch's descriptor becomes readable within `wait_ms`.
bool announced(const sound_change_watch &watch, int wait_ms)
{
    pollfd ready{watch.descriptor(), POLLIN, 0};
    return poll(&ready, 1, wait_ms) == 1;
}

std::vector<usb_card_spec> unpluggable_handset()
{
    std::vector<usb_card_spec> cards = usb_default_cards();
    cards[0].unpluggable = true;
    return cards;
}

TEST(AlsaWatch, AnnouncesValuesCardsLeavingAndComingBackAndAnotherListOfCards)
{
    usb_card_system cards(unpluggable_handset());
    const std::unique_ptr<sound_change_watch> watch = watch_cards();
    ASSERT_TRUE(watch);
    const sound_changes start = watch->changes();
    EXPECT_FALSE(announced(*watch, 100)) << "opening the cards is no change";

    cards.amixer("handset", {"sset", "Speaker", "40%"});
    ASSERT_TRUE(announced(*watch, 2000));
    const sound_changes value = watch->changes();
    EXPECT_GT(value.controls, start.controls);
    EXPECT_EQ(value.devices, start.devices);
    EXPECT_FALSE(announced(*watch, 100)) << "taken in";

    cards.unplug("handset");
    ASSERT_TRUE(announced(*watch, 2000));
    const sound_changes left = watch->changes();
    EXPECT_GT(left.devices, value.devices);
    cards.plug_in("handset");
    ASSERT_TRUE(announced(*watch, 2000));
    const sound_changes back = watch->changes();
    EXPECT_GT(back.devices, left.devices);
    EXPECT_FALSE(back.lost);

    const scoped_variable fewer("PHONEAUD_ALSA_CARDS", "other");
    EXPECT_TRUE(watch->changes().lost) << "another list is another sound system";
}

// udev's sound devices as umockdev's test bed announces them; run under umockdev-wrapper.
// Another program, or another host of the library, changing the file a preference is read from
// is a change of the controls: the next check reads the preference again.
TEST(AlsaWatch, AnnouncesAChangeOfTheFilesThePreferenceIsReadFrom)
{
    const struct {
        const char *preference;
        const char *file; // under the home folder
    } cases[] = {
        {"asoundrc", ".asoundrc"},
        {"private", ".local/state/phoneaud/alsa-preferred"},
        {"private", ".asoundrc"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.preference) + ": " + c.file);
        usb_card_system cards(usb_default_cards());
        const scoped_variable preference("PHONEAUD_ALSA_PREFERENCE", c.preference);
        const scoped_variable state("XDG_STATE_HOME", nullptr);
        const std::unique_ptr<sound_change_watch> watch = watch_cards();
        ASSERT_TRUE(watch);
        const sound_changes start = watch->changes();
        EXPECT_EQ(watch->changes().controls, start.controls) << "looking again is no change";
        const std::filesystem::path file = std::filesystem::path(cards.home()) / c.file;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::app) << "# written by another program\n";
        EXPECT_GT(watch->changes().controls, start.controls);
    }
}

TEST(AlsaWatch, AnnouncesUdevSoundCardsAddedAndRemoved)
{
    // The test bed points the preloaded library at itself; without the wrapper nothing is preloaded.
    UMockdevTestbed *testbed = umockdev_testbed_new();
    if (!umockdev_in_mock_environment()) {
        g_object_unref(testbed);
        GTEST_SKIP() << "not under umockdev-wrapper";
    }
    // udev's part alone: no card's control.
    const std::unique_ptr<sound_change_watch> watch = alsa_watch_cards(nullptr, {});
    ASSERT_TRUE(watch);
    const sound_changes start = watch->changes();
    gchar *card = umockdev_testbed_add_device(testbed, "sound", "card7", nullptr, "id", "PHONE", nullptr, nullptr);
    ASSERT_NE(card, nullptr);
    for (const char *action : {"add", "remove"}) {
        const sound_changes before = watch->changes();
        umockdev_testbed_uevent(testbed, card, action);
        ASSERT_TRUE(announced(*watch, 2000)) << action;
        EXPECT_GT(watch->changes().devices, before.devices) << action;
    }
    EXPECT_GT(watch->changes().devices, start.devices);
    g_free(card);
    g_object_unref(testbed);
}

// A stream's watch looks at its card only after a failed transfer: a card pulled out is then
// found gone, for good; a card that stays is found there.
TEST(AlsaStreamWatch, AFailedTransferFindsAPulledOutCardGoneAndAPresentOneThere)
{
    usb_card_system cards(unpluggable_handset()); // the handset is card 0, wave id 0 both ways
    std::string about;
    const std::shared_ptr<sound_layer> layer = alsa_layer_start(about);
    ASSERT_TRUE(layer) << about;
    for (const sound_direction direction : {sound_direction::output, sound_direction::input}) {
        SCOPED_TRACE(direction == sound_direction::input ? "input" : "output");
        const std::shared_ptr<sound_stream_watch> handset = layer->watch_stream(direction, 0);
        const std::shared_ptr<sound_stream_watch> other = layer->watch_stream(direction, 1);
        ASSERT_TRUE(handset && other);
        handset->check_after_failed_transfer();
        EXPECT_FALSE(handset->left_device()) << "a card that is there";

        cards.unplug("handset");
        EXPECT_FALSE(handset->left_device()) << "no look without a failed transfer";
        std::this_thread::sleep_for(alsa_stream_watch::look_interval); // since the last look
        handset->check_after_failed_transfer();
        EXPECT_TRUE(handset->left_device());
        other->check_after_failed_transfer();
        EXPECT_FALSE(other->left_device()) << "another card's stream";

        cards.plug_in("handset");
        handset->check_after_failed_transfer();
        EXPECT_TRUE(handset->left_device()) << "a stream that left its device does not come back to it";
    }
    EXPECT_EQ(layer->watch_stream(sound_direction::output, 7), nullptr) << "no such wave device";
}

} // namespace
