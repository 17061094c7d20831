// The requests the pulse layer makes of its server, each made and waited for on the calling
// thread (never the connection's main loop). Each gives false when the server refused or did not
// answer in time.
#pragma once

#include "sound/pulse/pulse_connection.h"
#include "sound/pulse/pulse_devices.h"

#include <string>
#include <vector>

struct pulse_server_facts {
    std::string server_name;
    std::string default_sink;
    std::string default_source;
};

bool pulse_read_server_facts(pulse_connection &connection, pulse_server_facts &facts);
// Sinks, or sources other than monitors, unsorted.
bool pulse_read_devices(pulse_connection &connection, sound_direction direction, std::vector<pulse_device> &devices);

bool pulse_read_device_volume(pulse_connection &connection, sound_direction direction, const std::string &name,
                              pa_cvolume &volume, bool &muted);
bool pulse_write_device_volume(pulse_connection &connection, sound_direction direction, const std::string &name,
                               const pa_cvolume &volume);
bool pulse_write_device_mute(pulse_connection &connection, sound_direction direction, const std::string &name,
                             bool muted);
bool pulse_write_default_device(pulse_connection &connection, sound_direction direction, const std::string &name);

// A playback stream (sink input) or recording stream (source output) as the server lists it.
struct pulse_stream_place {
    uint32_t index;
    uint32_t device; // the index of the sink or source it runs on
    bool own;        // a stream of this process
    pa_cvolume volume;
};
// Every playback stream (output) or recording stream (input) of the server.
bool pulse_read_streams(pulse_connection &connection, sound_direction direction,
                        std::vector<pulse_stream_place> &streams);

// A playback stream of this process.
struct pulse_own_stream {
    uint32_t index;
    pa_cvolume volume;
};
// This process's playback streams on the sink of index `sink`.
bool pulse_read_own_streams(pulse_connection &connection, uint32_t sink, std::vector<pulse_own_stream> &streams);
bool pulse_write_stream_volume(pulse_connection &connection, uint32_t stream, const pa_cvolume &volume);

// Whether a stream's properties name this process.
bool pulse_is_own_stream(const pa_proplist *properties);
