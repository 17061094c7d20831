// The end of an ISO media file (".m4a", ".mp4", ...) that the writer finished cleanly. While it is
// written the file is fragmented, so that one cut short keeps its sound (media/output_flush.h);
// but FFmpeg 5.1, like other players, reads the edit list that states the encoder's priming and
// the length of sound only in a plain file, and decodes a fragmented AAC file with its 1024
// priming samples. Finished, the file is therefore written again as a plain one (its packets
// copied as they are, the last given the length of sound that the writer knows) into a new file
// beside it, which then takes its place.
#pragma once

#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

// Whether the writer writes `format` in fragments, to be made plain at its end.
bool media_output_is_fragmented(const AVOutputFormat *format);

// Rewrites the finished fragmented file `path` (in `format`) as a plain one whose sound ends at
// `sound_end` (in `time_base`, on the packets' own timeline). The file is left as it was when the
// rewrite fails, when it would not keep the file's owner and group (another user's file that the
// writer wrote over), or when it is not a regular file (another name linked to it keeps the
// fragmented file). true when it was rewritten.
bool media_output_make_plain(const char *path, const AVOutputFormat *format, int64_t sound_end, AVRational time_base);
