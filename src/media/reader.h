// The read side's own open and close, which media_file_open and media_file_close run once the
// record's `mode` and `opened` are set.
#pragma once

#include "media/media_file.h"

// Opens `path` for decoding: the container (a regular file, read through the file protocol
// alone), the decoder of its first audio stream and the decode buffer. 1, or -1 on failure;
// what a failed open made stays in the record for the close.
int media_file_open_reader(media_file *file, const char *path);
// Releases everything the reader's open made.
void media_file_close_reader(media_file *file);
