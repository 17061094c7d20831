// What a capture stream reads: a WAV file fed in a loop, converted to the stream's sample format
// and channel count, or, when there is no usable file, a sine tone at half scale on every channel.
// The file is read as it is fed, a block at a time, so a long source costs no memory. The tone
// costs no sine per sample: a tone of a whole number of Hz repeats after a whole number of frames,
// which are computed once per stream and copied from then on; any other tone turns a point on
// the unit circle by one step per frame.
#pragma once

#include "wav/wav_format.h"

#include <cstdint>
#include <string>
#include <vector>

struct capture_feed {
    wav_format stream{};
    double tone_hz = 0.0;
    // Whole periods of the tone in the stream's format, and the next frame of them to feed; empty
    // for a tone whose period would take more room, which is turned step by step instead.
    std::vector<uint8_t> tone_table;
    uint64_t tone_table_frames = 0, next_tone_frame = 0;
    wav_format tone_table_format{};
    // The stepped tone's current phase as cos and sin, and the turn of one frame.
    double tone_cos = 1.0, tone_sin = 0.0;
    double step_cos = 1.0, step_sin = 0.0;
    int source_fd = -1; // the source file; -1: the tone
    wav_contents source{};
    uint64_t next_source_frame = 0;
    std::vector<uint8_t> staging; // source frames read ahead of their conversion
};

// Opens the source file and reads its header; false (and the tone from then on) when it is not a
// regular file (a link is not followed, a FIFO or device never waited on), cannot be read, or is
// not a WAV file of a served format.
bool capture_feed_load_source(capture_feed &feed, const std::string &path);

// Starts the feed afresh for a stream of `stream`: the source's first frame, the tone's phase 0.
// Computes the tone's periods when the stream's format is new.
void capture_feed_restart(capture_feed &feed, const wav_format &stream);

// Writes the next `count` interleaved frames of the stream's format to `frames`. A source that can
// no longer be read (cut short since it was opened) gives way to the tone.
void capture_feed_fill(capture_feed &feed, uint8_t *frames, uint64_t count);

// Closes the source file.
void capture_feed_close(capture_feed &feed);
