// The wave volume of a sink: the volume of this process's own playback streams on it.
//
// While such a stream plays, the volume is the stream's (its loudest channel) and a write goes to
// every one of them. While none plays, the layer keeps the value written, for the process, and
// gives it to the next stream of this process that appears on the sink; a sink never written
// reads full volume.
#pragma once

#include "sound/pulse/pulse_connection.h"
#include "sound/pulse/pulse_devices.h"

#include <cstdint>

bool pulse_read_own_streams_volume(pulse_connection &connection, const pulse_device &sink, uint32_t &control_value);
bool pulse_write_own_streams_volume(pulse_connection &connection, const pulse_device &sink, uint32_t control_value);

// Gives the kept volume to each new stream of this process on a sink of `snapshot`, for as long as
// the connection stands. `snapshot` must outlive the connection's main loop.
void pulse_watch_own_streams(pulse_connection &connection, const pulse_snapshot &snapshot);
