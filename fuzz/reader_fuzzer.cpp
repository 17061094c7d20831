// Runs the reader over any input: open, stream information, seeks at several fractions, decode
// to the end, close.
#include "fuzz_file.h"
#include "media/media_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_file input(data, size, ".bin");
    media_file *file = media_file_create();
    if (!file)
        return 0;
    if (media_file_open(file, input.path(), media_file_read) > 0) {
        int bit_rate, sample_rate, channels, duration_ms, sample_format;
        media_file_stream_info(file, &bit_rate, &sample_rate, &channels, &duration_ms, &sample_format);
        uint8_t *pcm;
        int length;
        // A bounded number of packets per seek keeps a huge file from stalling the fuzzer.
        for (const float fraction : {0.5f, 0.99f, 0.0f, 0.25f}) {
            media_file_seek(file, fraction);
            for (int packets = 0; packets < 64 && media_file_decode_next(file, &pcm, &length) > 0; ++packets) {
                if (length < 0 || length > media_file_decode_buffer_bytes)
                    __builtin_trap();
            }
        }
        while (media_file_decode_next(file, &pcm, &length) > 0) {
            if (length < 0 || length > media_file_decode_buffer_bytes)
                __builtin_trap();
        }
    }
    media_file_destroy(file);
    return 0;
}
