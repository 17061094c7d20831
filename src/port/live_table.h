// The live records of one kind, known outside the library by serial numbers.
//
// The host holds a number, never an address: a record is reached only by looking its number up
// here, so a handle kept after its record has left the table is refused, and it never reaches a
// later record that happens to sit at the same address. Every thread that works on a record
// holds a std::shared_ptr of its own for as long as it does, so a record that leaves the table
// lives on until the last of them lets go.
//
// One lock guards the table and is held only for the look-up itself: a record is never destroyed
// under it, and no other lock is ever taken under it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// Record has a field `uint64_t serial`, which the table writes once, as it enters the record.
template <class Record>
class live_table {
public:
    using pointer = std::shared_ptr<Record>;

    // Enters `record` under the next serial number (1 first; none is ever given twice), written
    // into record->serial before any look-up can find it.
    void add(pointer record)
    {
        std::lock_guard guard(lock_);
        record->serial = ++last_serial_;
        records_.push_back(std::move(record));
    }

    // Enters `record` as the table's only record; the records it held leave it.
    void replace_all(pointer record)
    {
        std::vector<pointer> left; // let go of after the lock
        {
            std::lock_guard guard(lock_);
            record->serial = ++last_serial_;
            left.swap(records_);
            records_.push_back(std::move(record));
        }
    }

    pointer find(uint64_t serial) const
    {
        return find_if([serial](const Record &record) { return record.serial == serial; });
    }

    // The record at `address`, which is only compared, never followed.
    pointer find(const Record *address) const
    {
        return find_if([address](const Record &record) { return &record == address; });
    }

    // The first record, in the order they entered, for which `matches(record)` holds; it is
    // called under the table's lock and must take no lock of its own.
    template <class Matches>
    pointer find_if(Matches matches) const
    {
        std::lock_guard guard(lock_);
        for (const pointer &record : records_)
            if (matches(*record))
                return record;
        return nullptr;
    }

    // Takes the record with `serial`, or at `address`, out of the table and gives the table's
    // hold on it to the caller (null when it was not there), so that it is never destroyed under
    // the lock.
    pointer remove(uint64_t serial)
    {
        return remove_if([serial](const Record &record) { return record.serial == serial; });
    }

    pointer remove(const Record *address)
    {
        return remove_if([address](const Record &record) { return &record == address; });
    }

private:
    template <class Matches>
    pointer remove_if(Matches matches)
    {
        std::lock_guard guard(lock_);
        for (auto it = records_.begin(); it != records_.end(); ++it) {
            if (matches(**it)) {
                pointer removed = std::move(*it);
                records_.erase(it);
                return removed;
            }
        }
        return nullptr;
    }

    mutable std::mutex lock_;
    uint64_t last_serial_ = 0;
    std::vector<pointer> records_;
};
