// The settings of one emulated card, read from its alsa-lib configuration node:
//
//   ctl.handset {
//       type phoneaud_usb_card
//       state "/run/user/1000/handset.state"  # required; its folder must exist
//       id "PHONE"                             # card id, at most 15 bytes
//       name "USB PHONE"                       # the USB product string, at most 31 bytes
//       longname "..."                         # default: "<name> at usb-0000:00:14.0-1, full speed"
//       playback "Speaker"                     # or "PCM": the playback elements' name
//       wave false                             # true: "PCM" playback elements beside "Speaker"
//       line_input false                       # true: a line source and a "Capture Source" selector
//       fine_steps false                       # true: volumes of 65536 steps
//       card -1                                # the index the card reports
//       present "/run/user/1000/handset.present"  # the card is plugged in while this file exists
//   }
#pragma once

#include "card_elements.h"

#include <alsa/asoundlib.h>

#include <string>

struct card_options {
    std::string state;
    std::string id = "Device";
    std::string name = "USB Device";
    std::string longname;
    card_variant variant;
    long card = -1;
    std::string present; // empty: always plugged in
};

// 0, or -EINVAL for an unknown key, a bad value, a missing state path or a text too long for its
// field of the card's information.
int card_options_parse(snd_config_t *conf, card_options &options);
