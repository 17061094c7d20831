// The bounds on what FFmpeg may do for a file being read. A file decides how much work its
// demultiplexer does: FFmpeg's WAV reader walks zeros after the sound 8 bytes at a time, so 2 s of
// sound padded to 1 GiB (a sparse file that costs no disk) held an open for more than 100 s. The
// open, and every later read of a packet, is therefore given a deadline, which FFmpeg's interrupt
// callback checks at each read from the file; the probing of the streams is also limited in the
// bytes and the sound it takes.
#pragma once

#include "media/media_file.h"

// How long the open of a file for reading (its container and the probing of its streams) may
// take, and each later read of a packet. Reading a regular file takes a few milliseconds.
constexpr int media_file_open_limit_ms = 3000;
constexpr int media_file_read_limit_ms = 3000;
// A stream's open waits for its writer: FFmpeg's WAV reader looks 64 KiB ahead for S/PDIF data
// before it gives the first packet, which an 8000 Hz mono stream written as it is recorded
// reaches after 4.1 s.
constexpr int media_stream_open_limit_ms = 10000;
// What the probing of the streams may read of a file: audio needs a few packets.
constexpr int64_t media_file_probe_bytes = int64_t{2} << 20;
constexpr int64_t media_file_analyse_us = 2 * int64_t{AV_TIME_BASE};

// The reader's first step: opens the container of `url` into file->format_ctx, through the file
// protocol alone and with one of the readable demultiplexers (a file that another would read is
// refused), and starts the open's deadline. With `io` (a stream's I/O context) the container is
// read through it instead, `url` only naming it. FFmpeg's result.
int media_file_open_input(media_file *file, const char *url, AVIOContext *io = nullptr);
// The reader's second step: probes the streams within what is left of the open's deadline, which
// then ends. FFmpeg's result.
int media_file_find_stream_info(media_file *file);
// Reads the next packet of the container within a deadline of its own. FFmpeg's result: a read
// that ran out of time fails as a read error does.
int media_file_read_packet(media_file *file, AVPacket *packet);
// For reads that do their own waiting (a stream's): the milliseconds left of the deadline of the
// reader's call under way, at least 1 while it runs and -1 when no call is bounded; 0 once it has
// passed, which then fails the call as an interrupted read of a file does.
int media_file_deadline_left_ms(media_file *file);
