// The preferred devices on plain ALSA. There is no system-wide preference as a sound server has
// one; alsa-lib's configuration names the default card (defaults.pcm.card and defaults.ctl.card,
// which distributions set in ~/.asoundrc or /etc/asound.conf) or a default PCM per direction
// (pcm.!default of type asym). The layer reads the preference from the configuration, and sets it
// by writing one marked block into the user's ~/.asoundrc; everything outside the block is kept
// byte for byte. With PHONEAUD_ALSA_PREFERENCE=private it writes nothing there and keeps the
// preference in a state file of its own, seen by the library alone.
#pragma once

#include "sound/alsa/alsa_cards.h"
#include "sound/alsa/asoundrc_file.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

constexpr const char *alsa_block_begin = "# >>> phoneaud preferred devices (written by libphoneaud, which replaces this "
                                         "block as a whole)";
constexpr const char *alsa_block_end = "# <<< phoneaud preferred devices";

// The card that `config` makes the default of `direction`, as an index into `cards`, or -1 when it
// names none of them.
int alsa_configured_preference(snd_config_t *config, const std::vector<alsa_card> &cards, sound_direction direction);

// The marked block that makes `output` and `input` (either may be null) the default devices.
std::string alsa_preference_block(const alsa_card *output, const alsa_card *input);

// `text` with its marked block replaced by `block`, or `block` appended when it has none; none
// when the text has a block's first line without its last one (the user's edit is not guessed at).
// A marker is a line of its own, whatever white space follows it (a CRLF line end, a blank); a
// second whole block after the first is removed.
std::optional<std::string> alsa_replace_block(const std::string &text, const std::string &block);

// `text` with `block` put in as alsa_replace_block puts it, or none with `why` saying why: also
// for a block that is not whole as written (a device name in it holds a line that reads as a
// marker).
std::optional<std::string> alsa_put_block(const std::string &text, const std::string &block, std::string &why);

// The card that the marked block in `text` makes the default of `direction` (an index into
// `cards`), or -1 when there is no block or it names none of them.
int alsa_block_preference(const std::string &text, const std::vector<alsa_card> &cards, sound_direction direction);

// Makes the block to write from the file's text as it is under the file's lock.
using alsa_block_maker = std::function<std::string(const std::string &text)>;

// Writes the block that `block_for` makes into the user's configuration file at `path` (created
// when missing), as asoundrc_update does (asoundrc_file.h).
asoundrc_outcome alsa_write_block(const std::string &path, const alsa_block_maker &block_for);

// The private preference: the control names of the preferred card per direction (output, input),
// each empty when not set. Reading a missing file gives both empty.
struct alsa_private_preference {
    std::string card[2];
};
bool alsa_private_preference_read(const std::string &path, alsa_private_preference &preference);
int alsa_private_preference_write(const std::string &path, const alsa_private_preference &preference);
