// The joining export: the host's UTF-16 names converted, then the files joined.
#include "media/media_file.h"
#include "phoneaud/phoneaud.h"
#include "port/text.h"

#include <memory>
#include <new>

extern "C" {

PHONEAUD_EXPORT int PhoneAudioCat(const char16_t *output, const char16_t *const *inputs, int32_t count)
{
    if (!output || !inputs || count < 1)
        return -1;
    ansi_name output_name;
    if (!utf16_to_ansi(output, output_name))
        return -1;
    std::unique_ptr<ansi_name[]> names(new (std::nothrow) ansi_name[count]);
    std::unique_ptr<const char *[]> input_names(new (std::nothrow) const char *[count]);
    if (!names || !input_names)
        return -1;
    // Every name is converted before anything is read: a refused name joins nothing.
    for (int32_t i = 0; i < count; ++i) {
        if (!utf16_to_ansi(inputs[i], names[i]))
            return -1;
        input_names[i] = names[i].text;
    }
    return media_file_join(output_name.text, input_names.get(), count);
}

} // extern "C"
