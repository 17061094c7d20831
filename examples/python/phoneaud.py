"""A small ctypes binding of the phoneaud library.

The library is found through PHONEAUD_LIBRARY (a path to libphoneaud.so) or the system's library
search path. Names cross the interface as UTF-16; this module converts Python strings.
"""

import ctypes
import ctypes.util
import os

WM_PHONE_VOLUME = 2833
WM_PHONE_END = 2834
PHONE_END_COMPLETE = 0  # wParam of WM_PHONE_END: played to the end; PHONE_END_FAILED (1): the output failed
WM_PHONE_MUTED = 2836
WM_PHONE_DEVICE = 2837  # wParam 1: the handset arrived, 0: it left; lParam 1 its speaker, 2 its microphone
MESSAGE_NAMES = {WM_PHONE_VOLUME: "WM_PHONE_VOLUME", WM_PHONE_END: "WM_PHONE_END", WM_PHONE_MUTED: "WM_PHONE_MUTED",
                 WM_PHONE_DEVICE: "WM_PHONE_DEVICE"}

HANDSET = "HOLTEK USB PHONE"


class PhoneMessage(ctypes.Structure):
    _fields_ = [("message", ctypes.c_uint32), ("wParam", ctypes.c_size_t), ("lParam", ctypes.c_ssize_t)]


def _load():
    path = os.environ.get("PHONEAUD_LIBRARY") or ctypes.util.find_library("phoneaud") or "libphoneaud.so.0"
    lib = ctypes.CDLL(path)
    handle, text, i32, i64, u32 = ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32, ctypes.c_int64, ctypes.c_uint32
    signatures = {
        "PhoneCreateMessageWindow": (handle, []),
        "PhoneDestroyMessageWindow": (None, [handle]),
        "PhoneGetMessage": (ctypes.c_int, [handle, ctypes.POINTER(PhoneMessage), ctypes.c_int]),
        "PhoneGetMessageFd": (ctypes.c_int, [handle]),
        "InitPhoneAudModule": (ctypes.c_int, [handle]),
        "UninitPhoneAudModule": (None, []),
        "PhoneSetDeviceProp": (ctypes.c_int, [text]),
        "PhoneOpenSoundFile": (handle, [text, i32, ctypes.POINTER(i32), handle]),
        "PhonePlaySoundFile": (None, [handle]),
        "PausePlay": (ctypes.c_int, [handle]),
        "ResumePlay": (ctypes.c_int, [handle]),
        "PhoneStopPlay": (None, [handle]),
        "GetDuration": (ctypes.c_int, [handle, ctypes.POINTER(i64)]),
        "GetCurPos": (ctypes.c_int, [handle, ctypes.POINTER(i64)]),
        "SetCurPos": (ctypes.c_int, [handle, i64]),
        "PhoneRecordFile": (handle, [text, i32, i32, i32, ctypes.POINTER(i32)]),
        "PhoneStopRecord": (None, [handle]),
        "GetPhoneVolume": (ctypes.c_int, [ctypes.POINTER(i32), ctypes.POINTER(i32)]),
        "SetPhoneVolume": (ctypes.c_int, [u32, u32]),
        "GetMicVolume": (ctypes.c_int, [ctypes.POINTER(i32)]),
        "SetMicVolume": (ctypes.c_int, [u32]),
        "MutePhone": (None, [ctypes.c_int]),
        "GetPhoneMute": (ctypes.c_int, []),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    return lib


lib = _load()


def utf16(text):
    """A Python string as the null-terminated UTF-16 the library takes."""
    return (text + "\0").encode("utf-16-le")


class PhoneError(Exception):
    def __init__(self, what, code):
        super().__init__(f"{what} (result {code})")
        self.code = code


class Module:
    """The library started with a message window and the handset declared; a context manager."""

    def __enter__(self):
        self.window = lib.PhoneCreateMessageWindow()
        if not self.window or lib.InitPhoneAudModule(self.window) != 1:
            raise PhoneError("the module could not be started", -1)
        result = lib.PhoneSetDeviceProp(utf16(HANDSET))
        if result != 0:
            raise PhoneError("the handset could not be declared", result)
        return self

    def __exit__(self, *exc):
        lib.UninitPhoneAudModule()
        lib.PhoneDestroyMessageWindow(self.window)

    def messages(self, timeout_ms=-1):
        """Yields messages as they arrive; stops when none came within timeout_ms."""
        message = PhoneMessage()
        while lib.PhoneGetMessage(self.window, ctypes.byref(message), timeout_ms) == 1:
            yield message.message, message.wParam, message.lParam

    def play(self, path):
        error = ctypes.c_int32(0)
        player = lib.PhoneOpenSoundFile(utf16(path), 0, ctypes.byref(error), self.window)
        if not player:
            raise PhoneError(f"cannot open {path}", error.value)
        lib.PhonePlaySoundFile(player)
        return player

    @staticmethod
    def duration_ms(player):
        duration = ctypes.c_int64(0)
        result = lib.GetDuration(player, ctypes.byref(duration))
        return duration.value if result == 0 else None

    @staticmethod
    def volumes():
        """The speaker and wave volumes; PhoneError when they cannot be read (a volume of 0 is no
        failure, although GetPhoneVolume then returns -1 as well)."""
        speaker, wave = ctypes.c_int32(0), ctypes.c_int32(0)
        result = lib.GetPhoneVolume(ctypes.byref(speaker), ctypes.byref(wave))
        if result != 0 and (speaker.value < 0 or wave.value < 0):
            raise PhoneError("GetPhoneVolume", result)
        return speaker.value, wave.value
