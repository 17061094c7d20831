#include "input_check.h"

#include "media/file_checks.h"
#include "media/input_bounds.h"
#include "media/media_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The codec id of the first audio stream, or AV_CODEC_ID_NONE. The file is opened as the
// library's reader opens it: the same containers (none that reads further files, such as a
// playlist naming a FIFO) and the same bounds on the time and the bytes the open may take, so
// that the tool's explanation of a refusal never waits longer than the refusal did. The record
// keeps FFmpeg's own messages off the terminal.
AVCodecID first_audio_codec(const std::string &path)
{
    const media_file_owner file(media_file_create());
    if (!file || media_path_unreadable_at_once(path.c_str()) ||
        media_file_open_input(file.get(), media_path_url(path.c_str()).c_str()) < 0 ||
        media_file_find_stream_info(file.get()) < 0)
        return AV_CODEC_ID_NONE;
    AVFormatContext *format = file->format_ctx.get();
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    return stream >= 0 ? format->streams[stream]->codecpar->codec_id : AV_CODEC_ID_NONE;
}

} // namespace

std::string unopenable_reason(const std::string &path)
{
    const char *why = media_path_unreadable_at_once(path.c_str());
    return why ? why : "";
}

std::string unreadable_reason(const std::string &path)
{
    if (std::string why = unopenable_reason(path); !why.empty())
        return why;
    return first_audio_codec(path) == AV_CODEC_ID_NONE ? "not an audio file" : "";
}

std::string unwritable_reason(const std::string &path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return std::strerror(EISDIR);
        if (S_ISFIFO(info.st_mode))
            return "a FIFO: recordings go into files";
        return access(path.c_str(), W_OK) == 0 ? "" : std::strerror(errno);
    }
    if (errno != ENOENT)
        return std::strerror(errno);
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (stat(folder.c_str(), &info) != 0)
        return std::strerror(errno);
    if (!S_ISDIR(info.st_mode))
        return std::strerror(ENOTDIR);
    return access(folder.c_str(), W_OK | X_OK) == 0 ? "" : std::strerror(errno);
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
