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

// The card's elements. `playback` names the playback elements ("Speaker" for most CM108
// handsets, "PCM" for others); `wave` adds "PCM" playback elements beside "Speaker" ones, as
// devices with a second feature unit on their playback path have; `line_input` adds a line
// capture source and a "Capture Source" selector over the microphone and the line, as cards with
// two capture terminals have.
std::vector<card_element> card_elements(const std::string &playback, bool wave, bool line_input);
