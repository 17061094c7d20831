// Whether a text is well-formed UTF-8, as glibc's own decoder judges it (iconv): a check of the
// library's output that shares none of its code.
#pragma once

#include <iconv.h>

#include <string>
#include <vector>

inline bool well_formed_utf8(const std::string &text)
{
    const iconv_t decoder = iconv_open("UTF-32LE", "UTF-8");
    if (decoder == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string in = text;
    std::vector<char> out(4 * text.size() + 4);
    char *in_at = in.data();
    size_t in_left = in.size();
    char *out_at = out.data();
    size_t out_left = out.size();
    const bool whole = iconv(decoder, &in_at, &in_left, &out_at, &out_left) != static_cast<size_t>(-1) && in_left == 0;
    iconv_close(decoder);
    return whole;
}
