// The write side's own steps: the open and close that media_file_open and media_file_close run
// once the record's `mode` and `opened` are set, and the preparation in the two steps the joining
// takes apart.
#pragma once

#include "media/media_file.h"

// Chooses the container for the name `path` (mp3 when none claims it) and makes its context;
// nothing exists on disk yet. 1, or 0 on failure.
int media_file_open_writer(media_file *file, const char *path);
// Finishes a prepared writer (media_file_finish), then releases everything the open and the
// preparation made.
void media_file_close_writer(media_file *file);

// The writer's preparation in its two steps, for the joining: the stream with its opened encoder
// (1 or 0), then the output file and the header (1 or 0). Between them the joining gives the
// stream the coded parameters of the packets it copies.
int media_file_prepare_stream(media_file *file, int bit_rate, int sample_rate, int channels);
int media_file_write_header(media_file *file);
// Finishes a prepared writer as its close does (what is staged, the encoder's held-back frames,
// the trailer) and tells whether all of it reached the file; the close then only releases.
bool media_file_finish(media_file *file);
