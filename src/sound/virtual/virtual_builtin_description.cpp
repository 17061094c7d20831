#include "sound/virtual/virtual_builtin_description.h"

#include "phoneaud/phoneaud.h"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace {

using json = nlohmann::json;

// The built-in sound system: the machine's own sound card, device 0 and the system's preferred
// device, and the handset, plugged in later, with the highest id. Each device pair has a mixer
// named after it, laid out as a USB audio device's mixer is.
constexpr const char *builtin_card_name = "Virtual Sound Card";
constexpr const char *builtin_handset_name = PHONEAUD_HANDSET_NAME;
constexpr uint32_t builtin_volume = 32768;

json builtin_control(const char *type, uint32_t id, uint32_t value)
{
    return {{"type", type}, {"id", id}, {"value", value}};
}

json builtin_mixer(const char *name, uint32_t device_id)
{
    constexpr uint32_t speakers_line = 0xFFFF0000, wave_line = 0x00010000;
    constexpr uint32_t recording_line = 0xFFFF0001, microphone_line = 0x00010001, line_in_line = 0x00020001;
    const json speakers = {
        {"type", "speakers"},
        {"name", "Speakers"},
        {"line_id", speakers_line},
        {"controls", {builtin_control("volume", 1, builtin_volume), builtin_control("mute", 2, 0)}},
        {"sources",
         {{{"type", "wave_out"},
           {"name", "Wave"},
           {"line_id", wave_line},
           {"controls", {builtin_control("volume", 3, builtin_volume)}}}}}};
    const json recording_select = {{"type", "mux"},
                                   {"id", 4},
                                   {"items", {{{"param1", microphone_line}}, {{"param1", line_in_line}}}},
                                   {"value", {1, 0}}};
    const json recording = {
        {"type", "wave_in"},
        {"name", "Recording"},
        {"line_id", recording_line},
        {"controls", {recording_select}},
        {"sources",
         {{{"type", "microphone"},
           {"name", "Microphone"},
           {"line_id", microphone_line},
           {"controls", {builtin_control("volume", 5, builtin_volume)}}},
          {{"type", "line"},
           {"name", "Line In"},
           {"line_id", line_in_line},
           {"controls", {builtin_control("volume", 6, builtin_volume)}}}}}};
    return {{"name", name},
            {"wave_in", {device_id}},
            {"wave_out", {device_id}},
            {"destinations", {speakers, recording}}};
}

json builtin_description()
{
    return {{"mapper_name", "Microsoft Sound Mapper"},
            {"wave_in",
             {{{"name", builtin_card_name}, {"channels", 2}, {"tone", 1000}},
              {{"name", builtin_handset_name}, {"channels", 2}, {"tone", 440}}}},
            {"wave_out", {{{"name", builtin_card_name}, {"channels", 2}}, {{"name", builtin_handset_name}, {"channels", 2}}}},
            {"preferred", {{"wave_in", 0}, {"wave_out", 0}}},
            {"mixers", {builtin_mixer(builtin_card_name, 0), builtin_mixer(builtin_handset_name, 1)}}};
}

} // namespace

// Never destroyed: the virtual layer reads it from the library's threads, which may still run
// while the process exits.
const std::string &virtual_builtin_description_json()
{
    static const std::string &text = *new std::string(builtin_description().dump(2));
    return text;
}
