#include "sound/alsa/alsa_preference.h"
#include "alsa_config/quoting.h"
#include "port/regular_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string config_string(snd_config_t *node, const char *key)
{
    snd_config_t *found = nullptr;
    const char *text = nullptr;
    // A missing key, a node that is no string and a null text all give the empty string, which
    // lets callers chain fallbacks.
    if (snd_config_search(node, key, &found) < 0 || snd_config_get_string(found, &text) < 0 || !text)
        return {};
    return text;
}

// The names under which alsa-lib reaches `card`'s PCM of `direction`.
bool names_card(const alsa_card &card, sound_direction direction, const std::string &pcm)
{
    const std::string &own = card.pcm_of(direction);
    // Without this, a card that lacks this direction would match a side that names no PCM, as both
    // names are empty.
    if (own.empty())
        return false;
    if (pcm == own || card.kernel_index < 0)
        return pcm == own;
    // An own PCM "hw:1,0" gives device "0"; a name without a comma is taken whole, as npos + 1 is
    // 0. For card 1 with id "PCH" this accepts "plughw:PCH,0" and "hw:CARD=PCH,DEV=0", and also
    // the short "hw:1", which is allowed for device 0 alone.
    const std::string device = own.substr(own.find(',') + 1);
    for (const std::string &card_name : {std::to_string(card.kernel_index), card.id})
        for (const std::string &plugin : {std::string("hw:"), std::string("plughw:")})
            if (pcm == plugin + card_name + "," + device || (device == "0" && pcm == plugin + card_name) ||
                pcm == plugin + "CARD=" + card_name + ",DEV=" + device)
                return true;
    return false;
}

// What a PCM definition of the default leads to: one of the cards, none of them (a PCM of
// another kind: "null", a card not listed), or nothing the configuration alone tells (a plugin
// with no slave, such as a sound server's; a definition made by functions), which leaves it to
// the card setting.
constexpr int names_no_card = -1, cannot_tell = -2;
// Definitions that name each other in a ring end here.
constexpr int max_pcm_depth = 16;

int card_behind(snd_config_t *config, snd_config_t *pcm, const std::vector<alsa_card> &cards,
                sound_direction direction, int depth);

// A PCM by name: a card's own PCM under any of its names, or another PCM of the configuration.
int card_named(snd_config_t *config, const std::string &name, const std::vector<alsa_card> &cards,
               sound_direction direction, int depth)
{
    for (size_t i = 0; i < cards.size(); ++i)
        if (names_card(cards[i], direction, name))
            return static_cast<int>(i);
    snd_config_t *defined = nullptr;
    // A name with arguments ("hw:9", "plughw:X,1") is a card's, and none here.
    if (name.find(':') == std::string::npos && snd_config_search(config, ("pcm." + name).c_str(), &defined) >= 0)
        return card_behind(config, defined, cards, direction, depth + 1);
    return names_no_card;
}

// `type hw card C device D`: the name "hw:C,D" that names_card knows.
int hw_card(snd_config_t *config, snd_config_t *pcm, const std::vector<alsa_card> &cards, sound_direction direction,
            int depth)
{
    snd_config_t *card = nullptr;
    snd_config_t *device = nullptr;
    long number = 0;
    const char *id = nullptr;
    std::string card_name;
    if (snd_config_search(pcm, "card", &card) < 0)
        return cannot_tell; // alsa-lib's own default card
    if (snd_config_get_integer(card, &number) >= 0)
        card_name = std::to_string(number);
    else if (snd_config_get_string(card, &id) >= 0 && id && *id != '$')
        card_name = id;
    else
        return cannot_tell;
    long device_number = 0;
    if (snd_config_search(pcm, "device", &device) >= 0 && snd_config_get_integer(device, &device_number) < 0)
        return cannot_tell;
    return card_named(config, "hw:" + card_name + "," + std::to_string(device_number), cards, direction, depth);
}

int card_behind(snd_config_t *config, snd_config_t *pcm, const std::vector<alsa_card> &cards,
                sound_direction direction, int depth)
{
    if (depth > max_pcm_depth)
        return cannot_tell;
    const char *text = nullptr;
    if (snd_config_get_string(pcm, &text) >= 0)
        return text ? card_named(config, text, cards, direction, depth) : names_no_card;
    if (snd_config_get_type(pcm) != SND_CONFIG_TYPE_COMPOUND)
        return cannot_tell;
    const std::string type = config_string(pcm, "type");
    snd_config_t *next = nullptr;
    if (type == "asym")
        return snd_config_search(pcm, direction == sound_direction::input ? "capture.pcm" : "playback.pcm", &next) >= 0
                   ? card_behind(config, next, cards, direction, depth + 1)
                   : names_no_card;
    if (type == "hw")
        return hw_card(config, pcm, cards, direction, depth);
    // A plugin over another PCM: plug, dmix, dsnoop, softvol, route, rate, ...
    if (snd_config_search(pcm, "slave.pcm", &next) >= 0 ||
        (snd_config_search(pcm, "slave", &next) >= 0 && snd_config_get_type(next) == SND_CONFIG_TYPE_STRING))
        return card_behind(config, next, cards, direction, depth + 1);
    return cannot_tell;
}

int kernel_card_named(const std::vector<alsa_card> &cards, snd_config_t *node)
{
    long index = -1;
    const char *id = nullptr;
    // The setting may be an integer, a number in a string or a card id. Text such as "1x" is no
    // number, so index goes back to -1 and only the id can match.
    if (snd_config_get_integer(node, &index) < 0) {
        if (snd_config_get_string(node, &id) < 0 || !id)
            return -1;
        char *end = nullptr;
        index = std::strtol(id, &end, 10);
        if (*id == '\0' || *end != '\0')
            index = -1;
    }
    // Cards with a negative kernel_index are skipped, or an index of -1 would match them.
    for (size_t i = 0; i < cards.size(); ++i)
        if (cards[i].kernel_index >= 0 && (cards[i].kernel_index == index || (id && cards[i].id == id)))
            return static_cast<int>(i);
    return -1;
}

// A plug over the card's PCM, at the card's own channel count when it is known (as the engine's
// PCMs are, see alsa_layer.cpp).
std::string plug_side(const char *side, const alsa_card &card, sound_direction direction)
{
    const uint32_t channels = card.pcm_channels_of(direction);
    return "    " + std::string(side) + ".pcm { type plug slave { pcm " + alsa_config_quoted(card.pcm_of(direction)) +
           (channels ? " channels " + std::to_string(channels) : std::string()) + " } }\n";
}

// Replaces the file at `path` by `text`: a temporary file in the same folder, with the old file's
// permissions, renamed over it.
int replace_file(const std::string &path, const std::string &text, mode_t mode)
{
    std::string temporary = path + ".phoneaud-XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return errno;
    int error = zv_write_all(fd, text);
    if (error == 0 && fchmod(fd, mode) != 0)
        error = errno;
    if (error == 0 && fsync(fd) != 0)
        error = errno;
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0)
        unlink(temporary.c_str());
    return error;
}

} // namespace

int alsa_configured_preference(snd_config_t *config, const std::vector<alsa_card> &cards, sound_direction direction)
{
    if (!config)
        return -1;
    snd_config_t *default_pcm = nullptr;
    // The default PCM decides where it leads where alsa-lib would open it: through names of other
    // PCMs, an asym's side of the direction, plugins' slaves, down to a card's PCM or another PCM.
    // Where the configuration alone cannot tell, the card setting decides.
    if (snd_config_search(config, "pcm.default", &default_pcm) >= 0) {
        const int card = card_behind(config, default_pcm, cards, direction, 0);
        if (card != cannot_tell)
            return card;
    }
    snd_config_t *card = nullptr;
    if (snd_config_search(config, "defaults.pcm.card", &card) < 0)
        return -1;
    return kernel_card_named(cards, card);
}

std::string alsa_preference_block(const alsa_card *output, const alsa_card *input)
{
    // With both cards null the block is just its two marker lines, which clears an earlier
    // preference when it replaces one.
    std::string block = std::string(alsa_block_begin) + "\n";
    if (output || input) {
        block += "pcm.!default {\n    type asym\n";
        if (output)
            block += plug_side("playback", *output, sound_direction::output);
        if (input)
            block += plug_side("capture", *input, sound_direction::input);
        block += "}\n";
    }
    // The mixer that programs open by default follows the playback device.
    if (const alsa_card *mixer = output ? output : input) {
        // With no output the capture card is used here. A card without a kernel number has no id
        // to give to "type hw", so its control name is written instead.
        if (mixer->kernel_index >= 0) {
            block += "ctl.!default { type hw card " + alsa_config_quoted(mixer->id) + " }\n";
            block += "defaults.ctl.card " + alsa_config_quoted(mixer->id) + "\n";
            block += "defaults.pcm.card " + alsa_config_quoted(mixer->id) + "\n";
        } else {
            block += "ctl.!default " + alsa_config_quoted(mixer->ctl_name) + "\n";
        }
    }
    return block + alsa_block_end + "\n";
}

namespace {

// A marker line: the marker, then nothing but white space (a CRLF file's carriage return, a blank
// an editor left) up to the line's end.
struct marker_line {
    size_t begin = std::string::npos; // where the line starts
    size_t end = std::string::npos;   // just after its line feed, or the text's end
};

marker_line find_marker(const std::string &text, const char *marker, size_t from)
{
    const std::string_view wanted(marker);
    for (size_t at = from; at < text.size();) {
        size_t line_end = text.find('\n', at);
        if (line_end == std::string::npos)
            line_end = text.size();
        std::string_view line(text.data() + at, line_end - at);
        const size_t last = line.find_last_not_of(" \t\r\v\f");
        line = line.substr(0, last == std::string_view::npos ? 0 : last + 1);
        if (line == wanted)
            return {at, line_end < text.size() ? line_end + 1 : line_end};
        at = line_end + 1;
    }
    return {};
}

struct block_place {
    marker_line first; // the begin marker's line
    marker_line last;  // the end marker's line
};

// The first whole marked block at or after `from`; `first.begin` is npos when there is no begin
// marker, `last.begin` when the block has no end.
block_place find_block(const std::string &text, size_t from)
{
    block_place place;
    place.first = find_marker(text, alsa_block_begin, from);
    if (place.first.begin != std::string::npos)
        place.last = find_marker(text, alsa_block_end, place.first.end);
    return place;
}

} // namespace

std::optional<std::string> alsa_replace_block(const std::string &text, const std::string &block)
{
    const block_place place = find_block(text, 0);
    if (place.first.begin == std::string::npos) {
        const bool needs_newline = !text.empty() && text.back() != '\n';
        return text + (needs_newline ? "\n" : "") + block;
    }
    if (place.last.begin == std::string::npos)
        return std::nullopt;
    std::string result = text.substr(0, place.first.begin) + block;
    // Later whole blocks (left by writers that did not see the first) go: one block decides.
    size_t kept_from = place.last.end;
    for (block_place later = find_block(text, kept_from); later.last.begin != std::string::npos;
         later = find_block(text, kept_from)) {
        result += text.substr(kept_from, later.first.begin - kept_from);
        kept_from = later.last.end;
    }
    return result + text.substr(kept_from);
}

int alsa_block_preference(const std::string &text, const std::vector<alsa_card> &cards, sound_direction direction)
{
    const block_place place = find_block(text, 0);
    if (place.last.begin == std::string::npos)
        return -1;
    const std::string block = text.substr(place.first.begin, place.last.end - place.first.begin);
    snd_config_t *top = nullptr;
    snd_input_t *input = nullptr;
    if (snd_config_top(&top) < 0)
        return -1;
    int card = -1;
    if (snd_input_buffer_open(&input, block.data(), static_cast<ssize_t>(block.size())) >= 0) {
        if (snd_config_load(top, input) >= 0)
            card = alsa_configured_preference(top, cards, direction);
        snd_input_close(input);
    }
    snd_config_delete(top);
    return card;
}

std::optional<std::string> alsa_put_block(const std::string &text, const std::string &block, std::string &why)
{
    // A device name holding a line feed and a marker after it would end the block early (or
    // begin another) when the file is read again: such a block is not written.
    const block_place own = find_block(block, 0);
    if (own.first.begin != 0 || own.last.end != block.size() ||
        find_marker(block, alsa_block_begin, own.first.end).begin != std::string::npos) {
        why = "a device name holds a line that reads as one of the block's markers; nothing is written";
        return std::nullopt;
    }
    std::optional<std::string> replaced = alsa_replace_block(text, block);
    if (!replaced)
        why = "it holds the first line of phoneaud's block without its last; it is left as it is";
    return replaced;
}

asoundrc_outcome alsa_write_block(const std::string &path, const alsa_block_maker &block_for)
{
    return asoundrc_update(path, [&block_for](const std::string &text, std::string &why) {
        return alsa_put_block(text, block_for(text), why);
    });
}

bool alsa_private_preference_read(const std::string &path, alsa_private_preference &preference)
{
    preference = {};
    std::ifstream file(path);
    if (!file)
        return errno == ENOENT;
    for (std::string line; std::getline(file, line);) {
        // Only the first space splits, so a value may hold spaces. Unknown keys are ignored, and
        // the last line of a repeated key wins.
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (key == "output")
            preference.card[0] = value;
        else if (key == "input")
            preference.card[1] = value;
    }
    return !file.bad();
}

int alsa_private_preference_write(const std::string &path, const alsa_private_preference &preference)
{
    const size_t slash = path.rfind('/');
    // For "/a/b/c" this makes "/a" and then "/a/b"; the search starts at 1 to pass over the root's
    // slash.
    if (slash != std::string::npos) {
        // The state folder and its parents, private to the user.
        for (size_t at = path.find('/', 1); at != std::string::npos && at <= slash; at = path.find('/', at + 1))
            if (mkdir(path.substr(0, at).c_str(), 0700) != 0 && errno != EEXIST)
                return errno;
    }
    return replace_file(path, "output " + preference.card[0] + "\ninput " + preference.card[1] + "\n", 0600);
}
