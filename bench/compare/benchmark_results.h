// The results that Google Benchmark programs wrote with --benchmark_out (JSON), for the table.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

class benchmark_results {
public:
    // Reads `path`; a file that is missing or not such output gives no results.
    explicit benchmark_results(const std::string &path);

    // The entry whose name starts with `name` followed by "/" or the end, or null.
    const nlohmann::json *find(const std::string &name) const;
    // Its wall time per iteration and CPU time per iteration, in seconds.
    std::optional<double> real_seconds(const std::string &name) const;
    std::optional<double> cpu_seconds(const std::string &name) const;
    // One of its user counters.
    std::optional<double> counter(const std::string &name, const std::string &counter) const;

private:
    std::optional<double> seconds(const std::string &name, const char *field) const;

    nlohmann::json results_;
};
