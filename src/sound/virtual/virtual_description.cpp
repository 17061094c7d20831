#include "sound/virtual/virtual_description.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <set>
#include <utility>

namespace {

using json = nlohmann::json;

constexpr size_t product_name_limit = sound_name_bytes - 1;
constexpr size_t line_name_limit = sound_line_name_bytes - 1;
constexpr uint32_t max_reported_channels = 0xFFFF; // the width of a driver's channel count
constexpr uint32_t max_tone_hz = 96000;            // half the highest rate the device plays

struct description_error {
    std::string where;
    std::string what;
};

[[noreturn]] void fail(const std::string &where, const std::string &what)
{
    throw description_error{where, what};
}

std::string member(const std::string &where, const std::string &key)
{
    return where.empty() ? key : where + "." + key;
}

std::string element(const std::string &where, size_t index)
{
    return where + "[" + std::to_string(index) + "]";
}

// Every object is checked against the keys it may hold, so that a misspelt key (a fault that
// would silently stay off) is refused.
void check_keys(const json &object, const std::string &where, std::initializer_list<const char *> allowed)
{
    if (!object.is_object())
        fail(where.empty() ? "the document" : where, "must be an object");
    for (const auto &entry : object.items()) {
        const bool known =
            std::any_of(allowed.begin(), allowed.end(), [&](const char *key) { return entry.key() == key; });
        if (!known)
            fail(member(where, entry.key()), "is not a known key");
    }
}

uint32_t read_number(const json &value, const std::string &where, uint32_t low = 0,
                     uint32_t high = std::numeric_limits<uint32_t>::max())
{
    if (!value.is_number_integer())
        fail(where, "must be a whole number");
    if (value.is_number_unsigned()) {
        const auto number = value.get<uint64_t>();
        if (number >= low && number <= high)
            return static_cast<uint32_t>(number);
    } else {
        const auto number = value.get<int64_t>();
        if (number >= static_cast<int64_t>(low) && number <= static_cast<int64_t>(high))
            return static_cast<uint32_t>(number);
    }
    fail(where, "must lie in " + std::to_string(low) + " to " + std::to_string(high));
}

std::string read_text(const json &value, const std::string &where, size_t limit)
{
    if (!value.is_string())
        fail(where, "must be a text");
    std::string text = value.get<std::string>();
    if (text.empty())
        fail(where, "must not be empty");
    if (text.size() > limit)
        fail(where, "is longer than " + std::to_string(limit) + " bytes");
    return text;
}

bool read_flag(const json &object, const char *key, const std::string &where)
{
    if (!object.contains(key))
        return false;
    const json &value = object.at(key);
    if (!value.is_boolean())
        fail(member(where, key), "must be true or false");
    return value.get<bool>();
}

const json &required(const json &object, const char *key, const std::string &where)
{
    if (!object.contains(key))
        fail(member(where, key), "is missing");
    return object.at(key);
}

const json &array_of(const json &object, const char *key, const std::string &where)
{
    static const json empty = json::array();
    if (!object.contains(key))
        return empty;
    const json &value = object.at(key);
    if (!value.is_array())
        fail(member(where, key), "must be a list");
    return value;
}

using named_type = std::pair<const char *, uint32_t>;

constexpr named_type component_type_names[] = {
    {"speakers", MIXERLINE_COMPONENTTYPE_DST_SPEAKERS},     {"wave_in", MIXERLINE_COMPONENTTYPE_DST_WAVEIN},
    {"wave_out", MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT},      {"microphone", MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE},
    {"line", MIXERLINE_COMPONENTTYPE_SRC_LINE},
};

constexpr named_type control_type_names[] = {
    {"volume", MIXERCONTROL_CONTROLTYPE_VOLUME},
    {"mute", MIXERCONTROL_CONTROLTYPE_MUTE},
    {"mux", MIXERCONTROL_CONTROLTYPE_MUX},
    {"mixer", MIXERCONTROL_CONTROLTYPE_MIXER},
};

// A type is written by name or as its number.
template <size_t count>
uint32_t read_type(const json &value, const std::string &where, const named_type (&names)[count],
                   bool numbers_must_be_named)
{
    if (value.is_string()) {
        for (const auto &[name, type] : names)
            if (value.get<std::string>() == name)
                return type;
        fail(where, "names no known type");
    }
    const uint32_t type = read_number(value, where);
    if (numbers_must_be_named &&
        std::none_of(std::begin(names), std::end(names), [&](const named_type &named) { return named.second == type; }))
        fail(where, "is not a known type");
    return type;
}

virtual_control read_control(const json &object, const std::string &where)
{
    check_keys(object, where, {"type", "id", "value", "items", "query_fails", "details_fails"});
    virtual_control control;
    control.type = read_type(required(object, "type", where), member(where, "type"), control_type_names, true);
    control.id = read_number(required(object, "id", where), member(where, "id"));
    control.query_fails = read_flag(object, "query_fails", where);
    control.details_fails = read_flag(object, "details_fails", where);

    if (!virtual_control_is_selector(control.type)) {
        if (object.contains("items"))
            fail(member(where, "items"), "belongs to selector controls only");
        control.initial.push_back(object.contains("value") ? read_number(object.at("value"), member(where, "value")) : 0);
        return control;
    }

    const json &items = array_of(object, "items", where);
    if (items.empty())
        fail(member(where, "items"), "a selector needs at least one item");
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string item_where = element(member(where, "items"), i);
        check_keys(items[i], item_where, {"param1", "name"});
        virtual_selector_item item;
        item.line_id = read_number(required(items[i], "param1", item_where), member(item_where, "param1"));
        if (items[i].contains("name"))
            item.name = read_text(items[i].at("name"), member(item_where, "name"), line_name_limit);
        control.items.push_back(item);
    }

    if (object.contains("value")) {
        const json &values = object.at("value");
        if (!values.is_array() || values.size() != items.size())
            fail(member(where, "value"), "a selector's value is a list of one number per item");
        for (size_t i = 0; i < values.size(); ++i)
            control.initial.push_back(read_number(values[i], element(member(where, "value"), i)));
    } else {
        // A MUX always selects one source; a MIXER starts with none switched on.
        control.initial.assign(items.size(), 0);
        if (control.type == MIXERCONTROL_CONTROLTYPE_MUX)
            control.initial[0] = 1;
    }
    return control;
}

virtual_line read_line(const json &object, const std::string &where, bool destination)
{
    if (destination)
        check_keys(object, where, {"type", "name", "line_id", "controls", "sources"});
    else
        check_keys(object, where, {"type", "name", "line_id", "controls"});
    virtual_line line;
    line.component_type =
        read_type(required(object, "type", where), member(where, "type"), component_type_names, false);
    line.name = read_text(required(object, "name", where), member(where, "name"), line_name_limit);
    line.line_id = read_number(required(object, "line_id", where), member(where, "line_id"));
    const json &controls = array_of(object, "controls", where);
    for (size_t i = 0; i < controls.size(); ++i)
        line.controls.push_back(read_control(controls[i], element(member(where, "controls"), i)));
    if (destination) {
        const json &sources = array_of(object, "sources", where);
        for (size_t i = 0; i < sources.size(); ++i)
            line.sources.push_back(read_line(sources[i], element(member(where, "sources"), i), false));
    }
    return line;
}

std::vector<uint32_t> read_wave_ids(const json &object, const char *key, const std::string &where,
                                    const std::vector<virtual_wave_device> &devices,
                                    std::set<uint32_t> &already_served)
{
    std::vector<uint32_t> ids;
    const json &list = array_of(object, key, where);
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string id_where = element(member(where, key), i);
        if (devices.empty())
            fail(id_where, "there is no such wave device");
        const uint32_t id = read_number(list[i], id_where, 0, static_cast<uint32_t>(devices.size() - 1));
        if (!already_served.insert(id).second)
            fail(id_where, "the wave device already has a mixer");
        ids.push_back(id);
    }
    return ids;
}

// Line and control ids are what callers hold on to: within one mixer each names one thing, and
// every selector item names a line of the mixer.
void check_mixer_ids(const virtual_mixer &mixer, const std::string &where)
{
    std::set<uint32_t> line_ids;
    std::set<uint32_t> control_ids;
    auto check_line = [&](const virtual_line &line, const std::string &line_where) {
        if (!line_ids.insert(line.line_id).second)
            fail(member(line_where, "line_id"), "line id " + std::to_string(line.line_id) + " is used twice");
        for (size_t i = 0; i < line.controls.size(); ++i)
            if (!control_ids.insert(line.controls[i].id).second)
                fail(member(element(member(line_where, "controls"), i), "id"),
                     "control id " + std::to_string(line.controls[i].id) + " is used twice");
    };
    for (size_t d = 0; d < mixer.destinations.size(); ++d) {
        const std::string destination_where = element(member(where, "destinations"), d);
        check_line(mixer.destinations[d], destination_where);
        for (size_t s = 0; s < mixer.destinations[d].sources.size(); ++s)
            check_line(mixer.destinations[d].sources[s], element(member(destination_where, "sources"), s));
    }
}

void name_selector_items(virtual_mixer &mixer, const std::string &where)
{
    auto name_items = [&](virtual_line &line) {
        for (virtual_control &control : line.controls)
            for (size_t i = 0; i < control.items.size(); ++i) {
                const virtual_line *named = virtual_mixer_line(mixer, control.items[i].line_id);
                if (!named)
                    fail(where, "selector control " + std::to_string(control.id) + " item " + std::to_string(i) +
                                    " names line id " + std::to_string(control.items[i].line_id) +
                                    ", which the mixer does not have");
                if (control.items[i].name.empty())
                    control.items[i].name = named->name;
            }
    };
    for (virtual_line &destination : mixer.destinations) {
        name_items(destination);
        for (virtual_line &source : destination.sources)
            name_items(source);
    }
}

virtual_mixer read_mixer(const json &object, const std::string &where, const virtual_description &description,
                         std::set<uint32_t> &served_in, std::set<uint32_t> &served_out)
{
    check_keys(object, where, {"name", "wave_in", "wave_out", "destinations", "lookup_fails", "open_fails"});
    virtual_mixer mixer;
    mixer.name = read_text(required(object, "name", where), member(where, "name"), product_name_limit);
    mixer.wave_in = read_wave_ids(object, "wave_in", where, description.wave_in, served_in);
    mixer.wave_out = read_wave_ids(object, "wave_out", where, description.wave_out, served_out);
    mixer.lookup_fails = read_flag(object, "lookup_fails", where);
    mixer.open_fails = read_flag(object, "open_fails", where);
    const json &destinations = array_of(object, "destinations", where);
    for (size_t i = 0; i < destinations.size(); ++i)
        mixer.destinations.push_back(read_line(destinations[i], element(member(where, "destinations"), i), true));
    check_mixer_ids(mixer, where);
    name_selector_items(mixer, where);
    return mixer;
}

virtual_wave_device read_device(const json &object, const std::string &where, bool capture)
{
    if (capture)
        check_keys(object, where, {"name", "channels", "caps_fails", "source", "tone"});
    else
        check_keys(object, where, {"name", "channels", "caps_fails", "keep"});
    virtual_wave_device device;
    device.name = read_text(required(object, "name", where), member(where, "name"), product_name_limit);
    if (object.contains("channels"))
        device.channels = read_number(object.at("channels"), member(where, "channels"), 0, max_reported_channels);
    device.caps_fails = read_flag(object, "caps_fails", where);
    if (object.contains("source"))
        device.source = read_text(object.at("source"), member(where, "source"), std::string::npos - 1);
    if (object.contains("tone"))
        device.tone_hz = read_number(object.at("tone"), member(where, "tone"), 1, max_tone_hz);
    if (object.contains("keep"))
        device.keeps_played = read_flag(object, "keep", where);
    return device;
}

void read_preferred(const json &object, virtual_description &description)
{
    if (!object.contains("preferred"))
        return;
    const json &preferred = object.at("preferred");
    check_keys(preferred, "preferred", {"wave_in", "wave_out"});
    auto read_id = [&](const char *key, const std::vector<virtual_wave_device> &devices, uint32_t &id) {
        if (!preferred.contains(key))
            return;
        const std::string where = member("preferred", key);
        if (devices.empty())
            fail(where, "there are no such wave devices");
        id = read_number(preferred.at(key), where, 0, static_cast<uint32_t>(devices.size() - 1));
    };
    read_id("wave_in", description.wave_in, description.preferred_in);
    read_id("wave_out", description.wave_out, description.preferred_out);
}

void read_description(const json &document, virtual_description &description)
{
    check_keys(document, "", {"mapper_name", "wave_in", "wave_out", "preferred", "mixers"});
    if (document.contains("mapper_name"))
        description.mapper_name = read_text(document.at("mapper_name"), "mapper_name", product_name_limit);
    const json &wave_in = array_of(document, "wave_in", "");
    for (size_t i = 0; i < wave_in.size(); ++i)
        description.wave_in.push_back(read_device(wave_in[i], element("wave_in", i), true));
    const json &wave_out = array_of(document, "wave_out", "");
    for (size_t i = 0; i < wave_out.size(); ++i)
        description.wave_out.push_back(read_device(wave_out[i], element("wave_out", i), false));
    read_preferred(document, description);

    std::set<uint32_t> served_in;
    std::set<uint32_t> served_out;
    const json &mixers = array_of(document, "mixers", "");
    for (size_t i = 0; i < mixers.size(); ++i)
        description.mixers.push_back(read_mixer(mixers[i], element("mixers", i), description, served_in, served_out));
}

// The built-in sound system: the machine's own sound card, device 0 and the system's preferred
// device, and the handset, plugged in later, with the highest id. Each device pair has a mixer
// named after it, laid out as a USB audio device's mixer is.
constexpr const char *builtin_card_name = "Virtual Sound Card";
constexpr const char *builtin_handset_name = "HOLTEK USB PHONE";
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

bool virtual_description_parse(const std::string &json_text, virtual_description &description, std::string &error)
{
    description = {};
    json document;
    try {
        document = json::parse(json_text);
    } catch (const json::parse_error &parse_error) {
        error = std::string("not valid JSON: ") + parse_error.what();
        return false;
    }
    try {
        read_description(document, description);
    } catch (const description_error &wrong) {
        error = wrong.where + ": " + wrong.what;
        return false;
    }
    return true;
}

const virtual_line *virtual_mixer_line(const virtual_mixer &mixer, uint32_t line_id)
{
    for (const virtual_line &destination : mixer.destinations) {
        if (destination.line_id == line_id)
            return &destination;
        for (const virtual_line &source : destination.sources)
            if (source.line_id == line_id)
                return &source;
    }
    return nullptr;
}

const virtual_control *virtual_mixer_control(const virtual_mixer &mixer, uint32_t control_id)
{
    auto on_line = [&](const virtual_line &line) -> const virtual_control * {
        for (const virtual_control &control : line.controls)
            if (control.id == control_id)
                return &control;
        return nullptr;
    };
    for (const virtual_line &destination : mixer.destinations) {
        if (const virtual_control *found = on_line(destination))
            return found;
        for (const virtual_line &source : destination.sources)
            if (const virtual_control *found = on_line(source))
                return found;
    }
    return nullptr;
}

// Never destroyed: the virtual layer reads it from the library's threads, which may still run
// while the process exits.
const std::string &virtual_builtin_description_json()
{
    static const std::string &text = *new std::string(builtin_description().dump(2));
    return text;
}
