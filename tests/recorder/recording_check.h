// What the recorder tests need around a recording: microphones for the virtual handset, and the
// recorded file read back through the library's own reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A recording decoded from its file.
struct decoded_recording {
    int sample_rate = 0;
    int channels = 0;
    std::vector<double> samples; // interleaved, -1.0 to 1.0
    std::vector<int16_t> samples16; // interleaved, when the decoder gives signed 16-bit PCM

    size_t frames() const { return channels > 0 ? samples.size() / channels : 0; }
};

// Decodes the whole file; throws std::runtime_error when the reader cannot open it.
decoded_recording decode_recording(const std::string &path);

// Whether the MP3 file is a recording without sound: its tag and the writer's Info (or Xing)
// frame, which counts no audio frame. FFmpeg's reader refuses such a file, as it finds no MPEG
// audio frame to take the stream from.
bool mp3_holds_no_sound(const std::string &path);

// The frequency of the tone on `channel`, measured from its rising zero crossings after the first
// `skip_frames` frames; 0 when there are fewer than two crossings.
double tone_frequency(const decoded_recording &recording, int channel, size_t skip_frames);

// A microphone signal in which every frame of a long stretch differs from every other, so a
// lost, repeated or shifted frame shows: `frames` frames of `channels` interleaved samples.
std::vector<int16_t> numbered_samples(size_t frames, int channels);

// The built-in virtual sound system with the handset's microphone fed from the WAV file
// `source` (relative to the virtual directory unless absolute).
std::string description_with_handset_source(const std::string &source);
// The built-in virtual sound system without any wave-in device.
std::string description_without_input();
