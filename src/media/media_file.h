// An audio file opened through FFmpeg, either for writing (an encoder and a multiplexer) or for
// reading (a demultiplexer and a decoder), and the joining of files without re-encoding.
//
// A record belongs to one thread at a time; it has no lock. The only process-wide state is
// FFmpeg's own settings, made once on the first creation: its log silenced, and its largest
// single allocation bounded so that no file can make it claim gigabytes.
#pragma once

#include "media/sample_convert.h"

#include <cstdint>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
}

// Modes of media_file_open and media_file_close.
enum media_file_mode : int {
    media_file_write = 0,
    media_file_read = 1,
};

// Size of the reader's decode buffer: one call of media_file_decode_next never returns more.
constexpr int media_file_decode_buffer_bytes = 192000;

struct media_file {
    AVFormatContext *format_ctx;        // demultiplexer (read) or multiplexer (write); null when closed
    const AVOutputFormat *out_format;   // write: the container chosen for the file name (FFmpeg's)
    AVStream *out_stream;               // write: the one audio stream of the output
    AVCodecContext *dec_ctx;            // read: the decoder of the chosen audio stream
    const AVCodec *decoder;             // read: the decoder found for that stream (FFmpeg's)
    int mode;                           // media_file_write or media_file_read, set by the open
    uint8_t *pcm_stage;                 // write: one encoder frame of signed 16-bit interleaved PCM
    int staged_samples;                 // write: samples (all channels counted) now in pcm_stage
    uint8_t *buffer;                    // read: the decode buffer (process heap); write: unused
    int buffer_size;                    // read: 192000; write: bytes of one frame of 16-bit PCM
    int frame_samples;                  // write: samples per channel in one encoder frame
    int decoded;                        // read: set by every media_file_decode_next
    int audio_stream;                   // read: index of the audio stream, -1 when there is none
    int opened;                         // set by the open before the mode's own open runs

    // FFmpeg 5.1 keeps codec contexts apart from streams and hands data out through packet and
    // frame objects; these are made once by the open or the preparation and reused throughout.
    AVCodecContext *enc_ctx;            // write: the encoder of out_stream
    AVPacket *packet;                   // the packet being read or written
    AVFrame *frame;                     // read: the decoded frame; write: the encoder's input frame
    sample_converter converter;         // read: decoder format to output code; write: s16 to encoder
    AVSampleFormat output_format;       // read: the interleaved format of the reported code
    int bit_rate;                       // read: the stream information, fixed by the open so that
    int sample_rate;                    //   another thread may ask for it while this one decodes
    int channels;
    int duration_ms;
    int frame_offset;                   // read: samples of `frame` already handed out
    int frame_pending;                  // read: `frame` holds samples not yet handed out
    int draining;                       // read: the end of the file was reached and the decoder drained
    int header_written;                 // write: the container header is on disk
    int trailer_written;                // write: the file is finished and takes nothing more
    int64_t next_pts;                   // write: presentation time of the next frame, in samples
    AVBufferPool *packet_pool;          // write: the buffers the encoder's packets are coded into
    int packet_pool_bytes;              // write: the size of each of them
    int flushes_pages;                  // write: the multiplexer keeps finished pages back until told
    int64_t next_page_flush;            // write: the stream time at which it is next told
    int64_t io_deadline_us;             // read: when FFmpeg's work in the current call is given up
                                        //   (monotonic microseconds), 0 while no call is bounded
    // Write, when the encoder runs at another rate than the PCM given: the resampler, the queue of
    // resampled samples waiting for a whole encoder frame, and the resampler's output planes.
    SwrContext *resampler;
    AVAudioFifo *resampled;
    uint8_t *resampled_planes[sample_converter_max_channels];
    int resampled_capacity;             // samples per channel that resampled_planes hold
};

// A new cleared record, or null when there is no memory.
media_file *media_file_create();
// Opens `path` for writing (mode 0: 1 on success, 0 on failure) or reading (mode 1: 1 on
// success, -1 on failure); any other mode gives 0 and opens nothing. After a failed open the
// record must still be closed or destroyed.
int media_file_open(media_file *file, const char *path, int mode);
// Releases what the open (and preparation) of `mode` made. Always 1; nothing happens for a null
// or unopened record or a mode other than the record's. A writer is finished first: what is
// staged is encoded, the encoder drained and the trailer written.
int media_file_close(media_file *file, int mode);
// Closes the record in its own mode and frees it.
void media_file_destroy(media_file *file);

// Read mode. Each returns -1 for a null record, a record not in read mode or one not open.
// duration_ms is truncated to whole milliseconds, 0 when the container does not know it;
// sample_format is the sample_format_code of the PCM that media_file_decode_next delivers.
int media_file_stream_info(media_file *file, int *bit_rate, int *sample_rate, int *channels, int *duration_ms,
                           int *sample_format);
// Seeks to the whole second at or below `target_ms`: decoding goes on from exactly that sample
// (or, where the file has a gap there, the first sample after it; past the end, at the end).
// Returns the place it goes on from, in whole milliseconds.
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

// Inside the media subsystem: the URL under which FFmpeg opens the file `path`, always through its
// file protocol, so that a name is never taken for another protocol ("pipe:1" is a file of that
// name, not the standard output).
std::string media_file_url(const char *path);
// Whether the file `path` may be opened in `mode` without waiting on anybody. Reading takes only
// a regular file: a FIFO would hold the open until its other end appears, a terminal the first
// read until somebody types. Writing takes anything but a FIFO, whose open would wait for a
// reader; a name that does not exist yet is created.
bool media_file_is_openable(const char *path, int mode);

// Inside the media subsystem: each mode's own open and close, called by media_file_open and
// media_file_close once `mode` and `opened` are set.
int media_file_open_reader(media_file *file, const char *path);
void media_file_close_reader(media_file *file);
int media_file_open_writer(media_file *file, const char *path);
void media_file_close_writer(media_file *file);

// The writer's preparation in its two steps, for the joining: the stream with its opened encoder
// (1 or 0), then the output file and the header (1 or 0). Between them the joining gives the
// stream the coded parameters of the packets it copies.
int media_file_prepare_stream(media_file *file, int bit_rate, int sample_rate, int channels);
int media_file_write_header(media_file *file);
// Encodes `frame` (the encoder's format and rate) at the writer's next time and writes the
// packets that come out. 0, or FFmpeg's error.
int media_file_encode_frame(media_file *file, AVFrame *frame);
// Finishes a prepared writer as its close does (what is staged, the encoder's held-back frames,
// the trailer) and tells whether all of it reached the file; the close then only releases.
bool media_file_finish(media_file *file);
