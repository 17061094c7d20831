// "-" as a file name: standard input for play, standard output for record, as aplay and arecord
// take it. The library reads and writes named files (a container may need to seek), so the data
// passes through a temporary file that is removed at the end.
#pragma once

#include <string>

class stream_file {
public:
    // A temporary file whose name ends in `.extension` ("wav", "mp3", ...).
    explicit stream_file(const std::string &extension);
    ~stream_file();
    stream_file(const stream_file &) = delete;
    stream_file &operator=(const stream_file &) = delete;

    // The temporary file's name; empty when it could not be made.
    const std::string &path() const { return path_; }
    // Copies standard input into the file; false when that failed.
    bool fill_from_standard_input();
    // Copies the file to standard output; false when that failed.
    bool copy_to_standard_output() const;

private:
    std::string path_;
};
