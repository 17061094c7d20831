// Joins two inputs cut from the fuzzer's data into one output, without re-encoding.
#include "fuzz_file.h"
#include "media/media_file.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first byte picks the output's container, the second where the first input ends.
    static const char *const output_suffixes[] = {".mp3", ".wav", ".flac", ".ogg", ".m4a"};
    if (size < 2)
        return 0;
    const char *suffix = output_suffixes[data[0] % (sizeof output_suffixes / sizeof *output_suffixes)];
    const size_t rest = size - 2;
    const size_t split = (data[1] * rest) / 255;
    fuzz_file first(data + 2, split, ".in");
    fuzz_file second(data + 2 + split, rest - split, ".in");
    const std::string output = std::string(first.path()) + ".out" + suffix;
    const char *inputs[] = {first.path(), second.path()};
    media_file_join(output.c_str(), inputs, 2);
    unlink(output.c_str());
    return 0;
}
