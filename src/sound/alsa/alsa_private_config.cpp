#include "sound/alsa/alsa_private_config.h"

alsa_private_config::alsa_private_config()
{
    if (snd_config_update_r(&top_, &update_, nullptr) < 0) {
        if (top_)
            snd_config_delete(top_);
        top_ = nullptr;
    }
}

alsa_private_config::~alsa_private_config()
{
    if (top_)
        snd_config_delete(top_);
    if (update_)
        snd_config_update_free(update_);
}
