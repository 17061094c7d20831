// The wave volume of a sink: the volume this process gives its own playback streams on it.
//
// The layer keeps the value written, for the process: a write goes at once to every stream of
// this process on the sink, and to each such stream that appears later. A read gives the value
// kept (full volume for a sink never written), not a stream's own volume: the streams the
// library opens and closes around a mixer, which a server may still list for a moment after
// they closed, would otherwise stand for the wave volume. A change another program makes to one
// of these streams is not seen.
#pragma once

#include "sound/pulse/pulse_connection.h"
#include "sound/pulse/pulse_devices.h"

#include <cstdint>
#include <memory>

uint32_t pulse_own_streams_volume(const pulse_connection &connection, const pulse_device &sink);
bool pulse_write_own_streams_volume(pulse_connection &connection, const pulse_device &sink, uint32_t control_value);

// Gives the kept volume to each new stream of this process on a sink of `snapshot`, once, when it
// reaches the sink. The connection's owner hands the watch the server's events about playback
// streams (PA_SUBSCRIPTION_EVENT_SINK_INPUT), on the main loop's thread; the watch and
// `snapshot` must outlive the connection's main loop.
struct pulse_stream_watch;
struct pulse_stream_watch_deleter {
    void operator()(pulse_stream_watch *watch) const;
};
using pulse_stream_watch_ptr = std::unique_ptr<pulse_stream_watch, pulse_stream_watch_deleter>;
pulse_stream_watch_ptr pulse_watch_own_streams(const pulse_snapshot &snapshot);
void pulse_stream_watch_event(pulse_stream_watch &watch, pa_context *context, pa_subscription_event_type_t event,
                              uint32_t index);
