#!/usr/bin/env python3
"""Plays a file through the handset and prints the notifications until playback ends.

    PHONEAUD_LIBRARY=build/lib/libphoneaud.so python3 examples/python/play.py FILE
"""

import sys

# The example runs from read-only or shared places such as the package's documentation folder:
# compiled copies of its module would be left behind there.
sys.dont_write_bytecode = True

import phoneaud  # noqa: E402


def main():
    if len(sys.argv) != 2:
        print("usage: play.py FILE", file=sys.stderr)
        return 2
    with phoneaud.Module() as module:
        try:
            speaker, wave = module.volumes()
            print(f"volumes: speaker {speaker}, wave {wave}")
            player = module.play(sys.argv[1])
        except phoneaud.PhoneError as error:
            print(f"play.py: {error}", file=sys.stderr)
            return 1
        print(f"playing {sys.argv[1]} ({module.duration_ms(player)} ms)")
        for message, w_param, l_param in module.messages():
            print(f"{phoneaud.MESSAGE_NAMES.get(message, message)} ({w_param}, {l_param})")
            if message == phoneaud.WM_PHONE_END:
                if w_param != phoneaud.PHONE_END_COMPLETE:
                    print("play.py: no sound reached the handset (its output failed)", file=sys.stderr)
                    return 1
                break
    return 0


if __name__ == "__main__":
    sys.exit(main())
