// Emulated USB handset cards for one test, reached through plain ALSA.
//
// The fixture makes a private home folder whose ~/.asoundrc defines each card as a control of the
// project's emulated USB card plugin (ctl.<card>) paired with a PCM of the virtual audio device
// (pcm.<card>), and points the process at it for its lifetime: HOME, PHONEAUD_SOUND_SYSTEM=alsa
// and PHONEAUD_ALSA_CARDS naming the cards in order. The previous environment is restored and the
// folder removed at the end. Child processes (amixer, aplay, the phoneaud tool) inherit it, so
// they see the same cards and the same control values.
//
//     usb_card_system cards;                         // "handset" and "other"
//     cards.amixer("handset", {"sset", "Speaker", "50%"});
//     EXPECT_EQ(cards.element_values("handset", "Speaker Playback Volume"), (std::vector<long>{76, 76}));
//
// Every helper throws std::runtime_error when a card cannot be read or changed.
#pragma once

#include "card_definition.h"
#include "support/child_process.h"
#include "support/saved_environment.h"
#include "support/temp_dir.h"

#include <string>
#include <vector>

class usb_card_system {
public:
    explicit usb_card_system(std::vector<usb_card_spec> cards = usb_default_cards());
    ~usb_card_system();
    usb_card_system(const usb_card_system &) = delete;
    usb_card_system &operator=(const usb_card_system &) = delete;

    const std::vector<usb_card_spec> &cards() const { return cards_; }
    std::string home() const { return home_; }
    std::string asoundrc_path() const { return home_ + "/.asoundrc"; }
    // The ~/.asoundrc the fixture wrote, before anything else changed it.
    const std::string &card_definitions() const { return definitions_; }
    std::string asoundrc() const;
    void write_asoundrc(const std::string &text) const;

    // Pulls an unpluggable card's PCM out: its streams fail from now on, as a USB card's do.
    void unplug(const std::string &card) const;
    // Plugs an unplugged card in again: its PCM opens and its control announces its elements.
    void plug_in(const std::string &card) const;

    // Where card `card`'s PCM keeps what a playback stream played.
    std::string kept_wav_path(const std::string &card) const;

    // Runs one of the standard ALSA tools (amixer, aplay, arecord), which load the project's
    // plugins; in a sanitizer build it is given the sanitizer's runtime first, as the plugins
    // need it, with leak reports off (the tool's own allocations are not ours to judge).
    static process_result run_tool(std::vector<std::string> argv);
    // Runs amixer -D <card> with `arguments`; throws when it fails.
    process_result amixer(const std::string &card, const std::vector<std::string> &arguments) const;
    // An element's values as amixer's "cget" prints them.
    std::vector<long> element_values(const std::string &card, const std::string &element) const;
    void set_element_values(const std::string &card, const std::string &element, const std::vector<long> &values) const;

private:
    temp_dir root_;
    std::string home_;
    std::vector<usb_card_spec> cards_;
    std::string definitions_;
    saved_environment saved_;
};

// The default cards, the other one named with bytes that are not UTF-8, and a third one whose
// 31-byte name ends inside a character, as the kernel cuts a long USB product string.
std::vector<usb_card_spec> usb_cards_with_broken_names();
// Those two names as the host is to get them: each byte that is no UTF-8 replaced by U+FFFD.
std::vector<std::string> usb_broken_names_as_utf8();

// The path of the emulated card plugin in the build tree.
std::string usb_card_plugin_path();
