// What the tool can tell a user about a file the library would not read or write: the library
// answers -1 alone, the tool says why.
#pragma once

#include <string>

// Why `path` cannot be opened as a file to read, in the system's words ("No such file or
// directory", "Is a directory", "Permission denied", "not a regular file"), as the library's
// reader says it; empty when it can. Quick: the file's contents are not looked at.
std::string unopenable_reason(const std::string &path);

// Why `path` cannot be read as audio, in the system's words ("No such file or directory", "Is a
// directory", "Permission denied", "not a regular file", "not an audio file"); empty when it can.
std::string unreadable_reason(const std::string &path);

// Why a recording cannot be written into `path`, in the system's words ("No such file or
// directory" for a missing folder, "Permission denied", "Is a directory", "a FIFO: recordings go
// into files"); empty when nothing speaks against it.
std::string unwritable_reason(const std::string &path);

// The name of the codec of the first audio stream of `path` ("mp3", "pcm_s16le", ...); empty when
// it has none that can be read.
std::string audio_codec_of(const std::string &path);

// The name of the audio codec that the container chosen by `path`'s extension takes (MP3 for
// names that no container claims); empty when there is none.
std::string output_codec_for(const std::string &path);
