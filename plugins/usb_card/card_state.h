// The emulated card's control values, kept in a state file so that every process that opens the
// card sees one set of values, as every process sees one sound card. The file holds one line per
// element that was ever written, "<element name>=<value>,<value>..."; elements absent from it
// have their initial values. Readers hold a shared lock on "<path>.lock", writers an exclusive
// one, and a write replaces the file by a rename, so that watchers see one finished change.
#pragma once

#include "card_elements.h"
#include "port/file_stamp.h"

#include <string>
#include <vector>

// Values by element, in the order of the elements, one per channel.
using card_values = std::vector<std::vector<long>>;

// One version of the state file. A write never changes the file in place but renames a new one
// over it, so while the file found at the path has the stamp last seen, it holds the values last
// read from it: a reader that knows the stamp need not read the file again.
using card_state_version = zv_file_stamp;

// The initial values of `elements`.
card_values card_initial_values(const std::vector<card_element> &elements);

// Reads the values. A missing file holds the initial values; a line that names no element or
// holds values that do not fit the element is ignored. `version` is the version read. 0, or a
// negative errno code.
int card_state_read(const std::string &path, const std::vector<card_element> &elements, card_values &values,
                    card_state_version &version);

// Sets element `index` to `wanted` (one value per channel, each within the element's range)
// under the exclusive lock, and leaves the values now in force in `values` and their version in
// `version`. 1 when a value changed, 0 when all were as wanted, or a negative errno code (-EINVAL
// for a value out of range).
int card_state_write(const std::string &path, const std::vector<card_element> &elements, size_t index,
                     const std::vector<long> &wanted, card_values &values, card_state_version &version);
