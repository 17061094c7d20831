/* A C host of phoneaud.dll as a Windows program is built: windows.h, the shipped header and
 * import library, and nothing of the library's own build. The compiler (with -Werror) holds every
 * entry to the type a host written for the interface expects, HWND windows, WCHAR names and the
 * cdecl convention included; run under Wine, the loader resolves each import from the DLL. */
#include <phoneaud/phoneaud.h>

#include <stdio.h>
#include <string.h>

/* The interface's entries as such a host declares them; a mismatch does not compile. */
typedef struct host_entries {
    int(__cdecl *init)(HWND window);
    void(__cdecl *uninit)(void);
    HWND(__cdecl *set_window)(HWND window);
    int(__cdecl *device_prop)(const WCHAR *name);
    PhonePlayer(__cdecl *open_file)(const WCHAR *name, int32_t reserved, int32_t *error, HWND window);
    PhoneRecorder(__cdecl *record_file)(const WCHAR *name, int32_t rate, int32_t channels, int32_t reserved,
                                        int32_t *error);
    int(__cdecl *audio_cat)(const WCHAR *output, const WCHAR *const *inputs, int32_t count);
    int(__cdecl *volume_max)(void);
    int(__cdecl *sample)(void);
    const char *(__cdecl *version)(void);
} host_entries;

static int failures;

static void expect(int holds, const char *what)
{
    if (!holds) {
        printf("c_host: %s does not hold\n", what);
        ++failures;
    }
}

int main(void)
{
    const host_entries entries = {InitPhoneAudModule, UninitPhoneAudModule, SetAudMessageHandle,
                                  PhoneSetDeviceProp, PhoneOpenSoundFile, PhoneRecordFile, PhoneAudioCat,
                                  GetVolumeMax, fnTonrell, PhoneGetVersion};
    const WCHAR *no_inputs[] = {NULL};
    HWND window = CreateWindowExA(0, "STATIC", "c_host", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);

    expect(window != NULL, "a message-only window for the host");
    expect(entries.volume_max() == 65535, "GetVolumeMax() == 65535");
    expect(entries.sample() == 42 && nTonrell == 0, "fnTonrell() == 42 and nTonrell == 0");
    expect(strcmp(entries.version(), PHONEAUD_VERSION_STRING) == 0, "PhoneGetVersion() is the header's version");
    /* No module context yet: refused, nothing stored. */
    expect(entries.set_window(window) == NULL, "SetAudMessageHandle without a context gives null");
    expect(entries.audio_cat(L"joined.mp3", no_inputs, 0) == -1, "PhoneAudioCat of no input is refused");
    expect(entries.init(window) == 1, "InitPhoneAudModule(window) == 1");
    expect(entries.set_window(window) == window, "SetAudMessageHandle stores the host's window");
    entries.uninit();
    (void)entries.device_prop;
    (void)entries.open_file;
    (void)entries.record_file;
    DestroyWindow(window);
    return failures == 0 ? 0 : 1;
}
