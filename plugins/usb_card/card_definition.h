// The alsa-lib configuration that defines emulated USB cards: per card a control of the emulated
// card plugin (ctl.<card>) paired with a PCM of the virtual audio device (pcm.<card>), plus the
// two plugin types. Tests and benchmarks write it into a private ~/.asoundrc.
#pragma once

#include <string>
#include <vector>

struct usb_card_spec {
    std::string card;                 // the control's and the PCM's name in alsa-lib's configuration
    std::string id;                   // the card id
    std::string name;                 // the card name, the USB product string
    std::string playback = "Speaker"; // the playback elements' name: "Speaker" or "PCM"
    bool wave = false;                // "PCM" playback elements beside "Speaker" ones
    bool line_input = false;          // a line source and a "Capture Source" selector
    bool fine_steps = false;          // volumes of 65536 steps
    bool capture = true;              // whether the card records (its PCM plays only when not)
    bool keep = true;                 // whether its PCM keeps what it plays
    bool unpluggable = false;         // its PCM works while "<folder>/<card>.present" exists
    unsigned channels = 1;
    double tone_hz = 1000;            // what the card's microphone hears
    double speed = 0;                 // the PCM's pacing: 0 unpaced, 1 real time, larger faster
};

// The handset ("handset", "HOLTEK USB PHONE") and one other card ("other", "USB Audio Device",
// with "PCM" playback elements and two channels).
std::vector<usb_card_spec> usb_default_cards();

// The configuration text for `cards`, keeping their state files, played audio and presence files
// in `folder` ("<folder>/<card>.state", "<folder>/<card>-played.wav", "<folder>/<card>.present").
std::string usb_card_definitions(const std::vector<usb_card_spec> &cards, const std::string &folder,
                                 const std::string &card_plugin, const std::string &pcm_plugin);

// Where an unpluggable card's presence file is.
std::string usb_card_presence_path(const usb_card_spec &card, const std::string &folder);

// The names of `cards` separated by blanks, as PHONEAUD_ALSA_CARDS takes them.
std::string usb_card_names(const std::vector<usb_card_spec> &cards);
