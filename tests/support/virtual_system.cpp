/*
 * Drives a virtual sound system through its files: a JSON description that holds devices and
 * faults, and a state that holds control values and preferred devices. Construction points the
 * environment at a private directory, then writes the description. The fault switches take the
 * description text in force, edit one JSON object and write the whole text back. The control
 * helpers parse the same text to find the control, then read or update the state. When the
 * description file cannot be opened, the built-in text takes its place for both.
 */
#include "support/virtual_system.h"

#include "sound/sound_systems.h"
#include "sound/virtual/virtual_builtin_description.h"
#include "sound/virtual/virtual_description.h"
#include "sound/virtual/virtual_pcm_config.h"
#include "sound/virtual/virtual_state.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using json = nlohmann::json;

// std::to_chars gives the shortest text that reads back as the same double, with a decimal point
// in every locale: 0.5 becomes "0.5". It writes no terminator, so the string ends at result.ptr.
std::string speed_text(double speed)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, speed);
    return std::string(text, result.ptr);
}

// Uses the wall clock, not a steady one, because the result is set as a file time.
long long now_ns()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

virtual_description parsed(const std::string &text)
{
    virtual_description description;
    std::string error;
    if (!virtual_description_parse(text, description, error))
        throw std::runtime_error("the virtual description is refused: " + error);
    return description;
}

const virtual_control &described_control(const virtual_description &description, uint32_t mixer_id,
                                         uint32_t control_id)
{
    // The index is checked before the mixer is touched, so an unknown mixer and an unknown control
    // end in the same exception.
    const virtual_control *control =
        mixer_id < description.mixers.size() ? virtual_mixer_control(description.mixers[mixer_id], control_id) : nullptr;
    if (!control)
        throw std::runtime_error("the virtual description has no control " + std::to_string(control_id) +
                                 " in mixer " + std::to_string(mixer_id));
    return *control;
}

// The JSON object of a control of the description, found by mixer index and control id.
json &control_object(json &document, uint32_t mixer_id, uint32_t control_id)
{
    // Searches the controls of one line only. A control without an "id" counts as 0, and null
    // tells the caller to go on searching.
    auto in_line = [&](json &line) -> json * {
        if (line.contains("controls"))
            for (json &control : line["controls"])
                if (control.value("id", 0u) == control_id)
                    return &control;
        return nullptr;
    };
    // The contains() checks matter: operator[] on a changeable JSON object inserts a missing key
    // as null, and that would end up in the rewritten description.
    if (document.contains("mixers") && mixer_id < document["mixers"].size()) {
        json &mixer = document["mixers"][mixer_id];
        if (mixer.contains("destinations"))
            for (json &destination : mixer["destinations"]) {
                // A destination's own controls come before those of its sources. The reference
                // returned points into `document`, so the caller's change edits it in place.
                if (json *found = in_line(destination))
                    return *found;
                if (destination.contains("sources"))
                    for (json &source : destination["sources"])
                        if (json *found = in_line(source))
                            return *found;
            }
    }
    throw std::runtime_error("the virtual description has no control " + std::to_string(control_id) + " in mixer " +
                             std::to_string(mixer_id));
}

json &indexed(json &document, const char *list, uint32_t index)
{
    if (!document.contains(list) || index >= document[list].size())
        throw std::runtime_error(std::string("the virtual description has no ") + list + " " + std::to_string(index));
    return document[list][index];
}

void set_flag(json &object, const char *flag, bool on)
{
    // Switching off removes the key instead of storing false, so a fault switched on and off again
    // leaves no trace in the object.
    if (on)
        object[flag] = true;
    else
        object.erase(flag);
}

} // namespace

virtual_system::virtual_system() : virtual_system(virtual_builtin_description_json())
{
}

virtual_system::virtual_system(const std::string &description_json)
    : dir_(root_.path().string()), saved_({"PHONEAUD_SOUND_SYSTEM", "PHONEAUD_VIRTUAL_DIR", "PHONEAUD_VIRTUAL_SPEED"})
{
    // The environment changes only after saved_ is built. If writing the description then throws,
    // the finished members are still destroyed, saved_ before root_.
    point_environment_here();
    write_description(description_json);
}

virtual_system::~virtual_system() = default;

void virtual_system::point_environment_here()
{
    setenv("PHONEAUD_SOUND_SYSTEM", "virtual", 1);
    setenv("PHONEAUD_VIRTUAL_DIR", dir_.c_str(), 1);
    set_speed(default_speed);
}

std::string virtual_system::description_path() const
{
    return dir_ + "/description.json";
}

void virtual_system::write_description(const std::string &json_text)
{
    // The text is written beside the description and renamed over it, so a reader finds the old
    // text or the new one, not a half-written file.
    const std::string temp = description_path() + ".new";
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        file << json_text;
        // Closing before the check makes an error in the last flush count too.
        file.close();
        if (!file)
            throw std::runtime_error("cannot write " + temp);
    }
    // The layer notices a new description by its stamp. File times move in coarse steps, so two
    // writes in a row could look alike: every write gets a later time than the one before.
    const long long written_ns = std::max(now_ns(), last_written_ns_ + 1000000);
    // With a last stamp of 5,000,000,000 ns and a clock at 5,000,400,000, the new stamp is
    // 5,001,000,000: one millisecond after the last, slightly ahead of the clock.
    last_written_ns_ = written_ns;
    // Access and modification time get the same value, split into seconds and the rest:
    // 5,001,000,000 is 5 s and 1,000,000 ns.
    const timespec times[2] = {{written_ns / 1000000000, written_ns % 1000000000},
                               {written_ns / 1000000000, written_ns % 1000000000}};
    // The stamp is set before the rename. In the other order a reader could see the new text with
    // a time that does not yet follow the rule above.
    if (utimensat(AT_FDCWD, temp.c_str(), times, 0) != 0 || std::rename(temp.c_str(), description_path().c_str()) != 0)
        throw std::runtime_error("cannot replace " + description_path());
}

void virtual_system::remove_description()
{
    // A file that is already gone is no error here; other failures throw
    // std::filesystem::filesystem_error, which is a std::runtime_error.
    std::filesystem::remove(description_path());
}

void virtual_system::set_speed(double speed)
{
    setenv("PHONEAUD_VIRTUAL_SPEED", speed_text(speed).c_str(), 1);
}

std::string virtual_system::description_text() const
{
    std::ifstream file(description_path(), std::ios::binary);
    if (!file)
        return virtual_builtin_description_json();
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<uint32_t> virtual_system::control_values(uint32_t mixer_id, uint32_t control_id) const
{
    // Description and state are read anew on each call, so a change made by the library in between
    // is seen.
    const virtual_description description = parsed(description_text());
    const virtual_control &control = described_control(description, mixer_id, control_id);
    virtual_state state;
    if (!virtual_state_read(dir_, state))
        throw std::runtime_error("cannot read the virtual state in " + dir_);
    return virtual_state_control_values(state, mixer_id, control);
}

uint32_t virtual_system::control_value(uint32_t mixer_id, uint32_t control_id) const
{
    // Gives the first value only, and needs a control that has one; for a selector use
    // control_values().
    return control_values(mixer_id, control_id).front();
}

void virtual_system::set_control_values(uint32_t mixer_id, uint32_t control_id, const std::vector<uint32_t> &values)
{
    const virtual_description description = parsed(description_text());
    // The description's initial values fix how many values a control takes: with two of them, {1}
    // is refused. The values themselves go in as given.
    if (described_control(description, mixer_id, control_id).initial.size() != values.size())
        throw std::runtime_error("control " + std::to_string(control_id) + " takes another number of values");
    if (!virtual_state_update(dir_, [&](virtual_state &state) { state.controls[{mixer_id, control_id}] = values; }))
        throw std::runtime_error("cannot write the virtual state in " + dir_);
}

void virtual_system::set_control_value(uint32_t mixer_id, uint32_t control_id, uint32_t value)
{
    // Passes a single value, so the count check refuses a control with several.
    set_control_values(mixer_id, control_id, {value});
}

uint32_t virtual_system::preferred_device(sound_direction direction) const
{
    const virtual_description description = parsed(description_text());
    virtual_state state;
    if (!virtual_state_read(dir_, state))
        throw std::runtime_error("cannot read the virtual state in " + dir_);
    return virtual_state_preferred(state, description, direction);
}

void virtual_system::set_preferred_device(sound_direction direction, uint32_t id)
{
    if (!virtual_state_update(dir_, [&](virtual_state &state) { state.preferred(direction) = id; }))
        throw std::runtime_error("cannot write the virtual state in " + dir_);
}

void virtual_system::set_caps_fails(sound_direction direction, uint32_t device_id, bool fails)
{
    // The raw JSON is edited, not the parsed virtual_description, so keys that this code does not
    // know survive the rewrite.
    json document = json::parse(description_text());
    set_flag(indexed(document, direction == sound_direction::input ? "wave_in" : "wave_out", device_id), "caps_fails",
             fails);
    write_description(document.dump(2));
}

void virtual_system::set_mixer_fault(uint32_t mixer_id, mixer_fault fault, bool fails)
{
    json document = json::parse(description_text());
    set_flag(indexed(document, "mixers", mixer_id), fault == mixer_fault::lookup ? "lookup_fails" : "open_fails",
             fails);
    write_description(document.dump(2));
}

void virtual_system::set_control_fault(uint32_t mixer_id, uint32_t control_id, control_fault fault, bool fails)
{
    json document = json::parse(description_text());
    // An unknown mixer or control throws here, before anything is written, so the description
    // stays as it was.
    set_flag(control_object(document, mixer_id, control_id),
             fault == control_fault::query ? "query_fails" : "details_fails", fails);
    write_description(document.dump(2));
}

std::string virtual_system::kept_wav_path(uint32_t wave_out_id) const
{
    return virtual_kept_wav_path(dir_, wave_out_id);
}

std::shared_ptr<sound_layer> virtual_system::layer()
{
    // Uses no fixture object: the choice rests on the process environment, so call it while a
    // virtual_system is alive.
    std::shared_ptr<sound_layer> started = sound_system_start().layer;
    if (!started)
        throw std::runtime_error("the virtual sound system did not start");
    return started;
}
