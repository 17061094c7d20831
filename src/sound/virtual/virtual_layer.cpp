/*
 * Answers the sound-layer calls from the parsed description and the shared state file. Except for
 * mixer_close, a method of the layer first builds a locked_view, which takes the mutex and
 * refreshes the description cache, then looks up its device, mixer or control there and copies the
 * result out before the lock goes. Device and mixer facts come from the description, while
 * preferred devices and control values pass through virtual_state_read and virtual_state_update.
 * Between calls the layer itself keeps the cache, the open mixer handles with their counter, and
 * the mapper names. Apart from mixer_get_id, the mixer calls need a handle that mixer_open gave
 * out.
 */
#include "sound/virtual/virtual_layer.h"

#include "sound/virtual/virtual_plugin_path.h"
#include "sound/engine_alsa_config.h"
#include "sound/settings.h"
#include "sound/virtual/virtual_pcm_config.h"
#include "sound/virtual/virtual_state.h"
#include "sound/virtual/virtual_watch.h"
#include "port/log.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int failed = -1;

// snprintf cuts a name that is too long and still ends it with a null byte: a 40-byte name in a
// 32-byte field keeps its first 31 bytes.
void copy_name(char *target, size_t target_bytes, const std::string &name)
{
    std::snprintf(target, target_bytes, "%s", name.c_str());
}

// Shared by both kinds of lookup in mixer_get_line_info. Only a destination has connections, one
// per source line feeding it: a destination with three sources reports 3, and each of those
// sources reports 0.
void fill_line(sound_line &line, const virtual_line &found, const virtual_line_place &place)
{
    line.destination = place.destination;
    line.source = place.source;
    line.component_type = found.component_type;
    line.line_id = found.line_id;
    line.connections = place.is_source ? 0 : static_cast<uint32_t>(found.sources.size());
    copy_name(line.name, sizeof line.name, found.name);
}

} // namespace

// What one call works on: the layer's lock, held while the view lives, the description as the
// call found it (null: the sound system has no devices) and the directory it was found in, with
// the lookups the calls share.
class virtual_layer::locked_view {
public:
    // The refresh runs once per view, so one call works on one description from start to end even
    // if the file changes meanwhile.
    explicit locked_view(virtual_layer &layer) : guard_(layer.mutex_), layer_(layer), folder_(layer.cache_.refresh()) {}

    // The pointer, and whatever the lookups below find through it, belongs to the cache. A later
    // refresh may replace it, so it must not be kept beyond the life of the view.
    const virtual_description *description() const { return layer_.cache_.description(); }
    const virtual_description_cache &cache() const { return layer_.cache_; }

    // State is reached through the descriptor the refresh opened, not by opening the path again,
    // so description and state come from the same directory even if the path is swapped in
    // between. The path itself serves only for the log line about a lock timeout.
    bool read_state(virtual_state &state) const { return virtual_state_read(folder_, layer_.cache_.dir(), state); }
    bool update_state(const std::function<void(virtual_state &)> &change) const
    {
        return virtual_state_update(folder_, layer_.cache_.dir(), change);
    }

    const virtual_wave_device *device(sound_direction direction, uint32_t id) const
    {
        const virtual_description *found = description();
        // Ids are positions in the description's list: with two devices, 0 and 1 are valid and 2
        // gives null.
        if (!found || id >= found->devices(direction).size())
            return nullptr;
        return &found->devices(direction)[id];
    }

    // The open mixer behind `handle`, or null for a closed or unknown handle.
    const virtual_mixer *open_mixer(sound_mixer_handle handle, uint32_t &mixer_id) const
    {
        // The table holds the mixer's index, not a pointer, because a reload may replace the
        // mixers. If the description now has fewer mixers, the handle finds nothing but stays in
        // the table, and it works again once that index exists. `mixer_id` is set only on success.
        const auto open = layer_.open_mixers_.find(handle);
        const virtual_description *found = description();
        if (open == layer_.open_mixers_.end() || !found || open->second >= found->mixers.size())
            return nullptr;
        mixer_id = open->second;
        return &found->mixers[mixer_id];
    }

    // The control of an open mixer whose details may be used with `items` values.
    const virtual_control *detail_control(sound_mixer_handle handle, uint32_t control_id, uint32_t items,
                                          uint32_t &mixer_id) const
    {
        // Gate for the three calls that touch a control's values or texts. A closed handle, an
        // unknown control, a control marked details_fails and a wrong item count all end as null,
        // which the callers turn into a failure.
        const virtual_mixer *mixer = open_mixer(handle, mixer_id);
        if (!mixer)
            return nullptr;
        const virtual_control *control = virtual_mixer_control(*mixer, control_id);
        if (!control || control->details_fails)
            return nullptr;
        // A selector is read and written as one value per item, any other control as one value.
        const uint32_t expected =
            virtual_control_is_selector(control->type) ? static_cast<uint32_t>(control->items.size()) : 0;
        // A selector with four items is accepted only with `items` 4, and a volume-like control
        // only with `items` 0; passing 1 for the latter is refused.
        return items == expected ? control : nullptr;
    }

private:
    // Members are initialised in the order declared here, whatever the constructor's list says, so
    // the mutex is held before refresh() touches the cache. Destruction runs backwards, closing
    // the folder before the mutex is released. Moving `guard_` down would break both.
    const std::lock_guard<std::mutex> guard_;
    virtual_layer &layer_;
    const zv_fd folder_; // the directory in use, opened and checked by the refresh
};

int virtual_layer::prepare_engine_start()
{
    const locked_view view(*this);
    // Stays empty without a description or a plugin. The empty text is still handed to the
    // engine's configuration, and the call then reports failure.
    std::string definitions;
    if (view.description()) {
        const std::string plugin = virtual_plugin_path();
        if (!plugin.empty()) {
            definitions =
                virtual_pcm_definitions(*view.description(), view.cache().dir(), view.cache().speed_text(), plugin);
        } else {
            zv_log_line(zv_log_level::warning, "sound system", "virtual sound system: the audio device's plugin was not found");
        }
    }
    // Without a description or a plugin the engine gets no device rather than the last start's.
    return engine_alsa_config_set(definitions) == 0 && !definitions.empty() ? 0 : failed;
}

uint32_t virtual_layer::wave_device_count(sound_direction direction)
{
    const locked_view view(*this);
    return view.description() ? static_cast<uint32_t>(view.description()->devices(direction).size()) : 0;
}

int virtual_layer::wave_device_caps(sound_direction direction, uint32_t id, sound_wave_caps &caps)
{
    const locked_view view(*this);
    const virtual_wave_device *found = view.device(direction, id);
    // A device with caps_fails is still counted and still has an engine name; only this query
    // fails.
    if (!found || found->caps_fails)
        return failed;
    copy_name(caps.name, sizeof caps.name, found->name);
    caps.channels = found->channels;
    return 0;
}

bool virtual_layer::wave_device_engine_name(sound_direction direction, uint32_t id, char *name, int name_bytes)
{
    const locked_view view(*this);
    if (!view.device(direction, id) || !name || name_bytes <= 0)
        return false;
    const std::string engine_name = virtual_pcm_name(direction, id);
    // The terminating null needs room too: "phoneaud_wave_in_0" has 18 characters, so 18 bytes are
    // refused and 19 are enough. A cut name is not acceptable here, since the name for id 12 would
    // turn into the one for id 1.
    if (engine_name.size() >= static_cast<size_t>(name_bytes))
        return false;
    copy_name(name, static_cast<size_t>(name_bytes), engine_name);
    return true;
}

int virtual_layer::wave_device_sysfs_path(sound_direction direction, uint32_t id, std::string &path)
{
    const locked_view view(*this);
    const virtual_wave_device *found = view.device(direction, id);
    if (!found || found->sysfs_path.empty())
        return failed;
    path = found->sysfs_path;
    return 0;
}

const char *virtual_layer::mapper_name()
{
    const locked_view view(*this);
    // Inserting a name already in the set gives back the stored one, so repeated calls return the
    // same pointer. Elements of a std::set do not move when others are added, which keeps pointers
    // handed out earlier valid. Without a description the result is an empty string, not null.
    return mapper_names_.insert(view.description() ? view.description()->mapper_name : std::string()).first->c_str();
}

int virtual_layer::preferred_device(sound_direction direction, uint32_t &id)
{
    const locked_view view(*this);
    const virtual_description *description = view.description();
    virtual_state state;
    // With no devices there is nothing to prefer, and the state file is not even read. A state
    // that cannot be locked fails the call instead of passing off the description's default as the
    // user's choice.
    if (!description || description->devices(direction).empty() || !view.read_state(state))
        return failed;
    id = virtual_state_preferred(state, *description, direction);
    return 0;
}

int virtual_layer::set_preferred_device(sound_direction direction, uint32_t id)
{
    const locked_view view(*this);
    // An id is checked against the current description before it is stored, so a refused one
    // leaves the state file untouched.
    if (!view.device(direction, id))
        return failed;
    const bool stored = view.update_state([&](virtual_state &state) { state.preferred(direction) = id; });
    return stored ? 0 : failed;
}

int virtual_layer::mixer_get_id(uint32_t object_id, uint32_t flags, uint32_t &mixer_id)
{
    const locked_view view(*this);
    const virtual_description *description = view.description();
    // The flags are compared whole, so a value with further bits set is refused as well.
    if (!description || (flags != MIXER_OBJECTF_WAVEIN && flags != MIXER_OBJECTF_WAVEOUT))
        return failed;
    for (uint32_t id = 0; id < description->mixers.size(); ++id) {
        const virtual_mixer &mixer = description->mixers[id];
        const std::vector<uint32_t> &served = flags == MIXER_OBJECTF_WAVEIN ? mixer.wave_in : mixer.wave_out;
        if (std::find(served.begin(), served.end(), object_id) == served.end())
            continue;
        // The first mixer that lists the device decides. If mixers 0 and 2 both serve device 1 and
        // mixer 0 has lookup_fails, the call fails and does not go on to mixer 2.
        if (mixer.lookup_fails)
            return failed;
        mixer_id = id;
        return 0;
    }
    return failed;
}

// The flags are accepted and ignored. The same mixer may be opened several times, each time under
// a handle of its own that must be closed separately.
int virtual_layer::mixer_open(uint32_t mixer_id, uint32_t, sound_mixer_handle &handle)
{
    const locked_view view(*this);
    const virtual_description *description = view.description();
    if (!description || mixer_id >= description->mixers.size() || description->mixers[mixer_id].open_fails)
        return failed;
    // Handles count up and are never handed out twice, so a stale handle cannot reach a newer mixer.
    handle = ++last_handle_;
    open_mixers_[handle] = mixer_id;
    return 0;
}

int virtual_layer::mixer_close(sound_mixer_handle handle)
{
    // Closing needs no description: a handle stays open whatever the description became.
    std::lock_guard guard(mutex_);
    // erase gives 0 for a handle that was never opened or is already closed, so a second close
    // fails.
    return open_mixers_.erase(handle) == 1 ? 0 : failed;
}

int virtual_layer::mixer_product_name(sound_mixer_handle handle, char (&name)[sound_name_bytes])
{
    const locked_view view(*this);
    uint32_t mixer_id;
    const virtual_mixer *mixer = view.open_mixer(handle, mixer_id);
    if (!mixer)
        return failed;
    copy_name(name, sizeof name, mixer->name);
    return 0;
}

// `line` is both input and output: its destination and source, or its component type, select the
// line according to `flags`. On failure it is left as the caller filled it.
int virtual_layer::mixer_get_line_info(sound_mixer_handle handle, sound_line &line, uint32_t flags)
{
    const locked_view view(*this);
    uint32_t mixer_id;
    const virtual_mixer *mixer = view.open_mixer(handle, mixer_id);
    if (!mixer)
        return failed;
    if (flags == MIXER_GETLINEINFOF_SOURCE) {
        if (line.destination >= mixer->destinations.size())
            return failed;
        const virtual_line &destination = mixer->destinations[line.destination];
        if (line.source >= destination.sources.size())
            return failed;
        fill_line(line, destination.sources[line.source], virtual_line_place{line.destination, line.source, true});
        return 0;
    }
    if (flags == MIXER_GETLINEINFOF_COMPONENTTYPE) {
        const uint32_t wanted = line.component_type;
        // The visitor fills `line` and answers true only for a candidate of the wanted type; the
        // others pass without touching it.
        const bool found = virtual_visit_lines(*mixer, [&](const virtual_line &candidate, const virtual_line_place &place) {
            if (candidate.component_type != wanted)
                return false;
            fill_line(line, candidate, place);
            return true;
        });
        return found ? 0 : failed;
    }
    return failed;
}

int virtual_layer::mixer_get_line_control(sound_mixer_handle handle, uint32_t line_id, uint32_t control_type,
                                          uint32_t &control_id)
{
    const locked_view view(*this);
    uint32_t mixer_id;
    const virtual_mixer *mixer = view.open_mixer(handle, mixer_id);
    const virtual_line *line = mixer ? virtual_mixer_line(*mixer, line_id) : nullptr;
    if (!line)
        return failed;
    for (const virtual_control &control : line->controls) {
        if (control.type != control_type)
            continue;
        // The first control of the type on the line decides: its fault ends the search even if a
        // second one of that type follows.
        if (control.query_fails)
            return failed;
        control_id = control.id;
        return 0;
    }
    return failed;
}

int virtual_layer::mixer_get_values(sound_mixer_handle handle, uint32_t control_id, uint32_t items, uint32_t *values)
{
    const locked_view view(*this);
    uint32_t mixer_id;
    const virtual_control *control = view.detail_control(handle, control_id, items, mixer_id);
    virtual_state state;
    if (!control || !values || !view.read_state(state))
        return failed;
    const std::vector<uint32_t> current = virtual_state_control_values(state, mixer_id, *control);
    // Writes as many values as the control has initial ones, whatever `items` says. A plain
    // control is asked for with `items` 0 and still gets its value, so the buffer must have room
    // for it.
    std::copy(current.begin(), current.end(), values);
    return 0;
}

int virtual_layer::mixer_set_values(sound_mixer_handle handle, uint32_t control_id, uint32_t items,
                                    const uint32_t *values)
{
    const locked_view view(*this);
    uint32_t mixer_id;
    const virtual_control *control = view.detail_control(handle, control_id, items, mixer_id);
    if (!control || !values)
        return failed;
    // Copying exactly the initial count matters for reading back, because
    // virtual_state_control_values ignores a stored list of any other length.
    std::vector<uint32_t> written(values, values + control->initial.size());
    // Moving `written` out is fine because the update runs the change at most once.
    const bool stored =
        view.update_state([&](virtual_state &state) { state.controls[{mixer_id, control_id}] = std::move(written); });
    return stored ? 0 : failed;
}

int virtual_layer::mixer_get_list_texts(sound_mixer_handle handle, uint32_t control_id, uint32_t items,
                                        sound_list_text *texts)
{
    const locked_view view(*this);
    uint32_t mixer_id;
    const virtual_control *control = view.detail_control(handle, control_id, items, mixer_id);
    // The selector check is needed on top of detail_control, which lets a plain control through
    // when `items` is 0.
    if (!control || !virtual_control_is_selector(control->type) || !texts)
        return failed;
    // The description cannot be null here, since detail_control found the control in it under the
    // same lock.
    const virtual_mixer &mixer = view.description()->mixers[mixer_id];
    for (size_t i = 0; i < control->items.size(); ++i) {
        const virtual_selector_item &item = control->items[i];
        texts[i].param1 = item.line_id;
        // As a real mixer does, the second parameter gives the component type of the selected line.
        texts[i].param2 = virtual_mixer_line(mixer, item.line_id)->component_type;
        copy_name(texts[i].name, sizeof texts[i].name, item.name);
    }
    return 0;
}

std::unique_ptr<sound_change_watch> virtual_layer::watch_changes()
{
    // The path is copied out in a scope of its own so that the mutex is free again before the
    // watch is set up.
    std::string dir;
    {
        const locked_view view(*this);
        dir = view.cache().dir();
    }
    return dir.empty() ? nullptr : virtual_watch_dir(dir);
}

std::shared_ptr<sound_layer> virtual_layer_start(std::string &about)
{
    // Never destroyed: the library's threads are not joined and may still use the layer while
    // the process exits.
    static const auto &instance = *new std::shared_ptr<sound_layer>(std::make_shared<virtual_layer>());
    // Built anew from the settings on each call, while the layer returned is the same one each
    // time.
    about = "the virtual sound system in " + sound_read_settings().virtual_dir;
    return instance;
}
