// phoneaud join: joins audio files into one without re-encoding.
#include "commands.h"

#include <cstdio>
#include <sys/stat.h>

int run_join(const common_options &options, const std::string &output, const std::vector<std::string> &inputs)
{
    apply_common_options(options);
    const std::u16string output_name = library_name(output);
    std::vector<std::u16string> names;
    for (const auto &input : inputs)
        names.push_back(library_name(input));
    std::vector<const char16_t *> pointers;
    for (const auto &name : names)
        pointers.push_back(name.c_str());

    const int result = PhoneAudioCat(output_name.c_str(), pointers.data(), static_cast<int32_t>(pointers.size()));
    if (result != 1)
        return report_failure("join: could not join into '" + output + "'", result);
    struct stat info;
    const long long bytes = stat(output.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
    std::printf("Joined %zu file%s into %s (%lld bytes)\n", inputs.size(), inputs.size() == 1 ? "" : "s",
                output.c_str(), bytes);
    return exit_ok;
}
