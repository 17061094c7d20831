// An audio file opened through FFmpeg, either for writing (an encoder and a multiplexer) or for
// reading (a demultiplexer and a decoder), and the joining of files without re-encoding.
//
// A record belongs to one thread at a time; it has no lock. The only process-wide state is
// FFmpeg's own settings, made once on the first creation: its log silenced, and its largest
// single allocation bounded so that no file can make it claim gigabytes.
#pragma once

#include "media/ffmpeg_ptr.h"
#include "media/rate_conversion.h"
#include "media/sample_convert.h"

#include <cstdint>
#include <memory>

// Modes of media_file_open and media_file_close.
enum media_file_mode : int {
    media_file_write = 0,
    media_file_read = 1,
};

// Size of the reader's decode buffer: one call of media_file_decode_next never returns more.
constexpr int media_file_decode_buffer_bytes = 192000;

// A reader's input from an open descriptor (media/stream_input.h).
struct media_stream_source;
struct media_stream_source_deleter {
    void operator()(media_stream_source *source) const;
};

class zv_wake_fd;

struct media_file {
    // read: the descriptor a stream is read from and FFmpeg's I/O context over it; null for a
    // named file. First, so that it goes after the container that reads through it.
    std::unique_ptr<media_stream_source, media_stream_source_deleter> stream_source;
    // FFmpeg's objects, each released by FFmpeg's own free function (media/ffmpeg_ptr.h) when the
    // mode's close lets go of it, or with the record.
    ffmpeg_ptr<AVFormatContext> format_ctx; // demultiplexer (read) or multiplexer (write); null when closed
    const AVOutputFormat *out_format = nullptr; // write: the container chosen for the file name (FFmpeg's)
    AVStream *out_stream = nullptr;     // write: the one audio stream of the output (the context's)
    ffmpeg_ptr<AVCodecContext> dec_ctx; // read: the decoder of the chosen audio stream
    const AVCodec *decoder = nullptr;   // read: the decoder found for that stream (FFmpeg's)
    int mode = 0;                       // media_file_write or media_file_read, set by the open
    ffmpeg_bytes pcm_stage;             // write: one encoder frame of signed 16-bit interleaved PCM
    int staged_samples = 0;             // write: samples (all channels counted) now in pcm_stage
    heap_bytes buffer;                  // read: the decode buffer (process heap); write: unused
    int buffer_size = 0;                // read: 192000; write: bytes of one frame of 16-bit PCM
    int frame_samples = 0;              // write: samples per channel in one encoder frame
    int decoded = 0;                    // read: set by every media_file_decode_next
    int audio_stream = 0;               // read: index of the audio stream, -1 when there is none
    int opened = 0;                     // set by the open before the mode's own open runs

    // FFmpeg 5.1 keeps codec contexts apart from streams and hands data out through packet and
    // frame objects; these are made once by the open or the preparation and reused throughout.
    ffmpeg_ptr<AVCodecContext> enc_ctx; // write: the encoder of out_stream
    ffmpeg_ptr<AVPacket> packet;        // the packet being read or written
    ffmpeg_ptr<AVFrame> frame;          // read: the decoded frame; write: the encoder's input frame
    sample_converter converter;         // read: decoder format to output code; write: s16 to encoder
    AVSampleFormat output_format = AV_SAMPLE_FMT_NONE; // read: the interleaved format of the reported code
    int bit_rate = 0;                   // read: the stream information, fixed by the open so that
    int sample_rate = 0;                //   another thread may ask for it while this one decodes
    int channels = 0;
    int duration_ms = 0;
    int frame_offset = 0;               // read: samples of `frame` already handed out
    int frame_pending = 0;              // read: `frame` holds samples not yet handed out
    int draining = 0;                   // read: the end of the file was reached and the decoder drained
    int header_written = 0;             // write: the container header is on disk
    int trailer_written = 0;            // write: the file is finished and takes nothing more
    int finished_cleanly = 0;           // write: every packet and the trailer were written
    int64_t sound_end = 0;              // write: where the sound ends, once finished (encoder's time base)
    int64_t next_pts = 0;               // write: presentation time of the next frame, in samples
    ffmpeg_ptr<AVBufferPool> packet_pool; // write: the buffers the encoder's packets are coded into
    int packet_pool_bytes = 0;          // write: the size of each of them
    int flushes_pages = 0;              // write: the multiplexer keeps finished pages back until told
    int64_t next_page_flush = 0;        // write: the stream time at which it is next told
    int64_t io_deadline_us = 0;         // read: when FFmpeg's work in the current call is given up
                                        //   (monotonic microseconds), 0 while no call is bounded
    // write: the resampling to the encoder's rate, when it runs at another rate than the PCM given
    rate_converter resampling;
};

// A new record, all its fields cleared, or null when there is no memory.
media_file *media_file_create();
// Opens `path` for writing (mode 0: 1 on success, 0 on failure) or reading (mode 1: 1 on
// success, -1 on failure); any other mode gives 0 and opens nothing. After a failed open the
// record must still be closed or destroyed.
int media_file_open(media_file *file, const char *path, int mode);
// Releases what the open (and preparation) of `mode` made. Always 1; nothing happens for a null
// or unopened record or a mode other than the record's. A writer is finished first: what is
// staged is encoded, the encoder drained and the trailer written.
int media_file_close(media_file *file, int mode);
// Opens the stream read from the descriptor `fd` (a pipe, a socket, any descriptor open for
// reading; the record reads a duplicate of its own) as a reader, as media_file_open does in
// mode 1: 1, or -1. A stream cannot seek and tells no duration (0). Each read waits for the
// descriptor within the reader's bounds (media/input_bounds.h) and gives up once `stop` (may be
// null; it must outlive the open) has been raised, which then ends the stream. POSIX only.
int media_file_open_stream(media_file *file, int fd, const zv_wake_fd *stop);
// Closes the record in its own mode and frees it.
void media_file_destroy(media_file *file);
// A record held by a std::unique_ptr, destroyed as media_file_destroy does.
struct media_file_destroyer {
    void operator()(media_file *file) const { media_file_destroy(file); }
};
using media_file_owner = std::unique_ptr<media_file, media_file_destroyer>;

// Read mode. Each returns -1 for a null record, a record not in read mode or one not open.
// duration_ms is truncated to whole milliseconds, 0 when the container does not know it (always
// for a stream);
// sample_format is the sample_format_code of the PCM that media_file_decode_next delivers.
int media_file_stream_info(media_file *file, int *bit_rate, int *sample_rate, int *channels, int *duration_ms,
                           int *sample_format);
// Seeks to the whole second at or below `target_ms`: decoding goes on from exactly that sample
// (or, where the file has a gap there, the first sample after it; past the end, at the end).
// Returns the place it goes on from, in whole milliseconds; -1 for a stream, which stays where
// it is.
int64_t media_file_seek_ms(media_file *file, int64_t target_ms);
// The same for `fraction` of the duration, in extended precision from the single-precision
// fraction (0.7 of 10 s is 6999 ms, so 6 s). 1.
int media_file_seek(media_file *file, float fraction);
// Decodes the next packet of the audio stream into the record's buffer: `*data` is the buffer and
// `*length` the bytes of interleaved PCM in it. 1 while the file goes on (also with length 0 for a
// packet that gave no output yet), 0 at the end, for an empty packet or a packet that failed to
// decode before giving anything. Output that does not fit the buffer is kept for the next call.
int media_file_decode_next(media_file *file, uint8_t **data, int *length);

// Write mode. Adds the audio stream (the output format's default audio codec, 64000 bit/s for a
// bit rate of 0), opens its encoder, creates the file and writes the header. 1 on success, 0 on
// failure.
int media_file_prepare_encoder(media_file *file, int bit_rate, int sample_rate, int channels);
// Takes signed 16-bit interleaved PCM up to the end of the current encoder frame. Returns the
// bytes at the end of the block that were not taken (0 when all were), -1 for a record that is
// not a prepared writer and when a packet cannot be written.
int media_file_write_pcm(media_file *file, const uint8_t *data, int length);

// Copies the coded packets of `inputs` (in order, a name may repeat) into `output`, whose
// extension chooses the container, on one continuous timeline. 1 on success, -1 on failure.
int media_file_join(const char *output, const char *const *inputs, int count);
