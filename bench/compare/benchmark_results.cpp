/*
 * Looks up figures in one Google Benchmark JSON document. The constructor parses it once, and each
 * query then scans its entries through find; a missing entry or a field that is not a number ends
 * as nullopt.
 */
#include "benchmark_results.h"

#include <fstream>

namespace {

double seconds_per(const std::string &unit)
{
    if (unit == "ns")
        return 1e-9;
    if (unit == "us")
        return 1e-6;
    if (unit == "ms")
        return 1e-3;
    // Any other unit counts as seconds.
    return 1;
}

} // namespace

benchmark_results::benchmark_results(const std::string &path)
{
    std::ifstream in(path);
    // With exceptions off, malformed JSON gives a discarded value, which is no object, so find
    // returns null as it does for an unopened file.
    if (in)
        results_ = nlohmann::json::parse(in, nullptr, false);
}

const nlohmann::json *benchmark_results::find(const std::string &name) const
{
    if (!results_.is_object() || !results_.contains("benchmarks") || !results_["benchmarks"].is_array())
        return nullptr;
    for (const nlohmann::json &entry : results_["benchmarks"]) {
        // "BM_idle" matches "BM_idle" and "BM_idle/60" but not "BM_idle_pulse"; the first match
        // without an error wins.
        const std::string full = entry.value("name", "");
        // A benchmark that failed to measure has no figures.
        if (full.compare(0, name.size(), name) == 0 && (full.size() == name.size() || full[name.size()] == '/') &&
            !entry.value("error_occurred", false))
            return &entry;
    }
    return nullptr;
}

std::optional<double> benchmark_results::seconds(const std::string &name, const char *field) const
{
    const nlohmann::json *entry = find(name);
    if (!entry || !entry->contains(field) || !(*entry)[field].is_number())
        return std::nullopt;
    // 250 with unit "us" gives 250 * 1e-6 = 0.00025 s; an entry without a unit is read as
    // nanoseconds.
    return (*entry)[field].get<double>() * seconds_per(entry->value("time_unit", "ns"));
}

std::optional<double> benchmark_results::real_seconds(const std::string &name) const
{
    return seconds(name, "real_time");
}

std::optional<double> benchmark_results::cpu_seconds(const std::string &name) const
{
    return seconds(name, "cpu_time");
}

std::optional<double> benchmark_results::counter(const std::string &name, const std::string &counter) const
{
    const nlohmann::json *entry = find(name);
    if (!entry || !entry->contains(counter) || !(*entry)[counter].is_number())
        return std::nullopt;
    return (*entry)[counter].get<double>();
}
