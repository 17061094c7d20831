/* Plays a file and runs a poll loop around the library's message descriptor, as an event loop
 * (GLib, Qt, libuv) would: it shows the position twice a second, prints every notification, and
 * stops at the end of playback.
 *
 *     poll_loop FILE
 */
#include <phoneaud/phoneaud.h>

#include <locale.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <uchar.h>

static int ascii_to_utf16(const char *text, char16_t *out, size_t capacity)
{
    size_t i = 0;
    for (; text[i] && i + 1 < capacity; ++i) {
        if ((unsigned char)text[i] >= 0x80)
            return 0; /* keep the example short: ASCII names only */
        out[i] = (char16_t)text[i];
    }
    out[i] = 0;
    return text[i] == 0;
}

static const char *message_name(uint32_t message)
{
    switch (message) {
    case WM_PHONE_VOLUME: return "WM_PHONE_VOLUME";
    case WM_PHONE_END: return "WM_PHONE_END";
    case WM_PHONE_MUTED: return "WM_PHONE_MUTED";
    case WM_PHONE_DEVICE: return "WM_PHONE_DEVICE";
    default: return "?";
    }
}

int main(int argc, char **argv)
{
    char16_t name[1024];
    if (argc != 2 || !ascii_to_utf16(argv[1], name, sizeof name / sizeof *name)) {
        fprintf(stderr, "usage: poll_loop FILE (an ASCII name)\n");
        return 2;
    }
    PhoneWindow window = PhoneCreateMessageWindow();
    if (!window || !InitPhoneAudModule(window) || PhoneSetDeviceProp(u"HOLTEK USB PHONE") != PHONE_OK) {
        fprintf(stderr, "poll_loop: the library could not be started\n");
        return 1;
    }
    int32_t error = 0;
    PhonePlayer player = PhoneOpenSoundFile(name, 0, &error, window);
    if (!player) {
        fprintf(stderr, "poll_loop: cannot open %s (error %d)\n", argv[1], (int)error);
        UninitPhoneAudModule();
        PhoneDestroyMessageWindow(window);
        return 1;
    }
    PhonePlaySoundFile(player);

    struct pollfd watched = {PhoneGetMessageFd(window), POLLIN, 0};
    int ended = 0;
    while (!ended) {
        /* Readable while messages wait; the time-out paces the position display. */
        if (poll(&watched, 1, 500) == 0) {
            int64_t position = 0;
            if (GetCurPos(player, &position) == PHONE_OK)
                printf("position %lld ms\n", (long long)position);
            continue;
        }
        PhoneMessage message;
        while (PhoneGetMessage(window, &message, 0) == 1) {
            printf("%s (%lu, %ld)\n", message_name(message.message), (unsigned long)message.wParam, (long)message.lParam);
            ended |= message.message == WM_PHONE_END;
        }
    }
    UninitPhoneAudModule();
    PhoneDestroyMessageWindow(window);
    return 0;
}
