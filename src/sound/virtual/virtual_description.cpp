#include "sound/virtual/virtual_description.h"

#include "sound/virtual/virtual_json_fields.h"

#include <algorithm>
#include <set>
#include <utility>

namespace {

using json = nlohmann::json;

// One less than the char arrays in sound_layer.h, which leaves room for the terminating zero: 32
// gives 31 here, and 64 gives 63 below.
constexpr size_t product_name_limit = sound_name_bytes - 1;
constexpr size_t line_name_limit = sound_line_name_bytes - 1;
constexpr uint32_t max_reported_channels = 0xFFFF; // the width of a driver's channel count
constexpr uint32_t max_tone_hz = 96000;            // half the highest rate the device plays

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
        json_fail(where, "names no known type");
    }
    // Controls must have a type from the table, because the type decides how the rest of the
    // control is read; 1342373889 (0x50030001) is the same as "volume". Lines take other numbers
    // too and keep them as they are.
    const uint32_t type = json_read_number(value, where);
    if (numbers_must_be_named &&
        std::none_of(std::begin(names), std::end(names), [&](const named_type &named) { return named.second == type; }))
        json_fail(where, "is not a known type");
    return type;
}

// The type decides the shape. A selector has a list of items and one initial value per item, any
// other control has no items and exactly one value, so `initial` is never empty in a control
// returned from here.
virtual_control read_control(const json &object, const std::string &where)
{
    json_check_keys(object, where, {"type", "id", "value", "items", "query_fails", "details_fails"});
    virtual_control control;
    control.type = read_type(json_required(object, "type", where), json_member(where, "type"), control_type_names, true);
    control.id = json_read_number(json_required(object, "id", where), json_member(where, "id"));
    control.query_fails = json_read_flag(object, "query_fails", where);
    control.details_fails = json_read_flag(object, "details_fails", where);

    if (!virtual_control_is_selector(control.type)) {
        if (object.contains("items"))
            json_fail(json_member(where, "items"), "belongs to selector controls only");
        // A control without "value" starts at 0, so a mute starts switched off.
        control.initial.push_back(object.contains("value") ? json_read_number(object.at("value"), json_member(where, "value")) : 0);
        return control;
    }

    const json &items = json_list(object, "items", where);
    // The default for a MUX further down writes initial[0], so an empty list must not get past
    // this point.
    if (items.empty())
        json_fail(json_member(where, "items"), "a selector needs at least one item");
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string item_where = json_element(json_member(where, "items"), i);
        json_check_keys(items[i], item_where, {"param1", "name"});
        virtual_selector_item item;
        // The line id is not looked up yet: read_line reads a line's controls before its sources,
        // so the line an item names may still be unread. name_selector_items checks it when the
        // mixer is complete.
        item.line_id = json_read_number(json_required(items[i], "param1", item_where), json_member(item_where, "param1"));
        if (items[i].contains("name"))
            item.name = json_read_text(items[i].at("name"), json_member(item_where, "name"), line_name_limit);
        control.items.push_back(item);
    }

    if (object.contains("value")) {
        const json &values = object.at("value");
        // The values pair up with the items by position: a selector with two items takes [1, 0],
        // while a single number or a list of three is refused.
        if (!values.is_array() || values.size() != items.size())
            json_fail(json_member(where, "value"), "a selector's value is a list of one number per item");
        for (size_t i = 0; i < values.size(); ++i)
            control.initial.push_back(json_read_number(values[i], json_element(json_member(where, "value"), i)));
    } else {
        // A MUX always selects one source; a MIXER starts with none switched on.
        control.initial.assign(items.size(), 0);
        // With three items a MUX therefore starts as 1, 0, 0 and a MIXER as 0, 0, 0.
        if (control.type == MIXERCONTROL_CONTROLTYPE_MUX)
            control.initial[0] = 1;
    }
    return control;
}

// Calls itself for the sources of a destination, with `destination` false, so the nesting ends
// after one level. The flag also keeps "sources" out of the keys listed for a source line.
virtual_line read_line(const json &object, const std::string &where, bool destination)
{
    if (destination)
        json_check_keys(object, where, {"type", "name", "line_id", "controls", "sources"});
    else
        json_check_keys(object, where, {"type", "name", "line_id", "controls"});
    virtual_line line;
    line.component_type =
        read_type(json_required(object, "type", where), json_member(where, "type"), component_type_names, false);
    line.name = json_read_text(json_required(object, "name", where), json_member(where, "name"), line_name_limit);
    line.line_id = json_read_number(json_required(object, "line_id", where), json_member(where, "line_id"));
    const json &controls = json_list(object, "controls", where);
    for (size_t i = 0; i < controls.size(); ++i)
        line.controls.push_back(read_control(controls[i], json_element(json_member(where, "controls"), i)));
    if (destination) {
        const json &sources = json_list(object, "sources", where);
        for (size_t i = 0; i < sources.size(); ++i)
            line.sources.push_back(read_line(sources[i], json_element(json_member(where, "sources"), i), false));
    }
    return line;
}

// Reads the ids of the wave devices a mixer serves, which are indexes into `devices`.
// `already_served` is shared by all mixers for one direction, so an id fails when it is repeated
// in this list or was taken by an earlier mixer.
std::vector<uint32_t> read_wave_ids(const json &object, const char *key, const std::string &where,
                                    const std::vector<virtual_wave_device> &devices,
                                    std::set<uint32_t> &already_served)
{
    std::vector<uint32_t> ids;
    const json &list = json_list(object, key, where);
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string id_where = json_element(json_member(where, key), i);
        // Without this check size() - 1 would wrap round for an empty list and the upper bound
        // would become 0xFFFFFFFF, letting every id through. With two devices the bound is 1.
        if (devices.empty())
            json_fail(id_where, "there is no such wave device");
        const uint32_t id = json_read_number(list[i], id_where, 0, static_cast<uint32_t>(devices.size() - 1));
        if (!already_served.insert(id).second)
            json_fail(id_where, "the wave device already has a mixer");
        ids.push_back(id);
    }
    return ids;
}

// The place of a line in the document, as its mixer's reader read it.
std::string line_where(const std::string &mixer_where, const virtual_line_place &place)
{
    // The indexes fit the JSON lists because read_mixer and read_line append destinations and
    // sources in document order, one for each element.
    const std::string destination = json_element(json_member(mixer_where, "destinations"), place.destination);
    return place.is_source ? json_element(json_member(destination, "sources"), place.source) : destination;
}

// Line and control ids are what callers hold on to: within one mixer each names one thing.
void check_mixer_ids(const virtual_mixer &mixer, const std::string &where)
{
    // Lines and controls have separate sets, so a line and a control may share a number. The sets
    // are new for each mixer, and two mixers may use the same ids, as the built-in ones do.
    std::set<uint32_t> line_ids;
    std::set<uint32_t> control_ids;
    virtual_visit_lines(mixer, [&](const virtual_line &line, const virtual_line_place &place) {
        const std::string at = line_where(where, place);
        if (!line_ids.insert(line.line_id).second)
            json_fail(json_member(at, "line_id"), "line id " + std::to_string(line.line_id) + " is used twice");
        for (size_t i = 0; i < line.controls.size(); ++i)
            if (!control_ids.insert(line.controls[i].id).second)
                json_fail(json_member(json_element(json_member(at, "controls"), i), "id"),
                          "control id " + std::to_string(line.controls[i].id) + " is used twice");
        // False keeps the walk going, so each line is checked; a fault leaves through json_fail
        // instead.
        return false;
    });
}

// Every selector item names a line of the mixer, and an item without a name of its own shows
// that line's.
void name_selector_items(virtual_mixer &mixer, const std::string &where)
{
    virtual_visit_lines(mixer, [&](virtual_line &line, const virtual_line_place &) {
        for (virtual_control &control : line.controls)
            for (size_t i = 0; i < control.items.size(); ++i) {
                // The search covers the whole mixer, not just the sources of the destination that
                // holds the selector. `named` is used right after the check, which relies on
                // json_fail not returning. Only item names are written during the walk, so the
                // pointer stays valid.
                const virtual_line *named = virtual_mixer_line(mixer, control.items[i].line_id);
                if (!named)
                    json_fail(where, "selector control " + std::to_string(control.id) + " item " +
                                         std::to_string(i) + " names line id " +
                                         std::to_string(control.items[i].line_id) +
                                         ", which the mixer does not have");
                if (control.items[i].name.empty())
                    control.items[i].name = named->name;
            }
        return false;
    });
}

// `description` must already hold both device lists, as the mixer's wave ids are checked against
// them.
virtual_mixer read_mixer(const json &object, const std::string &where, const virtual_description &description,
                         std::set<uint32_t> &served_in, std::set<uint32_t> &served_out)
{
    json_check_keys(object, where, {"name", "wave_in", "wave_out", "destinations", "lookup_fails", "open_fails"});
    virtual_mixer mixer;
    mixer.name = json_read_text(json_required(object, "name", where), json_member(where, "name"), product_name_limit);
    mixer.wave_in = read_wave_ids(object, "wave_in", where, description.wave_in, served_in);
    mixer.wave_out = read_wave_ids(object, "wave_out", where, description.wave_out, served_out);
    mixer.lookup_fails = json_read_flag(object, "lookup_fails", where);
    mixer.open_fails = json_read_flag(object, "open_fails", where);
    const json &destinations = json_list(object, "destinations", where);
    for (size_t i = 0; i < destinations.size(); ++i)
        mixer.destinations.push_back(read_line(destinations[i], json_element(json_member(where, "destinations"), i), true));
    // Both checks need all destinations and sources in place. Running the id check first means
    // that each line id an item names can match one line only.
    check_mixer_ids(mixer, where);
    name_selector_items(mixer, where);
    return mixer;
}

virtual_wave_device read_device(const json &object, const std::string &where, bool capture)
{
    if (capture)
        json_check_keys(object, where, {"name", "channels", "caps_fails", "source", "tone", "sysfs_path"});
    else
        json_check_keys(object, where, {"name", "channels", "caps_fails", "keep", "sysfs_path"});
    virtual_wave_device device;
    device.name = json_read_text(json_required(object, "name", where), json_member(where, "name"), product_name_limit);
    if (object.contains("channels"))
        device.channels = json_read_number(object.at("channels"), json_member(where, "channels"), 0, max_reported_channels);
    device.caps_fails = json_read_flag(object, "caps_fails", where);
    if (object.contains("source"))
        device.source = json_read_text(object.at("source"), json_member(where, "source"), std::string::npos - 1);
    if (object.contains("tone"))
        device.tone_hz = json_read_number(object.at("tone"), json_member(where, "tone"), 1, max_tone_hz);
    if (object.contains("keep"))
        device.keeps_played = json_read_flag(object, "keep", where);
    if (object.contains("sysfs_path"))
        device.sysfs_path = json_read_text(object.at("sysfs_path"), json_member(where, "sysfs_path"), std::string::npos - 1);
    return device;
}

void read_preferred(const json &object, virtual_description &description)
{
    // Without the object both preferred ids stay 0, even when a direction has no devices. An id
    // that is written out must name an existing device, so with two playback devices "wave_out"
    // may be 0 or 1.
    if (!object.contains("preferred"))
        return;
    const json &preferred = object.at("preferred");
    json_check_keys(preferred, "preferred", {"wave_in", "wave_out"});
    auto read_id = [&](const char *key, const std::vector<virtual_wave_device> &devices, uint32_t &id) {
        if (!preferred.contains(key))
            return;
        const std::string where = json_member("preferred", key);
        if (devices.empty())
            json_fail(where, "there are no such wave devices");
        id = json_read_number(preferred.at(key), where, 0, static_cast<uint32_t>(devices.size() - 1));
    };
    read_id("wave_in", description.wave_in, description.preferred_in);
    read_id("wave_out", description.wave_out, description.preferred_out);
}

void read_description(const json &document, virtual_description &description)
{
    json_check_keys(document, "", {"mapper_name", "wave_in", "wave_out", "preferred", "mixers"});
    if (document.contains("mapper_name"))
        description.mapper_name = json_read_text(document.at("mapper_name"), "mapper_name", product_name_limit);
    const json &wave_in = json_list(document, "wave_in", "");
    for (size_t i = 0; i < wave_in.size(); ++i)
        description.wave_in.push_back(read_device(wave_in[i], json_element("wave_in", i), true));
    const json &wave_out = json_list(document, "wave_out", "");
    for (size_t i = 0; i < wave_out.size(); ++i)
        description.wave_out.push_back(read_device(wave_out[i], json_element("wave_out", i), false));
    // This has to follow both device lists, whose sizes give the upper bounds for the preferred
    // ids.
    read_preferred(document, description);

    // Declared outside the loop so that they span all mixers. There is one per direction because
    // capture device 0 and playback device 0 are different devices.
    std::set<uint32_t> served_in;
    std::set<uint32_t> served_out;
    const json &mixers = json_list(document, "mixers", "");
    for (size_t i = 0; i < mixers.size(); ++i)
        description.mixers.push_back(read_mixer(mixers[i], json_element("mixers", i), description, served_in, served_out));
}

} // namespace

bool virtual_description_parse(const std::string &json_text, virtual_description &description, std::string &error)
{
    // The readers append to the lists, so whatever the caller's object held before has to go
    // first.
    description = {};
    json document;
    try {
        document = json::parse(json_text);
    } catch (const json::parse_error &parse_error) {
        error = std::string("not valid JSON: ") + parse_error.what();
        return false;
    }
    // Syntax errors were dealt with above; from here on a fault is about content and carries its
    // place in the document. `error` is written on failure only.
    try {
        read_description(document, description);
    } catch (const json_field_error &wrong) {
        error = wrong.where + ": " + wrong.what;
        return false;
    }
    return true;
}

const virtual_line *virtual_mixer_line(const virtual_mixer &mixer, uint32_t line_id)
{
    const virtual_line *found = nullptr;
    virtual_visit_lines(mixer, [&](const virtual_line &line, const virtual_line_place &) {
        // Returning true on a match ends the walk at once, so a later line cannot overwrite
        // `found` with null. The result points into `mixer` and is good only while its lists stay
        // unchanged.
        found = line.line_id == line_id ? &line : nullptr;
        return found != nullptr;
    });
    return found;
}

const virtual_control *virtual_mixer_control(const virtual_mixer &mixer, uint32_t control_id)
{
    const virtual_control *found = nullptr;
    virtual_visit_lines(mixer, [&](const virtual_line &line, const virtual_line_place &) {
        const auto control = std::find_if(line.controls.begin(), line.controls.end(),
                                          [&](const virtual_control &candidate) { return candidate.id == control_id; });
        // Turns the iterator into a plain pointer into the line's control list, or null so that
        // the walk moves on to the next line. Control ids are unique within a checked mixer, so
        // the first match is the only one.
        found = control != line.controls.end() ? &*control : nullptr;
        return found != nullptr;
    });
    return found;
}
