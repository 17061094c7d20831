// The library's audio engine is its own: a host that plays through alsa-lib and PortAudio itself
// keeps its configuration, its engine and its streams while the library starts and stops its
// engine, and sees none of the library's devices (the host program, sharing_host, checks it).
#include "support/child_process.h"
#include "support/virtual_system.h"

#include <gtest/gtest.h>

#include <fstream>

TEST(HostSharing, TheHostsOwnAlsaLibAndPortAudioKeepWorkingWhileTheLibraryStartsItsEngine)
{
    const virtual_system sound;
    // The host's own alsa-lib configuration: unpaced PCMs (PortAudio insists on a "default").
    const std::string host_config = sound.dir() + "/host-asound.conf";
    std::ofstream(host_config) << "pcm.host_out { type null }\npcm.default { type null }\n";

    const process_result result =
        run_process({"/usr/bin/env", "ALSA_CONFIG_PATH=" + host_config, SHARING_HOST_PATH, "host_out"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "volume 32768 32768\n");
}
