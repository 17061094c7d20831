#include "port/text.h"

#include <cstdint>
#include <cstring>

namespace {

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Appends the UTF-8 form of `code_point`; false when it does not fit in `capacity`.
bool append_utf8(uint32_t code_point, char *out, size_t &used, size_t capacity)
{
    unsigned char bytes[4];
    size_t count;
    if (code_point < 0x80) {
        bytes[0] = static_cast<unsigned char>(code_point);
        count = 1;
    } else if (code_point < 0x800) {
        bytes[0] = static_cast<unsigned char>(0xC0 | (code_point >> 6));
        bytes[1] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
        count = 2;
    } else if (code_point < 0x10000) {
        bytes[0] = static_cast<unsigned char>(0xE0 | (code_point >> 12));
        bytes[1] = static_cast<unsigned char>(0x80 | ((code_point >> 6) & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
        count = 3;
    } else {
        bytes[0] = static_cast<unsigned char>(0xF0 | (code_point >> 18));
        bytes[1] = static_cast<unsigned char>(0x80 | ((code_point >> 12) & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | ((code_point >> 6) & 0x3F));
        bytes[3] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
        count = 4;
    }
    if (used + count > capacity)
        return false;
    memcpy(out + used, bytes, count);
    used += count;
    return true;
}

template <class Unit>
bool convert_utf16(const Unit *name, utf8_name &out)
{
    memset(out.text, 0, sizeof out.text);
    if (!name)
        return false;

    constexpr size_t capacity = utf8_name_bytes - 1;
    size_t used = 0;
    for (const Unit *unit = name; *unit; ++unit) {
        uint32_t code_point = *unit;
        const bool pair = is_high_surrogate(*unit) && is_low_surrogate(unit[1]);
        if (pair) {
            code_point = 0x10000 + ((code_point - 0xD800) << 10) + (unit[1] - 0xDC00);
            ++unit;
        }
        const bool lone_surrogate = !pair && (is_high_surrogate(code_point) || is_low_surrogate(code_point));
        if (lone_surrogate || !append_utf8(code_point, out.text, used, capacity)) {
            memset(out.text, 0, sizeof out.text);
            return false;
        }
    }
    return true;
}

} // namespace

bool utf16_to_utf8(const char16_t *name, utf8_name &out)
{
    return convert_utf16(name, out);
}

#ifdef _WIN32
bool utf16_to_utf8(const wchar_t *name, utf8_name &out)
{
    return convert_utf16(name, out);
}
#endif
