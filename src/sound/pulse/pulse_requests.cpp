/*
 * Asks the sound server for its devices, streams and volumes, or changes them, turning libpulse's
 * callbacks into plain calls that return true or false. A request record sits on the stack of the
 * function that makes it, and run starts the libpulse operation with that record as userdata. The
 * callback fills the record, or the caller's object it points to, and reports through finish while
 * run waits on the connection for the outcome. Playback and recording take the same path and
 * differ in the libpulse call and callback chosen.
 */
#include "sound/pulse/pulse_requests.h"

#include <string>

#include <unistd.h>

namespace {

// Points at the caller's own facts, which the callback fills from the loop's thread while the
// caller waits in run.
struct facts_request : pulse_request {
    pulse_server_facts *facts;
};

void server_info_answered(pa_context *, const pa_server_info *info, void *userdata)
{
    auto *request = static_cast<facts_request *>(userdata);
    // libpulse passes null when the request failed; the caller's facts then stay as they were and
    // the request ends false.
    if (info) {
        // A name may be null, which a std::string cannot be built from, so null becomes an empty
        // name.
        request->facts->server_name = info->server_name ? info->server_name : "";
        request->facts->default_sink = info->default_sink_name ? info->default_sink_name : "";
        request->facts->default_source = info->default_source_name ? info->default_source_name : "";
    }
    request->finish(info != nullptr);
}

struct devices_request : pulse_request {
    std::vector<pulse_device> *devices;
};

// Sinks and sources come as unrelated libpulse structs whose fields share names, so one template
// serves both. The struct belongs to libpulse and lasts only for the callback, hence the copies
// into strings.
template <typename Info>
void add_device(devices_request &request, const Info &info)
{
    pulse_device device;
    device.index = info.index;
    device.name = info.name ? info.name : "";
    device.product_name = pulse_product_name(info.proplist, info.description);
    device.channels = pulse_channel_count(info.channel_map);
    // The path keeps its default when the device has no such property; the list itself is tested
    // first because pa_proplist_gets needs one.
    if (const char *sysfs_path = info.proplist ? pa_proplist_gets(info.proplist, "sysfs.path") : nullptr)
        device.sysfs_path = sysfs_path;
    request.devices->push_back(std::move(device));
}

void sink_listed(pa_context *, const pa_sink_info *info, int eol, void *userdata)
{
    auto *request = static_cast<devices_request *>(userdata);
    // libpulse calls once per sink with eol 0, then once more without a sink: eol above 0 ends the
    // list, below 0 means failure. Sinks added before a failure stay in the caller's vector.
    if (eol != 0)
        request->finish(eol > 0);
    else if (info)
        add_device(*request, *info);
}

void source_listed(pa_context *, const pa_source_info *info, int eol, void *userdata)
{
    auto *request = static_cast<devices_request *>(userdata);
    // A monitor source carries the index of the sink it listens to; other sources have
    // PA_INVALID_INDEX there, and only those are kept.
    if (eol != 0)
        request->finish(eol > 0);
    else if (info && info->monitor_of_sink == PA_INVALID_INDEX)
        add_device(*request, *info);
}

struct volume_request : pulse_request {
    pa_cvolume volume{};
    bool muted = false;
    bool found = false;
};

// A lookup by name answers like a list: the device first, then a call that ends it. Finishing on
// that last call means the values are in place before the request ends, and an end without a
// device counts as failure.
template <typename Info>
void device_answered(const Info *info, int eol, void *userdata)
{
    auto *request = static_cast<volume_request *>(userdata);
    if (info) {
        request->volume = info->volume;
        request->muted = info->mute != 0;
        request->found = true;
    } else if (eol != 0) {
        request->finish(eol > 0 && request->found);
    }
}

void sink_answered(pa_context *, const pa_sink_info *info, int eol, void *userdata)
{
    device_answered(info, eol, userdata);
}

void source_answered(pa_context *, const pa_source_info *info, int eol, void *userdata)
{
    device_answered(info, eol, userdata);
}

// Casts straight to the base record, so a request answered here must pass a plain pulse_request
// pointer as userdata: a void pointer carries no type to check.
void success_answered(pa_context *, int success, void *userdata)
{
    static_cast<pulse_request *>(userdata)->finish(success != 0);
}

struct streams_request : pulse_request {
    std::vector<pulse_stream_place> *streams;
};

void sink_input_listed(pa_context *, const pa_sink_input_info *info, int eol, void *userdata)
{
    auto *request = static_cast<streams_request *>(userdata);
    if (eol != 0)
        request->finish(eol > 0);
    else if (info)
        request->streams->push_back({info->index, info->sink, pulse_is_own_stream(info->proplist), info->volume});
}

void source_output_listed(pa_context *, const pa_source_output_info *info, int eol, void *userdata)
{
    auto *request = static_cast<streams_request *>(userdata);
    if (eol != 0)
        request->finish(eol > 0);
    else if (info)
        request->streams->push_back({info->index, info->source, pulse_is_own_stream(info->proplist), info->volume});
}

// Runs one request: `start` starts the operation with `request` as its callbacks' record.
template <typename Request, typename Start>
bool run(pulse_connection &connection, Request &request, Start start)
{
    // The lock is taken before the operation starts, so the loop's thread cannot handle the answer
    // before this thread has reached the wait. The record's loop is set first as well, to be in
    // place when the callback runs.
    pulse_lock lock(connection.loop());
    request.loop = connection.loop();
    return connection.wait(request, start(connection.context(), &request));
}

} // namespace

bool pulse_read_server_facts(pulse_connection &connection, pulse_server_facts &facts)
{
    facts_request request;
    request.facts = &facts;
    return run(connection, request, [](pa_context *context, facts_request *userdata) {
        return pa_context_get_server_info(context, server_info_answered, userdata);
    });
}

bool pulse_read_devices(pulse_connection &connection, sound_direction direction, std::vector<pulse_device> &devices)
{
    // Devices are appended, so whatever the vector held before stays in front of them.
    devices_request request;
    request.devices = &devices;
    return run(connection, request, [direction](pa_context *context, devices_request *userdata) {
        return direction == sound_direction::input ? pa_context_get_source_info_list(context, source_listed, userdata)
                                                   : pa_context_get_sink_info_list(context, sink_listed, userdata);
    });
}

bool pulse_read_device_volume(pulse_connection &connection, sound_direction direction, const std::string &name,
                              pa_cvolume &volume, bool &muted)
{
    // The answer lands in a local record, so the caller's volume and mute flag change only on
    // success.
    volume_request request;
    const bool answered = run(connection, request, [&](pa_context *context, volume_request *userdata) {
        return direction == sound_direction::input
                   ? pa_context_get_source_info_by_name(context, name.c_str(), source_answered, userdata)
                   : pa_context_get_sink_info_by_name(context, name.c_str(), sink_answered, userdata);
    });
    if (!answered)
        return false;
    volume = request.volume;
    muted = request.muted;
    return true;
}

bool pulse_write_device_volume(pulse_connection &connection, sound_direction direction, const std::string &name,
                               const pa_cvolume &volume)
{
    // The answer to a change is a bare success flag, so the base record is enough.
    pulse_request request;
    return run(connection, request, [&](pa_context *context, pulse_request *userdata) {
        return direction == sound_direction::input
                   ? pa_context_set_source_volume_by_name(context, name.c_str(), &volume, success_answered, userdata)
                   : pa_context_set_sink_volume_by_name(context, name.c_str(), &volume, success_answered, userdata);
    });
}

bool pulse_write_device_mute(pulse_connection &connection, sound_direction direction, const std::string &name,
                             bool muted)
{
    pulse_request request;
    return run(connection, request, [&](pa_context *context, pulse_request *userdata) {
        return direction == sound_direction::input
                   ? pa_context_set_source_mute_by_name(context, name.c_str(), muted, success_answered, userdata)
                   : pa_context_set_sink_mute_by_name(context, name.c_str(), muted, success_answered, userdata);
    });
}

bool pulse_write_default_device(pulse_connection &connection, sound_direction direction, const std::string &name)
{
    pulse_request request;
    return run(connection, request, [&](pa_context *context, pulse_request *userdata) {
        return direction == sound_direction::input
                   ? pa_context_set_default_source(context, name.c_str(), success_answered, userdata)
                   : pa_context_set_default_sink(context, name.c_str(), success_answered, userdata);
    });
}

bool pulse_read_streams(pulse_connection &connection, sound_direction direction,
                        std::vector<pulse_stream_place> &streams)
{
    streams_request request;
    request.streams = &streams;
    return run(connection, request, [direction](pa_context *context, streams_request *userdata) {
        return direction == sound_direction::input
                   ? pa_context_get_source_output_info_list(context, source_output_listed, userdata)
                   : pa_context_get_sink_input_info_list(context, sink_input_listed, userdata);
    });
}

bool pulse_read_own_streams(pulse_connection &connection, uint32_t sink, std::vector<pulse_own_stream> &streams)
{
    std::vector<pulse_stream_place> all;
    if (!pulse_read_streams(connection, sound_direction::output, all))
        return false;
    // For sink 3, a stream of this process on sink 3 is kept, while another program's stream on
    // sink 3 and this process's stream on sink 5 are passed over. Finding none is still success.
    for (const pulse_stream_place &stream : all)
        if (stream.device == sink && stream.own)
            streams.push_back({stream.index, stream.volume});
    return true;
}

bool pulse_write_stream_volume(pulse_connection &connection, uint32_t stream, const pa_cvolume &volume)
{
    pulse_request request;
    return run(connection, request, [&](pa_context *context, pulse_request *userdata) {
        return pa_context_set_sink_input_volume(context, stream, &volume, success_answered, userdata);
    });
}

// The property holds the process id as decimal text, so the own id is turned into text to compare.
// A missing list or property counts as not own.
bool pulse_is_own_stream(const pa_proplist *properties)
{
    const char *process = properties ? pa_proplist_gets(properties, PA_PROP_APPLICATION_PROCESS_ID) : nullptr;
    return process && std::to_string(getpid()) == process;
}
