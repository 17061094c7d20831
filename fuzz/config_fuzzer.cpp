// Text that reaches alsa-lib's configuration from outside: a device's name, quoted into the block
// of the preferred devices, and the user's ~/.asoundrc that the block is put into. The first byte
// says how much of the rest is the name; what follows it is the file's text.
// What must hold: the block goes in once (putting it in again changes nothing), and alsa-lib reads
// back from the file the card that the name's every byte names; or the block is refused whole.
#include "sound/alsa/alsa_preference.h"
#include "alsa_config/quoting.h"
#include "sound/alsa_quiet_scope.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const alsa_quiet_scope quiet;
    const size_t name_size = std::min<size_t>(data[0], size - 1);
    std::string name(reinterpret_cast<const char *>(data + 1), name_size);
    name.erase(std::remove(name.begin(), name.end(), '\0'), name.end()); // a C string holds no NUL
    if (name.empty())
        name = "card";
    const std::string text(reinterpret_cast<const char *>(data + 1 + name_size), size - 1 - name_size);

    alsa_card card; // a card alsa-lib knows by configuration, as PHONEAUD_ALSA_CARDS names them
    card.ctl_name = card.pcm[0] = card.pcm[1] = name;
    const std::vector<alsa_card> cards = {card};
    const std::string block = alsa_preference_block(&card, &card);
    std::string why;
    const std::optional<std::string> put = alsa_put_block(text, block, why);
    if (!put)
        return 0;
    if (put->find(block) == std::string::npos || alsa_put_block(*put, block, why) != put)
        abort();
    if (alsa_block_preference(*put, cards, sound_direction::output) != 0 ||
        alsa_block_preference(*put, cards, sound_direction::input) != 0)
        abort();
    return 0;
}
