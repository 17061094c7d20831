// What a capture stream reads: a WAV file fed in a loop, converted to the stream's sample format
// and channel count, or, when there is no usable file, a sine tone at half scale on every channel.
#pragma once

#include "wav_format.h"

#include <cstdint>
#include <string>
#include <vector>

struct capture_feed {
    wav_format stream{};
    double tone_hz = 0.0;
    double tone_phase = 0.0; // radians, in [0, 2 pi)
    std::vector<uint8_t> source_file; // the whole source file; empty: the tone
    wav_contents source{};
    uint64_t next_source_frame = 0;
};

// Reads and parses the source file; false (and the tone from then on) when it cannot be read or
// is not a WAV file of a served format.
bool capture_feed_load_source(capture_feed &feed, const std::string &path);

// Starts the feed afresh for a stream of `stream`: the source's first frame, the tone's phase 0.
void capture_feed_restart(capture_feed &feed, const wav_format &stream);

// Writes the next `count` interleaved frames of the stream's format to `frames`.
void capture_feed_fill(capture_feed &feed, uint8_t *frames, uint64_t count);
