#include "sound/alsa/alsa_preference.h"
#include "alsa_config/quoting.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string config_string(snd_config_t *node, const char *key)
{
    snd_config_t *found = nullptr;
    const char *text = nullptr;
    if (snd_config_search(node, key, &found) < 0 || snd_config_get_string(found, &text) < 0 || !text)
        return {};
    return text;
}

// The PCM a default PCM's side names: a PCM name, or a plug (or other plugin) whose slave names one.
std::string side_pcm_name(snd_config_t *side)
{
    const char *text = nullptr;
    if (snd_config_get_string(side, &text) >= 0 && text)
        return text;
    std::string slave = config_string(side, "slave.pcm");
    return slave.empty() ? config_string(side, "slave") : slave;
}

// The names under which alsa-lib reaches `card`'s PCM of `direction`.
bool names_card(const alsa_card &card, sound_direction direction, const std::string &pcm)
{
    const std::string &own = card.pcm_of(direction);
    if (own.empty())
        return false;
    if (pcm == own || card.kernel_index < 0)
        return pcm == own;
    const std::string device = own.substr(own.find(',') + 1);
    for (const std::string &card_name : {std::to_string(card.kernel_index), card.id})
        for (const std::string &plugin : {std::string("hw:"), std::string("plughw:")})
            if (pcm == plugin + card_name + "," + device || (device == "0" && pcm == plugin + card_name) ||
                pcm == plugin + "CARD=" + card_name + ",DEV=" + device)
                return true;
    return false;
}

int kernel_card_named(const std::vector<alsa_card> &cards, snd_config_t *node)
{
    long index = -1;
    const char *id = nullptr;
    if (snd_config_get_integer(node, &index) < 0) {
        if (snd_config_get_string(node, &id) < 0 || !id)
            return -1;
        char *end = nullptr;
        index = std::strtol(id, &end, 10);
        if (*id == '\0' || *end != '\0')
            index = -1;
    }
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

int write_whole(int fd, const std::string &text)
{
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        written += static_cast<size_t>(n);
    }
    return 0;
}

bool read_text(const std::string &path, std::string &text, int &error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = errno;
        return false;
    }
    std::ostringstream content;
    content << file.rdbuf();
    text = content.str();
    error = file.bad() ? EIO : 0;
    return error == 0;
}

// Replaces the file at `path` by `text`: a temporary file in the same folder, with the old file's
// permissions, renamed over it.
int replace_file(const std::string &path, const std::string &text, mode_t mode)
{
    std::string temporary = path + ".phoneaud-XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return errno;
    int error = write_whole(fd, text);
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
    snd_config_t *side = nullptr;
    // A default PCM per direction decides alone; any other default leaves it to the card setting.
    if (snd_config_search(config, "pcm.default", &default_pcm) >= 0 && config_string(default_pcm, "type") == "asym") {
        if (snd_config_search(default_pcm, direction == sound_direction::input ? "capture.pcm" : "playback.pcm",
                              &side) < 0)
            return -1;
        const std::string pcm = side_pcm_name(side);
        for (size_t i = 0; i < cards.size(); ++i)
            if (names_card(cards[i], direction, pcm))
                return static_cast<int>(i);
        return -1;
    }
    snd_config_t *card = nullptr;
    if (snd_config_search(config, "defaults.pcm.card", &card) < 0)
        return -1;
    return kernel_card_named(cards, card);
}

std::string alsa_preference_block(const alsa_card *output, const alsa_card *input)
{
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

std::optional<std::string> alsa_replace_block(const std::string &text, const std::string &block)
{
    // The markers count only as whole lines.
    auto find_line = [&text](const std::string &line, size_t from) -> size_t {
        for (size_t at = text.find(line, from); at != std::string::npos; at = text.find(line, at + 1)) {
            const size_t end = at + line.size();
            if ((at == 0 || text[at - 1] == '\n') && (end == text.size() || text[end] == '\n'))
                return at;
        }
        return std::string::npos;
    };
    const size_t begin = find_line(alsa_block_begin, 0);
    if (begin == std::string::npos) {
        const bool needs_newline = !text.empty() && text.back() != '\n';
        return text + (needs_newline ? "\n" : "") + block;
    }
    const size_t end = find_line(alsa_block_end, begin);
    if (end == std::string::npos)
        return std::nullopt;
    size_t after = end + std::string(alsa_block_end).size();
    if (after < text.size())
        ++after; // the block's own line end
    return text.substr(0, begin) + block + text.substr(after);
}

int alsa_write_block(const std::string &path, const std::string &block)
{
    // A link (dotfiles kept elsewhere) stays a link: the file it points at is replaced.
    std::string target = path;
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved))
        target = resolved;
    else if (errno != ENOENT)
        return errno;

    std::string text;
    mode_t mode = 0644;
    struct stat status {};
    if (stat(target.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode))
            return EINVAL;
        mode = status.st_mode & 07777;
        int error = 0;
        if (!read_text(target, text, error))
            return error;
    } else if (errno != ENOENT) {
        return errno;
    }
    const std::optional<std::string> replaced = alsa_replace_block(text, block);
    if (!replaced)
        return EINVAL;
    if (*replaced == text)
        return 0;
    return replace_file(target, *replaced, mode);
}

bool alsa_private_preference_read(const std::string &path, alsa_private_preference &preference)
{
    preference = {};
    std::ifstream file(path);
    if (!file)
        return errno == ENOENT;
    for (std::string line; std::getline(file, line);) {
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
    if (slash != std::string::npos) {
        // The state folder and its parents, private to the user.
        for (size_t at = path.find('/', 1); at != std::string::npos && at <= slash; at = path.find('/', at + 1))
            if (mkdir(path.substr(0, at).c_str(), 0700) != 0 && errno != EEXIST)
                return errno;
    }
    return replace_file(path, "output " + preference.card[0] + "\ninput " + preference.card[1] + "\n", 0600);
}
