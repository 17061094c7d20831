// What the tool's tests share: the tool's command line and the sound files they give it.
#pragma once

#include "support/wav_file.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tool_run {

constexpr int rate = 8000;

// A tone of `seconds_long` at `rate`, mono.
inline std::vector<int16_t> tone_samples(double seconds_long)
{
    std::vector<int16_t> samples(static_cast<size_t>(seconds_long * rate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>((i * 97) % 20000 - 10000);
    return samples;
}

// A mono 16-bit WAV of `seconds_long`, returning its samples.
inline std::vector<int16_t> make_wav(const std::string &path, double seconds_long)
{
    const std::vector<int16_t> samples = tone_samples(seconds_long);
    write_wav(path, {1, 1, rate, 16, to_bytes(samples)});
    return samples;
}

// The tool's command line with `args`.
inline std::vector<std::string> tool(std::vector<std::string> args)
{
    args.insert(args.begin(), PHONEAUD_TOOL_PATH);
    return args;
}

// A shell command line (sh -c) that runs the tool with `args_text` (already quoted as the shell
// wants it) in the middle of `before` and `after`.
inline std::vector<std::string> shell(const std::string &before, const std::string &args_text, const std::string &after)
{
    return {"bash", "-c", before + "'" + PHONEAUD_TOOL_PATH + "' " + args_text + after};
}

} // namespace tool_run
