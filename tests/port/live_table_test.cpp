// The table of live records: numbers that are never given twice, stale numbers and addresses
// refused, records that outlive their removal while a thread holds them, and look-ups racing a
// removal.
#include "port/live_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct record;
using table = live_table<record>;

// Counts its destructions; one made with a table looks itself up there as it is destroyed, which
// deadlocks should the table destroy it under its lock.
struct record {
    explicit record(std::atomic<int> &destroyed, const table *looks_up = nullptr)
        : destroyed_(destroyed), looks_up_(looks_up)
    {
    }
    ~record()
    {
        if (looks_up_)
            found_while_destroyed = looks_up_->find(serial) != nullptr;
        destroyed_.fetch_add(1);
    }

    uint64_t serial = 0;
    int value = 7;
    static inline bool found_while_destroyed = false;

private:
    std::atomic<int> &destroyed_;
    const table *looks_up_;
};

TEST(LiveTable, NumbersAreGivenOnceAndARemovedRecordsNumberFindsNothing)
{
    std::atomic<int> destroyed{0};
    table records;
    auto first = std::make_shared<record>(destroyed);
    auto second = std::make_shared<record>(destroyed);
    records.add(first);
    records.add(second);
    EXPECT_EQ(first->serial, 1u);
    EXPECT_EQ(second->serial, 2u);
    EXPECT_EQ(records.find(uint64_t{1}), first);
    EXPECT_EQ(records.find(second.get()), second);
    EXPECT_EQ(records.find(uint64_t{0}), nullptr) << "0 is no record's number";

    EXPECT_EQ(records.remove(first.get()), first);
    EXPECT_EQ(records.remove(first.get()), nullptr) << "removed once";
    EXPECT_EQ(records.find(uint64_t{1}), nullptr) << "a stale number is refused";
    EXPECT_EQ(records.find(first.get()), nullptr) << "so is a stale address";
    record never_added(destroyed);
    EXPECT_EQ(records.find(&never_added), nullptr);

    auto third = std::make_shared<record>(destroyed);
    records.add(third);
    EXPECT_EQ(third->serial, 3u) << "no number is given again";
    EXPECT_EQ(records.find_if([](const record &r) { return r.serial > 1; }), second) << "the first that matches";
    EXPECT_EQ(destroyed.load(), 0) << "every record is still held";
}

TEST(LiveTable, ReplaceAllLeavesOnlyTheNewRecordAndTheOldOnesLiveWhileHeld)
{
    std::atomic<int> destroyed{0};
    table records;
    auto held = std::make_shared<record>(destroyed);
    records.add(held);
    records.add(std::make_shared<record>(destroyed));
    auto newest = std::make_shared<record>(destroyed);
    records.replace_all(newest);
    EXPECT_EQ(destroyed.load(), 1) << "the record only the table held is gone";
    EXPECT_EQ(records.find(held.get()), nullptr);
    EXPECT_EQ(held->value, 7) << "the held one lives on";
    EXPECT_EQ(newest->serial, 3u);
    EXPECT_EQ(records.find_if([](const record &) { return true; }), newest);
}

TEST(LiveTable, ARemovedRecordIsDestroyedByItsLastHolderOutsideTheLock)
{
    std::atomic<int> destroyed{0};
    table records;
    records.add(std::make_shared<record>(destroyed, &records));
    record::found_while_destroyed = true;
    const auto removed = records.find(uint64_t{1});
    ASSERT_NE(removed, nullptr);
    records.remove(removed.get()); // the table's hold comes back to this call and goes with it
    EXPECT_EQ(destroyed.load(), 0) << "still held here";

    records.add(std::make_shared<record>(destroyed, &records));
    records.replace_all(std::make_shared<record>(destroyed));
    EXPECT_EQ(destroyed.load(), 1) << "the replaced record, held by the table alone";
    EXPECT_FALSE(record::found_while_destroyed) << "it looked itself up, outside the lock, and was gone";
}

// Readers look a record up by its number while another thread removes it: each either gets it,
// and may use it for as long as it holds it, or gets nothing; none gets it after the removal, and
// it is destroyed once, by whoever lets go last.
TEST(LiveTable, LookUpsRacingARemovalGetTheRecordWholeOrNothing)
{
    constexpr int rounds = 200;
    constexpr int readers = 4;
    for (int round = 0; round < rounds; ++round) {
        std::atomic<int> destroyed{0};
        table records;
        records.add(std::make_shared<record>(destroyed));
        std::atomic<bool> removed{false};
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < readers; ++i) {
            threads.emplace_back([&] {
                for (int look = 0; look < 50; ++look) {
                    const bool removed_before = removed.load();
                    const auto found = records.find(uint64_t{1});
                    if (found && (removed_before || found->value != 7))
                        wrong.fetch_add(1);
                }
            });
        }
        threads.emplace_back([&] {
            records.remove(records.find(uint64_t{1}).get());
            removed.store(true);
        });
        for (std::thread &thread : threads)
            thread.join();
        ASSERT_EQ(wrong.load(), 0) << "round " << round;
        ASSERT_EQ(destroyed.load(), 1) << "round " << round;
        ASSERT_EQ(records.find(uint64_t{1}), nullptr);
    }
}

} // namespace
