# The order of the library's units, written once: each unit of src/ may use (include and link)
# itself and the units before it in this list, never one after it. The build checks the links
# (phoneaud_check_layer_links) and a test checks every include (check_layering.cmake).
set(PHONEAUD_LAYERS
  port       # threads, locks, events, files, the log, text, message windows
  wav        # the RIFF WAVE layout
  alsa_config # alsa-lib configuration text: quoting, the plugins' option keys
  media      # audio files through FFmpeg
  sound      # the sound layers and the engine's PortAudio
  device     # the engine start rule, the device list, the handset's selection
  mixer      # the mixer object over a layer's mixers
  engine     # the sound player and the sound recorder
  keypad     # the handset's keypad and hook switch through udev, read by a thread of its own
  module)    # the exports, the module context, the monitor

# The alsa-lib plugins are loaded by alsa-lib, not by the library: each names the units it may
# use, which must not bring the library along.
set(PHONEAUD_PLUGIN_USES_alsa port wav alsa_config)
set(PHONEAUD_PLUGIN_USES_usb_card port alsa_config)
