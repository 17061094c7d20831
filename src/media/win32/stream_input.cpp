// Windows reads no stream from a descriptor (media_file_open_stream is POSIX only): no
// stream source is ever made there, and the record's member for one stays empty.
#include "media/media_file.h"

struct media_stream_source {};

void media_stream_source_deleter::operator()(media_stream_source *source) const
{
    delete source;
}
