// FLAC frames carried from several files into one: each frame header is numbered anew by the
// sample it starts at, so the joined file's frames count on across the inputs instead of
// starting again at each one, and the STREAMINFO block tells the joined length.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdint>
#include <vector>

struct flac_join {
    int64_t next_sample = 0;       // where the next frame starts
    int smallest_block = 0;        // over every frame but the last one seen (0: none yet)
    int largest_block = 0;
    int last_block = 0;            // the block of the last frame seen, not yet counted as smallest
    int smallest_frame = 0;        // bytes
    int largest_frame = 0;
    std::vector<uint8_t> header;   // the rewritten frame header, reused from frame to frame
};

// Rewrites the frame in `packet` to start at `join.next_sample`, in the variable-block coding
// that numbers frames by their first sample, and counts it. false when the packet is no FLAC
// frame (it is left as it was).
bool flac_join_renumber(flac_join &join, AVPacket *packet);
// Makes the STREAMINFO block of `parameters` tell what `join` has counted: block and frame
// sizes, and the length; the checksum of the decoded sound is marked unknown, since no single
// input's covers the joined sound. Nothing for parameters without a STREAMINFO block.
void flac_join_update_streaminfo(const flac_join &join, AVCodecParameters *parameters);
