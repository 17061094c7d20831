// The handset's microphone fed from a WAV file of numbered frames, so that a recording in a
// lossless format can be compared sample for sample with what the microphone gave.
#pragma once

#include "recorder/recording_check.h"
#include "support/temp_dir.h"
#include "support/virtual_system.h"
#include "support/wav_file.h"

#include <cstdint>
#include <vector>

// Writes `frames` numbered mono frames at `rate` into `folder` and makes them the handset's
// microphone, fed in a loop; returns them.
inline std::vector<int16_t> use_numbered_microphone(virtual_system &sound, const temp_dir &folder, size_t frames,
                                                    int rate)
{
    wav_file microphone;
    microphone.channels = 1;
    microphone.sample_rate = static_cast<uint32_t>(rate);
    microphone.bits_per_sample = 16;
    std::vector<int16_t> samples = numbered_samples(frames, 1);
    microphone.data = to_bytes(samples);
    write_wav(folder.file("microphone.wav"), microphone);
    sound.write_description(description_with_handset_source(folder.file("microphone.wav")));
    return samples;
}
