// How soon the sound given to a writer reaches its file. The writer hands every packet to the
// file as the encoder gives it out, but some multiplexers gather packets first: the Ogg one into
// pages of a second, the ISO media one (".m4a", ".mp4", ...) into an index written at the close.
// What they gather is lost when the process dies or the disk fills up, so they are made to give it
// out every 100 ms of sound.
#pragma once

#include "media/media_file.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

// The longest stretch of sound a multiplexer may keep from the file, in microseconds.
constexpr int64_t media_output_flush_us = 100000;

// The options for avformat_write_header that bring the multiplexer of `format` to that bound:
// Ogg pages of at most 100 ms; for ISO media files, fragments of at most 100 ms behind an empty
// index written first, since the index a plain file gets at the close would be lost with the
// whole recording. None (null) for the other multiplexers, which write each packet as it comes.
ffmpeg_ptr<AVDictionary> media_output_flush_options(const AVOutputFormat *format);

// Prepares a writer whose header has just been written for media_output_flush_pages: the Ogg
// multiplexer keeps its last finished page back beside the one it fills (up to twice the page
// length, and a page per packet would cost a sixth of an Opus stream), so it is told to give out
// every page once 100 ms of sound have gone by.
void media_output_start_page_flushing(media_file *file);
// After a packet ending at `packet_end` (in the stream's time base) has been written: hands every
// page the multiplexer holds to the file when that is due. 0, or FFmpeg's error.
int media_output_flush_pages(media_file *file, int64_t packet_end);
