/*
 * Builds a card's mixer elements from its variant: a base set that is always there, then the
 * optional PCM and line elements appended after it. Fine steps change the raw range and the
 * initial value of volumes, while their dB ranges stay the same.
 */
#include "card_elements.h"

namespace {

constexpr long fine_max = 65535;

card_element volume(std::string name, unsigned channels, long max, int db_min, int db_max, long initial, bool fine)
{
    if (fine) {
        // Must come before `max` is replaced, since it divides by the coarse range: 120 of 151
        // becomes 120 * 65535 / 151 = 52080, rounded down.
        initial = initial * fine_max / max;
        max = fine_max;
    }
    card_element element;
    element.name = std::move(name);
    element.channels = channels;
    element.max = max;
    element.has_db = true;
    element.db_min = db_min;
    element.db_max = db_max;
    element.initial = initial;
    return element;
}

card_element on_off(std::string name, bool initial)
{
    card_element element;
    element.name = std::move(name);
    element.type = card_element_type::boolean;
    // `max` keeps its default of 1, which gives a switch the range 0 to 1.
    element.initial = initial ? 1 : 0;
    return element;
}

} // namespace

std::vector<card_element> card_elements(const card_variant &variant)
{
    const std::string &playback = variant.playback;
    const bool fine = variant.fine_steps;
    std::vector<card_element> elements = {
        volume(playback + " Playback Volume", 2, 151, -2837, 0, 120, fine),
        on_off(playback + " Playback Switch", true),
        volume("Mic Playback Volume", 1, 32, -2300, 800, 0, fine),
        on_off("Mic Playback Switch", false),
        volume("Mic Capture Volume", 1, 16, 0, 2381, 12, fine),
        on_off("Mic Capture Switch", true),
        on_off("Auto Gain Control", true),
    };
    // When the main elements are already named PCM, adding these would repeat both names.
    if (variant.wave && playback != "PCM") {
        elements.push_back(volume("PCM Playback Volume", 2, 255, -4000, 0, 200, fine));
        elements.push_back(on_off("PCM Playback Switch", true));
    }
    if (variant.line_input) {
        elements.push_back(volume("Line Capture Volume", 1, 16, 0, 2381, 8, fine));
        elements.push_back(on_off("Line Capture Switch", true));
        card_element source;
        source.name = "Capture Source";
        source.type = card_element_type::enumerated;
        // The highest index into the two items; `initial` stays 0, which is "Mic".
        source.max = 1;
        source.items = {"Mic", "Line"};
        elements.push_back(source);
    }
    return elements;
}
