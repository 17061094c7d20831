// Joining audio files: the coded packets of each input, in order, copied into one output without
// decoding or re-encoding, on one continuous timeline.
#include "media/flac_join.h"
#include "media/input_bounds.h"
#include "media/join_output.h"
#include "media/media_file.h"
#include "media/writer.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/intreadwrite.h>
#include <libavutil/mem.h>
}

namespace {

// Where the next input's packets go on the output's timeline, in the output stream's time base.
struct join_timeline {
    int64_t end;          // the end of the last packet written
    int64_t shift;        // what the current input's times are moved by
    bool input_started;   // the current input has had its first packet
    bool first_input;     // the first input keeps its own times
    // FLAC frames tell where they start in their own headers, which are numbered anew.
    bool renumber_flac;
    flac_join flac;
    // The last packet read, written once it is known whether sound follows it (see count_padding):
    // its input's time base and rate with it, as the next input may be open by then.
    ffmpeg_ptr<AVPacket> held{av_packet_alloc()};
    bool holding = false;
    AVRational held_time_base{0, 1};
    int held_sample_rate = 0;
    int held_frame_samples = 0; // every packet of its input decodes to this many samples; 0: not fixed
};

const AVStream *input_stream(const media_file *input)
{
    return input->format_ctx->streams[input->audio_stream];
}

// Packets of one codec in a container declared for another would make a corrupt file.
bool has_output_codec(const media_file *input, const media_file *output)
{
    return input_stream(input)->codecpar->codec_id == output->out_format->audio_codec;
}

// The output stream is declared with the first input's coded parameters (its codec setup, frame
// size, bits per sample), so that the copied packets are read back as they were written.
bool adopt_coded_parameters(media_file *output, const media_file *input)
{
    const AVStream *source = input_stream(input);
    if (avcodec_parameters_copy(output->out_stream->codecpar, source->codecpar) < 0)
        return false;
    output->out_stream->codecpar->codec_tag = 0;
    output->out_stream->time_base = source->time_base;
    // The first input's FLAC header tells its own length and checksum; until the end has been
    // counted, the joined file's tells neither.
    if (source->codecpar->codec_id == AV_CODEC_ID_FLAC)
        flac_join_update_streaminfo(flac_join{}, output->out_stream->codecpar);
    return true;
}

void place_on_timeline(AVPacket *packet, join_timeline &timeline)
{
    const int64_t start = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    if (start == AV_NOPTS_VALUE) {
        // A container without times: the packet follows the one before.
        packet->pts = packet->dts = timeline.end;
    } else {
        if (!timeline.input_started && !timeline.first_input)
            timeline.shift = timeline.end - start;
        if (packet->pts != AV_NOPTS_VALUE)
            packet->pts += timeline.shift;
        if (packet->dts != AV_NOPTS_VALUE)
            packet->dts += timeline.shift;
    }
    timeline.input_started = true;
    const int64_t placed = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    timeline.end = std::max(timeline.end, placed + std::max<int64_t>(packet->duration, 1));
}

// A file's last packet may carry padding that its decoder is told to drop (Opus pads its last
// frame), or, in an ISO media file that states the end of its sound, last only as long as the
// sound before the padding. In the middle of the joined file nothing is dropped, so the packet
// lasts its whole frame and the next input starts after it. The note of the padding stays, for a
// joining that ends with this input after all.
void count_padding(AVPacket *packet, AVRational time_base, int sample_rate, int frame_samples)
{
    if (sample_rate <= 0)
        return;
    size_t size = 0;
    const uint8_t *skip = av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
    if (skip && size >= 8) {
        packet->duration += av_rescale_q(AV_RL32(skip + 4), AVRational{1, sample_rate}, time_base);
        return;
    }
    const int64_t whole_frame = av_rescale_q(frame_samples, AVRational{1, sample_rate}, time_base);
    packet->duration = std::max(packet->duration, whole_frame);
}

// AAC frames all decode to the stream's frame size: a shorter last packet only says where the
// sound ends. Other codecs' frames may be short in truth (FLAC's last one).
int fixed_frame_samples(const AVCodecParameters *parameters)
{
    return parameters->codec_id == AV_CODEC_ID_AAC ? parameters->frame_size : 0;
}

// Writes the held packet, if any: `followed` when sound comes after it in the output, so that
// only the packet that ends the joined file keeps its end trimmed, also when a later input that
// was to follow cannot be read. false when it could not be written.
bool write_held(media_file *output, join_timeline &timeline, bool followed)
{
    if (!timeline.holding)
        return true;
    timeline.holding = false;
    AVPacket *packet = timeline.held.get();
    if (followed)
        count_padding(packet, timeline.held_time_base, timeline.held_sample_rate, timeline.held_frame_samples);
    packet->stream_index = output->out_stream->index;
    av_packet_rescale_ts(packet, timeline.held_time_base, output->out_stream->time_base);
    place_on_timeline(packet, timeline);
    if (timeline.renumber_flac)
        flac_join_renumber(timeline.flac, packet);
    return av_interleaved_write_frame(output->format_ctx.get(), packet) >= 0;
}

// Copies the audio packets of `input` to the end of `output`, each written when the next one has
// been read; the last stays held for the caller to write. false when a packet could not be
// written; the rest of that input is then left out.
bool copy_packets(media_file *input, media_file *output, join_timeline &timeline)
{
    const AVStream *stream = input_stream(input);
    AVPacket *packet = input->packet.get();
    timeline.input_started = false;
    while (media_file_read_packet(input, packet) >= 0) {
        if (packet->stream_index != input->audio_stream) {
            av_packet_unref(packet);
            continue;
        }
        if (!write_held(output, timeline, true))
            return false;
        av_packet_move_ref(timeline.held.get(), packet);
        timeline.holding = true;
        timeline.held_time_base = stream->time_base;
        timeline.held_sample_rate = stream->codecpar->sample_rate;
        timeline.held_frame_samples = fixed_frame_samples(stream->codecpar);
    }
    return true;
}

// The container keeps the output's name, which chose it, but writes to the file `path`.
bool write_to(media_file *output, const std::string &path)
{
    ffmpeg_text url(av_strdup(path.c_str()));
    if (!url)
        return false;
    // The context owns its name, made by FFmpeg's allocator: the old one goes with this scope.
    const ffmpeg_text replaced(output->format_ctx->url);
    output->format_ctx->url = url.release();
    return true;
}

// The FLAC muxer writes its STREAMINFO block again at the end from the last one a packet
// brought: an empty packet at the end of the timeline brings the joined file's.
bool send_flac_streaminfo(media_file *output, join_timeline &timeline)
{
    AVCodecParameters *parameters = output->out_stream->codecpar;
    flac_join_update_streaminfo(timeline.flac, parameters);
    AVPacket *packet = output->packet.get();
    av_packet_unref(packet);
    uint8_t *side = av_packet_new_side_data(packet, AV_PKT_DATA_NEW_EXTRADATA, parameters->extradata_size);
    if (!side)
        return false;
    memcpy(side, parameters->extradata, static_cast<size_t>(parameters->extradata_size));
    packet->stream_index = output->out_stream->index;
    packet->pts = packet->dts = timeline.end;
    return av_interleaved_write_frame(output->format_ctx.get(), packet) >= 0;
}

int join_files(media_file *output, media_file *input, join_output &destination, const char *output_name,
               const char *const *inputs, int count)
{
    if (media_file_open(input, inputs[0], media_file_read) != 1)
        return -1;
    if (media_file_open(output, output_name, media_file_write) != 1 || !has_output_codec(input, output))
        return -1;
    int bit_rate, sample_rate, channels, duration_ms, sample_format;
    media_file_stream_info(input, &bit_rate, &sample_rate, &channels, &duration_ms, &sample_format);
    if (media_file_prepare_stream(output, bit_rate, sample_rate, channels) != 1 ||
        !adopt_coded_parameters(output, input) || !join_output_begin(destination, output_name, inputs, count) ||
        !write_to(output, join_output_path(destination)) || media_file_write_header(output) != 1)
        return -1;
    // The writer hands every packet to the file at once, so that a recording cut short keeps its
    // sound. A joining cut short is made again from inputs that are still there: its packets go
    // out a buffer at a time, which halves the cost of each, and a failed write still fails it.
    output->format_ctx->flush_packets = 0;

    int result = 1;
    join_timeline timeline{0, 0, false, true, output->out_stream->codecpar->codec_id == AV_CODEC_ID_FLAC, {}};
    if (!timeline.held)
        return -1;
    for (int next = 1;; ++next) {
        // A packet that cannot be written leaves a gap in the output: the joining has failed,
        // though it goes on with the next input.
        if (!copy_packets(input, output, timeline))
            result = -1;
        media_file_close(input, media_file_read);
        const bool followed = next < count && media_file_open(input, inputs[next], media_file_read) == 1 &&
                              has_output_codec(input, output);
        if (!write_held(output, timeline, followed))
            result = -1;
        timeline.first_input = false;
        if (!followed) {
            if (next < count)
                result = -1;
            break;
        }
    }
    // The output is finished with whatever was copied; a trailer that cannot be written fails the
    // joining as a lost packet does. A FLAC file's trailer writes its STREAMINFO block again.
    if (timeline.renumber_flac && !send_flac_streaminfo(output, timeline))
        result = -1;
    return media_file_finish(output) ? result : -1;
}

} // namespace

int media_file_join(const char *output, const char *const *inputs, int count)
{
    if (!output || !inputs || count < 1)
        return -1;
    media_file_owner output_file(media_file_create());
    media_file_owner input_file(media_file_create());
    join_output destination;
    int result = output_file && input_file
                     ? join_files(output_file.get(), input_file.get(), destination, output, inputs, count)
                     : -1;
    const bool written = output_file && output_file->header_written;
    // Both records go before the joined file is put in place: the output's close is what closes
    // the file it was written to.
    input_file.reset();
    output_file.reset();
    // A joined file takes the output's place once it is closed, also when it holds only part of
    // the inputs, unless the output is one of them: that input then stays as it was. A file
    // whose header was never written was never created.
    if (!join_output_end(destination, written && (result == 1 || !destination.is_an_input)))
        result = -1;
    return result;
}
