// The construction-time memory budget: sizes, limits, reservations and their refusal texts.
#include <dsp_core/memory/resources.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

// Readable failure output.
namespace dsp_core {
// GoogleTest looks these overloads up through the argument's namespace, so they belong in dsp_core
// and not in the anonymous namespace below.
void PrintTo(const StorageSize& size, std::ostream* os) {
    *os << debug_form(size);
}
void PrintTo(const StorageError& error, std::ostream* os) {
    *os << debug_form(error);
}
} // namespace dsp_core

namespace {
namespace memory_resources_test {

using dsp_core::LimitExceeded;
using dsp_core::MemoryBudget;
using dsp_core::Reservation;
using dsp_core::ResourceLimits;
using dsp_core::StorageError;
using dsp_core::StorageLayoutError;
using dsp_core::StorageSize;

constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

TEST(StorageError, DisplayTextsAndDebugForms) {
    // The bytes alone break the limit here: 97 + 32 = 129 exceeds 128, while 1 + 2 = 3 allocations
    // just fit.
    const LimitExceeded refusal{StorageSize{97, 1}, StorageSize{32, 2}, ResourceLimits{128, 3}};
    struct Case {
        StorageError error;
        const char* text;
        const char* debug;
    };
    // The message is fixed for each kind of error and carries no numbers; the debug form is the
    // one that shows what was asked, what was held and the limits.
    const Case cases[] = {
        {StorageError::from_limit(refusal), "synthesis memory budget exceeded",
         "LimitExceeded { required: StorageSize { bytes: 97, allocations: 1 }, retained: "
         "StorageSize { bytes: 32, allocations: 2 }, limits: ResourceLimits { maximum_bytes: "
         "128, maximum_allocations: 3 } }"},
        {StorageError::from_layout(StorageLayoutError::CapacityOverflow),
         "synthesis storage exceeds an addressable allocation layout", "Layout(CapacityOverflow)"},
        {StorageError::from_layout(StorageLayoutError::InvalidShape),
         "synthesis storage does not match a valid construction shape", "Layout(InvalidShape)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.debug);
        EXPECT_EQ(dsp_core::message(c.error), c.text);
        EXPECT_EQ(dsp_core::debug_form(c.error), c.debug);
    }
    // The bare layout error must read the same as when it is wrapped in a StorageError.
    EXPECT_EQ(dsp_core::message(StorageLayoutError::InvalidShape),
              "synthesis storage does not match a valid construction shape");
    // The same spelling appears nested inside the LimitExceeded text above, so a change to either
    // format has to be made in both expectations.
    EXPECT_EQ(dsp_core::debug_form(StorageSize{96, 1}),
              "StorageSize { bytes: 96, allocations: 1 }");
    EXPECT_EQ(dsp_core::debug_form(ResourceLimits{4096, 16}),
              "ResourceLimits { maximum_bytes: 4096, maximum_allocations: 16 }");
}

TEST(StorageSize, CheckedAddRefusesToLeaveTheRange) {
    struct Case {
        StorageSize a;
        StorageSize b;
        std::optional<StorageSize> sum;
    };
    // Bytes and allocations are checked separately. Two maxima in different fields add up fine,
    // while one step past the maximum in either field gives no sum instead of wrapping to 0.
    const Case cases[] = {
        {{1, 2}, {3, 4}, StorageSize{4, 6}},
        {{u64_max, 0}, {0, u64_max}, StorageSize{u64_max, u64_max}},
        {{u64_max, 0}, {1, 0}, std::nullopt},
        {{0, u64_max}, {0, 1}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(dsp_core::debug_form(c.a) + " + " + dsp_core::debug_form(c.b));
        EXPECT_EQ(dsp_core::checked_add(c.a, c.b), c.sum);
    }
}

// Each row starts from a budget already holding `held` and asks for `request`.
TEST(MemoryBudget, ReserveAdmitsUpToBothLimitsExactly) {
    const ResourceLimits limits{1000, 10};
    struct Case {
        const char* name;
        ResourceLimits limits;
        StorageSize held;
        StorageSize request;
        std::optional<StorageError> refusal;
    };
    // In the limit refusals the first size is the request alone and the second is what was already
    // held, so 601 is reported and not 1001. In the overflow rows u64_max - 5 + 6 passes the
    // 64-bit range; that is a layout error, because no total could exceed a limit that is already
    // the largest value.
    const Case cases[] = {
        {"reaches both limits exactly", limits, {400, 4}, {600, 6}, std::nullopt},
        {"one byte more",
         limits,
         {400, 4},
         {601, 6},
         StorageError::from_limit({{601, 6}, {400, 4}, limits})},
        {"one allocation more",
         limits,
         {400, 4},
         {600, 7},
         StorageError::from_limit({{600, 7}, {400, 4}, limits})},
        {"zero-sized within the limits", limits, {1000, 10}, {0, 0}, std::nullopt},
        {"overflow at maximal limits",
         {u64_max, u64_max},
         {u64_max - 5, 1},
         {6, 0},
         StorageError::from_layout(StorageLayoutError::CapacityOverflow)},
        {"overflow of allocations",
         {u64_max, u64_max},
         {1, u64_max},
         {0, 1},
         StorageError::from_layout(StorageLayoutError::CapacityOverflow)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MemoryBudget budget(c.limits);
        // The reservation has to live until the end of the row, since its destruction would give
        // the amount back and change the starting point. An amount that fills the limits exactly,
        // as in the zero-sized row, must be granted too.
        auto held = budget.reserve(c.held.bytes, c.held.allocations);
        ASSERT_TRUE(held.has_value());
        auto granted = budget.reserve(c.request.bytes, c.request.allocations);
        if (c.refusal) {
            ASSERT_FALSE(granted.has_value());
            // Comparing the whole error also pins the sizes and limits it carries, not just its
            // kind.
            EXPECT_EQ(granted.error(), *c.refusal);
            EXPECT_EQ(budget.used(), c.held) << "a refusal changes nothing";
            continue;
        }
        ASSERT_TRUE(granted.has_value());
        // A grant records only its own amount, not the running total, so that its release can
        // subtract exactly that.
        EXPECT_EQ(granted->size(), c.request);
        EXPECT_TRUE(granted->belongs_to(budget));
        EXPECT_EQ(budget.used(), *dsp_core::checked_add(c.held, c.request));
        // Released by hand so the next check can see the total fall back while the first
        // reservation is still held.
        granted->release();
        EXPECT_EQ(budget.used(), c.held);
    }
}

TEST(MemoryBudget, ReleasingEveryReservationReturnsToZero) {
    const MemoryBudget budget(ResourceLimits{1 << 20, 64});
    std::vector<Reservation> held;
    for (std::uint64_t i = 1; i <= 8; ++i) {
        // The bytes sum to 100 × 36 = 3600 and the allocations to 1+2+0+1+2+0+1+2 = 9. For i = 3
        // and 6 a reservation of bytes with no allocations must be granted.
        auto r = budget.reserve(i * 100, i % 3);
        ASSERT_TRUE(r.has_value());
        // As the vector grows it relocates the reservations it already holds, which must not
        // release them.
        held.push_back(std::move(*r));
    }
    EXPECT_EQ(budget.used(), (StorageSize{3600, 9}));
    // Index 3 is the reservation made for i = 4, with 400 bytes and 1 allocation, hence 3200 and 8
    // afterwards.
    held[3].release();
    held[3].release(); // a released reservation is empty and gives nothing back twice
    EXPECT_EQ(budget.used(), (StorageSize{3200, 8}));
    // Destroying a reservation releases it. The one already emptied by hand adds nothing, or the
    // total would fall below zero.
    held.clear();
    EXPECT_EQ(budget.used(), (StorageSize{0, 0}));
}

TEST(MemoryBudget, MovedReservationReleasesOnceAndHandlesShareState) {
    const MemoryBudget budget(ResourceLimits{100, 2});
    const MemoryBudget copy = budget;
    // Equal limits do not make budgets the same: identity comes from the shared state, which only
    // copying a handle passes on.
    const MemoryBudget twin(ResourceLimits{100, 2});
    EXPECT_TRUE(copy.shares_state_with(budget));
    EXPECT_FALSE(twin.shares_state_with(budget));
    {
        // Reserved through the copy and observed through the original, which shows that both count
        // into one total.
        auto first = copy.reserve(60, 1);
        ASSERT_TRUE(first.has_value());
        Reservation moved = std::move(*first);
        // The moved-from object still exists inside its result, but it must be empty, or both
        // objects would release the same 60 bytes.
        EXPECT_FALSE(first->is_live());
        EXPECT_EQ(first->size(), (StorageSize{0, 0}));
        EXPECT_EQ(budget.used(), (StorageSize{60, 1}));

        // 60 + 40 bytes and 1 + 1 allocations fill both limits exactly, so the two reservations
        // are held together before the assignment.
        auto second = budget.reserve(40, 1);
        ASSERT_TRUE(second.has_value());
        // Move assignment must release what the target held before it takes over the source;
        // otherwise the total would stay at 100.
        moved = std::move(*second); // gives the first 60 bytes back
        EXPECT_EQ(budget.used(), (StorageSize{40, 1}));
    }
    // Three reservation objects were destroyed with the scope, but only the one still holding 40
    // bytes had anything to give back.
    EXPECT_EQ(budget.used(), (StorageSize{0, 0}));
}

TEST(MemoryBudget, ReservationKeepsItsBudgetAlive) {
    std::optional<Reservation> kept;
    {
        const MemoryBudget budget(ResourceLimits{10, 1});
        auto r = budget.reserve(10, 1);
        ASSERT_TRUE(r.has_value());
        // The amount moves out of the inner scope, so destroying the local result there releases
        // nothing, and the budget handle goes with it.
        kept.emplace(std::move(*r));
    }
    EXPECT_TRUE(kept->is_live());
    kept.reset(); // releases into the state only the reservation still holds
}

TEST(Reservation, TransferMovesAmountsWithinOneBudget) {
    // With maximal limits no reservation below can be refused for size, so each refusal comes from
    // the rules of the transfer itself.
    const MemoryBudget budget(ResourceLimits{u64_max, u64_max});
    const MemoryBudget other(ResourceLimits{u64_max, u64_max}); // equal limits, other state
    struct Case {
        const char* name;
        StorageSize from;
        StorageSize to;
        bool to_other_budget;
        StorageSize amount;
        std::optional<StorageLayoutError> refusal;
    };
    // In the first row 60 bytes and 2 allocations move, leaving {40, 1} in the source and {70, 3}
    // in the target. Draining the source to zero is allowed; one unit more in either field is not.
    const Case cases[] = {
        {"part of the source", {100, 3}, {10, 1}, false, {60, 2}, std::nullopt},
        {"all of the source", {100, 3}, {10, 1}, false, {100, 3}, std::nullopt},
        {"different budgets", {100, 3}, {10, 1}, true, {1, 0}, StorageLayoutError::InvalidShape},
        {"more bytes than held",
         {100, 3},
         {10, 1},
         false,
         {101, 0},
         StorageLayoutError::InvalidShape},
        {"more allocations than held",
         {100, 3},
         {10, 1},
         false,
         {0, 4},
         StorageLayoutError::InvalidShape},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            auto from = budget.reserve(c.from.bytes, c.from.allocations);
            // Only the target changes budgets. The source is always taken from the first one.
            auto to = (c.to_other_budget ? other : budget).reserve(c.to.bytes, c.to.allocations);
            ASSERT_TRUE(from.has_value() && to.has_value());
            // Taken after both reservations exist: 110 bytes and 4 allocations when they share the
            // budget, and 100 and 3 when the target belongs to the other.
            const StorageSize before = budget.used();
            const auto moved =
                Reservation::transfer(*from, *to, c.amount.bytes, c.amount.allocations);
            EXPECT_EQ(budget.used(), before) << "a transfer never changes the total";
            if (c.refusal) {
                ASSERT_FALSE(moved.has_value());
                EXPECT_EQ(moved.error(), StorageError::from_layout(*c.refusal));
                // A refused transfer must leave both sides as they were, with no partial move of
                // bytes or allocations.
                EXPECT_EQ(from->size(), c.from);
                EXPECT_EQ(to->size(), c.to);
            } else {
                ASSERT_TRUE(moved.has_value());
                EXPECT_EQ(from->size(), (StorageSize{c.from.bytes - c.amount.bytes,
                                                     c.from.allocations - c.amount.allocations}));
                EXPECT_EQ(to->size(), *dsp_core::checked_add(c.to, c.amount));
            }
        }
        // The inner scope has ended, so both reservations have released their new sizes. Zero in
        // both budgets shows that each amount went back to the state it came from.
        EXPECT_EQ(budget.used(), (StorageSize{0, 0}));
        EXPECT_EQ(other.used(), (StorageSize{0, 0}));
    }
}

TEST(Reservation, TransferWithEmptyOrSelfReservation) {
    const MemoryBudget budget(ResourceLimits{100, 10});
    auto a = budget.reserve(50, 5);
    ASSERT_TRUE(a.has_value());
    // Source and target are one object here. The amount leaves and returns to it, so the size has
    // to come out unchanged.
    EXPECT_TRUE(Reservation::transfer(*a, *a, 20, 2).has_value());
    EXPECT_EQ(a->size(), (StorageSize{50, 5}));

    Reservation b = std::move(*a); // `a` is now empty
    // An amount of zero does not excuse an empty side: the transfer is refused whether the empty
    // reservation is the source or, below, the target.
    EXPECT_EQ(Reservation::transfer(*a, b, 0, 0).error(),
              StorageError::from_layout(StorageLayoutError::InvalidShape));
    EXPECT_EQ(Reservation::transfer(b, *a, 0, 0).error(),
              StorageError::from_layout(StorageLayoutError::InvalidShape));
}

TEST(Reservation, SplitTakesAPartOfTheSameBudget) {
    const MemoryBudget budget(ResourceLimits{100, 10});
    auto whole = budget.reserve(96, 4);
    ASSERT_TRUE(whole.has_value());

    // Splitting only divides what is already reserved: 96 becomes 32 + 64 and 4 becomes 1 + 3,
    // while the budget's total stays the same.
    auto part = whole->split(32, 1);
    ASSERT_TRUE(part.has_value());
    EXPECT_EQ(part->size(), (StorageSize{32, 1}));
    EXPECT_EQ(whole->size(), (StorageSize{64, 3}));
    EXPECT_TRUE(part->belongs_to(budget));
    EXPECT_EQ(budget.used(), (StorageSize{96, 4}));

    // The remainder holds 64 bytes and 3 allocations, so this asks for one byte too many and the
    // next call for one allocation too many.
    EXPECT_EQ(whole->split(65, 0).error(),
              StorageError::from_layout(StorageLayoutError::InvalidShape));
    EXPECT_EQ(whole->split(0, 4).error(),
              StorageError::from_layout(StorageLayoutError::InvalidShape));
    EXPECT_EQ(whole->size(), (StorageSize{64, 3}));

    // The two parts release independently; giving back the 32 bytes leaves the other 64 reserved.
    part->release();
    EXPECT_EQ(budget.used(), (StorageSize{64, 3}));
    whole->release();
    EXPECT_EQ(budget.used(), (StorageSize{0, 0}));
}

TEST(MemoryBudget, ReservationsFromManyThreadsKeepTheTotal) {
    // Maximal limits keep timing out of the result: no thread can be refused because of what the
    // others hold at that moment.
    const MemoryBudget budget(ResourceLimits{u64_max, u64_max});
    constexpr int threads = 4;
    constexpr int rounds = 2000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // Each worker captures its own copy of the handle, and all copies count into one shared
        // state. The loop variable is captured by value because it changes while the threads run.
        workers.emplace_back([budget, t] {
            for (int i = 0; i < rounds; ++i) {
                // The reservation is destroyed at the end of each round, so reserving and
                // releasing interleave across the threads. The byte counts differ by thread and
                // round, so a lost update is unlikely to cancel out.
                auto r = budget.reserve(static_cast<std::uint64_t>(t + i), 1);
                // A failed assertion returns from this lambda only: that worker stops early and
                // the others carry on.
                ASSERT_TRUE(r.has_value());
            }
        });
    }
    for (std::thread& w : workers) {
        // All workers must finish before the total is read, and destroying a thread that was not
        // joined would terminate the program.
        w.join();
    }
    EXPECT_EQ(budget.used(), (StorageSize{0, 0}));
}

} // namespace memory_resources_test
} // namespace
