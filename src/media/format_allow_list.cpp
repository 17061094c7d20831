#include "media/format_allow_list.h"

// FFmpeg matches each of a demultiplexer's names ("mov,mp4,m4a,3gp,3g2,mj2") against this list.
// Left out on purpose: hls, dash, concat, the image demultiplexers and everything else that opens
// further files, and the text and metadata formats, which hold no sound.
const char media_readable_formats[] = "aac,ac3,aiff,amr,amrnb,amrwb,ape,asf,au,avi,caf,dts,eac3,flac,flv,gsm,"
                                      "matroska,mlp,mov,mp3,mpc,mpc8,mpeg,mpegts,nut,ogg,truehd,tta,voc,w64,"
                                      "wav,wv";

namespace {

int refuse_open(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **)
{
    return AVERROR(EPERM);
}

} // namespace

bool media_format_writes_one_file(const AVOutputFormat *format)
{
    return format && !(format->flags & AVFMT_NOFILE);
}

void media_format_refuse_other_files(AVFormatContext *output)
{
    output->io_open = refuse_open;
}
