/* A Windows host of phoneaud.dll: a window and its message loop. It sets the handset's volumes,
 * plays a file and waits for WM_PHONE_END, then records two seconds of the handset's microphone.
 * The library's messages arrive at the window procedure like any window message.
 *
 *     phone_host PLAY_FILE RECORD_FILE
 *
 * Builds with MinGW-w64 (i686-w64-mingw32-gcc phone_host.c -Iinclude phoneaud.lib -o phone_host.exe)
 * or Microsoft's compiler (cl phone_host.c /Iinclude phoneaud.lib user32.lib shell32.lib). */
#include <phoneaud/phoneaud.h>

#include <shellapi.h>
#include <stdio.h>

#define RECORD_MILLISECONDS 2000

static const WCHAR *record_name;
static int stage; /* 0 playing, 1 recording, 2 done */
static int failed;

static LRESULT CALLBACK host_window(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_PHONE_VOLUME:
        printf("the handset's volumes: speaker %u, wave %u\n", (unsigned)wparam, (unsigned)lparam);
        return 0;
    case WM_PHONE_MUTED:
        printf("the handset is muted\n");
        return 0;
    case WM_PHONE_END:
        if (stage == 0) {
            printf(wparam == PHONE_END_COMPLETE ? "playback ended\n" : "playback failed\n");
            failed |= wparam != PHONE_END_COMPLETE;
            int32_t error = 0;
            PhoneSetRecordLimit(RECORD_MILLISECONDS);
            PhoneRecorder recorder = PhoneRecordFile(record_name, 44100, 1, 0, &error);
            if (!recorder) {
                printf("cannot record (error %d)\n", (int)error);
                failed = 1;
                PostQuitMessage(0);
                return 0;
            }
            stage = 1;
        } else if (stage == 1) {
            printf(wparam == PHONE_END_COMPLETE ? "recording ended\n" : "recording failed\n");
            failed |= wparam != PHONE_END_COMPLETE;
            stage = 2;
            PostQuitMessage(0);
        }
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

int main(void)
{
    int argc = 0;
    WCHAR **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 3) {
        fprintf(stderr, "usage: phone_host PLAY_FILE RECORD_FILE\n");
        return 2;
    }
    record_name = argv[2];

    WNDCLASSW window_class = {0};
    window_class.lpfnWndProc = host_window;
    window_class.hInstance = GetModuleHandleW(NULL);
    window_class.lpszClassName = L"phone_host";
    RegisterClassW(&window_class);
    /* The host's main window; shown or not, the library needs only its handle. */
    HWND window = CreateWindowExW(0, L"phone_host", L"phoneaud host", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 320, 200, NULL, NULL, window_class.hInstance, NULL);
    if (!window) {
        fprintf(stderr, "phone_host: no window (error %lu)\n", (unsigned long)GetLastError());
        return 1;
    }
    if (InitPhoneAudModule(window) != 1) {
        fprintf(stderr, "phone_host: the library could not be started\n");
        return 1;
    }
    const int found = PhoneSetDeviceProp(L"" PHONEAUD_HANDSET_NAME);
    if (found != 0) {
        fprintf(stderr, "phone_host: the handset's monitor could not be started (%d)\n", found);
        UninitPhoneAudModule();
        return 1;
    }

    const int set = SetPhoneVolume(45000, 50000);
    int32_t speaker = 0, wave = 0;
    const int read = GetPhoneVolume(&speaker, &wave);
    printf("volumes set (%d), read back (%d): speaker %d, wave %d\n", set, read, (int)speaker, (int)wave);
    failed |= set != 0;

    int32_t error = 0;
    PhonePlayer player = PhoneOpenSoundFile(argv[1], 0, &error, window);
    if (!player) {
        fprintf(stderr, "phone_host: cannot open the file to play (error %d)\n", (int)error);
        UninitPhoneAudModule();
        return 1;
    }
    int64_t duration = 0;
    GetDuration(player, &duration);
    printf("playing %lld ms\n", (long long)duration);
    PhonePlaySoundFile(player);

    MSG message;
    while (GetMessageW(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    UninitPhoneAudModule();
    DestroyWindow(window);
    LocalFree(argv);
    return failed || stage != 2 ? 1 : 0;
}
