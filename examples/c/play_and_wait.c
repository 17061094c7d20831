/* Plays a file through the handset and waits for the end of playback with PhoneGetMessage.
 *
 *     play_and_wait FILE
 */
#include <phoneaud/phoneaud.h>

#include <locale.h>
#include <stdio.h>
#include <string.h>
#include <uchar.h>
#include <wchar.h>

/* The library takes names as UTF-16; the program's arguments are UTF-8. */
static int to_utf16(const char *text, char16_t *out, size_t capacity)
{
    mbstate_t state;
    memset(&state, 0, sizeof state);
    size_t used = 0;
    const char *end = text + strlen(text);
    while (text < end && used + 1 < capacity) {
        size_t step = mbrtoc16(&out[used], text, (size_t)(end - text), &state);
        if (step == (size_t)-1 || step == (size_t)-2)
            return 0;
        if (step != (size_t)-3)
            text += step;
        ++used;
    }
    out[used] = 0;
    return text == end;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: play_and_wait FILE\n");
        return 2;
    }
    setlocale(LC_CTYPE, "C.UTF-8");
    char16_t name[1024];
    if (!to_utf16(argv[1], name, sizeof name / sizeof *name)) {
        fprintf(stderr, "play_and_wait: the name is not valid UTF-8\n");
        return 1;
    }

    PhoneWindow window = PhoneCreateMessageWindow();
    if (!window || !InitPhoneAudModule(window) || PhoneSetDeviceProp(u"HOLTEK USB PHONE") != PHONE_OK) {
        fprintf(stderr, "play_and_wait: the library could not be started\n");
        return 1;
    }

    int32_t error = 0;
    PhonePlayer player = PhoneOpenSoundFile(name, 0, &error, window);
    if (!player) {
        fprintf(stderr, "play_and_wait: cannot open %s (error %d)\n", argv[1], (int)error);
        UninitPhoneAudModule();
        PhoneDestroyMessageWindow(window);
        return 1;
    }
    int64_t duration = 0;
    GetDuration(player, &duration);
    printf("playing %s (%lld ms)\n", argv[1], (long long)duration);
    PhonePlaySoundFile(player);

    /* WM_PHONE_END comes when the file has played to its end, or when no sound could reach the
       handset; its wParam tells which. */
    PhoneMessage message;
    while (PhoneGetMessage(window, &message, -1) == 1 && message.message != WM_PHONE_END)
        ;
    const int played = message.message == WM_PHONE_END && message.wParam == PHONE_END_COMPLETE;
    printf(played ? "playback ended\n" : "playback failed: no sound reached the handset\n");

    UninitPhoneAudModule();
    PhoneDestroyMessageWindow(window);
    return played ? 0 : 1;
}
