#include "sound/pulse/pulse_stream_volume.h"

#include "sound/pulse/pulse_requests.h"

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// The wave volume last written, by server and sink. Never destroyed: the library's
// threads are not joined and may still reach them while the process exits.
struct kept_volumes {
    std::mutex mutex;
    std::map<std::string, uint32_t> values;
};

kept_volumes &kept()
{
    static kept_volumes &instance = *new kept_volumes;
    return instance;
}

std::string key_of(const char *server, const std::string &sink)
{
    return std::string(server ? server : "") + '\n' + sink;
}

std::optional<uint32_t> kept_value(const std::string &key)
{
    std::lock_guard guard(kept().mutex);
    const auto found = kept().values.find(key);
    return found == kept().values.end() ? std::nullopt : std::optional<uint32_t>(found->second);
}

pa_cvolume even_volume(uint8_t channels, uint32_t control_value)
{
    pa_cvolume volume;
    pa_cvolume_set(&volume, channels ? channels : 1, pulse_server_volume(control_value));
    return volume;
}

} // namespace

// Used on the main loop's thread only.
struct pulse_stream_watch {
    const pulse_snapshot *snapshot;
    std::set<uint32_t> given; // the streams that have had the kept volume
};

namespace {

void stream_answered(pa_context *context, const pa_sink_input_info *info, int, void *userdata)
{
    auto &watch = *static_cast<pulse_stream_watch *>(userdata);
    if (!info || watch.given.count(info->index) || !pulse_is_own_stream(info->proplist))
        return;
    // A server may list a new stream before it has reached its sink: it is looked at again when
    // it changes.
    for (const pulse_device &sink : watch.snapshot->sinks) {
        if (sink.index != info->sink)
            continue;
        watch.given.insert(info->index);
        if (const std::optional<uint32_t> value = kept_value(key_of(pa_context_get_server(context), sink.name))) {
            const pa_cvolume volume = even_volume(info->volume.channels, *value);
            if (pa_operation *operation = pa_context_set_sink_input_volume(context, info->index, &volume, nullptr, nullptr))
                pa_operation_unref(operation);
        }
        return;
    }
}

} // namespace

void pulse_stream_watch_event(pulse_stream_watch &watch, pa_context *context, pa_subscription_event_type_t event,
                              uint32_t index)
{
    if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT)
        return;
    const auto type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (type == PA_SUBSCRIPTION_EVENT_REMOVE) {
        watch.given.erase(index);
        return;
    }
    if (watch.given.count(index))
        return;
    if (pa_operation *operation = pa_context_get_sink_input_info(context, index, stream_answered, &watch))
        pa_operation_unref(operation);
}

uint32_t pulse_own_streams_volume(const pulse_connection &connection, const pulse_device &sink)
{
    return kept_value(key_of(connection.server().c_str(), sink.name)).value_or(pulse_full_control_value);
}

bool pulse_write_own_streams_volume(pulse_connection &connection, const pulse_device &sink, uint32_t control_value)
{
    std::vector<pulse_own_stream> streams;
    if (!pulse_read_own_streams(connection, sink.index, streams))
        return false;
    {
        std::lock_guard guard(kept().mutex);
        kept().values[key_of(connection.server().c_str(), sink.name)] = control_value;
    }
    bool written = true;
    for (const pulse_own_stream &stream : streams)
        written = pulse_write_stream_volume(connection, stream.index, even_volume(stream.volume.channels, control_value)) &&
                  written;
    return written;
}

// The watch's type is known in this file alone; its owners outside hold it through this deleter.
void pulse_stream_watch_deleter::operator()(pulse_stream_watch *watch) const
{
    delete watch;
}

pulse_stream_watch_ptr pulse_watch_own_streams(const pulse_snapshot &snapshot)
{
    return pulse_stream_watch_ptr(new pulse_stream_watch{&snapshot, {}});
}
