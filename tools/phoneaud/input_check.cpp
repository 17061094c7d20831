#include "input_check.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only containers that read the one file they are given: a playlist or a concat list could name a
// FIFO, whose open would wait for ever.
constexpr const char *single_file_formats =
    "wav,w64,mp3,flac,ogg,mov,mp4,m4a,aac,matroska,webm,aiff,au,caf,amr,asf,wv,ape,tta,mpc,ac3,eac3,dts,mpeg,"
    "mpegts,avi,voc,gsm,oga,opus";

// The codec id of the first audio stream, or AV_CODEC_ID_NONE.
AVCodecID first_audio_codec(const std::string &path)
{
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext *format = avformat_alloc_context();
    if (!format)
        return AV_CODEC_ID_NONE;
    format->format_whitelist = av_strdup(single_file_formats);
    format->protocol_whitelist = av_strdup("file");
    if (avformat_open_input(&format, ("file:" + path).c_str(), nullptr, nullptr) != 0)
        return AV_CODEC_ID_NONE;
    AVCodecID codec = AV_CODEC_ID_NONE;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (stream >= 0)
            codec = format->streams[stream]->codecpar->codec_id;
    }
    avformat_close_input(&format);
    return codec;
}

} // namespace

std::string unreadable_reason(const std::string &path)
{
    // Opened without waiting, so that a FIFO is told apart rather than waited on.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    struct stat info {};
    const bool is_regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const bool is_directory = S_ISDIR(info.st_mode);
    close(fd);
    if (is_directory)
        return std::strerror(EISDIR);
    if (!is_regular)
        return "not a regular file";
    return first_audio_codec(path) == AV_CODEC_ID_NONE ? "not an audio file" : "";
}

std::string audio_codec_of(const std::string &path)
{
    const AVCodecID codec = first_audio_codec(path);
    return codec == AV_CODEC_ID_NONE ? std::string() : avcodec_get_name(codec);
}

std::string output_codec_for(const std::string &path)
{
    const AVOutputFormat *format = av_guess_format(nullptr, path.c_str(), nullptr);
    if (!format)
        format = av_guess_format("mp3", nullptr, nullptr);
    return format && format->audio_codec != AV_CODEC_ID_NONE ? avcodec_get_name(format->audio_codec) : "";
}
