// Keeps alsa-lib's diagnostics off the host's standard error while it lives, on the calling thread
// alone: every call of the library into its audio engine runs inside one, so a host that starts
// the engine every two seconds gets nothing on its terminal. alsa-lib's own handler, which would
// print them, asks the thread's handler first; a host that uses alsa-lib itself keeps its own
// messages on its other threads and outside the library's calls, and a handler of its own
// (which then gets the library's messages too).
#pragma once

#include <alsa/asoundlib.h>

class alsa_quiet_scope {
public:
    alsa_quiet_scope();
    ~alsa_quiet_scope();
    alsa_quiet_scope(const alsa_quiet_scope &) = delete;
    alsa_quiet_scope &operator=(const alsa_quiet_scope &) = delete;

private:
    snd_local_error_handler_t previous_;
};
