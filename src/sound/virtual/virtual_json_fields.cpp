/*
 * Checks single JSON values and turns them into plain C++ ones. The strict readers report through
 * json_fail, which throws, so their callers need no error checks between fields; json_uint32 and
 * json_id_key return nothing instead. Callers build the place named in an error with json_member
 * and json_element as they descend.
 */
#include "sound/virtual/virtual_json_fields.h"

#include <algorithm>

using json = nlohmann::json;

void json_fail(const std::string &where, const std::string &what)
{
    throw json_field_error{where, what};
}

std::string json_member(const std::string &where, const std::string &key)
{
    // "mixers[0]" and "name" give "mixers[0].name"; an empty place gives just "name".
    return where.empty() ? key : where + "." + key;
}

std::string json_element(const std::string &where, size_t index)
{
    return where + "[" + std::to_string(index) + "]";
}

void json_check_keys(const json &object, const std::string &where, std::initializer_list<const char *> allowed)
{
    // Checked first because items() also walks a list, with the indexes as keys.
    if (!object.is_object())
        json_fail(where.empty() ? "the document" : where, "must be an object");
    for (const auto &entry : object.items()) {
        const bool known =
            std::any_of(allowed.begin(), allowed.end(), [&](const char *key) { return entry.key() == key; });
        if (!known)
            json_fail(json_member(where, entry.key()), "is not a known key");
    }
}

std::optional<uint32_t> json_uint32(const json &value, uint32_t low, uint32_t high)
{
    // A document parsed from text holds every number from 0 up as unsigned; one built in code
    // may hold it as signed.
    if (value.is_number_unsigned()) {
        // Compared in 64 bits: cut to 32 first, 4294967296 would become 0 and pass.
        const auto number = value.get<uint64_t>();
        if (number >= low && number <= high)
            return static_cast<uint32_t>(number);
    } else if (value.is_number_integer()) {
        // The bounds are made signed so that -1 compares as below 0, not as a huge unsigned
        // number.
        const auto number = value.get<int64_t>();
        if (number >= static_cast<int64_t>(low) && number <= static_cast<int64_t>(high))
            return static_cast<uint32_t>(number);
    }
    return std::nullopt;
}

uint32_t json_read_number(const json &value, const std::string &where, uint32_t low, uint32_t high)
{
    // True for unsigned numbers as well, but not for 1.0, which is held as floating point.
    if (!value.is_number_integer())
        json_fail(where, "must be a whole number");
    const std::optional<uint32_t> number = json_uint32(value, low, high);
    if (!number)
        json_fail(where, "must lie in " + std::to_string(low) + " to " + std::to_string(high));
    return *number;
}

std::string json_read_text(const json &value, const std::string &where, size_t limit)
{
    if (!value.is_string())
        json_fail(where, "must be a text");
    std::string text = value.get<std::string>();
    if (text.empty())
        json_fail(where, "must not be empty");
    if (text.size() > limit)
        json_fail(where, "is longer than " + std::to_string(limit) + " bytes");
    return text;
}

bool json_read_flag(const json &object, const char *key, const std::string &where)
{
    if (!object.contains(key))
        return false;
    // A key that is present with null is not absent: it is refused like any other non-boolean.
    const json &value = object.at(key);
    if (!value.is_boolean())
        json_fail(json_member(where, key), "must be true or false");
    return value.get<bool>();
}

const json &json_required(const json &object, const char *key, const std::string &where)
{
    if (!object.contains(key))
        json_fail(json_member(where, key), "is missing");
    // The result refers into `object`, which must outlive it.
    return object.at(key);
}

const json &json_list(const json &object, const char *key, const std::string &where)
{
    // Static because a reference to it is returned.
    static const json empty = json::array();
    if (!object.contains(key))
        return empty;
    const json &value = object.at(key);
    if (!value.is_array())
        json_fail(json_member(where, key), "must be a list");
    return value;
}

std::optional<uint32_t> json_id_key(const std::string &key)
{
    // Ten digits cannot overflow stoull, and the digit test refuses the signs and spaces that
    // stoull would accept. "4294967296" gets past here and is refused below; "007" is taken as 7.
    if (key.empty() || key.size() > 10 || key.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long long value = std::stoull(key);
    if (value > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    return static_cast<uint32_t>(value);
}
