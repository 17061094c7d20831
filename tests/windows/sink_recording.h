// What a sink of the Wine session's sound server played, sample for sample: the test host starts
// the server's own recorder (parec, a program of the machine Wine runs on, which Wine starts as
// it starts a Windows program) on the sink's monitor for a fixed length, and reads what it wrote.
// Wine's own wave-in devices for the monitors would not do: Wine records them at its own pace and
// gives less than the server played.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class sink_recording {
public:
    static constexpr int rate = 44100; // 16-bit mono

    // Starts recording the sink `sink_name` for `seconds`.
    sink_recording(const std::string &sink_name, double seconds);
    // Waits until the recorder runs (it has written sound): false when it did not within `limit`.
    bool running(std::chrono::milliseconds limit);
    // Waits until the recording's length has passed and returns every sample it holds (none when
    // it did not finish within the length and `slack`).
    std::vector<int16_t> samples(std::chrono::milliseconds slack = std::chrono::seconds(3));

private:
    std::string unix_file_;
    double seconds_;
};

// The WinMM id of the wave-in device named exactly `name`, or -1.
int wave_in_named(const std::string &name);

// Samples whose magnitude is at least `threshold`, and the span from the first to the last.
struct loud_part {
    size_t count = 0;
    size_t first = 0;
    size_t last = 0;
};
loud_part find_loud(const std::vector<int16_t> &samples, int threshold);
// The largest magnitude of samples[from, to).
int peak_of(const std::vector<int16_t> &samples, size_t from = 0, size_t to = SIZE_MAX);
// The frequency of a tone in samples[from, to) at `rate`, from its rising zero crossings.
double tone_frequency(const std::vector<int16_t> &samples, size_t from, size_t to, int rate);
