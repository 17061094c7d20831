// phoneaud join: joins audio files into one without re-encoding.
#include "commands.h"
#include "input_check.h"

#include <cstdio>
#include <sys/stat.h>

namespace {

// Why the join failed, said about the first input at fault, and what the output holds then.
std::string join_failure(const std::string &output, const std::vector<std::string> &inputs)
{
    const std::string wanted = output_codec_for(output);
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::string why = unreadable_reason(inputs[i]);
        if (why.empty()) {
            const std::string codec = audio_codec_of(inputs[i]);
            if (!wanted.empty() && codec != wanted)
                why = "it is in another codec (" + codec + "; '" + shown_text(output) + "' takes " + wanted + ")";
        }
        if (why.empty())
            continue;
        // Built by appending: GCC 12 takes a literal + a temporary string for an overlapping copy
        // in a Release build (-Wrestrict, a false alarm), and the warnings are errors.
        std::string left = "no file was written";
        if (i > 0) {
            left = "'";
            left += shown_text(output);
            left += i == 1 ? "' holds the input before it" : "' holds the inputs before it";
        }
        return "join: cannot join '" + shown_text(inputs[i]) + "': " + why + "; " + left;
    }
    return "join: could not join into '" + shown_text(output) + "'";
}

} // namespace

int run_join(const common_options &options, const std::string &output, const std::vector<std::string> &inputs)
{
    if (options.json)
        return refuse_json("join");
    if (const int code = apply_common_options(options); code != exit_ok)
        return code;
    // An input that cannot even be opened is said before anything is written.
    for (const auto &input : inputs)
        if (const std::string why = unopenable_reason(input); !why.empty())
            return report_failure("join: cannot join '" + shown_text(input) + "': " + why + "; no file was written",
                                  PHONE_ERROR_FAILED);
    const std::u16string output_name = library_name(output);
    std::vector<std::u16string> names;
    for (const auto &input : inputs)
        names.push_back(library_name(input));
    std::vector<const char16_t *> pointers;
    for (const auto &name : names)
        pointers.push_back(name.c_str());

    const int result = PhoneAudioCat(output_name.c_str(), pointers.data(), static_cast<int32_t>(pointers.size()));
    if (result != 1)
        return report_failure(join_failure(output, inputs), result);
    struct stat info;
    const long long bytes = stat(output.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
    if (!quiet())
        std::fprintf(stderr, "Joined %zu file%s into %s (%lld bytes)\n", inputs.size(), inputs.size() == 1 ? "" : "s",
                     shown_text(output).c_str(), bytes);
    return exit_ok;
}
