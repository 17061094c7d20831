/*
 * phoneaud: audio control of a USB telephone handset ("HOLTEK USB PHONE").
 *
 * A flat C interface for a host program: play a sound file through the handset, record its
 * microphone, join audio files, read and set its volumes and mute switch, and be told through
 * message windows when volumes change, when the handset is muted and when playback or recording
 * ends.
 *
 * Threads. Unless an export says otherwise it may be called from any host thread. The library
 * runs threads of its own (a monitor thread, and one thread per playback or recording); the
 * messages they post reach the host through message windows, read with PhoneGetMessage or by
 * polling PhoneGetMessageFd.
 *
 * Strings. File names and the device name are null-terminated UTF-16 strings (PhoneWChar: WCHAR on Windows, char16_t elsewhere). They are
 * converted to UTF-8 and must fit in 511 bytes once converted; a longer name, or one that is not
 * valid UTF-16, is refused rather than cut.
 *
 * Files. A file name is always the name of a file, never a URL or another of FFmpeg's protocols
 * ("pipe:1.mp3" is a file of that name). Sound is read from regular files only: a directory, a
 * device, a FIFO or a socket is refused as a file that cannot be read, never waited on. Only the
 * file named is read: it must be in a container that holds its sound itself (WAV, MP3, FLAC, Ogg,
 * M4A/MP4, Matroska, AAC, AIFF, ...); a playlist (HLS), an FFmpeg concat list or an image sequence
 * is refused as a file that cannot be read, and the files it names are never opened. Files are
 * written anywhere but to a FIFO, whose open would wait for a reader, and only in a container that
 * writes the one file named: a name whose container would write other files beside it (".m3u8",
 * ".mpd") is a file that cannot be created.
 *
 * Bounds. Opening a file for reading (PhoneOpenSoundFile, each input of PhoneAudioCat) takes at
 * most about 3 s: an open that needs longer is given up and the file refused as one that cannot be
 * read (a WAV file padded with gigabytes of zeros after its sound would hold it for minutes), and
 * FFmpeg probes at most 2 MiB and 2 s of sound of a file. Each later read of a packet has the same
 * bound of 3 s; a read that takes longer ends the file there. Reading a sound file from a local
 * disk takes milliseconds. A stream (PhoneOpenSoundStream) has the same bounds but for its open,
 * which may wait 10 s for its writer's first sound. On the virtual sound system, a call that finds its state locked by
 * another process waits at most 2 s in all for it, however often it needs the state, and then
 * fails with its documented failure (a playback ends with PHONE_END_FAILED); the monitor's idle
 * check waits at most 100 ms in all and is made again at the next period.
 *
 * Recordings cut short. A file being written holds every packet written so far at any moment, so a
 * recording cut short by a full disk or by the death of the host's process keeps its sound up to
 * what the encoder had not yet given out: nothing for WAV and FLAC; MP3 about two frames (210 ms
 * at 8000 Hz); Ogg Vorbis and Opus, whose pages are written out every 100 ms of sound, at most
 * 100 ms more than the encoder holds (160 ms and 90 ms at 16000 Hz); M4A, written in fragments of
 * at most 100 ms (an AAC frame of 1024 samples when that is longer), up to the last whole fragment
 * (256 ms at 8000 Hz). An M4A file that ends cleanly (a stop, its limit, a join) is then written
 * again, without fragments, into a new file beside it that takes its place: only a plain file's
 * edit list, which states the AAC encoder's 1024 priming samples and the length of sound, is read
 * by players (FFmpeg 5.1 among them), which then play what was recorded. This copies the file
 * once (about 30 MB an hour at 64 kbit/s). A file of another owner or group that the recording
 * wrote over is not replaced by one of the caller's: it stays fragmented.
 *
 * Diagnostics. The library prints nothing of its own but the one-line messages of its file steps
 * ("open input file error", ...) on standard error and the notice of an MP3 fallback on standard
 * output; PortAudio's and alsa-lib's own diagnostics are kept off both. Its log is off
 * unless the environment turns it on: PHONEAUD_LOG=stderr, or the path of a file to append to,
 * with PHONEAUD_LOG_LEVEL=error, warning (the default) or info. The file is opened without
 * following a link and without waiting, and used only as a regular file of the process's
 * effective user (created 0600 when missing); otherwise the lines go to standard error after one
 * line that says why. Each line is one append, so processes sharing the file lose none. It says, a line each, why a
 * description is refused, a setting is unknown, a device is not listed by the audio engine (its
 * plugin did not load), or a stream did not open; at the info level also each stream opened.
 *
 * FFmpeg. Its settings belong to the process, and the library makes two of them at its first use
 * of a file: everything FFmpeg logs is dropped, and FFmpeg allocates no single block above
 * 128 MiB (a damaged file could otherwise make it claim gigabytes).
 *
 * Version. <phoneaud/version.h>, included here, gives the version of the header the host is built
 * with: PHONEAUD_VERSION_MAJOR, PHONEAUD_VERSION_MINOR and PHONEAUD_VERSION_PATCH as numbers and
 * PHONEAUD_VERSION_STRING ("MAJOR.MINOR.PATCH"). The library is libphoneaud.so.0 and every export
 * carries the symbol version PHONEAUD_0; exports are only added while the soname stays at 0.
 */
#ifndef PHONEAUD_PHONEAUD_H
#define PHONEAUD_PHONEAUD_H

#include <phoneaud/version.h>

#include <stdint.h>
#ifdef _WIN32
#include <windows.h>
#elif !defined(__cplusplus)
#include <uchar.h> /* char16_t */
#endif

/* On Windows phoneaud.dll exports its functions undecorated with the cdecl calling convention
 * (its .def file names them), and a host imports them; elsewhere the shared library exports them
 * by visibility. */
#if defined(_WIN32) && defined(PHONEAUD_BUILDING_LIBRARY)
#define PHONEAUD_EXPORT
#elif defined(_WIN32)
#define PHONEAUD_EXPORT __declspec(dllimport)
#elif defined(__GNUC__)
#define PHONEAUD_EXPORT __attribute__((visibility("default")))
#else
#define PHONEAUD_EXPORT
#endif
#ifdef _WIN32
#define PHONEAUD_CALL __cdecl
#else
#define PHONEAUD_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The handset's device name: the product name of the wave devices the library drives, and the
 * name PhoneSetDeviceProp takes (as UTF-16: u"" PHONEAUD_HANDSET_NAME). */
#define PHONEAUD_HANDSET_NAME "HOLTEK USB PHONE"

/* Result codes of the exports. */
#define PHONE_OK 0
#define PHONE_ERROR_FAILED (-1)      /* a file, device or stream was not available, or a pointer was null */
#define PHONE_ERROR_STATE (-2)       /* no module context, or the module is in the wrong state for the call */
#define PHONE_ERROR_NO_DURATION (-13) /* no duration is known, or a position lies beyond it */
#define PHONE_ERROR_NOT_HANDSET (-17) /* the device name given is not the handset's */

/* Messages posted to message windows. */
#define WM_PHONE_VOLUME 2833 /* wParam speaker volume, lParam wave volume, 0 to 65535 */
#define WM_PHONE_END 2834    /* wParam PHONE_END_COMPLETE or PHONE_END_FAILED, lParam 1: playback or recording ended */
#define WM_PHONE_MUTED 2836  /* wParam 0, lParam 0: the handset is muted */
/* An addition of this library's: the handset arrived or left, while the monitor runs (from
 * PhoneSetDeviceProp to UninitPhoneAudModule, whether the module is idle, playing or recording).
 * wParam PHONE_DEVICE_ARRIVED or PHONE_DEVICE_LEFT; lParam which of the handset's directions
 * changed, PHONE_DEVICE_OUTPUT and/or PHONE_DEVICE_INPUT. Posted to the window set with
 * InitPhoneAudModule or SetAudMessageHandle within about 500 ms of the change, as the sound system
 * announces it (a sound server's events, udev's sound cards, the virtual system's description). A
 * host that ignores it sees nothing else change: a playback or recording on a handset that left
 * ends with WM_PHONE_END as before. */
#define WM_PHONE_DEVICE 2837
#define PHONE_DEVICE_LEFT 0
#define PHONE_DEVICE_ARRIVED 1
#define PHONE_DEVICE_OUTPUT 1 /* the handset's speaker: its wave-out device */
#define PHONE_DEVICE_INPUT 2  /* the handset's microphone: its wave-in device */
/* Additions of this library's: the handset's keypad and hook switch (see "The handset's keypad
 * and hook switch" below). */
#define WM_PHONE_KEY 2838    /* wParam the key (see below), lParam 1 pressed, 0 released */
#define WM_PHONE_HOOK 2839   /* wParam 1 off hook, 0 on hook, lParam 0 */

/* WM_PHONE_END's wParam: how the playback or recording ended. A host that only waits for the end
 * may ignore it; one that tells its user what happened must look at it. */
#define PHONE_END_COMPLETE 0 /* the file played to its end; the recording was stopped by PhoneStopRecord
                                or reached the limit of PhoneSetRecordLimit */
#define PHONE_END_FAILED 1   /* the playback's output could not be opened or written, or the file gave
                                no sound (no sound, or not all of it, reached the handset); the
                                recording's input stream never started, or the file could not take
                                more sound; or the sound system took the stream off the handset's
                                device (the handset was pulled out, and a sound server would have
                                moved the stream to another device): the stream ends there and
                                never goes on elsewhere, and a recording keeps what it had */

/* The library's version, "MAJOR.MINOR.PATCH", of the library loaded at run time (which may differ
 * from the header a host was built with). Needs no context. Any thread. Does not wait. */
PHONEAUD_EXPORT const char *PHONEAUD_CALL PhoneGetVersion(void);

/* A UTF-16 code unit of a file or device name: WCHAR on Windows, char16_t elsewhere. */
#ifdef _WIN32
typedef WCHAR PhoneWChar;
#else
typedef char16_t PhoneWChar;
#endif

/* Why the calling thread's last call failed, in the words the library's log would use (a file
 * that cannot be read and the system's error text, a sound system that did not start, a device
 * that refused a stream), whatever the log's settings; "" when that call logged no reason (a
 * refused state or argument, which its result code says, or a call that succeeded). Every export
 * call but this one, PhoneGetVersion and the message-window calls starts afresh, so read it right
 * after the call that failed, on the same thread. A failure on one of the library's own threads
 * (a playback that ends as PHONE_END_FAILED) is not the host thread's: it is in the log only.
 * The text, UTF-8 and at most 511 bytes, stays valid on this thread until its next export call.
 * Needs no context. Any thread. Does not wait. */
PHONEAUD_EXPORT const char *PHONEAUD_CALL PhoneGetLastError(void);

/* ---------------------------------------------------------------------------------------------
 * Message windows
 *
 * On Windows the windows are the host's own: PhoneWindow is an HWND, the library checks it with
 * IsWindow and posts its messages with PostMessageA (the host's message loop receives them as
 * any window message), and the message-window exports below do not exist. Elsewhere the library
 * keeps message windows of its own, which the host creates and reads through these exports.
 * --------------------------------------------------------------------------------------------- */

#ifdef _WIN32
typedef HWND PhoneWindow;
#else
/* An opaque message window handle. The library never dereferences it: a value that is not a live
 * window (null, destroyed, made up) is simply not a window. */
typedef struct PhoneWindowHandle *PhoneWindow;

typedef struct PhoneMessage {
    uint32_t message; /* one of the WM_PHONE_ messages */
    uintptr_t wParam;
    intptr_t lParam;
} PhoneMessage;

/* Creates a message window. Messages posted to it queue in order, up to 10000; a message posted
 * to a full queue is dropped. Returns the window, or null when it cannot be made.
 * Any thread. Does not wait. */
PHONEAUD_EXPORT PhoneWindow PHONEAUD_CALL PhoneCreateMessageWindow(void);

/* Destroys `window`: its queued messages are dropped, later posts to it are dropped, a
 * PhoneGetMessage waiting on it returns -1, and its descriptor is closed (remove it from any
 * poll set first). A value that is not a live window is ignored.
 * Any thread. Does not wait. */
PHONEAUD_EXPORT void PHONEAUD_CALL PhoneDestroyMessageWindow(PhoneWindow window);

/* Takes the oldest message of `window` into `*message`.
 * timeout_ms: 0 polls, a positive value waits at most that many milliseconds, a negative value
 * waits without limit.
 * Returns 1 when a message was taken, 0 when the time-out passed, -1 when `window` is not a live
 * message window (or is destroyed while waiting) or `message` is null.
 * Any thread; usually the host's event-loop thread. Waits for a message up to `timeout_ms`. */
PHONEAUD_EXPORT int PHONEAUD_CALL PhoneGetMessage(PhoneWindow window, PhoneMessage *message, int timeout_ms);

/* A file descriptor that is readable exactly while `window` holds messages, for poll, select and
 * event loops; take the messages with PhoneGetMessage(window, &m, 0) and never read the
 * descriptor yourself. It stays valid until the window is destroyed. Returns -1 for a value that
 * is not a live window.
 * Any thread. Does not wait. */
PHONEAUD_EXPORT int PHONEAUD_CALL PhoneGetMessageFd(PhoneWindow window);
#endif /* !_WIN32 */

/* ---------------------------------------------------------------------------------------------
 * Module lifecycle
 * --------------------------------------------------------------------------------------------- */

/* Creates the module context, with `window` (may be null) as the window that receives the
 * monitor's messages and the end-of-recording message. No thread is started: call
 * PhoneSetDeviceProp next.
 * Returns 1 on success; 0 when the context cannot be made (memory, locks or events), and 0
 * without any change when a context already exists or UninitPhoneAudModule is still tearing one
 * down.
 * Any thread. Does not wait. */
PHONEAUD_EXPORT int PHONEAUD_CALL InitPhoneAudModule(PhoneWindow window);

/* Tears the module context down: no keypad message is posted from its start on, the keypad's
 * thread is woken and waited for (at most 1 s), the monitor thread is told to end and waited for
 * (at most about 5 s), calls still running on other threads finish (those that start a playback
 * or recording are refused with -2 from now on), a playback or recording still running is
 * stopped (its file is finished; no WM_PHONE_END is posted for it), then the context is freed.
 * Does nothing while there is no context; safe to call twice.
 * Any thread except the library's own. Waits for the keypad's thread (not on Windows, which has
 * none) and the monitor thread, for the other threads' calls and for a running playback or
 * recording to end. On a sound server that does not answer, each of these waits for one round
 * trip's deadline (0.4 s) at most, and a playback or recording is cut off the server as
 * PhoneStopPlay and PhoneStopRecord say. */
PHONEAUD_EXPORT void PHONEAUD_CALL UninitPhoneAudModule(void);

/* Sets the window that receives the monitor's messages and the end-of-recording message.
 * Returns the window now stored; null, with nothing changed, when there is no context.
 * Any thread. Does not wait. */
PHONEAUD_EXPORT PhoneWindow PHONEAUD_CALL SetAudMessageHandle(PhoneWindow window);

/* Declares the handset by its device name and starts the monitor thread, which watches the
 * handset every 2000 ms while the library is idle, and, except on Windows, the keypad's thread
 * (see "The handset's keypad and hook switch" below).
 * Returns 0 once the monitor thread runs (also when it already ran); -17 when there is no
 * context, `name` is null, not valid UTF-16, or not exactly "HOLTEK USB PHONE" (case-sensitive),
 * in which case the context is torn down; -1 when the monitor thread cannot be created (the
 * context stays, without monitor).
 * Any thread. Waits until the monitor thread has started and, except on Windows, the keypad has
 * been looked for once (a udev enumeration: milliseconds). */
PHONEAUD_EXPORT int PHONEAUD_CALL PhoneSetDeviceProp(const PhoneWChar *name);

/* ---------------------------------------------------------------------------------------------
 * The handset's keypad and hook switch
 *
 * A USB handset is one USB device with two faces: its sound card and an input device for its
 * keypad and hook switch, whose event nodes (/dev/input/eventN) the library finds through udev:
 * the input devices under the same USB device as the handset's sound card where the sound system
 * tells which that is (a sound server's sysfs.path, a plain ALSA card), else under a USB device
 * whose product string is "HOLTEK USB PHONE". Other keyboards are never read.
 *
 * From PhoneSetDeviceProp to UninitPhoneAudModule a thread of the library's waits on those nodes
 * and posts, in every module state (idle, playing, recording), to the window set with
 * InitPhoneAudModule or SetAudMessageHandle:
 *   WM_PHONE_KEY   wParam the key, lParam 1 when pressed and 0 when released (a keyboard's
 *                  auto-repeat is not reported);
 *   WM_PHONE_HOOK  wParam 1 off hook, 0 on hook, lParam 0: at every change of the hook switch,
 *                  and once when a keypad is found (PhoneSetDeviceProp, or a handset plugged in
 *                  later).
 * The keys, by Linux key code (<linux/input-event-codes.h>):
 *   '0' to '9'   KEY_NUMERIC_0..KEY_NUMERIC_9, KEY_KP0..KEY_KP9, KEY_0..KEY_9
 *   '*'          KEY_NUMERIC_STAR, KEY_KPASTERISK
 *   '#'          KEY_NUMERIC_POUND
 *   hook switch  KEY_PHONE held down while off hook; a press of KEY_PICKUP_PHONE means off hook,
 *                one of KEY_HANGUP_PHONE on hook (no WM_PHONE_KEY for any of them)
 *   any other    0x10000 plus its key code (PHONE_KEY_OTHER_BASE): KEY_MICMUTE is 0x100F8
 * PHONEAUD_KEYPAD_KEYS adds codes ahead of this table, read at PhoneSetDeviceProp: entries
 * "CODE=MEANING" separated by blanks or commas, CODE a key code in decimal or 0x hexadecimal,
 * MEANING one of 0-9, *, #, hook, pickup, hangup ("0x2fe=hook,0x2fd=#"); an entry that does not
 * parse is left out, with a log line.
 *
 * The keypad is looked for when PhoneSetDeviceProp starts the monitor, at every start of the
 * audio engine (each playback, recording, volume call and idle check), and at once when udev
 * announces an input device. A node that cannot be opened gives one log line naming it and the
 * reason (PHONEAUD_LOG), and the library goes on without its keys: reading it needs membership of
 * the "input" group, or the udev rule of the library's package (60-libphoneaud0.rules), which
 * gives the user logged in at the seat access to the handset's keypad as uaccess does for sound
 * cards. A keypad that is unplugged is let go; the hook state is unknown again until one is
 * found. `phoneaud keys` prints the keys and the hook changes as they come, `phoneaud devices`
 * names the keypad's node and says whether it can be read.
 *
 * The keypad is Linux's (udev, evdev): on Windows the library reads no keypad, posts neither
 * message, and the two exports below do not exist.
 * --------------------------------------------------------------------------------------------- */

#define PHONE_KEY_OTHER_BASE 0x10000

#ifndef _WIN32
/* The hook switch now: 1 off hook, 0 on hook (also for a keypad that does not tell its state when
 * it is found, until the switch moves), -1 when no keypad is open; -2 without a module context.
 * Any thread. Does not wait. */
PHONEAUD_EXPORT int PHONEAUD_CALL PhoneGetHookState(void);

/* The event nodes of the handset's keypad as udev lists them now, by the rule above (under the
 * USB device of the handset's sound card where the sound system tells it, else by the product
 * string), whether or not they can be opened: written to `names` as one text, the nodes
 * separated by '\n' ("/dev/input/event7"), null-terminated, at most `bytes` bytes with the null.
 * Works with or without a module context. Returns how many nodes (0: none, `names` is ""); -1
 * when `names` is null, `bytes` is below 1, or the nodes do not fit (`names` is "").
 * Any thread. Waits for the sound system's answer, as PhoneGetDevices does, and one udev
 * enumeration. */
PHONEAUD_EXPORT int PHONEAUD_CALL PhoneGetKeypadNodes(char *names, int bytes);
#endif /* !_WIN32 */

/* ---------------------------------------------------------------------------------------------
 * Device settings
 *
 * Four settings steer, at every start of the audio engine (each playback, recording, volume call
 * and idle check starts it), which devices the library's streams use and whether the system's
 * preferred devices change. Each export stores its value and returns it; the next engine start
 * reads it. The settings keep their values for the life of the process.
 * Any thread. Do not wait.
 * --------------------------------------------------------------------------------------------- */

/* 1 (the initial value): when the system prefers the handset, the system's preference moves to
 * the next wave device of that direction. 0: the handset becomes the system's preferred device.
 * Any other value: the system's preference is never changed. */
PHONEAUD_EXPORT int PHONEAUD_CALL PhoneSetDefaultInputDevice(int value);
PHONEAUD_EXPORT int PHONEAUD_CALL PhoneSetDefaultOutputDevice(int value);

/* Above 0: the library's own streams use the system's device (or the device after the handset)
 * rather than the handset. 0 (the initial value) or below: they use the handset. */
PHONEAUD_EXPORT int PHONEAUD_CALL PhoneSetCurInputDevice(int value);
PHONEAUD_EXPORT int PHONEAUD_CALL PhoneSetCurOutputDevice(int value);

#define PHONE_DEVICE_LIST_MAX 64
#define PHONE_NO_DEVICE_CHANGE (-1)

typedef struct PhoneDeviceEntry {
    char name[64];           /* product name, UTF-8 (a byte of the system's name that is not is given as
                                U+FFFD); the sound mapper's entries end in " - Input" / " - Output" */
    uint32_t wave_id;        /* the device's id in its direction; 0xFFFFFFFF for the sound mapper's entries */
    int32_t input_channels;  /* 0 for an output entry */
    int32_t output_channels; /* 0 for an input entry */
    char system_name[128];   /* the sound system's own name of the device (UTF-8, cut to fit), as its tools
                                show it: a sound server's sink or source name (pactl list short sinks),
                                an ALSA card's id, the virtual system's PCM name; empty for the sound
                                mapper's entries */
} PhoneDeviceEntry;

/* The caller sets `size` to sizeof(PhoneDeviceList) before the call (list.size = sizeof list), so
 * that a later version of the library, whose list may have grown, still fills a host's list as
 * that host knows it. */
typedef struct PhoneDeviceList {
    uint32_t size; /* in: sizeof(PhoneDeviceList) of the host's header; kept */
    int32_t count; /* entries in engine order: sound mapper input, wave-in devices, sound mapper output, wave-out devices */
    PhoneDeviceEntry entries[PHONE_DEVICE_LIST_MAX];
    int32_t system_input;    /* the entry of the system's preferred wave-in device (the mapper's when none matches) */
    int32_t system_output;   /* the same for wave-out */
    int32_t selected_input;  /* the entry the next engine start gives the library's input streams, or -1 */
    int32_t selected_output; /* the same for output streams */
    int64_t preferred_input_change;  /* the wave id the next start makes the system's preferred wave-in device,
                                        or PHONE_NO_DEVICE_CHANGE */
    int64_t preferred_output_change; /* the same for wave-out */
    char sound_system[16];           /* the sound system in use ("virtual", "pulse", ...), UTF-8; or the one
                                        PHONEAUD_SOUND_SYSTEM names when it could not start */
    char sound_system_reason[256];   /* how it was chosen ("auto: ..."), or why it could not start */
} PhoneDeviceList;

/* Describes the sound system's wave devices and what the handset selection would do at the next
 * engine start with the current settings, without starting the audio engine or changing
 * anything. The sound system is chosen as an engine start would choose it (PHONEAUD_SOUND_SYSTEM).
 * Works with or without a module context. Returns 0; -1 when `list` is null or its `size` is not
 * the size of a list this library knows (today only sizeof(PhoneDeviceList); the list is then
 * left as it was), or when no sound system could start (then `count` is 0 and `sound_system` and
 * `sound_system_reason` say why).
 * A sound system with more entries than PHONE_DEVICE_LIST_MAX (a server with hundreds of sinks)
 * has some left out: those that system_input, system_output, selected_input and selected_output
 * name, the sound mapper's and the handset's are always kept, then the others from the first, in
 * engine order (each entry's wave_id and channels tell which device it is), and the four fields
 * are indexes into the entries kept; the log says, once, how many were left out.
 * PhoneGetAllDevices gives every entry.
 * Any thread. Waits only for the sound system's answer (a sound server: one request's 400 ms and
 * a new connection's 200 ms at most). */
PHONEAUD_EXPORT int PHONEAUD_CALL PhoneGetDevices(PhoneDeviceList *list);

/* The same description with every entry the sound system lists, however many. `list` is filled
 * as PhoneGetDevices fills it but for the entries: its `count` is 0, and system_input,
 * system_output, selected_input and selected_output are indexes into the whole engine-order list.
 * `entries` receives the first `capacity` entries of that list (it may be null when `capacity` is
 * 0), `*total` the number of entries the list has: a `*total` above `capacity` says that entries
 * were left out, and a call with room for `*total` entries gets them all (unless the devices
 * changed in between, which its `*total` tells again).
 * Returns 0; -1 when `list` or `total` is null, `list`'s `size` is not one this library knows,
 * `capacity` is negative, `entries` is null with a `capacity` above 0 (nothing is written then),
 * or no sound system could start (then `*total` is 0 and `list` says why, as with
 * PhoneGetDevices).
 * Any thread. Waits as PhoneGetDevices does. */
PHONEAUD_EXPORT int PHONEAUD_CALL PhoneGetAllDevices(PhoneDeviceList *list, PhoneDeviceEntry *entries,
                                                    int32_t capacity, int32_t *total);

/* ---------------------------------------------------------------------------------------------
 * Volume and mute
 *
 * The handset's speaker volume (its speakers line), wave volume (its wave-output line),
 * microphone volume (the recording source its input selector selects) and mute switch (of its
 * speakers line). Volumes run from 0 to 65535 (GetVolumeMax). A volume written may be stored one
 * below the value given (100 is stored as 99, 32768 as 32767; 0, 32767 and 65535 exactly); a read
 * gives the stored value. A read that fails writes the failure value -65534.
 *
 * Every call makes the handset's mixer for itself. Each direction's side of it is the handset's
 * device of that direction, the one the library's own streams of that direction use (as
 * PhoneSetCurInputDevice and PhoneSetCurOutputDevice choose it), also for the direction that
 * the stream it is made on does not use: the microphone volume while idle or playing, the
 * speaker and wave volumes and the mute while recording. A direction in which the sound system
 * has no handset uses that direction's device 0. While a sound file plays or a recording runs
 * the call uses that stream and the module state stays. Otherwise it puts the module into its
 * mixer-busy state for its own length, which waits for the monitor thread to acknowledge the
 * change and the change back (a running idle check ends first; at most 30 s each), and starts and
 * stops the audio engine once. Between PhoneOpenSoundFile (or PhoneRecordFile) and the moment its
 * stream runs, a call waits up to about 2000 ms for that stream, then goes on without a mixer.
 * The calls run one at a time: a call from another thread waits until the running one has ended.
 * On a sound server that does not answer, a call waits for one round trip's deadline (0.4 s) and
 * a new connection's (0.2 s), then has no mixer; a running idle check ends the same way first.
 *
 * Any thread. "No mixer" means that none could be made: the audio engine did not start, there is
 * no output device, the stream did not open, or the sound system has no fitting mixer.
 * --------------------------------------------------------------------------------------------- */

/* The largest volume: 65535. Needs no context. Any thread. Does not wait. */
PHONEAUD_EXPORT int PHONEAUD_CALL GetVolumeMax(void);

/* Sets the speaker volume and the wave volume; a value above 65535 (a negative one passed as
 * unsigned, too) counts as 65535.
 * Returns 0; -1 when no mixer could be made (nothing is set); -2 without a module context.
 * A write the mixer refuses is not reported. Waits as described above. */
PHONEAUD_EXPORT int PHONEAUD_CALL SetPhoneVolume(uint32_t speaker_volume, uint32_t wave_volume);

/* The same as SetPhoneVolume, with the same results. */
PHONEAUD_EXPORT int PHONEAUD_CALL SetDefaultAudioVolum(uint32_t speaker_volume, uint32_t wave_volume);

/* Reads the speaker volume into `*speaker_volume` and the wave volume into `*wave_volume`.
 * Returns 0 when both were read and neither is 0; -1 when a pointer is null (tested before the
 * context), when either read failed (its variable then holds -65534; no mixer fails both) or
 * when either volume is 0 (both variables are written all the same); -2 without a module
 * context. Waits as described above. */
PHONEAUD_EXPORT int PHONEAUD_CALL GetPhoneVolume(int32_t *speaker_volume, int32_t *wave_volume);

/* Sets the volume of the recording source the input selector selects now; a value of 65535 or
 * more (a negative one passed as unsigned, too) counts as 65535.
 * Returns 0; -1 when no mixer could be made (nothing is set); -2 without a module context.
 * Waits as described above. */
PHONEAUD_EXPORT int PHONEAUD_CALL SetMicVolume(uint32_t volume);

/* Reads the volume of the recording source the input selector selects now into `*volume`.
 * Returns 0 (also for a volume of 0); -1 when `volume` is null, or when the read failed (`*volume`
 * then holds -65534); -2 without a module context (tested before the pointer).
 * Waits as described above. */
PHONEAUD_EXPORT int PHONEAUD_CALL GetMicVolume(int32_t *volume);

/* Writes `value` to the mute switch unchanged (1 mutes, 0 unmutes; 2 is written as 2). Does
 * nothing without a module context or a mixer. Waits as described above. */
PHONEAUD_EXPORT void PHONEAUD_CALL MutePhone(int value);

/* The mute switch's value as the mixer gives it (0 when its read fails); -1 when no mixer could
 * be made; 0 without a module context. Waits as described above. */
PHONEAUD_EXPORT int PHONEAUD_CALL GetPhoneMute(void);

/* ---------------------------------------------------------------------------------------------
 * Recording
 *
 * A recording takes the handset's microphone (the audio engine's default input device) into a
 * file whose extension chooses the format (".mp3", ".wav", ".flac", ".m4a", ...; whatever FFmpeg
 * can write), encoded at 64000 bit/s. It runs on a thread of its own; the module is in its
 * recording state until the recording has ended. At the end, whether PhoneStopRecord asked for it,
 * the limit of PhoneSetRecordLimit was reached or the file could not be written any more, the
 * window set with InitPhoneAudModule or SetAudMessageHandle receives WM_PHONE_END (lParam 1), with
 * wParam PHONE_END_COMPLETE for a recording that PhoneStopRecord or its limit ended and
 * PHONE_END_FAILED for one whose file could not take more sound or whose input stream never
 * started (its file holds no sound). A recording stopped at any
 * moment leaves a valid file holding every block of sound read before the stop. While it runs,
 * the volume and mute calls use its stream and the monitor posts nothing.
 * --------------------------------------------------------------------------------------------- */

/* An opaque recording handle. It is valid until WM_PHONE_END for its recording has been posted or
 * PhoneStopRecord has returned; a handle that is no longer valid is ignored. */
typedef struct PhoneRecorderHandle *PhoneRecorder;

/* Starts recording into the file `name` (UTF-16), at `sample_rate` Hz with `channels` channels
 * (0 and values above 2 mean 2; a negative count fails). `reserved` is not used. The extension
 * chooses the format (".mp3", ".wav", ".flac", ".m4a", ".ogg", ".opus", ...), coded at 64 kbit/s
 * where the codec has a bit rate. An encoder that does not take the rate is given the nearest
 * rate it takes that keeps all of the sound (the next higher one, or its highest: Opus takes 8,
 * 12, 16, 24 and 48 kHz, MP3 8 to 48 kHz), and the sound is resampled to it; one that refuses
 * the bit rate at that rate is given the nearest usual bit rate it takes (Vorbis at 8 kHz mono:
 * 40 kbit/s), or its middle quality. The file's header states the rate and bit rate it holds.
 * Returns the recording's handle, and leaves `*error` as it was. Returns null and sets `*error`
 * (unless `error` is null) to -2 without a module context or while a file plays or a recording
 * runs (nothing changes); to -1 when `name` is null, not valid UTF-16 or longer than 511 bytes
 * once converted (nothing changes), or when the file, its encoder, the audio engine, the input
 * device or the input stream cannot be had (the module is back in its idle state; a file that
 * could be created stays, holding no sound). When the input stream opens but does not start,
 * the handle is returned all the same: the file then holds no sound, and the recording ends with
 * PhoneStopRecord.
 * Any thread. Waits for a running idle check or volume call to finish, until the monitor thread
 * has acknowledged the change to the recording state (at most 30 s), and for the audio engine's
 * start. */
PHONEAUD_EXPORT PhoneRecorder PHONEAUD_CALL PhoneRecordFile(const PhoneWChar *name, int32_t sample_rate, int32_t channels,
                                              int32_t reserved, int32_t *error);

/* Stops the recording `recorder` and returns once it has ended: the file is complete and closed,
 * the module is idle again and WM_PHONE_END has been posted, as for any end. Does nothing without
 * a module context, while no recording runs, or for a null or no longer valid handle.
 * Any thread. Waits for the recording's thread to finish its current block and close the file
 * (an M4A file is written again, see Recordings cut short above).
 * On a sound server that does not answer it waits about 0.4 s, one round trip's deadline (0.4 s)
 * more, then cuts the input off the server: the block being read is lost, the file keeps every
 * block read before and is complete when the call returns, about 1 s in all. */
PHONEAUD_EXPORT void PHONEAUD_CALL PhoneStopRecord(PhoneRecorder recorder);

/* Sets the length, in milliseconds of sound, after which the recordings started from now on end
 * by themselves, as if PhoneStopRecord had been called when the last frame was read (the file
 * holds exactly that much sound; WM_PHONE_END carries PHONE_END_COMPLETE). 0 or a negative value:
 * no limit (the initial value); values above 10^12 (about 31 years) count as 10^12. Returns the
 * limit now stored. The limit counts sound, not time:
 * it holds at any speed of the input device. Needs no context.
 * Any thread. Does not wait. */
PHONEAUD_EXPORT int64_t PHONEAUD_CALL PhoneSetRecordLimit(int64_t milliseconds);

/* Reads how far the recording `recorder` has come: `*recorded_ms` the sound handed to the file so
 * far, in milliseconds, and `*peak` the loudest sample of the last block read from the input, 0
 * to 32768 (of signed 16-bit samples), for a level meter.
 * The recording that ended last still gives its final figures (the sound its file holds).
 * Returns 0; -1 when a pointer is null; -2 for a null handle, or the handle of a recording that is
 * neither running nor the one that ended last (nothing written).
 * Any thread. Does not wait. */
PHONEAUD_EXPORT int PHONEAUD_CALL PhoneGetRecordStatus(PhoneRecorder recorder, int64_t *recorded_ms, int32_t *peak);

/* ---------------------------------------------------------------------------------------------
 * Playback
 *
 * One sound file at a time plays through the handset's speaker (the audio engine's default
 * output device), in the file's own rate, channel count and sample format, on a thread of its
 * own. The module is in its playing state from PhoneOpenSoundFile until the playback has ended
 * or PhoneStopPlay has returned. When the file has played to its end (the device has played its
 * last sample), or the output failed, the window given to PhoneOpenSoundFile receives
 * WM_PHONE_END (lParam 1): wParam PHONE_END_COMPLETE when the file played to its end,
 * PHONE_END_FAILED when its output could not be opened or written (for example when the sound
 * system has no output device) or the file gave no sound to play; a playback that PhoneStopPlay
 * ended is not reported. While a file plays, the volume and mute calls use its
 * stream and the monitor posts nothing; its checks resume 2000 ms after the playback has ended.
 *
 * Every export but PhoneOpenSoundFile and PhoneOpenSoundStream acts only while the module plays, and only on the handle of
 * the playback now open: any other value (null, made up, or the handle of a playback that has
 * ended) is refused like a call in the wrong state, with -2 or by doing nothing. Times are
 * milliseconds.
 * --------------------------------------------------------------------------------------------- */

/* An opaque playback handle. It is valid until WM_PHONE_END for its playback has been posted or
 * PhoneStopPlay has returned. */
typedef struct PhonePlayerHandle *PhonePlayer;

/* Opens the sound file `name` (UTF-16; any format FFmpeg reads) for playback; it plays from
 * PhonePlaySoundFile on. `reserved` is not used. `window` (may be null) receives WM_PHONE_END when
 * the file has played to its end.
 * Returns the playback's handle and sets `*error` to 0; or returns null and sets `*error` to -2
 * without a module context or while a file is open or a recording runs (nothing changes), to -1
 * when `name` is null, not valid UTF-16 or longer than 511 bytes (nothing changes), and to -1
 * when the file cannot be opened or read as audio (the module is idle again). A null `error` is
 * allowed: nothing is stored.
 * Any thread. Waits for a running idle check or volume call to finish, then until the monitor
 * thread has acknowledged the change to the playing state (at most 30 s), then for the open of the
 * file (at most about 3 s, see Bounds above). */
PHONEAUD_EXPORT PhonePlayer PHONEAUD_CALL PhoneOpenSoundFile(const PhoneWChar *name, int32_t reserved, int32_t *error,
                                               PhoneWindow window);

#ifndef _WIN32
/* Opens the sound read from the descriptor `fd` for playback, as PhoneOpenSoundFile opens a file:
 * a pipe, a socket or any descriptor open for reading (the library reads a duplicate of its own,
 * closed when the playback ends; the caller may close `fd` at once). It plays from
 * PhonePlaySoundFile on, as the bytes arrive: the stream must be in a container that can be read
 * from its start without seeking (WAV, MP3, FLAC, Ogg, ADTS AAC, ...; not an M4A file whose index
 * is at its end). A stream has no duration and cannot seek: GetDuration and SetCurPos return -13;
 * GetCurPos, pause and resume work as for a file. The playback ends as a file's does when the
 * writer closes its end (WM_PHONE_END with PHONE_END_COMPLETE, after what had arrived has
 * played), and also when the stream gives nothing for 3 s while more sound is awaited (see
 * Bounds above); PhoneStopPlay ends a read that waits for the writer at once.
 * Returns the playback's handle and sets `*error` to 0; or returns null and sets `*error` to -2
 * as PhoneOpenSoundFile does, to -1 when `fd` is negative (nothing changes), and to -1 when the
 * descriptor cannot be read or what it gives is no audio (the module is idle again;
 * PhoneGetLastError says why). `reserved` is not used; a null `error` is allowed.
 * Any thread. Waits as PhoneOpenSoundFile does, but its open waits for the stream's first sound
 * for at most 10 s (FFmpeg's WAV reader looks 64 KiB ahead, 4 s of 8000 Hz mono 16-bit sound):
 * a host that may wait longer for its writer polls `fd` first. Not on Windows. */
PHONEAUD_EXPORT PhonePlayer PHONEAUD_CALL PhoneOpenSoundStream(int fd, int32_t reserved, int32_t *error,
                                                               PhoneWindow window);
#endif

/* Starts the playback, or resumes it when paused. Nothing in the wrong state or for a handle that
 * is not the open playback's.
 * Any thread. Does not wait: the file is decoded and the output opened on the playback's thread. */
PHONEAUD_EXPORT void PHONEAUD_CALL PhonePlaySoundFile(PhonePlayer player);

/* The same as PhonePlaySoundFile, with a result: 0, or -2 without a module context, when no file
 * is open for playback or for another handle.
 * Any thread. Does not wait. */
PHONEAUD_EXPORT int PHONEAUD_CALL ResumePlay(PhonePlayer player);

/* Pauses the playback: nothing more is written to the handset until ResumePlay, and the position
 * stays. Ignored before the output has opened (just after PhonePlaySoundFile). Returns 0, or -2 as
 * ResumePlay does.
 * Any thread. Does not wait. */
PHONEAUD_EXPORT int PHONEAUD_CALL PausePlay(PhonePlayer player);

/* Stops the playback, started, paused or never played, and returns once the module is idle
 * again; no WM_PHONE_END is posted for it. Nothing without a module context, when no file is open
 * for playback, or for another handle.
 * Any thread. Waits for the playback's thread to finish the block it is writing (at most about
 * 0.2 s of sound) and to close the output. On a sound server that does not answer (one stopped
 * with SIGSTOP, say) it waits about 0.4 s, one round trip's deadline (0.4 s) more, and then cuts
 * the output off the server, which ends the playback at once: about 1 s in all. */
PHONEAUD_EXPORT void PHONEAUD_CALL PhoneStopPlay(PhonePlayer player);

/* Stores the file's duration into `*duration`. Returns 0; -13 when the file does not tell its
 * duration; -1 when `duration` is null; -2 as ResumePlay does.
 * Any thread. Does not wait. */
PHONEAUD_EXPORT int PHONEAUD_CALL GetDuration(PhonePlayer player, int64_t *duration);

/* Stores the playback position into `*position`: 0 until the output has opened, then the sound
 * handed to the handset, in steps of 1000 / (bytes per frame) ms (250 ms for 16-bit stereo).
 * Returns 0; -1 when `position` is null; -2 as ResumePlay does.
 * Any thread. Does not wait. */
PHONEAUD_EXPORT int PHONEAUD_CALL GetCurPos(PhonePlayer player, int64_t *position);

/* Moves the playback to `position`: it continues from exactly the whole second at or below it, in
 * every format, and the position reads that second from then on (where playback really goes on). Carried out only while the file plays with its output
 * open; while paused or before the output has opened the request is ignored (0 all the same).
 * Returns 0; -13 when `position` is negative or beyond the duration, or the file does not tell its
 * duration; -2 as ResumePlay does.
 * Any thread. Does not wait: the playback's thread seeks before its next block. */
PHONEAUD_EXPORT int PHONEAUD_CALL SetCurPos(PhonePlayer player, int64_t position);

/* ---------------------------------------------------------------------------------------------
 * Joining files
 * --------------------------------------------------------------------------------------------- */

/* Joins the audio files `inputs[0]` to `inputs[count - 1]` (UTF-16 names; a name may appear more
 * than once), in that order, into the file `output` (UTF-16), whose extension chooses the
 * container (an extension that no container claims gives an MP3 file, with a notice on standard
 * output). The coded sound is copied as it is, neither decoded nor re-encoded, so every input must
 * be in the output container's own codec (MP3 for ".mp3", AAC for ".m4a", 16-bit PCM for ".wav",
 * ...); the joined file has one continuous timeline, on which the padding that ends an input's
 * last frame (Opus, Vorbis) plays before the next input, as it must when nothing is re-encoded,
 * and the joined file states the length it plays. A joined FLAC file's frames are numbered
 * by the sample they start at, on from input to input (only their headers change), and its
 * STREAMINFO block gives the joined length, with the checksum of the sound marked unknown.
 * Returns 1 on success. Returns -1, creating no file, when `output` or `inputs` is null, `count`
 * is below 1 (the array is then not read), any name is null, not valid UTF-16 or longer than 511
 * bytes once converted, the first input cannot be read or is in another codec, or the output
 * cannot be created. Returns -1 with the output finished and holding the inputs before it when a
 * later input cannot be read or is in another codec, and -1 when a part of an input could not be
 * written. The joined file is written beside the output under a hidden name and takes the
 * output's place (through a symbolic link: the link's target's) only once it is complete, so the
 * output may be one of the inputs, by any name ("all = all + take"): such an input is read whole
 * first, and a joining that fails leaves it as it was. An output that is a device rather than a
 * file is written to directly.
 * Any thread, at any time: it needs no module context and leaves the module's state alone. Waits
 * until the output is complete; the open of each input, and each read from it, is bounded (see
 * Bounds above). */
PHONEAUD_EXPORT int PHONEAUD_CALL PhoneAudioCat(const PhoneWChar *output, const PhoneWChar *const *inputs, int32_t count);

/* Sample exports of the library's interface: fnTonrell returns 42; nTonrell is 0 and unused. */
PHONEAUD_EXPORT int PHONEAUD_CALL fnTonrell(void);
PHONEAUD_EXPORT extern int nTonrell;

#ifdef __cplusplus
} /* extern "C" */
#endif

/* A sample class without data: its constructor and copy assignment do nothing. On Windows
 * phoneaud.dll exports its members under the names Microsoft's compiler gives them, so there the
 * class is declared for that compiler (and compilers of its ABI) alone; other Windows compilers
 * name C++ members differently and would find nothing to link. */
#if defined(__cplusplus) && (!defined(_WIN32) || defined(_MSC_VER) || defined(PHONEAUD_BUILDING_LIBRARY))
class PHONEAUD_EXPORT CTonrell {
public:
    CTonrell();
    CTonrell &operator=(const CTonrell &other);
};
#endif

#endif /* PHONEAUD_PHONEAUD_H */
