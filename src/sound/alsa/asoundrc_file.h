// The user's own alsa-lib configuration file (~/.asoundrc), changed in place of the user. Other
// programs read and write it too, the user edits it, and a privileged process may run with a
// home folder another user controls; so a change
// - is made under an exclusive lock of a file beside it ("<name>.phoneaud.lock"), waited for at
//   most the bound of sound_lock_file, by every process of the library;
// - reads the file under that lock, writes the new text beside it and renames it over the file;
//   a file that another program changed meanwhile is read again (its new text is never lost), and
//   what another program appended to the replaced file up to the moment it went is carried over
//   to the end of the new one;
// - is made only in a home folder of the effective user's own; through a symbolic link only to a
//   file of the effective user's own, in a folder of the effective user's own (a dangling link's
//   target is created there); never to a file that has other names (hard links), which the
//   rename would part from it;
// - keeps the file's owner, group and mode (changing them back when privileged), or is refused;
// - first removes the temporaries ("<name>.phoneaud-" and six letters or digits) that a writer
//   killed before its rename left: under the lock, no live writer has one.
#pragma once

#include <functional>
#include <optional>
#include <string>

struct asoundrc_outcome {
    int error = 0;   // 0, or an errno value
    std::string why; // when error is not 0: what was wrong, in a few words for the log
};

// Makes the file's new text from its `text` now (empty for a missing file); none leaves the file
// as it is, with `why` saying why.
using asoundrc_rewrite = std::function<std::optional<std::string>(const std::string &text, std::string &why)>;

// Changes the file at `path` through `rewrite`, as the header says.
asoundrc_outcome asoundrc_update(const std::string &path, const asoundrc_rewrite &rewrite);
