// Options of the output containers: those that keep long recordings readable, and the look-up
// of the options a multiplexer has.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

// Whether the multiplexer of `format` has the private option `name`.
bool media_format_has_option(const AVOutputFormat *format, const char *name);

// Adds to `options` what the muxer of `context` needs for a file of any length: a WAV file,
// whose RIFF sizes are 32-bit, becomes an RF64 file when it grows past 4 GiB and stays a plain
// WAV file otherwise.
void container_options_for_long_files(const AVFormatContext *context, AVDictionary **options);
