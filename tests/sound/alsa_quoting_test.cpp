// Names and paths written into alsa-lib's configuration: read back by alsa-lib's own parser,
// they must be the very bytes given, whatever those bytes are.
#include "alsa_config/quoting.h"
#include "sound/alsa_quiet_scope.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// What alsa-lib reads back as the value of `value <quoted text>`, or none when it refuses the text.
std::optional<std::string> read_back(const std::string &text)
{
    const std::string config_text = "value " + alsa_config_quoted(text) + "\nafter 1\n";
    snd_config_t *top = nullptr;
    snd_input_t *input = nullptr;
    if (snd_config_top(&top) < 0)
        return std::nullopt;
    std::optional<std::string> result;
    if (snd_input_buffer_open(&input, config_text.data(), static_cast<ssize_t>(config_text.size())) >= 0) {
        snd_config_t *node = nullptr;
        const char *value = nullptr;
        snd_config_t *after = nullptr;
        // The key after it is still there: the quoted text ended where it should.
        if (snd_config_load(top, input) >= 0 && snd_config_search(top, "value", &node) >= 0 &&
            snd_config_get_string(node, &value) >= 0 && value && snd_config_search(top, "after", &after) >= 0)
            result = value;
        snd_input_close(input);
    }
    snd_config_delete(top);
    return result;
}

TEST(AlsaQuoting, EveryByteReadsBackAsGiven)
{
    const alsa_quiet_scope quiet;
    std::string every_byte;
    for (int byte = 1; byte <= 255; ++byte) {
        const std::string text = std::string("a") + static_cast<char>(byte) + "b";
        EXPECT_EQ(read_back(text), text) << "byte " << byte;
        every_byte += static_cast<char>(byte);
    }
    EXPECT_EQ(read_back(every_byte), every_byte);

    // Sequences that mean something to the parser when they follow a backslash or stand alone.
    for (const std::string text : {"", "\\", "\\\\n", "\"", "\\\"", "line1\nline2", "a\\\nb", "\\x41", "\\101",
                                   "$HOME", "@func", "# not a comment", "<include>", "}", "tab\there", "\r\n"})
        EXPECT_EQ(read_back(text), text) << text;
}

} // namespace
