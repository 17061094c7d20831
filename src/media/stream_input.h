// A reader's input from an open descriptor (a pipe, a socket) instead of a named file: FFmpeg
// reads it through an I/O context of the record's own, which cannot seek. Each read waits in
// poll(2) for the descriptor, within the deadline of the reader's call under way (the same bounds
// as a file's reads) and until another thread raises the stop given at the open, so that neither
// a writer that stalls nor one that never writes holds the reader, or a playback's stop, for
// longer than that.
#pragma once

#include "media/media_file.h"

class zv_wake_fd;

// Makes file->stream_source read from a duplicate of `fd` (the caller keeps its own descriptor),
// stopped by `stop` (may be null; it must outlive the record's open), and puts its I/O context in
// `*io`. Null, or why the descriptor cannot be read (the system's error text, or what it is).
const char *media_stream_source_make(media_file *file, int fd, const zv_wake_fd *stop, AVIOContext **io);
// Whether the stream ended without giving a byte.
bool media_stream_source_ended_empty(const media_file *file);
