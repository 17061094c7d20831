// The mixer elements of an emulated USB handset card, as the kernel's USB audio driver presents
// a CM108-class handset: named after the USB terminal types, with raw ranges and dB ranges of
// such a device.
#pragma once

#include <string>
#include <vector>

enum class card_element_type { integer, boolean, enumerated };

struct card_element {
    std::string name;
    card_element_type type = card_element_type::integer;
    unsigned channels = 1;
    long min = 0;
    long max = 1;
    bool has_db = false;
    int db_min = 0; // 0.01 dB, at min
    int db_max = 0; // 0.01 dB, at max
    std::vector<std::string> items; // enumerated only
    long initial = 0;               // every channel starts here
};

// Which handset the card is.
struct card_variant {
    // The playback elements' name: "Speaker" for most CM108 handsets, "PCM" for others.
    std::string playback = "Speaker";
    // "PCM" playback elements beside "Speaker" ones, as devices with a second feature unit on
    // their playback path have.
    bool wave = false;
    // A line capture source and a "Capture Source" selector over the microphone and the line, as
    // cards with two capture terminals have.
    bool line_input = false;
    // Volumes of 65536 steps (0 to 65535) instead of a CM108's few, as devices with a fine
    // resolution report them.
    bool fine_steps = false;
};

std::vector<card_element> card_elements(const card_variant &variant);
