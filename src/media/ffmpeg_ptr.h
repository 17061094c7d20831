// Ownership of FFmpeg's objects: each is held by a std::unique_ptr whose deleter is FFmpeg's own
// free function for it, so that whatever an open or a preparation made is released however it
// ends, and a record's close only lets go of what it holds.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/buffer.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

struct ffmpeg_deleter {
    // An input context is closed with its file. An output context's file, which the writer opened,
    // is closed before the context is freed, unless its format writes no file of its own; a
    // context that never got a format is only freed.
    void operator()(AVFormatContext *context) const
    {
        if (context->iformat) {
            avformat_close_input(&context);
            return;
        }
        if (context->oformat && !(context->oformat->flags & AVFMT_NOFILE))
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
    void operator()(SwrContext *resampler) const { swr_free(&resampler); }
    void operator()(AVAudioFifo *queue) const { av_audio_fifo_free(queue); }
    // Buffers still referenced keep the pool until they come back.
    void operator()(AVBufferPool *pool) const { av_buffer_pool_uninit(&pool); }
    void operator()(AVDictionary *dictionary) const { av_dict_free(&dictionary); }
    // Memory from FFmpeg's allocator (av_malloc, av_strdup, av_samples_alloc).
    void operator()(uint8_t *bytes) const { av_free(bytes); }
    void operator()(char *text) const { av_free(text); }
};

template <typename T> using ffmpeg_ptr = std::unique_ptr<T, ffmpeg_deleter>;
using ffmpeg_bytes = std::unique_ptr<uint8_t[], ffmpeg_deleter>;
using ffmpeg_text = std::unique_ptr<char, ffmpeg_deleter>;

// A block from the process heap (malloc).
struct heap_deleter {
    void operator()(uint8_t *bytes) const { std::free(bytes); }
};
using heap_bytes = std::unique_ptr<uint8_t[], heap_deleter>;

// FFmpeg makes, replaces and frees objects through T ** arguments (avformat_open_input frees the
// context it was given when it fails, av_dict_set makes the dictionary it adds to). ffmpeg_out
// lends the object of `owner` to one such call as that argument; once the full expression of the
// call has ended, `owner` holds whatever the call left there. Until then `owner` is empty, so the
// call is a statement of its own (or the whole condition of an `if`) and nothing else in that
// expression uses `owner`.
template <typename T> class ffmpeg_out_argument {
public:
    explicit ffmpeg_out_argument(ffmpeg_ptr<T> &owner) : owner_(owner), lent_(owner.release()) {}
    ~ffmpeg_out_argument() { owner_.reset(lent_); }
    ffmpeg_out_argument(const ffmpeg_out_argument &) = delete;
    ffmpeg_out_argument &operator=(const ffmpeg_out_argument &) = delete;
    operator T **() { return &lent_; }

private:
    ffmpeg_ptr<T> &owner_;
    T *lent_;
};

template <typename T> ffmpeg_out_argument<T> ffmpeg_out(ffmpeg_ptr<T> &owner)
{
    return ffmpeg_out_argument<T>(owner);
}
