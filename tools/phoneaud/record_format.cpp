/*
 * Settles which format a recording into a named file gets, using the lower-cased extension of the
 * name and libavformat's answer on whether a format claims that name. A -t that differs is refused
 * before an unclaimed extension is considered, so a run never gets both notices. An unclaimed or
 * absent extension still returns exit_ok.
 */
#include "record_format.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cctype>

namespace {

// The extension of `file`'s last component, lower case; empty without one.
std::string extension_of(const std::string &file)
{
    const size_t slash = file.rfind('/');
    const size_t dot = file.rfind('.');
    // A dot before the last slash belongs to a folder: "a.b/take" has no extension, and neither
    // has "take." with nothing after its dot.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == file.size())
        return {};
    std::string extension = file.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

} // namespace

int check_record_format(const record_options &options)
{
    const std::string extension = extension_of(options.file);
    const bool known = !extension.empty() && av_guess_format(nullptr, options.file.c_str(), nullptr) != nullptr;
    if (!options.type.empty() && options.type != extension) {
        // The 1 is the dot: "take.mp3" loses 3 + 1 characters, so -t wav suggests "take.wav".
        const std::string stem = options.file.substr(0, options.file.size() - (extension.empty() ? 0 : extension.size() + 1));
        report_notice("record: -t " + options.type + " does not match '" + options.shown_name() +
                      "': a file's format follows its extension" +
                      (options.type == "raw" ? std::string(" (raw samples go to standard output: record - -t raw)")
                                             : " (name it '" + shown_text(stem) + "." + options.type + "')"));
        return exit_usage;
    }
    if (!known && !quiet())
        report_notice("record: '" + options.shown_name() + "' " +
                      (extension.empty() ? "has no extension" : "has an extension no format claims") +
                      ": it is written as MP3");
    return exit_ok;
}
