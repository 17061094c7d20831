// The emulated USB handset card as alsa-lib and the standard ALSA tools see it: its card
// information, its mixer elements through the simple mixer, values shared between processes,
// change events reaching another process, and the card's PCM under aplay and arecord.
#include "support/usb_card_system.h"
#include "support/wav_file.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// The two closers let unique_ptr own what alsa-lib opened, so a test that leaves early through a
// failed ASSERT still closes its card. unique_ptr does not run its deleter on a null pointer, so a
// handle whose open failed closes nothing.
struct ctl_closer {
    void operator()(snd_ctl_t *ctl) const { snd_ctl_close(ctl); }
};
struct mixer_closer {
    void operator()(snd_mixer_t *mixer) const { snd_mixer_close(mixer); }
};
using ctl_handle = std::unique_ptr<snd_ctl_t, ctl_closer>;
using mixer_handle = std::unique_ptr<snd_mixer_t, mixer_closer>;

// The emulated cards are not members here: each test that opens one makes its own usb_card_system
// as a local, declared before its handles. Locals are destroyed in reverse order, so the handles
// close while the system they use still exists.
class UsbCardTest : public testing::Test {
protected:
    // alsa-lib keeps its configuration once read; each test's cards live in a new ~/.asoundrc.
    void SetUp() override { snd_config_update_free_global(); }
    // Dropping the configuration again afterwards keeps this test's card definitions from
    // outliving the system that wrote them.
    void TearDown() override { snd_config_update_free_global(); }

    // Mode 0 opens the control blocking; a test that must not block switches it later with
    // snd_ctl_nonblock. On failure err holds alsa-lib's negative code and the handle is empty, so
    // callers check err before using the handle.
    static ctl_handle open_ctl(const std::string &card, int &err)
    {
        snd_ctl_t *ctl = nullptr;
        err = snd_ctl_open(&ctl, card.c_str(), 0);
        return ctl_handle(err == 0 ? ctl : nullptr);
    }

    // Attaching names the card, registering adds the simple element class, and loading reads the
    // card's elements, so element() finds nothing until all three have succeeded. A failure of any
    // step gives an empty handle.
    static mixer_handle open_mixer(const std::string &card)
    {
        snd_mixer_t *mixer = nullptr;
        if (snd_mixer_open(&mixer, 0) != 0)
            return nullptr;
        // Ownership is taken before the steps that can fail, so the early return below closes the
        // mixer as well.
        mixer_handle owned(mixer);
        if (snd_mixer_attach(mixer, card.c_str()) != 0 || snd_mixer_selem_register(mixer, nullptr, nullptr) != 0 ||
            snd_mixer_load(mixer) != 0)
            return nullptr;
        return owned;
    }

    // Whether the mixer's descriptors become ready to read; snd_mixer_wait does not tell a
    // wake-up from a time-out. The wait is bounded only so that a lost event fails instead of
    // hanging.
    static bool becomes_ready(snd_mixer_t *mixer)
    {
        // Asking for the count is in itself what makes the card open its change watch, so a first
        // call here also covers a waiter that had not polled before. A count of 0 or less leaves
        // nothing to wait on.
        const int count = snd_mixer_poll_descriptors_count(mixer);
        if (count <= 0)
            return false;
        std::vector<pollfd> descriptors(static_cast<size_t>(count));
        if (snd_mixer_poll_descriptors(mixer, descriptors.data(), static_cast<unsigned>(count)) != count ||
            poll(descriptors.data(), descriptors.size(), 10000) <= 0)
            return false;
        // A positive result from poll may also stand for an error condition. The mixer is
        // therefore asked to translate the raw descriptor events, and the wake-up counts when the
        // translation contains POLLIN.
        unsigned short revents = 0;
        return snd_mixer_poll_descriptors_revents(mixer, descriptors.data(), static_cast<unsigned>(count), &revents) ==
                   0 &&
               (revents & POLLIN) != 0;
    }

    // Finds a simple element by name at index 0, the index a zeroed id starts with, or returns
    // null. The element belongs to the mixer: it must not be freed, nor used once the mixer handle
    // has closed.
    static snd_mixer_elem_t *element(snd_mixer_t *mixer, const char *name)
    {
        snd_mixer_selem_id_t *id = nullptr;
        // This allocates on the function's own stack, so the id needs no free and must not be kept
        // after the return.
        snd_mixer_selem_id_alloca(&id);
        snd_mixer_selem_id_set_name(id, name);
        return snd_mixer_find_selem(mixer, id);
    }
};

TEST_F(UsbCardTest, card_information_is_the_usb_drivers)
{
    usb_card_system system;
    struct expected {
        const char *card, *id, *name;
    };
    for (const expected row : {expected{"handset", "PHONE", "HOLTEK USB PHONE"},
                               expected{"other", "Device", "USB Audio Device"}}) {
        SCOPED_TRACE(row.card);
        int err = 0;
        ctl_handle ctl = open_ctl(row.card, err);
        ASSERT_EQ(err, 0) << snd_strerror(err);
        snd_ctl_card_info_t *info = nullptr;
        snd_ctl_card_info_alloca(&info);
        ASSERT_EQ(snd_ctl_card_info(ctl.get(), info), 0);
        EXPECT_STREQ(snd_ctl_card_info_get_id(info), row.id);
        EXPECT_STREQ(snd_ctl_card_info_get_driver(info), "USB-Audio");
        EXPECT_STREQ(snd_ctl_card_info_get_name(info), row.name);
        // The long name is the card's name plus a fixed bus location and speed, the same for both
        // cards.
        EXPECT_EQ(std::string(snd_ctl_card_info_get_longname(info)),
                  std::string(row.name) + " at usb-0000:00:14.0-1, full speed");
    }
}

TEST_F(UsbCardTest, simple_mixer_finds_the_elements_of_either_naming_with_ranges_and_db)
{
    usb_card_system system;
    for (const auto &[card, playback] : {std::pair{"handset", "Speaker"}, std::pair{"other", "PCM"}}) {
        SCOPED_TRACE(card);
        mixer_handle mixer = open_mixer(card);
        ASSERT_TRUE(mixer);
        snd_mixer_elem_t *out = element(mixer.get(), playback);
        ASSERT_NE(out, nullptr);
        // Each card must have its own playback name and lack the other's: "handset" is asked for
        // "PCM", "other" for "Speaker".
        EXPECT_EQ(element(mixer.get(), std::string(playback) == "Speaker" ? "PCM" : "Speaker"), nullptr);
        // The starting values differ from the expected ones, so a call that reports success
        // without filling them in still fails the checks below.
        long min = -1, max = -1, db_min = 1, db_max = 1;
        EXPECT_EQ(snd_mixer_selem_get_playback_volume_range(out, &min, &max), 0);
        EXPECT_EQ(snd_mixer_selem_get_playback_dB_range(out, &db_min, &db_max), 0);
        EXPECT_EQ(min, 0);
        EXPECT_EQ(max, 151);
        // alsa-lib gives decibels in hundredths, so -2837 is -28.37 dB at raw 0, and raw 151 is 0
        // dB.
        EXPECT_EQ(db_min, -2837);
        EXPECT_EQ(db_max, 0);
        EXPECT_TRUE(snd_mixer_selem_has_playback_switch(out));

        snd_mixer_elem_t *mic = element(mixer.get(), "Mic");
        ASSERT_NE(mic, nullptr);
        EXPECT_TRUE(snd_mixer_selem_has_capture_volume(mic));
        EXPECT_TRUE(snd_mixer_selem_has_capture_switch(mic));
        EXPECT_TRUE(snd_mixer_selem_has_playback_volume(mic));
        EXPECT_EQ(snd_mixer_selem_get_capture_volume_range(mic, &min, &max), 0);
        EXPECT_EQ(max, 16);
        EXPECT_NE(element(mixer.get(), "Auto Gain Control"), nullptr);
    }
}

TEST_F(UsbCardTest, values_written_in_one_process_are_read_in_another_both_ways)
{
    usb_card_system system;
    mixer_handle mixer = open_mixer("handset");
    ASSERT_TRUE(mixer);
    snd_mixer_elem_t *speaker = element(mixer.get(), "Speaker");
    ASSERT_NE(speaker, nullptr);
    ASSERT_EQ(snd_mixer_selem_set_playback_volume_all(speaker, 33), 0);
    ASSERT_EQ(snd_mixer_selem_set_playback_switch_all(speaker, 0), 0);
    // Setting all channels writes 33 to left and right alike, hence two values here, while the
    // switch below has a single value for both.
    EXPECT_EQ(system.element_values("handset", "Speaker Playback Volume"), (std::vector<long>{33, 33}));
    EXPECT_EQ(system.element_values("handset", "Speaker Playback Switch"), (std::vector<long>{0}));
    // The other card keeps its own values.
    EXPECT_EQ(system.element_values("other", "PCM Playback Volume"), (std::vector<long>{120, 120}));

    system.set_element_values("handset", "Mic Capture Volume", {5});
    // A second mixer is opened because the first goes on answering with the values it loaded until
    // it handles its change events.
    mixer_handle fresh = open_mixer("handset");
    ASSERT_TRUE(fresh);
    long value = -1;
    EXPECT_EQ(snd_mixer_selem_get_capture_volume(element(fresh.get(), "Mic"), SND_MIXER_SCHN_MONO, &value), 0);
    EXPECT_EQ(value, 5);
}

TEST_F(UsbCardTest, out_of_range_values_are_refused_and_change_nothing)
{
    usb_card_system system;
    int err = 0;
    ctl_handle ctl = open_ctl("handset", err);
    ASSERT_EQ(err, 0);
    snd_ctl_elem_value_t *value = nullptr;
    snd_ctl_elem_value_alloca(&value);
    snd_ctl_elem_value_set_interface(value, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_value_set_name(value, "Speaker Playback Volume");
    // One value just below and one just above the range 0 to 151.
    for (const long raw : {-1L, 152L}) {
        snd_ctl_elem_value_set_integer(value, 0, raw);
        // The second channel gets a valid value on purpose: if a refused write were applied in
        // part, the final check would read 10 there instead of 120.
        snd_ctl_elem_value_set_integer(value, 1, 10);
        EXPECT_EQ(snd_ctl_elem_write(ctl.get(), value), -EINVAL) << raw;
    }
    EXPECT_EQ(system.element_values("handset", "Speaker Playback Volume"), (std::vector<long>{120, 120}));
}

TEST_F(UsbCardTest, a_change_made_with_amixer_wakes_a_waiting_mixer_with_the_new_value)
{
    // The card opens what it is polled on when first asked for it: a change made before that
    // must wake the waiter as surely as one made after.
    for (const bool polled_before_the_change : {false, true}) {
        SCOPED_TRACE(polled_before_the_change ? "polled before the change" : "first polled after the change");
        usb_card_system system;
        // SetUp ran once, before both rounds; without this the second round would look for its
        // card in the first round's definitions.
        snd_config_update_free_global(); // each round's cards live in a new ~/.asoundrc
        mixer_handle mixer = open_mixer("handset");
        ASSERT_TRUE(mixer);
        // Loading leaves the element additions to be handled first.
        snd_mixer_handle_events(mixer.get());
        if (polled_before_the_change) {
            ASSERT_GT(snd_mixer_poll_descriptors_count(mixer.get()), 0);
        }
        system.amixer("handset", {"-q", "sset", "Speaker", "17"});
        ASSERT_TRUE(becomes_ready(mixer.get()));
        // Handling the events is what refreshes the value the mixer holds; the volume read below
        // would otherwise still be the one from loading.
        ASSERT_GT(snd_mixer_handle_events(mixer.get()), 0);
        long volume = -1;
        EXPECT_EQ(
            snd_mixer_selem_get_playback_volume(element(mixer.get(), "Speaker"), SND_MIXER_SCHN_FRONT_LEFT, &volume), 0);
        EXPECT_EQ(volume, 17);
    }
}

TEST_F(UsbCardTest, a_control_stays_ready_while_change_events_wait_unread)
{
    usb_card_system system;
    int err = 0;
    ctl_handle ctl = open_ctl("handset", err);
    ASSERT_EQ(err, 0);
    // Non-blocking mode makes the last read, on an empty queue, return -EAGAIN instead of waiting
    // for a further event.
    ASSERT_EQ(snd_ctl_nonblock(ctl.get(), 1), 0);
    // Subscribing comes before the changes, since a control receives events only while it is
    // subscribed.
    ASSERT_EQ(snd_ctl_subscribe_events(ctl.get(), 1), 0);
    system.set_element_values("handset", "Speaker Playback Volume", {30, 30});
    system.set_element_values("handset", "Mic Capture Volume", {3});

    snd_ctl_event_t *event = nullptr;
    snd_ctl_event_alloca(&event);
    std::vector<std::string> changed;
    // The wait is bounded only so that a lost event fails instead of hanging.
    ASSERT_EQ(snd_ctl_wait(ctl.get(), 10000), 1);
    ASSERT_EQ(snd_ctl_read(ctl.get(), event), 1);
    changed.push_back(snd_ctl_event_elem_get_name(event));
    // One event read, one still waiting: the control is still ready, as the kernel's is.
    ASSERT_EQ(snd_ctl_wait(ctl.get(), 0), 1);
    ASSERT_EQ(snd_ctl_read(ctl.get(), event), 1);
    changed.push_back(snd_ctl_event_elem_get_name(event));
    EXPECT_EQ(snd_ctl_wait(ctl.get(), 0), 0);
    EXPECT_EQ(snd_ctl_read(ctl.get(), event), -EAGAIN);
    // The test does not depend on which event arrives first, so the names are sorted before they
    // are compared.
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(changed, (std::vector<std::string>{"Mic Capture Volume", "Speaker Playback Volume"}));
}

// Closing an inotify descriptor waits out a grace period of the kernel's: a program that opens
// the card, reads and sets values and closes it, as the library's volume calls do, must not pay
// for a watch it never polls.
TEST_F(UsbCardTest, the_change_watch_is_opened_only_when_the_card_is_polled)
{
    usb_card_system system;
    // Counts this process's open inotify descriptors by the target of their links. A descriptor
    // that vanishes during the walk yields an empty path through the error_code overload, which
    // matches nothing and throws nothing.
    const auto watches = [] {
        int count = 0;
        for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ignored;
            count += std::filesystem::read_symlink(entry.path(), ignored) == "anon_inode:inotify";
        }
        return count;
    };
    // The counts are compared with this baseline, so an inotify descriptor already open for
    // another reason does not disturb the test.
    const int before = watches();
    mixer_handle mixer = open_mixer("handset");
    ASSERT_TRUE(mixer);
    snd_mixer_elem_t *speaker = element(mixer.get(), "Speaker");
    ASSERT_NE(speaker, nullptr);
    ASSERT_EQ(snd_mixer_selem_set_playback_volume_all(speaker, 40), 0);
    snd_mixer_handle_events(mixer.get());
    EXPECT_EQ(watches(), before);
    // The first request for the poll descriptors adds exactly one watch; the volume write and
    // event handling above added none.
    ASSERT_GT(snd_mixer_poll_descriptors_count(mixer.get()), 0);
    EXPECT_EQ(watches(), before + 1);
}

TEST_F(UsbCardTest, the_line_input_variant_selects_its_capture_source)
{
    usb_card_spec card{"handset", "PHONE", "HOLTEK USB PHONE"};
    card.line_input = true;
    usb_card_system system({card});
    mixer_handle mixer = open_mixer("handset");
    ASSERT_TRUE(mixer);
    // The simple mixer shows a "Capture Source" selector as exclusive capture switches of the
    // sources it names.
    snd_mixer_elem_t *mic = element(mixer.get(), "Mic");
    snd_mixer_elem_t *line = element(mixer.get(), "Line");
    ASSERT_NE(mic, nullptr);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(snd_mixer_selem_has_capture_switch_exclusive(line));
    EXPECT_EQ(snd_mixer_selem_get_capture_group(mic), snd_mixer_selem_get_capture_group(line));
    EXPECT_EQ(system.element_values("handset", "Capture Source"), (std::vector<long>{0}));
    // Switching Line on moves the selector from item 0 to item 1.
    EXPECT_EQ(snd_mixer_selem_set_capture_switch_all(line, 1), 0);
    EXPECT_EQ(system.element_values("handset", "Capture Source"), (std::vector<long>{1}));
}

TEST_F(UsbCardTest, bad_definitions_are_refused)
{
    usb_card_system system;
    const std::string plugin = "ctl_type.phoneaud_usb_card { lib \"" + usb_card_plugin_path() + "\" }\n";
    const std::string state = " state \"" + system.home() + "/bad.state\"";
    // In order: no state file, a playback name that is not accepted, an unknown field, an id of 25
    // characters, and a state file in a folder that does not exist. The middle three carry a
    // usable state path, so the added field is what gets them refused.
    for (const std::string &body : {std::string(""), state + " playback \"Master\"", state + " colour \"red\"",
                                    state + " id \"an id longer than fifteen\"",
                                    std::string(" state \"/nonexistent/folder/x.state\"")}) {
        SCOPED_TRACE(body);
        system.write_asoundrc(plugin + "ctl.bad { type phoneaud_usb_card" + body + " }\n");
        // The cached configuration must go after each rewrite, or the next open would not see the
        // new definition.
        snd_config_update_free_global();
        int err = 0;
        ctl_handle ctl = open_ctl("bad", err);
        EXPECT_LT(err, 0);
    }
}

// A folder's name reaches alsa-lib as it is, whatever quotes or backslashes it holds.
TEST_F(UsbCardTest, definitions_name_their_files_exactly_in_any_folder)
{
    const std::string folder = "/tmp/a \"quoted\" \\folder\\";
    // The text is parsed and no card is opened from it, so neither the folder nor the two library
    // paths need to exist.
    const std::string text = usb_card_definitions(usb_default_cards(), folder, "/lib/ctl.so", "/lib/pcm.so");
    snd_input_t *input = nullptr;
    ASSERT_EQ(snd_input_buffer_open(&input, text.data(), static_cast<ssize_t>(text.size())), 0);
    snd_config_t *config = nullptr;
    // A separate tree keeps these definitions out of the global configuration.
    ASSERT_EQ(snd_config_top(&config), 0);
    const int loaded = snd_config_load(config, input);
    snd_input_close(input);
    ASSERT_EQ(loaded, 0) << text;
    // Copies the text out, since the pointer belongs to the tree deleted at the end. A missing key
    // or a value that is not a string gives "(none)", which shows up in the failed comparison.
    const auto text_at = [config](const char *key) {
        snd_config_t *node = nullptr;
        const char *value = nullptr;
        if (snd_config_search(config, key, &node) < 0 || snd_config_get_string(node, &value) < 0 || !value)
            return std::string("(none)");
        return std::string(value);
    };
    EXPECT_EQ(text_at("ctl.handset.state"), folder + "/handset.state");
    EXPECT_EQ(text_at("pcm.handset.record"), folder + "/handset-played.wav");
    EXPECT_EQ(text_at("ctl.other.name"), "USB Audio Device");
    snd_config_delete(config);
}

TEST_F(UsbCardTest, aplay_and_arecord_use_the_cards_pcm)
{
    usb_card_system system;
    const std::string played = system.home() + "/tone.wav";
    write_tone_wav(played, 500, 8000, 0.5, 8000);
    const wav_file tone = read_wav(played);
    ASSERT_EQ(usb_card_system::run_tool({"aplay", "-q", "-D", "handset", played}).exit_code, 0);
    const wav_file kept = read_wav(system.kept_wav_path("handset"));
    EXPECT_EQ(kept.sample_rate, 8000u);
    EXPECT_EQ(kept.channels, 1u);
    // The kept recording must equal the played samples byte for byte, so a conversion or a lost
    // tail on the way would fail here.
    EXPECT_EQ(kept.data, tone.data);

    const std::string recorded = system.home() + "/recorded.wav";
    // 8000 samples at 8000 Hz make one second, after which arecord stops by itself.
    ASSERT_EQ(usb_card_system::run_tool(
                  {"arecord", "-q", "-D", "handset", "-f", "S16_LE", "-r", "8000", "-c", "1", "-s", "8000", recorded})
                  .exit_code,
              0);
    const std::vector<int16_t> heard = to_samples16(read_wav(recorded).data);
    ASSERT_EQ(heard.size(), 8000u);
    int rising = 0;
    // Counts steps from below zero to zero or above, one per period: -5 then 3 counts, 0 then 3
    // does not. A 1000 Hz tone gives about 1000 in a second, and the tolerance of 2 allows for cut
    // periods at the ends.
    for (size_t i = 1; i < heard.size(); ++i)
        rising += heard[i - 1] < 0 && heard[i] >= 0;
    EXPECT_NEAR(rising, 1000, 2); // the card's 1000 Hz microphone tone, one second of it
}

} // namespace
