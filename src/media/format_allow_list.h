// Which of FFmpeg's containers the media files use: only those that keep to the one file they were
// given. A playlist (HLS, DASH), FFmpeg's concat list or an image sequence names other files, and
// opening it would read or write files the caller never named, or wait on a FIFO one of them is.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

// The demultiplexers a file may be read with, as the comma-separated list that FFmpeg's
// "format_whitelist" option takes: audio containers, and the common single-file containers that
// carry audio beside other streams.
extern const char media_readable_formats[];

// Whether `format` writes exactly the one file that the output context names. A multiplexer that
// opens files of its own (hls, dash, segment, image2, tee, fifo, ...) or writes to a device or to
// nothing says so with AVFMT_NOFILE.
bool media_format_writes_one_file(const AVOutputFormat *format);

// Keeps a multiplexer to the file the writer opened for it: every further open that the
// multiplexer asks of the context is refused.
void media_format_refuse_other_files(AVFormatContext *output);
