// A PCM definition made to stand alone. A card's PCM in the user's configuration may name other
// PCMs ("null", "hw:1", a dmix of the user's own) that alsa-lib's own files or the user's define;
// the engine's configuration holds only the library's PCMs, so each name is replaced by the
// definition it names, as alsa-lib would open it (arguments filled in, functions evaluated).
#pragma once

#include <alsa/asoundlib.h>

// Replaces, inside `definition` (a node the caller owns), every PCM named by a "pcm" entry (a
// plugin's slave.pcm, an asym's playback.pcm and capture.pcm, ...) by that PCM's definition in
// `config`, again inside those, a few levels deep. A name `config` does not define stays a name.
void alsa_inline_named_pcms(snd_config_t *config, snd_config_t *definition);
