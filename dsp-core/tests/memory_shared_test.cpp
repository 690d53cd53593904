// Shared values charged to a memory budget: one block, released with the last handle.
#include <dsp_core/memory/shared.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace {
namespace memory_shared_test {

using dsp_core::MemoryBudget;
using dsp_core::ResourceLimits;
using dsp_core::Shared;
using dsp_core::StorageSize;

// Records the budget's total at the moment the value is destroyed.
struct Probe {
    const MemoryBudget* budget = nullptr;
    std::vector<StorageSize>* seen = nullptr;
    int payload = 0;

    Probe(const MemoryBudget* b, std::vector<StorageSize>* s, int p)
        : budget(b), seen(s), payload(p) {}
    // The source gives up its seen pointer, so a moved-from Probe records nothing when it dies.
    // The tests pass temporaries into new_in_reservation; without the exchange each of them would
    // add an entry and seen.size() could not be 1.
    Probe(Probe&& other) noexcept
        : budget(other.budget), seen(std::exchange(other.seen, nullptr)), payload(other.payload) {}
    Probe& operator=(Probe&&) = delete;
    ~Probe() {
        if (seen != nullptr) {
            seen->push_back(budget->used());
        }
    }
};

TEST(Shared, BlockStorageIsOneAllocationOfTheWholeBlock) {
    const StorageSize block = Shared<Probe>::block_storage();
    EXPECT_EQ(block.allocations, 1U);
    EXPECT_GE(block.bytes, sizeof(Probe) + sizeof(std::uint64_t));
}

TEST(Shared, LastHandleReleasesItsReservationAfterTheValueIsGone) {
    const MemoryBudget budget(ResourceLimits{4096, 4});
    const StorageSize block = Shared<Probe>::block_storage();
    // Declared outside the inner scope, like the budget, because the value's destructor writes
    // here and reads the budget when the last handle goes.
    std::vector<StorageSize> seen;
    {
        auto paid = budget.reserve(block.bytes, block.allocations);
        ASSERT_TRUE(paid.has_value());
        auto first = Shared<Probe>::new_in_reservation(Probe(&budget, &seen, 7), std::move(*paid));
        EXPECT_EQ(first->payload, 7);
        EXPECT_EQ(first.strong_count(), 1U);
        {
            const Shared<Probe> second = first.clone();
            EXPECT_EQ(first.strong_count(), 2U);
            EXPECT_TRUE(second.shares_block_with(first));
            EXPECT_EQ(second.get().payload, 7);
        }
        EXPECT_EQ(first.strong_count(), 1U);
        EXPECT_TRUE(seen.empty()) << "a clone going away leaves the value alive";
        EXPECT_EQ(budget.used(), block);

        // The move transfers the reference instead of adding one: the count stays at 1, the source
        // reads 0, and the later end of first releases nothing.
        Shared<Probe> moved = std::move(first);
        EXPECT_EQ(moved.strong_count(), 1U);
        EXPECT_EQ(first.strong_count(), 0U);
    }
    ASSERT_EQ(seen.size(), 1U);
    // The order matters: the destructor sees the full block as used, and only afterwards does the
    // total fall to zero.
    EXPECT_EQ(seen[0], block) << "the value is destroyed while the block is still counted";
    EXPECT_EQ(budget.used(), (StorageSize{0, 0}));
}

TEST(Shared, WithoutReservationNothingIsChecked) {
    const MemoryBudget budget(ResourceLimits{4096, 4});
    // This reservation makes the total non-zero, so a handle that wrongly gave back bytes it never
    // paid for would change the final {100, 1}.
    auto unrelated = budget.reserve(100, 1);
    ASSERT_TRUE(unrelated.has_value());
    std::vector<StorageSize> seen;
    {
        auto handle = Shared<Probe>::new_in_reservation(Probe(&budget, &seen, 1), std::nullopt);
        auto again = handle.clone();
    }
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(budget.used(), (StorageSize{100, 1}));
}

TEST(SharedDeathTest, ReservationMustMatchTheBlockExactly) {
    // In this style the death statement runs in a freshly started copy of the test program, not
    // directly in a forked child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const StorageSize block = Shared<int>::block_storage();
    // One byte too many, one too few, and the right bytes with a second allocation: each field
    // must match by itself.
    const StorageSize wrong[] = {{block.bytes + 1, 1}, {block.bytes - 1, 1}, {block.bytes, 2}};
    for (const StorageSize& size : wrong) {
        SCOPED_TRACE(dsp_core::debug_form(size));
        EXPECT_DEATH(
            {
                const MemoryBudget budget(ResourceLimits{4096, 4});
                auto paid = budget.reserve(size.bytes, size.allocations);
                auto handle = Shared<int>::new_in_reservation(5, std::move(*paid));
            },
            "shared backing must consume its exact reserved layout");
    }
}

} // namespace memory_shared_test
} // namespace
