/*
 * Makes the sounds the playback tests use and the slices they compare against. Samples come from a
 * seeded generator, so equal arguments give equal bytes and a recording can be checked bit for
 * bit. The same noise is either packed into a WAV record or fed through the library's own media
 * writer.
 */
#include "player/sound_files.h"

#include "media/media_file.h"

#include <stdexcept>

std::vector<int16_t> noise_samples(int frames, int channels, uint32_t seed)
{
    std::vector<int16_t> samples(static_cast<size_t>(frames) * channels);
    uint32_t state = seed;
    for (int16_t &sample : samples) {
        state = state * 1664525u + 1013904223u;
        // Takes the high half because the low bits of a generator modulo 2^32 repeat after short
        // periods. A state of 1013904223 gives 15470.
        sample = static_cast<int16_t>(state >> 16);
    }
    return samples;
}

wav_file noise_wav(double seconds, int sample_rate, int channels, int bits)
{
    wav_file wav;
    wav.channels = static_cast<uint16_t>(channels);
    wav.sample_rate = static_cast<uint32_t>(sample_rate);
    wav.bits_per_sample = static_cast<uint16_t>(bits);
    const std::vector<int16_t> samples = noise_samples(static_cast<int>(seconds * sample_rate), channels);
    if (bits == 16) {
        wav.data = to_bytes(samples);
    } else {
        // Keeps the high byte, so 0x1234 becomes 0x12. Every depth other than 16 lands here, so 8
        // is the only other one whose data matches its header.
        for (int16_t sample : samples)
            wav.data.push_back(static_cast<uint8_t>(sample >> 8));
    }
    return wav;
}

void write_encoded_noise(const std::string &path, double seconds, int sample_rate, int channels)
{
    const std::vector<uint8_t> pcm = to_bytes(noise_samples(static_cast<int>(seconds * sample_rate), channels));
    media_file *file = media_file_create();
    if (!file)
        throw std::runtime_error("no media file record");
    bool written = media_file_open(file, path.c_str(), media_file_write) == 1 &&
                   media_file_prepare_encoder(file, 0, sample_rate, channels) == 1;
    // The writer takes one encoder frame at a time and gives back what it did not take.
    for (size_t at = 0; written && at < pcm.size();) {
        const int length = static_cast<int>(pcm.size() - at);
        const int left = media_file_write_pcm(file, pcm.data() + at, length);
        written = left >= 0;
        // With 10000 bytes offered and 1808 given back, the next round starts 8192 further on. A
        // negative result has already cleared `written`, which ends the loop.
        at += static_cast<size_t>(length - left);
    }
    // Comes before the throw so the record is released on failure too.
    media_file_destroy(file);
    if (!written)
        throw std::runtime_error("the writer could not make " + path);
}

std::vector<uint8_t> data_from(const wav_file &wav, double second)
{
    const size_t frame_bytes = static_cast<size_t>(wav.channels) * wav.bits_per_sample / 8;
    // Rounds to whole frames before scaling to bytes, so the cut never splits a frame. `second`
    // must not exceed the sound's length.
    const size_t offset = static_cast<size_t>(second * wav.sample_rate) * frame_bytes;
    return std::vector<uint8_t>(wav.data.begin() + static_cast<std::ptrdiff_t>(offset), wav.data.end());
}
