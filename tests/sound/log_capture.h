// Sends the library's log to a file for the life of one test, and reads it back.
#pragma once

#include "port/log.h"
#include "support/temp_dir.h"
#include "support/text_file.h"

#include <string>

class log_capture {
public:
    log_capture() : saved_to_file_(log_to_file), saved_name_(log_file_name), path_(dir_.file("log.txt"))
    {
        log_to_file = 1;
        log_file_name = path_.c_str();
    }
    ~log_capture()
    {
        log_to_file = saved_to_file_;
        log_file_name = saved_name_;
    }
    log_capture(const log_capture &) = delete;
    log_capture &operator=(const log_capture &) = delete;

    std::string text() const { return read_text_file(path_); }

private:
    int saved_to_file_;
    const char *saved_name_;
    temp_dir dir_;
    std::string path_;
};
