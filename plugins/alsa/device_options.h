// The settings of one virtual PCM, read from its alsa-lib configuration node.
#pragma once

#include <alsa/asoundlib.h>

#include <string>

struct device_options {
    bool serves_playback = true;
    bool serves_capture = true;
    unsigned channels = 2;   // streams may use 1 to channels
    double speed = 1.0;      // pacing factor; 0: unpaced
    std::string record;      // playback: where a stream's audio is kept; empty: not kept
    std::string source;      // capture: a WAV file fed in a loop; empty: the tone
    double tone_hz = 440.0;  // capture: the tone when there is no usable source
    std::string present;     // a file whose removal unplugs the device; empty: never unplugged
};

constexpr unsigned device_max_channels = 255;

// Reads the keys of `conf`: stream, channels, speed, record, source, tone and present, besides the
// generic ones (type, comment, hint). 0, or -EINVAL for an unknown key or a bad value.
int device_options_parse(snd_config_t *conf, device_options &options);
