/*
 * Answers sound_layer's wave, mixer and playback calls from a device list read once and from
 * requests sent to the server at call time. pulse_layer::start fills link_, facts_ and snapshot_
 * before it hands the layer out, and the other methods only read them, so they take no lock for
 * it; mutex_ guards just the table of open mixers and its handle counter. Ids are positions in
 * snapshot_'s lists. A mixer call goes from handle to mixer id to device through mixer_device,
 * then picks a line or control from the constant tables or sends a request by the device's name.
 */
#include "sound/pulse/pulse_layer.h"

#include "port/log.h"
#include "sound/engine_alsa_config.h"
#include "sound/pulse/pulse_alsa_plugin.h"
#include "sound/pulse/pulse_output.h"
#include "sound/pulse/pulse_pcm_config.h"
#include "sound/pulse/pulse_requests.h"
#include "sound/pulse/pulse_stream_volume.h"
#include "sound/pulse/pulse_watch.h"
#include "sound/settings.h"

#include <cstdio>
#include <iterator>

namespace {

constexpr int failed = -1;

// The mixers: sink `id` is mixer `id`, source `id` is mixer (sink count + id). Each has one
// destination (line 0) with one source line.
constexpr uint32_t destination_line = 0;
// Differs from the destination's id because lines are looked up by id alone within a mixer: a
// control table tells the two lines apart by nothing else.
constexpr uint32_t source_line = 0x10000;
// Control ids.
constexpr uint32_t speaker_volume_control = 1;
// Control ids are distinct across both kinds of mixer, so mixer_get_values can test for the mute
// id without asking again whether the mixer is a sink's.
constexpr uint32_t speaker_mute_control = 2;
constexpr uint32_t wave_volume_control = 3;
constexpr uint32_t microphone_volume_control = 4;

// The fixed part of a mixer line's description. connections counts the source lines that feed the
// line: 1 for a destination, 0 for a source.
struct line_shape {
    uint32_t component_type;
    uint32_t line_id;
    uint32_t connections;
    const char *name;
};

// The order matters here and in source_lines: mixer_get_line_info takes entry 1 as the source line
// and searches exactly two entries.
constexpr line_shape sink_lines[] = {
    {MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, destination_line, 1, "Speakers"},
    {MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, source_line, 0, "Wave"},
};
constexpr line_shape source_lines[] = {
    {MIXERLINE_COMPONENTTYPE_DST_WAVEIN, destination_line, 1, "Recording Control"},
    {MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, source_line, 0, "Microphone"},
};

// Ties a control to the line it sits on, so that a lookup by line and type yields its id. A
// control added to a table also needs its own branch in mixer_get_values and mixer_set_values,
// which do not consult the tables.
struct control_shape {
    uint32_t line_id;
    uint32_t control_type;
    uint32_t control_id;
};

constexpr control_shape sink_controls[] = {
    {destination_line, MIXERCONTROL_CONTROLTYPE_VOLUME, speaker_volume_control},
    {destination_line, MIXERCONTROL_CONTROLTYPE_MUTE, speaker_mute_control},
    {source_line, MIXERCONTROL_CONTROLTYPE_VOLUME, wave_volume_control},
};
constexpr control_shape source_controls[] = {
    {source_line, MIXERCONTROL_CONTROLTYPE_VOLUME, microphone_volume_control},
};

// Both indexes are 0 for either shape, as the only destination and its only source are each the
// first of their kind. The name is cut to the field's size if it is longer.
void fill_line(sound_line &line, const line_shape &shape)
{
    line.destination = 0;
    line.source = 0;
    line.component_type = shape.component_type;
    line.line_id = shape.line_id;
    line.connections = shape.connections;
    std::snprintf(line.name, sizeof line.name, "%s", shape.name);
}

// A device's volume written at `control_value` on its loudest channel, the balance kept.
pa_cvolume scaled(pa_cvolume volume, uint32_t control_value)
{
    // libpulse sets the loudest channel to the given volume and the others in proportion: channels
    // at 40000 and 20000 scaled to 30000 become 30000 and 15000. When all channels are silent
    // there is no proportion to keep, and each gets the given volume.
    pa_cvolume_scale(&volume, pulse_server_volume(control_value));
    return volume;
}

} // namespace

std::shared_ptr<pulse_layer> pulse_layer::start(std::string &about)
{
    std::shared_ptr<pulse_layer> layer(new pulse_layer);
    // A kept link whose server went away since may not know it yet: it fails its read, and a link
    // made afresh finds the server that answers now, or none.
    for (int attempt = 0; attempt < 2; ++attempt) {
        layer->link_ = pulse_link::reach(connect_timeout_ms, about);
        if (!layer->link_)
            return nullptr;
        // Fills the layer's facts and device list in place. A failed first attempt may leave
        // facts_ partly set, which does no harm as the second attempt reads again or the layer is
        // dropped.
        if (layer->link_->read(layer->facts_, layer->snapshot_))
            break;
        // Without this the next reach could hand back the same link, since a link that still
        // counts as connected is reused.
        pulse_link::forget(layer->link_);
        // Composed before link_ is reset, because connection() goes through link_.
        about = "the sound server " + layer->connection().server() + " did not list its devices";
        layer->link_.reset();
    }
    // Null here means that both attempts connected but neither could read; a successful read left
    // the loop with link_ still set.
    if (!layer->link_)
        return nullptr;
    about = "the sound server \"" + layer->snapshot_.server_name + "\" at " + layer->connection().server() +
            " answered";
    // The layer still serves the mixers and the preferences; only the streams need the plugin.
    sound_log_on_change("alsa-lib's pulse plugin", pulse_alsa_plugin_loads() ? "" : pulse_alsa_plugin_missing,
                        zv_log_level::error);
    return layer;
}

pulse_layer::~pulse_layer() = default;

int pulse_layer::prepare_engine_start()
{
    // Each open of a pulse PCM connects to the server: the engine may stand in for the ones it knows.
    return engine_alsa_config_set(pulse_pcm_definitions(snapshot_, connection().server()),
                                  engine_pcm_stand_ins::allowed) == 0
               ? 0
               : failed;
}

uint32_t pulse_layer::wave_device_count(sound_direction direction)
{
    return static_cast<uint32_t>(snapshot_.devices(direction).size());
}

int pulse_layer::wave_device_caps(sound_direction direction, uint32_t id, sound_wave_caps &caps)
{
    const std::vector<pulse_device> &devices = snapshot_.devices(direction);
    if (id >= devices.size())
        return failed;
    // Cuts the name to the caller's field and ends it with a zero byte.
    std::snprintf(caps.name, sizeof caps.name, "%s", devices[id].product_name.c_str());
    caps.channels = devices[id].channels;
    return 0;
}

bool pulse_layer::wave_device_engine_name(sound_direction direction, uint32_t id, char *name, int name_bytes)
{
    // name_bytes must be known to be positive before the cast below: a negative count would turn
    // into a huge size and pass the length test.
    if (id >= snapshot_.devices(direction).size() || !name || name_bytes <= 0)
        return false;
    const std::string engine_name = pulse_pcm_name(direction, id);
    // The terminating zero needs a byte too, so a name of 10 bytes needs room for 11. A name that
    // does not fit is refused rather than cut, since a cut name would no longer name the same PCM.
    if (engine_name.size() >= static_cast<size_t>(name_bytes))
        return false;
    std::snprintf(name, static_cast<size_t>(name_bytes), "%s", engine_name.c_str());
    return true;
}

int pulse_layer::wave_device_sysfs_path(sound_direction direction, uint32_t id, std::string &path)
{
    const std::vector<pulse_device> &devices = snapshot_.devices(direction);
    // A device whose card path the server did not tell counts as a failure, and path keeps what
    // the caller had in it.
    if (id >= devices.size() || devices[id].sysfs_path.empty())
        return failed;
    path = devices[id].sysfs_path;
    return 0;
}

int pulse_layer::wave_device_system_name(sound_direction direction, uint32_t id, std::string &name)
{
    const std::vector<pulse_device> &devices = snapshot_.devices(direction);
    if (id >= devices.size())
        return failed;
    name = devices[id].name;
    return 0;
}

const char *pulse_layer::mapper_name()
{
    // The pointer stays valid as long as the layer does, because snapshot_ is not changed after
    // start.
    return snapshot_.server_name.c_str();
}

int pulse_layer::preferred_device(sound_direction direction, uint32_t &id)
{
    const std::string &preferred = direction == sound_direction::input ? facts_.default_source : facts_.default_sink;
    const std::vector<pulse_device> &devices = snapshot_.devices(direction);
    // WAVE_MAPPER serves both as the answer for "not in the list" and as the loop's sign to go on.
    // It remains when the server's default is not a listed device, for instance when the default
    // source is a monitor; the call still returns 0 then.
    id = WAVE_MAPPER;
    for (uint32_t candidate = 0; candidate < devices.size() && id == WAVE_MAPPER; ++candidate)
        if (devices[candidate].name == preferred)
            id = candidate;
    return 0;
}

int pulse_layer::set_preferred_device(sound_direction direction, uint32_t id)
{
    const std::vector<pulse_device> &devices = snapshot_.devices(direction);
    if (id >= devices.size())
        return failed;
    // Changes the server only. facts_ keeps the default read at start, so preferred_device on this
    // layer goes on giving the earlier one.
    return pulse_write_default_device(connection(), direction, devices[id].name) ? 0 : failed;
}

std::unique_ptr<sound_output> pulse_layer::open_output(uint32_t id, const sound_output_format &format)
{
    // The mapper's entry plays on the server's default sink, whichever it is when the stream opens.
    if (id != WAVE_MAPPER && id >= snapshot_.sinks.size())
        return nullptr;
    std::string about;
    // The stream gets its own share of link_, so the connection outlives this layer for as long as
    // the stream is open. For the mapper no sink name is passed, and pulse_output::open then names
    // no device to the server.
    std::unique_ptr<pulse_output> output =
        pulse_output::open(link_, id == WAVE_MAPPER ? std::string() : snapshot_.sinks[id].name, format, about);
    if (!output)
        zv_log_line(zv_log_level::error, "pulse layer", "%s", about.c_str());
    return output;
}

int pulse_layer::mixer_get_id(uint32_t object_id, uint32_t flags, uint32_t &mixer_id)
{
    // Sources are numbered after the sinks: with 3 sinks and 2 sources, source 1 is mixer 4.
    // mixer_device undoes this sum. The flags must equal one of the two object kinds exactly, so a
    // request combined with other flags fails.
    const auto sinks = static_cast<uint32_t>(snapshot_.sinks.size());
    if (flags == MIXER_OBJECTF_WAVEOUT && object_id < sinks) {
        mixer_id = object_id;
        return 0;
    }
    if (flags == MIXER_OBJECTF_WAVEIN && object_id < snapshot_.sources.size()) {
        mixer_id = sinks + object_id;
        return 0;
    }
    return failed;
}

int pulse_layer::mixer_open(uint32_t mixer_id, uint32_t, sound_mixer_handle &handle)
{
    // The range check that mixer_device relies on later. It needs no lock, as the device lists are
    // fixed.
    if (mixer_id >= snapshot_.sinks.size() + snapshot_.sources.size())
        return failed;
    std::lock_guard guard(mutex_);
    // Handles count up and are never handed out twice, so a stale handle cannot reach a newer mixer.
    handle = ++last_handle_;
    // Opening the same mixer twice gives two handles, each to be closed on its own.
    open_mixers_[handle] = mixer_id;
    return 0;
}

int pulse_layer::mixer_close(sound_mixer_handle handle)
{
    std::lock_guard guard(mutex_);
    // erase returns 0 for a handle that is unknown or already closed, so a second close fails.
    return open_mixers_.erase(handle) == 1 ? 0 : failed;
}

// On null, direction is left unset, so callers must return before they look at it. The pointer
// leads into snapshot_, not into the handle table, and so stays good even if another thread closes
// the handle meanwhile.
const pulse_device *pulse_layer::mixer_device(sound_mixer_handle handle, sound_direction &direction)
{
    uint32_t mixer_id = 0;
    {
        std::lock_guard guard(mutex_);
        const auto open = open_mixers_.find(handle);
        if (open == open_mixers_.end())
            return nullptr;
        mixer_id = open->second;
    }
    if (mixer_id < snapshot_.sinks.size()) {
        direction = sound_direction::output;
        return &snapshot_.sinks[mixer_id];
    }
    direction = sound_direction::input;
    // The subtraction stays within the list because mixer_open admits only ids below the sum of
    // both counts: with 3 sinks, mixer 4 is source 1.
    return &snapshot_.sources[mixer_id - snapshot_.sinks.size()];
}

int pulse_layer::mixer_product_name(sound_mixer_handle handle, char (&name)[sound_name_bytes])
{
    sound_direction direction;
    const pulse_device *device = mixer_device(handle, direction);
    if (!device)
        return failed;
    std::snprintf(name, sizeof name, "%s", device->product_name.c_str());
    return 0;
}

// line is both question and answer: the fields that the flag selects are read first, then
// fill_line overwrites them. On failure it is left as it was.
int pulse_layer::mixer_get_line_info(sound_mixer_handle handle, sound_line &line, uint32_t flags)
{
    sound_direction direction;
    if (!mixer_device(handle, direction))
        return failed;
    const line_shape *lines = direction == sound_direction::output ? sink_lines : source_lines;
    if (flags == MIXER_GETLINEINFOF_SOURCE) {
        // The only source line is source 0 of destination 0.
        if (line.destination != 0 || line.source != 0)
            return failed;
        fill_line(line, lines[1]);
        return 0;
    }
    // Finds either line of the mixer by its type; a type that belongs to the other kind of mixer,
    // such as a microphone on a sink, fails.
    if (flags == MIXER_GETLINEINFOF_COMPONENTTYPE) {
        for (int i = 0; i < 2; ++i) {
            if (lines[i].component_type == line.component_type) {
                fill_line(line, lines[i]);
                return 0;
            }
        }
    }
    return failed;
}

int pulse_layer::mixer_get_line_control(sound_mixer_handle handle, uint32_t line_id, uint32_t control_type,
                                        uint32_t &control_id)
{
    sound_direction direction;
    if (!mixer_device(handle, direction))
        return failed;
    const bool sink = direction == sound_direction::output;
    // The two tables differ in length, three controls against one, hence a pair of bounds instead
    // of a fixed count.
    const control_shape *begin = sink ? std::begin(sink_controls) : std::begin(source_controls);
    const control_shape *end = sink ? std::end(sink_controls) : std::end(source_controls);
    for (const control_shape *control = begin; control != end; ++control) {
        if (control->line_id == line_id && control->control_type == control_type) {
            control_id = control->control_id;
            return 0;
        }
    }
    return failed;
}

int pulse_layer::mixer_get_values(sound_mixer_handle handle, uint32_t control_id, uint32_t items, uint32_t *values)
{
    sound_direction direction;
    const pulse_device *device = mixer_device(handle, direction);
    // Each control has a single value for all channels and no list of items, so a request that
    // counts items is refused.
    if (!device || items != 0 || !values)
        return failed;
    const bool sink = direction == sound_direction::output;
    // Taken first because this volume belongs to this process's streams and not to the sink, whose
    // own volume the read below fetches.
    if (sink && control_id == wave_volume_control) {
        *values = pulse_own_streams_volume(connection(), *device);
        return 0;
    }
    // Lets through the volume control of this kind of mixer, and mute on a sink only, before a
    // request is spent on the server.
    if (control_id != (sink ? speaker_volume_control : microphone_volume_control) &&
        !(sink && control_id == speaker_mute_control))
        return failed;
    pa_cvolume volume;
    bool muted = false;
    // One request brings both volume and mute. The volume reported is that of the loudest channel,
    // the same one that mixer_set_values scales to, so a value written reads back about the same
    // whatever the balance.
    if (!pulse_read_device_volume(connection(), direction, device->name, volume, muted))
        return failed;
    *values = control_id == speaker_mute_control ? (muted ? 1 : 0) : pulse_control_value(pa_cvolume_max(&volume));
    return 0;
}

int pulse_layer::mixer_set_values(sound_mixer_handle handle, uint32_t control_id, uint32_t items,
                                  const uint32_t *values)
{
    sound_direction direction;
    const pulse_device *device = mixer_device(handle, direction);
    if (!device || items != 0 || !values)
        return failed;
    const bool sink = direction == sound_direction::output;
    if (sink && control_id == wave_volume_control)
        return pulse_write_own_streams_volume(connection(), *device, *values) ? 0 : failed;
    // Any value but 0 mutes. Mute is written apart from the volume, which keeps its level.
    if (sink && control_id == speaker_mute_control)
        return pulse_write_device_mute(connection(), direction, device->name, *values != 0) ? 0 : failed;
    if (control_id != (sink ? speaker_volume_control : microphone_volume_control))
        return failed;
    pa_cvolume volume;
    bool muted = false;
    // The present volume is read first for its channels and their balance; the one control value
    // could not tell how to spread itself over them. If the read fails, nothing is written.
    if (!pulse_read_device_volume(connection(), direction, device->name, volume, muted))
        return failed;
    return pulse_write_device_volume(connection(), direction, device->name, scaled(volume, *values)) ? 0 : failed;
}

int pulse_layer::mixer_get_list_texts(sound_mixer_handle, uint32_t, uint32_t, sound_list_text *)
{
    // No mixer of this layer has a selector: each source's mixer has its one microphone line.
    return failed;
}

std::unique_ptr<sound_change_watch> pulse_layer::watch_changes()
{
    // A watch on a connection that has already failed would report no changes, so the caller gets
    // null instead.
    return link_->connected() ? pulse_watch_changes(link_) : nullptr;
}

std::shared_ptr<sound_stream_watch> pulse_layer::watch_stream(sound_direction direction, uint32_t id)
{
    const std::vector<pulse_device> &devices = snapshot_.devices(direction);
    // The mapper's id lies beyond the list and gives null like any other unknown id: only a listed
    // device can be watched.
    return id < devices.size() ? pulse_watch_stream(link_, direction, devices[id]) : nullptr;
}

std::shared_ptr<sound_layer> pulse_layer_start(std::string &about)
{
    return pulse_layer::start(about);
}

int pulse_layer::server_address(server_endpoint &endpoint)
{
    // Assigned even when the call then fails, so the caller's earlier endpoint is lost either way.
    endpoint = connection().endpoint();
    return endpoint.empty() ? failed : 0;
}

bool pulse_layer::server_not_answering()
{
    // A throwaway: the request is made for whether it gets an answer, and the layer's own facts_
    // stay as they were at start.
    pulse_server_facts facts;
    return !pulse_read_server_facts(connection(), facts);
}
