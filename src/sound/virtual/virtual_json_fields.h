// Readers of single fields in the virtual sound system's JSON files.
//
// The description is read strictly: a field of the wrong kind throws a json_field_error that says
// where in the document it is (as "mixers[0].destinations[1].name") and what is wrong, so that a
// mistyped description is refused as a whole rather than served in part. The state is read
// leniently, with json_uint32 and json_id_key: a field of the wrong kind is left out and its
// control falls back to the description.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>

struct json_field_error {
    std::string where;
    std::string what;
};

[[noreturn]] void json_fail(const std::string &where, const std::string &what);

// The place of member `key` of the object at `where` (empty: the document), and of element
// `index` of the list at `where`.
std::string json_member(const std::string &where, const std::string &key);
std::string json_element(const std::string &where, size_t index);

// Refuses anything but an object, and an object with a key outside `allowed`: a misspelt key (a
// fault that would silently stay off) must not pass.
void json_check_keys(const nlohmann::json &object, const std::string &where,
                     std::initializer_list<const char *> allowed);

// A whole number in `low` to `high`.
uint32_t json_read_number(const nlohmann::json &value, const std::string &where, uint32_t low = 0,
                          uint32_t high = std::numeric_limits<uint32_t>::max());
// A text of 1 to `limit` bytes.
std::string json_read_text(const nlohmann::json &value, const std::string &where, size_t limit);
// The flag `key` of `object`; false when it is absent.
bool json_read_flag(const nlohmann::json &object, const char *key, const std::string &where);
// The member `key` of `object`, which must be there.
const nlohmann::json &json_required(const nlohmann::json &object, const char *key, const std::string &where);
// The list `key` of `object`; an empty list when it is absent.
const nlohmann::json &json_list(const nlohmann::json &object, const char *key, const std::string &where);

// Lenient readers, which never throw: `value` when it is a whole number in `low` to `high`, and
// `key` when it spells an unsigned 32-bit number in decimal digits alone; otherwise nothing.
std::optional<uint32_t> json_uint32(const nlohmann::json &value, uint32_t low = 0,
                                    uint32_t high = std::numeric_limits<uint32_t>::max());
std::optional<uint32_t> json_id_key(const std::string &key);
