// Joining audio files: the coded packets of each input, in order, copied into one output without
// decoding or re-encoding, on one continuous timeline.
#include "media/input_bounds.h"

#include <algorithm>

namespace {

// Where the next input's packets go on the output's timeline, in the output stream's time base.
struct join_timeline {
    int64_t end;          // the end of the last packet written
    int64_t shift;        // what the current input's times are moved by
    bool input_started;   // the current input has had its first packet
    bool first_input;     // the first input keeps its own times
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

// Copies the audio packets of `input` to the end of `output`. false when a packet could not be
// written; the rest of that input is then left out.
bool copy_packets(media_file *input, media_file *output, join_timeline &timeline)
{
    const AVRational from = input_stream(input)->time_base;
    const AVRational to = output->out_stream->time_base;
    AVPacket *packet = input->packet;
    timeline.input_started = false;
    while (media_file_read_packet(input, packet) >= 0) {
        if (packet->stream_index != input->audio_stream) {
            av_packet_unref(packet);
            continue;
        }
        packet->stream_index = output->out_stream->index;
        av_packet_rescale_ts(packet, from, to);
        place_on_timeline(packet, timeline);
        if (av_interleaved_write_frame(output->format_ctx, packet) < 0)
            return false;
    }
    return true;
}

int join_files(media_file *output, media_file *input, const char *output_name, const char *const *inputs, int count)
{
    if (media_file_open(input, inputs[0], media_file_read) != 1)
        return -1;
    if (media_file_open(output, output_name, media_file_write) != 1 || !has_output_codec(input, output))
        return -1;
    int bit_rate, sample_rate, channels, duration_ms, sample_format;
    media_file_stream_info(input, &bit_rate, &sample_rate, &channels, &duration_ms, &sample_format);
    if (media_file_prepare_stream(output, bit_rate, sample_rate, channels) != 1 ||
        !adopt_coded_parameters(output, input) || media_file_write_header(output) != 1)
        return -1;
    // The writer hands every packet to the file at once, so that a recording cut short keeps its
    // sound. A joining cut short is made again from inputs that are still there: its packets go
    // out a buffer at a time, which halves the cost of each, and a failed write still fails it.
    output->format_ctx->flush_packets = 0;

    int result = 1;
    join_timeline timeline{0, 0, false, true};
    for (int next = 1;; ++next) {
        // A packet that cannot be written leaves a gap in the output: the joining has failed,
        // though it goes on with the next input.
        if (!copy_packets(input, output, timeline))
            result = -1;
        media_file_close(input, media_file_read);
        timeline.first_input = false;
        if (next == count)
            break;
        if (media_file_open(input, inputs[next], media_file_read) != 1 || !has_output_codec(input, output)) {
            result = -1;
            break;
        }
    }
    // The output is finished with whatever was copied; a trailer that cannot be written fails the
    // joining as a lost packet does.
    return media_file_finish(output) ? result : -1;
}

} // namespace

int media_file_join(const char *output, const char *const *inputs, int count)
{
    if (!output || !inputs || count < 1)
        return -1;
    media_file *output_file = media_file_create();
    media_file *input_file = media_file_create();
    const int result = output_file && input_file ? join_files(output_file, input_file, output, inputs, count) : -1;
    media_file_destroy(input_file);
    media_file_destroy(output_file);
    return result;
}
