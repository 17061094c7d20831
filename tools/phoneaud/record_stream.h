// "-" for record: the recording written to standard output as it is recorded, as arecord does.
//
// The library's writer takes a file name and refuses a FIFO (its open would wait for a reader),
// so the recording goes into a private temporary file whose name is removed as soon as the
// recorder holds it open, and the tool copies to standard output what the file gains, at every
// turn of the recording's loop. The writer flushes every packet, so the output trails the sound by
// a packet and a turn. Already copied blocks are released from the file, so a long stream takes
// no room. What the writer rewrites at the end (a FLAC header's totals) stays as a stream gives
// it. WAV and raw samples are copied from the samples of a WAV recording, WAV behind the header
// arecord writes to a pipe: the sizes of the length asked for, or the largest a header states.
// Formats whose index is written at the end (M4A) cannot be streamed and are refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class record_stream {
public:
    // waiting: standard output took nothing more and `wake_fd` became readable meanwhile, or the
    // wait allowed passed.
    enum class state { running, waiting, output_closed, failed };

    // A temporary file for the format `type` ("wav", "raw", "mp3", ...); "wav" and "raw" record
    // WAV and copy its samples alone, behind `header` (what standard output receives first).
    // A copy that waits for a reader that takes nothing gives up its turn once `wake_fd` is
    // readable, so that a stop signal is never kept waiting by the reader.
    record_stream(const std::string &type, std::vector<uint8_t> header, int wake_fd);
    ~record_stream();
    record_stream(const record_stream &) = delete;
    record_stream &operator=(const record_stream &) = delete;

    // Whether `type` can be streamed; `why` says it when not.
    static bool streamable(const std::string &type, std::string &why);

    // The temporary file's name for the recorder; empty when it could not be made.
    const std::string &path() const { return path_; }
    // Opens the file the recorder has created and removes its name. false when it cannot.
    bool take_file();
    // Copies to standard output what the file has gained since the last call, waiting for the
    // reader to take each part at most `patience_ms` (-1: until `wake_fd` wakes it).
    state copy_new_bytes(int patience_ms = -1);
    // Bytes written to standard output.
    long long bytes_written() const { return written_; }
    // Why the copy failed (state::failed).
    const std::string &failure() const { return failure_; }

private:
    // Where the samples of the WAV recording start, once its header and a first frame have
    // arrived; -1 before.
    long long samples_offset();
    // Writes `data` to standard output, all of it unless the copy gives up its turn: `put` says
    // how much went out.
    state put_out(const uint8_t *data, size_t size, size_t &put, int patience_ms);

    std::string folder_;
    std::string path_;
    bool samples_only_ = false;
    std::vector<uint8_t> header_;
    int wake_fd_ = -1;
    int fd_ = -1;
    long long read_offset_ = 0;
    long long released_ = 0;
    long long written_ = 0;
    long long data_offset_ = -1;
    std::string failure_;
};
