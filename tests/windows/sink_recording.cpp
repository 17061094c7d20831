#include "sink_recording.h"

#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

// The session's folder on the machine Wine runs on, from the server's address
// ("unix:DIR/pulse/native"); empty outside the session.
std::string session_dir()
{
    const char *server = std::getenv("PULSE_SERVER");
    const std::string address = server ? server : "";
    const std::string prefix = "unix:", suffix = "/pulse/native";
    if (address.rfind(prefix, 0) != 0 || address.size() < prefix.size() + suffix.size() ||
        address.compare(address.size() - suffix.size(), suffix.size(), suffix) != 0)
        return "";
    return address.substr(prefix.size(), address.size() - prefix.size() - suffix.size());
}

// Wine's drive Z: is the machine's root folder.
std::string windows_path(const std::string &unix_path)
{
    return "Z:" + unix_path;
}

uint64_t file_bytes(const std::string &unix_path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(windows_path(unix_path).c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool exists(const std::string &unix_path)
{
    return GetFileAttributesA(windows_path(unix_path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

sink_recording::sink_recording(const std::string &sink_name, double seconds) : seconds_(seconds)
{
    static std::atomic<int> made{0};
    const std::string dir = session_dir();
    if (dir.empty())
        return;
    // Wine's process ids repeat from run to run: what an earlier run left under the name goes.
    unix_file_ = dir + "/recordings/sink-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(made++) + ".raw";
    DeleteFileA(windows_path(unix_file_).c_str());
    DeleteFileA(windows_path(unix_file_ + ".done").c_str());
    // The recorder ends by itself after the length (timeout), then marks the file finished.
    const std::string command = "/bin/sh -c \"timeout -s INT " + std::to_string(seconds) +
                                " parec --raw --format=s16le --rate=44100 --channels=1 --latency-msec=20 -d " +
                                sink_name + ".monitor > '" + unix_file_ + "'; touch '" + unix_file_ + ".done'\"";
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        unix_file_.clear();
        return;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

bool sink_recording::running(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!unix_file_.empty() && std::chrono::steady_clock::now() < deadline) {
        if (file_bytes(unix_file_) > 0)
            return true;
        Sleep(10);
    }
    return false;
}

std::vector<int16_t> sink_recording::samples(std::chrono::milliseconds slack)
{
    std::vector<int16_t> samples;
    if (unix_file_.empty())
        return samples;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<int>(seconds_ * 1000)) + slack;
    while (!exists(unix_file_ + ".done")) {
        if (std::chrono::steady_clock::now() > deadline)
            return samples;
        Sleep(20);
    }
    std::ifstream in(windows_path(unix_file_), std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    samples.resize(bytes.size() / sizeof(int16_t));
    std::copy(bytes.begin(), bytes.begin() + samples.size() * sizeof(int16_t), reinterpret_cast<char *>(samples.data()));
    DeleteFileA(windows_path(unix_file_).c_str());
    DeleteFileA(windows_path(unix_file_ + ".done").c_str());
    return samples;
}

int wave_in_named(const std::string &name)
{
    const UINT count = waveInGetNumDevs();
    for (UINT id = 0; id < count; ++id) {
        WAVEINCAPSA caps{};
        if (waveInGetDevCapsA(id, &caps, sizeof caps) == MMSYSERR_NOERROR && name == caps.szPname)
            return static_cast<int>(id);
    }
    return -1;
}

loud_part find_loud(const std::vector<int16_t> &samples, int threshold)
{
    loud_part part;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) < threshold)
            continue;
        if (part.count++ == 0)
            part.first = i;
        part.last = i;
    }
    return part;
}

int peak_of(const std::vector<int16_t> &samples, size_t from, size_t to)
{
    int peak = 0;
    for (size_t i = from; i < std::min(to, samples.size()); ++i)
        peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    return peak;
}

double tone_frequency(const std::vector<int16_t> &samples, size_t from, size_t to, int rate)
{
    to = std::min(to, samples.size());
    size_t first = 0, last = 0, crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (crossings++ == 0)
                first = i;
            last = i;
        }
    }
    return crossings < 2 ? 0.0 : (crossings - 1) * static_cast<double>(rate) / static_cast<double>(last - first);
}
