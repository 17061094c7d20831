// Audio files for the media tests, made with FFmpeg's encoders and muxers, and their reading back.
#pragma once

#include "media/media_file.h"

#include <cstdint>
#include <string>
#include <vector>

// The test tone: channel c is a sine of 440 + 220·c Hz at 0.5 / (c + 1) of full scale, so that
// channels mixed up or taken for planes show in their levels.
std::vector<int16_t> tone_pcm(int sample_rate, int channels, int64_t samples_per_channel);
double tone_rms(int channel);

// Writes interleaved 16-bit PCM through media_file_write_pcm in blocks of `block_bytes` (0: one
// encoder frame), passing again the bytes a call does not take, as a recorder does. true when the
// writer took everything and was closed.
bool write_pcm_file(const std::string &path, int sample_rate, int channels, const std::vector<int16_t> &pcm,
                    int block_bytes = 0, int bit_rate = 0);
bool write_tone_file(const std::string &path, int sample_rate, int channels, double seconds, int bit_rate = 0);

// One stream of a file muxed directly with libavformat from ready-made packets.
struct fixture_stream {
    AVMediaType type = AVMEDIA_TYPE_AUDIO;
    AVCodecID codec = AV_CODEC_ID_NONE;
    int sample_rate = 0; // audio
    int channels = 0;
    int width = 0;       // video
    int height = 0;
    AVRational time_base{1, 1};
    std::vector<std::vector<uint8_t>> packets;
    int64_t packet_duration = 1; // in time_base
};
// A PCM stream of `codec` holding `data` (the codec's own byte layout; planar codecs have each
// channel's samples side by side within a packet), cut into packets of `packet_samples`.
fixture_stream pcm_stream(AVCodecID codec, int sample_rate, int channels, const std::vector<uint8_t> &data,
                          int packet_samples);
// Raw gray video: `frames` frames of 16 × 16 at 10 frames a second.
fixture_stream video_stream(int frames);
// Muxes the streams, in the order given, into `path` with the container `format_name`.
bool mux_streams(const std::string &path, const char *format_name, const std::vector<fixture_stream> &streams);

// A whole file read back through the reader.
struct decoded_file {
    int open_result = 0;
    int info_result = 0;
    int bit_rate = 0, sample_rate = 0, channels = 0, duration_ms = 0, sample_format = -1;
    std::vector<uint8_t> pcm;
    int last_result = 0;   // the result that ended the decoding (0 at the end)
};
decoded_file decode_file(const std::string &path);
// Decodes `file` from where it stands to the end, appending the PCM to `pcm`; returns the result
// that ended the decoding.
int decode_rest(media_file *file, std::vector<uint8_t> &pcm);
int bytes_per_sample(int sample_format_code);
// Samples of decoded PCM as fractions of full scale.
std::vector<double> pcm_as_fractions(const std::vector<uint8_t> &pcm, int sample_format_code);
// The root mean square of one channel of interleaved fractions over [first, last) instants.
double channel_rms(const std::vector<double> &samples, int channels, int channel, size_t first, size_t last);

// The coded packets of a file's first audio stream, read with libavformat directly.
struct coded_packet {
    std::vector<uint8_t> data;
    int64_t pts, dts, duration;
    // End padding, in the stream's time base: what the decoder is told to drop, or what an AAC
    // frame holds beyond the packet's stated duration (an ISO media file's end of sound).
    int64_t padding;
};
struct coded_stream {
    std::string format_name;
    AVCodecID codec = AV_CODEC_ID_NONE;
    AVRational time_base{0, 1};
    std::vector<coded_packet> packets;
};
coded_stream read_coded_stream(const std::string &path);

std::vector<uint8_t> as_bytes(const std::vector<int16_t> &pcm);
