// Keeps what a playback stream plays as a WAV file. The file is created at the first frames
// the stream hands over, so a stream that is only opened (to probe the device, or to reach its
// mixer) leaves the file of an earlier stream alone; a later stream replaces it. The header's
// sizes are written when the stream stops and when it closes.
#pragma once

#include "wav/wav_format.h"

#include <cstdint>
#include <string>

struct wav_keeper {
    std::string path; // empty: nothing is kept
    int fd = -1;
    wav_format format{};
    uint64_t data_bytes = 0;
};

// Appends whole frames of `format`. The first frames of the keeper, and frames of another format
// than the file holds, start the file afresh. Frames beyond what a WAV header can state are not
// kept. 0, or a negative errno when the file cannot be created or written.
int wav_keeper_append(wav_keeper &keeper, const wav_format &format, const uint8_t *frames, size_t bytes);

// Brings the header's sizes up to date; 0 or a negative errno.
int wav_keeper_finish(wav_keeper &keeper);

// Finishes and closes the file; the next frames create it again.
int wav_keeper_close(wav_keeper &keeper);
