// Where a joining writes: a new file beside the output, put in the output's place only when the
// joining has finished, so that an output that is also one of the inputs is read whole while the
// joined file is written, and is left as it was when the joining fails.
#pragma once

#include <string>

struct join_output {
    std::string target;      // the file that the joined file replaces or becomes (links followed)
    std::string temporary;   // the file being written; empty when the output is written in place
    bool is_an_input = false; // the output is the same file (device and inode) as one of the inputs
};

// Decides where the joining of `inputs` into `output` writes and creates the file it writes to.
// An output that exists but is not a regular file (a device) is written in place, and so is an
// existing output that is no input where no file can be made beside it, or none with its owner
// and group. false when no file can be created beside an output that is one of the inputs, which
// must not be written in place.
bool join_output_begin(join_output &out, const char *output, const char *const *inputs, int count);
// The name the container writes to.
const std::string &join_output_path(const join_output &out);
// Ends the joining: the joined file takes the output's place when `keep` is true, else it is
// removed. false when the file could not be put in place (it is removed then).
bool join_output_end(join_output &out, bool keep);
