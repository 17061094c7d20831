// The read side's own open and close, which media_file_open and media_file_close run once the
// record's `mode` and `opened` are set, and the pieces of a reader's state that the decoding and
// the seek share.
#pragma once

#include "media/media_file.h"

// Opens `path` for decoding: the container (a regular file, read through the file protocol
// alone), the decoder of its first audio stream and the decode buffer. 1, or -1 on failure;
// what a failed open made stays in the record for the close.
int media_file_open_reader(media_file *file, const char *path);
// The same for the stream read from the descriptor `fd` (media_file_open_stream). POSIX only.
int media_file_open_stream_reader(media_file *file, int fd, const zv_wake_fd *stop);
// Releases everything the reader's open made.
void media_file_close_reader(media_file *file);
// Whether `file` is a reader whose open succeeded (it has its decode buffer).
bool media_file_is_open_reader(const media_file *file);
// Drops the decoded frame that was pending, with what of it had been handed out.
void media_file_forget_decoded_frame(media_file *file);
