// The joining export: the host's UTF-16 names converted, then the files joined.
#include "media/media_file.h"
#include "phoneaud/phoneaud.h"
#include "port/last_error.h"
#include "port/text.h"

#include <new>
#include <vector>

extern "C" {

PHONEAUD_EXPORT int PhoneAudioCat(const PhoneWChar *output, const PhoneWChar *const *inputs, int32_t count)
{
    zv_last_error_clear();
    if (!output || !inputs || count < 1)
        return -1;
    utf8_name output_name;
    if (!utf16_to_utf8(output, output_name))
        return -1;
    std::vector<utf8_name> names;
    std::vector<const char *> input_names;
    // A count far beyond any list of files finds no memory: a failed join, like any other.
    try {
        names.resize(static_cast<size_t>(count));
        input_names.resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc &) {
        return -1;
    }
    // Every name is converted before anything is read: a refused name joins nothing.
    for (int32_t i = 0; i < count; ++i) {
        if (!utf16_to_utf8(inputs[i], names[i]))
            return -1;
        input_names[i] = names[i].text;
    }
    return media_file_join(output_name.text, input_names.data(), count);
}

} // extern "C"
