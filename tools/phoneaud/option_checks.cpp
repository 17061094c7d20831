#include "option_checks.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// The shortest decimal text of `value` ("0.001", "1000000000").
std::string number_text(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

bool parse_decimal(const std::string &text, double &value)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && errno != ERANGE && std::isfinite(value);
}

} // namespace

CLI::Validator decimal_range(double low, double high, const std::string &what)
{
    const std::string range = what + " from " + number_text(low) + " to " + number_text(high);
    return CLI::Validator(
        [=](std::string &text) -> std::string {
            double value = 0;
            if (!parse_decimal(text, value) || value < low || value > high)
                return "'" + text + "' is not " + range;
            return {};
        },
        range);
}

CLI::Validator whole_range(long long low, long long high, const std::string &what)
{
    const std::string range = what + " from " + std::to_string(low) + " to " + std::to_string(high);
    return CLI::Validator(
        [=](std::string &text) -> std::string {
            char *end = nullptr;
            errno = 0;
            const long long value = std::strtoll(text.c_str(), &end, 10);
            if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || value < low || value > high)
                return "'" + text + "' is not " + range;
            return {};
        },
        range);
}
