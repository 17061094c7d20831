/*
 * Makes sound and video files with known content for the media tests and reads files back for
 * comparison. Samples start as a computed tone or as ready bytes, then go to disk either through
 * the media_file writer or, cut into packets, straight through libavformat. The way back is
 * likewise double: decoding through the media_file reader yields PCM that is scaled to fractions
 * and measured per channel, while the coded packets are taken with libavformat alone. Failures
 * come back as false, result codes or empty results, so the calling test has to check them.
 */
#include "media_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/intreadwrite.h>
}

std::vector<int16_t> tone_pcm(int sample_rate, int channels, int64_t samples_per_channel)
{
    std::vector<int16_t> pcm(static_cast<size_t>(samples_per_channel * channels));
    for (int64_t i = 0; i < samples_per_channel; ++i)
        for (int c = 0; c < channels; ++c) {
            // The phase is computed from the sample index rather than summed up step by step, so
            // rounding errors do not pile up over a long tone.
            const double phase = 2 * M_PI * (440.0 + 220.0 * c) * static_cast<double>(i) / sample_rate;
            // Peaks are 16384 on channel 0 and 8192 on channel 1, well inside int16_t. Instant 3
            // of channel 1 in stereo lands at index 3 * 2 + 1 = 7.
            pcm[static_cast<size_t>(i * channels + c)] = static_cast<int16_t>(std::lround(std::sin(phase) * 32767.0 * 0.5 / (c + 1)));
        }
    return pcm;
}

double tone_rms(int channel)
{
    // A sine's root mean square is its peak divided by the square root of two: about 0.354 for
    // channel 0 and 0.177 for channel 1.
    return 0.5 / (channel + 1) / std::sqrt(2.0);
}

std::vector<uint8_t> as_bytes(const std::vector<int16_t> &pcm)
{
    std::vector<uint8_t> bytes(pcm.size() * 2);
    // The bytes keep the machine's own order, so they equal 16-bit little-endian PCM only on a
    // little-endian machine.
    memcpy(bytes.data(), pcm.data(), bytes.size());
    return bytes;
}

bool write_pcm_file(const std::string &path, int sample_rate, int channels, const std::vector<int16_t> &pcm,
                    int block_bytes, int bit_rate)
{
    media_file *file = media_file_create();
    bool ok = media_file_open(file, path.c_str(), media_file_write) == 1 &&
              media_file_prepare_encoder(file, bit_rate, sample_rate, channels) == 1;
    // The default block can be worked out only here, because the encoder's frame size is read
    // after the encoder has been prepared.
    if (ok && block_bytes == 0)
        block_bytes = file->frame_samples * channels * 2;
    const auto *data = reinterpret_cast<const uint8_t *>(pcm.data());
    const int64_t total = static_cast<int64_t>(pcm.size()) * 2;
    for (int64_t done = 0; ok && done < total;) {
        const int length = static_cast<int>(std::min<int64_t>(block_bytes, total - done));
        const int left = media_file_write_pcm(file, data + done, length);
        // The writer returns how many bytes it left over. With length 4096 and left 1024, done
        // moves on by 3072 and the next block begins with the 1024 refused bytes. A negative
        // count, or one above length, ends the loop as a failure.
        ok = left >= 0 && left <= length;
        done += length - left;
    }
    media_file_destroy(file);
    return ok;
}

bool write_tone_file(const std::string &path, int sample_rate, int channels, double seconds, int bit_rate)
{
    // Rounded rather than truncated, since a product such as 6.2 * 44100 may fall just below the
    // whole number 273420 and lose a sample.
    const auto samples = static_cast<int64_t>(std::llround(seconds * sample_rate));
    return write_pcm_file(path, sample_rate, channels, tone_pcm(sample_rate, channels, samples), 0, bit_rate);
}

fixture_stream pcm_stream(AVCodecID codec, int sample_rate, int channels, const std::vector<uint8_t> &data,
                          int packet_samples)
{
    fixture_stream stream;
    stream.codec = codec;
    stream.sample_rate = sample_rate;
    stream.channels = channels;
    // One tick is one sample, which lets the packet duration be given directly as a sample count.
    stream.time_base = AVRational{1, sample_rate};
    stream.packet_duration = packet_samples;
    const int sample_bytes = av_get_bits_per_sample(codec) / 8;
    // Bytes at the end that do not fill an instant on every channel are dropped. The codec must
    // have a fixed sample size, as it is a divisor here.
    const size_t instants = data.size() / (static_cast<size_t>(sample_bytes) * channels);
    const bool planar = codec == AV_CODEC_ID_PCM_S16LE_PLANAR;
    for (size_t first = 0; first < instants; first += packet_samples) {
        // The last packet may be shorter: 250000 instants in packets of 200000 give one of 200000
        // and one of 50000.
        const size_t count = std::min<size_t>(packet_samples, instants - first);
        std::vector<uint8_t> packet;
        if (planar) {
            // Planar data is given channel after channel over the whole file; a packet takes its
            // stretch of every channel.
            for (int c = 0; c < channels; ++c) {
                // For 16-bit stereo with 24000 instants, the packet starting at instant 1000 takes
                // channel 0 from byte 2000 and channel 1 from byte (24000 + 1000) * 2 = 50000.
                const auto *begin = data.data() + (c * instants + first) * sample_bytes;
                packet.insert(packet.end(), begin, begin + count * sample_bytes);
            }
        } else {
            const auto *begin = data.data() + first * sample_bytes * channels;
            packet.assign(begin, begin + count * sample_bytes * channels);
        }
        stream.packets.push_back(std::move(packet));
    }
    return stream;
}

fixture_stream video_stream(int frames)
{
    fixture_stream stream;
    stream.type = AVMEDIA_TYPE_VIDEO;
    stream.codec = AV_CODEC_ID_RAWVIDEO;
    stream.width = 16;
    stream.height = 16;
    stream.time_base = AVRational{1, 10};
    // Each frame is 256 bytes of a single gray value that wraps at 256, so frame 37 holds 259 -
    // 256 = 3. The duration stays at the default of one tick, a tenth of a second.
    for (int i = 0; i < frames; ++i)
        stream.packets.emplace_back(16 * 16, static_cast<uint8_t>(i * 7));
    return stream;
}

bool mux_streams(const std::string &path, const char *format_name, const std::vector<fixture_stream> &streams)
{
    AVFormatContext *context = nullptr;
    if (avformat_alloc_output_context2(&context, nullptr, format_name, path.c_str()) < 0)
        return false;
    bool ok = true;
    for (const fixture_stream &source : streams) {
        AVStream *stream = avformat_new_stream(context, nullptr);
        ok = ok && stream;
        if (!ok)
            break;
        // No encoder is involved, so the container learns about the stream only from what is
        // filled in here.
        AVCodecParameters *par = stream->codecpar;
        par->codec_type = source.type;
        par->codec_id = source.codec;
        stream->time_base = source.time_base;
        if (source.type == AVMEDIA_TYPE_AUDIO) {
            par->sample_rate = source.sample_rate;
            av_channel_layout_default(&par->ch_layout, source.channels);
            par->bits_per_coded_sample = av_get_bits_per_sample(source.codec);
            par->block_align = par->bits_per_coded_sample / 8 * source.channels;
        } else {
            par->width = source.width;
            par->height = source.height;
            par->format = AV_PIX_FMT_GRAY8;
        }
    }
    ok = ok && avio_open(&context->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
    ok = ok && avformat_write_header(context, nullptr) >= 0;
    // The trailer may be written only after a successful header, so both the packets and the
    // trailer depend on it.
    if (ok) {
        AVPacket *packet = av_packet_alloc();
        std::vector<size_t> next(streams.size(), 0);
        // Packets go in time order across the streams, as a real file holds them.
        for (;;) {
            int chosen = -1;
            double chosen_time = 0;
            for (size_t s = 0; s < streams.size(); ++s) {
                if (next[s] >= streams[s].packets.size())
                    continue;
                const double time = av_q2d(streams[s].time_base) * static_cast<double>(next[s] * streams[s].packet_duration);
                // The strict comparison gives ties to the stream listed first: with video at 0.1 s
                // a frame and audio packets of 800 samples at 8000 Hz, each video frame precedes
                // the audio of the same time.
                if (chosen < 0 || time < chosen_time) {
                    chosen = static_cast<int>(s);
                    chosen_time = time;
                }
            }
            if (chosen < 0)
                break;
            const fixture_stream &source = streams[chosen];
            const std::vector<uint8_t> &data = source.packets[next[chosen]];
            ok = ok && av_new_packet(packet, static_cast<int>(data.size())) >= 0;
            if (!ok)
                break;
            // Empty packets are allowed, and an empty vector may give a null pointer, which memcpy
            // must not receive even for zero bytes.
            if (!data.empty())
                memcpy(packet->data, data.data(), data.size());
            packet->stream_index = chosen;
            // Time follows from the packet's index, so an empty packet also takes up a full
            // duration and moves the later ones back.
            packet->pts = packet->dts = static_cast<int64_t>(next[chosen]) * source.packet_duration;
            packet->duration = source.packet_duration;
            // Writing the header may have replaced the stream's time base with one the container
            // prefers, so the times are converted to the one now in force.
            av_packet_rescale_ts(packet, source.time_base, context->streams[chosen]->time_base);
            // This call takes over the packet's data and leaves the packet blank, which is why it
            // can be filled again without an unref.
            ok = av_interleaved_write_frame(context, packet) >= 0;
            ++next[chosen];
        }
        av_packet_free(&packet);
        // The trailer call stands first so that it runs even after a packet has failed; the
        // earlier failure is still kept in the result.
        ok = av_write_trailer(context) >= 0 && ok;
    }
    // Freeing the context does not close its output, so that is done first.
    avio_closep(&context->pb);
    avformat_free_context(context);
    return ok;
}

int decode_rest(media_file *file, std::vector<uint8_t> &pcm)
{
    // Bounded, so that a reader that never ends fails the test instead of hanging it.
    for (int call = 0; call < 10000000; ++call) {
        uint8_t *data = nullptr;
        int length = -1;
        const int result = media_file_decode_next(file, &data, &length);
        // An empty packet also gives 0 and stops the loop like the end of the file; another call
        // would go on behind it. A return of 1 means the call limit was reached.
        if (result != 1)
            return result;
        // Copied at once, because the data lies in the record's own buffer, which the next call
        // fills again.
        pcm.insert(pcm.end(), data, data + length);
    }
    return 1;
}

decoded_file decode_file(const std::string &path)
{
    decoded_file decoded;
    media_file *file = media_file_create();
    decoded.open_result = media_file_open(file, path.c_str(), media_file_read);
    // After a failed open the other fields keep their defaults, and last_result is then 0 just as
    // after a full decoding, so open_result must be checked first.
    if (decoded.open_result == 1) {
        decoded.info_result = media_file_stream_info(file, &decoded.bit_rate, &decoded.sample_rate, &decoded.channels,
                                                     &decoded.duration_ms, &decoded.sample_format);
        decoded.last_result = decode_rest(file, decoded.pcm);
    }
    media_file_destroy(file);
    return decoded;
}

int bytes_per_sample(int sample_format_code)
{
    // Any code other than the two named counts as 4 bytes, which covers both 32-bit integers and
    // floats.
    return sample_format_code == sample_format_u8 ? 1 : sample_format_code == sample_format_s16 ? 2 : 4;
}

std::vector<double> pcm_as_fractions(const std::vector<uint8_t> &pcm, int code)
{
    const size_t size = static_cast<size_t>(bytes_per_sample(code));
    std::vector<double> samples(pcm.size() / size);
    for (size_t i = 0; i < samples.size(); ++i) {
        const uint8_t *p = pcm.data() + i * size;
        switch (code) {
        case sample_format_u8:
            // Unsigned samples are centred on 128: 0 becomes -1.0, 128 becomes 0 and 255 about
            // 0.992.
            samples[i] = (p[0] - 128) / 128.0;
            break;
        case sample_format_s16: {
            int16_t v;
            // Copied rather than read through a cast pointer, since the byte buffer is not typed
            // as int16_t.
            memcpy(&v, p, 2);
            samples[i] = v / 32768.0;
            break;
        }
        case sample_format_s32: {
            int32_t v;
            memcpy(&v, p, 4);
            samples[i] = v / 2147483648.0;
            break;
        }
        default: {
            float v;
            memcpy(&v, p, 4);
            samples[i] = v;
        }
        }
    }
    return samples;
}

double channel_rms(const std::vector<double> &samples, int channels, int channel, size_t first, size_t last)
{
    double sum = 0;
    size_t count = 0;
    // A range reaching past the end is cut to the samples present, and the mean is taken over
    // those counted; an empty range gives 0.
    for (size_t i = first; i < last && i * channels + channel < samples.size(); ++i, ++count)
        sum += samples[i * channels + channel] * samples[i * channels + channel];
    return count ? std::sqrt(sum / count) : 0;
}

coded_stream read_coded_stream(const std::string &path)
{
    coded_stream result;
    AVFormatContext *context = nullptr;
    // On failure FFmpeg frees the context itself, so the empty result can be returned without
    // cleanup.
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0)
        return result;
    result.format_name = context->iformat->name;
    if (avformat_find_stream_info(context, nullptr) >= 0) {
        const int index = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (index >= 0) {
            result.codec = context->streams[index]->codecpar->codec_id;
            result.time_base = context->streams[index]->time_base;
            AVPacket *packet = av_packet_alloc();
            const AVStream *stream = context->streams[index];
            while (av_read_frame(context, packet) >= 0) {
                if (packet->stream_index == index) {
                    size_t size = 0;
                    const uint8_t *skip = av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
                    const int rate = stream->codecpar->sample_rate;
                    // The second 32-bit field of this side data counts the samples to drop at the
                    // end. It is converted from samples to ticks: 441 samples at 44100 Hz are 10
                    // ticks of a millisecond.
                    int64_t padding = skip && size >= 8 && rate > 0
                                          ? av_rescale_q(AV_RL32(skip + 4), AVRational{1, rate}, stream->time_base)
                                          : 0;
                    // An AAC frame always decodes whole: a packet that lasts less ends the sound.
                    if (!skip && rate > 0 && stream->codecpar->codec_id == AV_CODEC_ID_AAC) {
                        const int64_t frame =
                            av_rescale_q(stream->codecpar->frame_size, AVRational{1, rate}, stream->time_base);
                        // With a time base of 1/44100, a 1024-sample frame whose packet lasts 400
                        // has 624 of padding. A packet lasting longer than the frame counts as
                        // none.
                        padding = std::max<int64_t>(frame - packet->duration, 0);
                    }
                    // The bytes are copied into the result because the unref below releases the
                    // packet's own.
                    result.packets.push_back({std::vector<uint8_t>(packet->data, packet->data + packet->size),
                                              packet->pts, packet->dts, packet->duration, padding});
                }
                // Packets of other streams need this too, as every successful read hands over a
                // new reference.
                av_packet_unref(packet);
            }
            av_packet_free(&packet);
        }
    }
    avformat_close_input(&context);
    return result;
}
