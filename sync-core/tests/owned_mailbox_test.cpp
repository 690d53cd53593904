// The owned mailbox: superseding publications, leases and mapped parts, where values are freed.
#include <sync_core/owned_mailbox.hpp>

#include <base_core/testing/real_time_probe.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <thread>
#include <utility>
#include <vector>

namespace {
namespace owned_mailbox_test {

using sync_core::Lease;
using sync_core::LeasePart;
using sync_core::MappedLease;
using sync_core::OwnedMailbox;

// The unit that one split part hands out. An outcome still 0 when the request is reclaimed means
// that no part wrote to this member.
struct Member {
    int track = 0;
    int outcome = 0; // written by the consumer through its part
};

// How many times each value was freed, and how many values were freed on a
// thread that must never free one.
struct Tally {
    // Indexed by request id, so a test whose ids run up to n needs n + 1 entries. It is sized once
    // in the constructor because atomics cannot be moved by a growing vector.
    std::vector<std::atomic<int>> freed;
    // The default id matches no running thread, so the check in ~Request stays off until a test
    // stores a real id here.
    std::atomic<std::thread::id> never_frees{};
    std::atomic<int> freed_where_forbidden{0};
    explicit Tally(std::size_t values) : freed(values) {}
};

// A request of `members`, declaring `needed` parts.
struct Request {
    // Each member's track is its own index, which lets a test tell which member a part was given.
    Request(Tally* t, int i, std::size_t member_count, std::uint64_t needed_parts)
        : tally(t), id(i), items(member_count), needed(needed_parts) {
        for (std::size_t k = 0; k < items.size(); ++k) {
            items[k].track = static_cast<int>(k);
        }
    }
    Request(const Request&) = delete;
    // Every free is counted through the tally pointer, so the Tally must outlive the mailbox and
    // its leases; the tests declare it first for that reason.
    ~Request() {
        tally->freed[static_cast<std::size_t>(id)].fetch_add(1);
        if (tally->never_frees.load() == std::this_thread::get_id()) {
            tally->freed_where_forbidden.fetch_add(1);
        }
    }

    std::span<Member> members() { return items; }
    // Declared apart from the number of members: tests ask for 9 parts with 3 members, or 1 part
    // with none.
    std::uint64_t parts_needed() const { return needed; }

    Tally* tally;
    int id;
    std::vector<Member> items;
    std::uint64_t needed;
};

// With the default of 0 needed parts, even a mapped take is expected to give a plain lease.
std::unique_ptr<Request> request(Tally& tally, int id, std::size_t members = 0,
                                 std::uint64_t needed = 0) {
    return std::make_unique<Request>(&tally, id, members, needed);
}

// The caller must have a value waiting and a slot free, because the lease is moved out of the
// optional right after the check.
Lease<Request> take(OwnedMailbox<Request>& mailbox) {
    auto lease = mailbox.consumer.take_lease();
    EXPECT_TRUE(lease.has_value());
    return std::move(*lease);
}

// Publishes a request and takes it under a mapped lease (a missing or plain
// take fails the test through the throwing accessors).
MappedLease<Request> publish_and_take_mapped(OwnedMailbox<Request>& mailbox, Tally& tally, int id,
                                             std::size_t members, std::uint64_t needed) {
    (void)mailbox.publisher.publish(request(tally, id, members, needed));
    auto taken = mailbox.consumer.take_mapped_lease();
    EXPECT_TRUE(taken.has_value() && std::holds_alternative<MappedLease<Request>>(*taken));
    return std::get<MappedLease<Request>>(std::move(taken.value()));
}

// The one is 64 bits wide so that slots from 32 up shift correctly; slot must stay below 64.
std::uint64_t bit(std::uint64_t slot) {
    return std::uint64_t{1} << slot;
}

// Plain leases that hold exactly the slots of `mask` busy.
std::vector<Lease<Request>> hold_slots(OwnedMailbox<Request>& mailbox, Tally& tally,
                                       std::uint64_t mask) {
    // The fillers all carry id 0 and share that tally entry, so the tests number their own
    // requests from 1.
    std::vector<Lease<Request>> held;
    std::vector<Lease<Request>> spare;
    // Slots are handed out lowest first, so every slot up to the highest bit of the mask has to be
    // taken, wanted or not. For 0b10 slots 0 and 1 are taken, 1 is kept and 0 is given back.
    // Testing slot < 64 first keeps the shift in range when bit 63 is set.
    for (std::uint64_t slot = 0; slot < 64 && (mask >> slot) != 0; ++slot) {
        (void)mailbox.publisher.publish(request(tally, 0));
        Lease<Request> lease = take(mailbox);
        // Holds only when the mailbox starts with all its slots free, so call this helper before
        // any other take.
        EXPECT_EQ(lease.slot(), slot);
        if ((mask & bit(slot)) != 0) {
            held.push_back(std::move(lease));
        } else {
            spare.push_back(std::move(lease));
        }
    }
    // Dropping a lease only returns its value; the slot stays busy until the publisher reclaims
    // it. Both steps are needed before the busy set can equal the mask.
    spare.clear();
    (void)mailbox.publisher.reclaim([](std::unique_ptr<Request>) {});
    EXPECT_EQ(mailbox.publisher.busy_slots(), mask);
    return held;
}

TEST(OwnedMailbox, SlotCountIsEightForZeroAndAtMostSixtyFour) {
    struct Case {
        std::uint64_t requested;
        std::uint64_t slots;
    };
    // Zero selects the default of 8, while 65 and 100 are cut to 64, the number of slots one
    // 64-bit mask can describe.
    const Case cases[] = {{0, 8}, {1, 1}, {8, 8}, {64, 64}, {65, 64}, {100, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        const auto mailbox = OwnedMailbox<Request>::create(c.requested);
        EXPECT_EQ(mailbox.publisher.slot_count(), c.slots);
        EXPECT_EQ(mailbox.consumer.slot_count(), c.slots);
        EXPECT_EQ(mailbox.publisher.busy_slots(), 0u);
        EXPECT_FALSE(mailbox.publisher.is_closed());
    }
}

TEST(OwnedMailbox, ANewerPublicationSupersedesTheWaitingOne) {
    Tally tally(3);
    auto mailbox = OwnedMailbox<Request>::create(8);
    // An accepted publication holds the value it displaced, or null when none was waiting; a
    // refused one holds the caller's own value as its error.
    auto first = mailbox.publisher.publish(request(tally, 1));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, nullptr);

    auto second = mailbox.publisher.publish(request(tally, 2));
    ASSERT_TRUE(second.has_value());
    ASSERT_NE(*second, nullptr);
    EXPECT_EQ((*second)->id, 1); // handed back to the second publisher, never taken

    const Lease<Request> lease = take(mailbox);
    EXPECT_EQ(lease->id, 2);
    // The first lease is still held here, but seven slots are free, so the empty result can only
    // come from having nothing to take.
    EXPECT_FALSE(mailbox.consumer.take_lease().has_value()); // nothing else waits
}

TEST(OwnedMailbox, NothingIsTakenWhenClosedEmptyOrOutOfSlots) {
    Tally tally(4);
    {
        SCOPED_TRACE("nothing waiting");
        auto mailbox = OwnedMailbox<Request>::create(4);
        EXPECT_FALSE(mailbox.consumer.take_lease().has_value());
        EXPECT_EQ(mailbox.publisher.busy_slots(), 0u);
    }
    {
        SCOPED_TRACE("publisher gone");
        auto mailbox = OwnedMailbox<Request>::create(4);
        (void)mailbox.publisher.publish(request(tally, 1));
        // Moving the consumer out gives it a life of its own, so the publisher can be dropped
        // first. The closing brace of this block then drops the last end.
        auto consumer = std::move(mailbox.consumer);
        { auto publisher = std::move(mailbox.publisher); }
        EXPECT_TRUE(consumer.is_closed());
        // Request 1 is still waiting at this point, yet a closed mailbox does not give it out.
        EXPECT_FALSE(consumer.take_lease().has_value());
    }
    EXPECT_EQ(tally.freed[1].load(), 1); // the last share freed the waiting value
    {
        SCOPED_TRACE("consumer gone");
        auto mailbox = OwnedMailbox<Request>::create(4);
        { auto consumer = std::move(mailbox.consumer); }
        EXPECT_TRUE(mailbox.publisher.is_closed());
        auto value = request(tally, 2);
        // Noted before the move, so that the refused value can be shown to be the same object and
        // not merely an equal one.
        Request* address = value.get();
        auto refused = mailbox.publisher.publish(std::move(value));
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().get(), address); // handed back unchanged
    }
    {
        SCOPED_TRACE("every slot busy");
        auto mailbox = OwnedMailbox<Request>::create(2);
        auto held = hold_slots(mailbox, tally, 0b11);
        (void)mailbox.publisher.publish(request(tally, 3));
        // Request 3 waits but both slots are busy; the failed take must leave it in place, as the
        // later take checks.
        EXPECT_FALSE(mailbox.consumer.take_lease().has_value());
        held.clear();
        // Clearing the leases does not free the slots by itself; this reclaim does, and its count
        // of 2 matches the two fillers.
        EXPECT_EQ(mailbox.publisher.reclaim([](std::unique_ptr<Request>) {}), 2u);
        const Lease<Request> lease = take(mailbox); // the value kept waiting
        EXPECT_EQ(lease->id, 3);
    }
}

TEST(OwnedMailbox, ADroppedLeaseComesBackToThePublisherWhoFreesIt) {
    Tally tally(2);
    auto mailbox = OwnedMailbox<Request>::create(8);
    (void)mailbox.publisher.publish(request(tally, 1));
    {
        Lease<Request> lease = take(mailbox);
        EXPECT_EQ(lease.slot(), 0u);
        EXPECT_EQ(lease.slot_mask(), 1u);
        lease->items.push_back({}); // the consumer may write through its lease
    }
    EXPECT_EQ(tally.freed[1].load(), 0);           // the consumer never frees
    EXPECT_EQ(mailbox.publisher.busy_slots(), 1u); // busy until reclaimed

    int seen = 0;
    std::size_t members = 0;
    EXPECT_EQ(mailbox.publisher.reclaim([&](std::unique_ptr<Request> value) {
        seen = value->id;
        // A size of 1 shows that the member added through the lease reached the publisher with the
        // value.
        members = value->items.size();
    }),
              1u);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(members, 1u);
    EXPECT_EQ(tally.freed[1].load(), 1);
    EXPECT_EQ(mailbox.publisher.busy_slots(), 0u);
    // The callback fails the test if it runs at all, so a value handed back twice would show even
    // if the count were right.
    EXPECT_EQ(mailbox.publisher.reclaim([](std::unique_ptr<Request>) { FAIL(); }), 0u);
}

// A mapped take needs as many free slots as the request declares parts, its own slot counting as
// the first. When that cannot be met, or no part is declared, the take still succeeds but holds
// only its own slot.
TEST(OwnedMailbox, AMappedTakeHoldsOneSlotPerPartOrFallsBackToAPlainLease) {
    struct Case {
        const char* name;
        std::uint64_t slots;
        std::uint64_t busy_before;
        std::uint64_t needed;
        bool mapped;
        std::uint64_t mask; // the lease's slots
    };
    // With 0b101 busy and 3 parts needed, the lease's own slot is 1 and the extras are 3 and 4.
    // With 0b111111 busy only 6 and 7 are free, one too few for 3 parts, so the lease keeps slot 6
    // and slot 7 must be free again.
    const Case cases[] = {
        {"3 parts in 8 free slots", 8, 0, 3, true, 0b111},
        {"own and the two lowest free", 8, 0b101, 3, true, bit(1) | bit(3) | bit(4)},
        {"1 part is its own slot", 8, 0, 1, true, 0b1},
        {"all 8 slots", 8, 0, 8, true, 0xFF},
        {"9 parts in 8 slots", 8, 0, 9, false, 0b1},
        {"no parts", 8, 0, 0, false, 0b1},
        {"3 parts with 2 free", 8, 0b111111, 3, false, bit(6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tally tally(2);
        auto mailbox = OwnedMailbox<Request>::create(c.slots);
        // The leases have to live to the end of the case, since the last check expects their slots
        // to be busy still.
        auto held = hold_slots(mailbox, tally, c.busy_before);
        (void)mailbox.publisher.publish(request(tally, 1, 3, c.needed));
        auto taken = mailbox.consumer.take_mapped_lease();
        ASSERT_TRUE(taken.has_value());
        EXPECT_EQ(std::holds_alternative<MappedLease<Request>>(*taken), c.mapped);
        // Both lease types offer slot_mask(), so one generic visitor reads the mask whichever of
        // them was given.
        const std::uint64_t mask =
            std::visit([](auto& lease) { return lease.slot_mask(); }, *taken);
        EXPECT_EQ(mask, c.mask);
        // Extra slots of a failed mapping are free again.
        EXPECT_EQ(mailbox.publisher.busy_slots(), c.busy_before | c.mask);
    }
}

TEST(OwnedMailbox, SplitPartsHandTheValueBackOnceWhenTheLastIsDropped) {
    // Must start sorted: next_permutation reaches all six orders only from the lowest one.
    std::array<std::size_t, 3> order{0, 1, 2};
    do {
        SCOPED_TRACE(::testing::Message() << order[0] << order[1] << order[2]);
        Tally tally(2);
        auto mailbox = OwnedMailbox<Request>::create(8);
        auto held = hold_slots(mailbox, tally, 0b10); // the parts' slots: 0, 2, 3
        auto parts = publish_and_take_mapped(mailbox, tally, 1, 3, 3).split();
        // The result has an entry for each possible part; only the first three, one per member,
        // are filled.
        for (std::size_t k = 0; k < parts.size(); ++k) {
            ASSERT_EQ(parts[k].has_value(), k < 3);
        }
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(parts[k]->member().track, static_cast<int>(k));
            parts[k]->member().outcome = 10 + static_cast<int>(k);
        }
        // The filler in slot 1 has to come back and be reclaimed now, or the loop below would find
        // it and fail its expectation of 0.
        held.clear();
        (void)mailbox.publisher.reclaim([](std::unique_ptr<Request>) {}); // slot 1 only

        for (std::size_t step = 0; step < 3; ++step) {
            // Runs before each drop, so it covers zero, one and two parts gone; in none of these
            // states may the value come back.
            EXPECT_EQ(mailbox.publisher.reclaim([](std::unique_ptr<Request>) { FAIL(); }), 0u);
            parts[order[step]].reset();
        }
        // All three parts are gone, yet their slots stay busy until the reclaim below, which
        // counts one value and not three slots.
        EXPECT_EQ(mailbox.publisher.busy_slots(), bit(0) | bit(2) | bit(3));
        std::vector<int> outcomes;
        EXPECT_EQ(mailbox.publisher.reclaim([&](std::unique_ptr<Request> value) {
            for (const Member& m : value->items) {
                outcomes.push_back(m.outcome);
            }
        }),
                  1u);
        // The outcomes follow member order whatever order the parts were dropped in, because each
        // part wrote to its own member.
        EXPECT_EQ(outcomes, (std::vector<int>{10, 11, 12}));
        EXPECT_EQ(mailbox.publisher.busy_slots(), 0u);
        EXPECT_EQ(tally.freed[1].load(), 1);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(OwnedMailbox, AValueWithoutMembersComesBackAtSplit) {
    Tally tally(2);
    auto mailbox = OwnedMailbox<Request>::create(8);
    // An outcome to report needs one part even without members.
    auto parts = publish_and_take_mapped(mailbox, tally, 1, 0, 1).split();
    // Without members there is no part whose drop could return the value, so split itself has to;
    // otherwise slot 0 would stay busy.
    EXPECT_TRUE(std::none_of(parts.begin(), parts.end(), [](auto& p) { return p.has_value(); }));
    EXPECT_EQ(mailbox.publisher.reclaim([](std::unique_ptr<Request>) {}), 1u);
    EXPECT_EQ(mailbox.publisher.busy_slots(), 0u);
}

TEST(OwnedMailboxDeathTest, SplittingALeaseWhoseValueIsGoneIsAProgramFault) {
    Tally tally(2);
    auto mailbox = OwnedMailbox<Request>::create(8);
    MappedLease<Request> mapped = publish_and_take_mapped(mailbox, tally, 1, 2, 2);
    // The first split passes the value on to the parts, while the emptied lease stays in scope for
    // the second call.
    auto parts = std::move(mapped).split();
    // The statement runs in a child process, so the fault leaves this process and its parts
    // untouched. The text must match part of the fault's message.
    EXPECT_DEATH((void)std::move(mapped).split(), "active lease");
}

TEST(OwnedMailbox, TheLastShareFreesWhatIsStillWaitingOrReturned) {
    Tally tally(4);
    // Declared outside the block so that this part outlives both ends of the mailbox.
    std::optional<LeasePart<Request>> outliving;
    {
        auto mailbox = OwnedMailbox<Request>::create(8);
        (void)mailbox.publisher.publish(request(tally, 1));
        { const Lease<Request> lease = take(mailbox); } // returned, never reclaimed
        outliving = std::move(publish_and_take_mapped(mailbox, tally, 2, 1, 1).split()[0]);
        (void)mailbox.publisher.publish(request(tally, 3)); // waiting
    }
    // The part still holds a share of the record: nothing is freed yet.
    for (int id = 1; id <= 3; ++id) {
        // Request 1 was returned, 2 is out under a part and 3 is waiting, so each place a value
        // can be in is covered.
        EXPECT_EQ(tally.freed[static_cast<std::size_t>(id)].load(), 0);
    }
    outliving.reset(); // the last share: returned, split and waiting values go
    for (int id = 1; id <= 3; ++id) {
        EXPECT_EQ(tally.freed[static_cast<std::size_t>(id)].load(), 1);
    }
}

TEST(OwnedMailbox, TakesSplitsAndDropsNeitherAllocateLockNorFree) {
    Tally tally(3);
    auto mailbox = OwnedMailbox<Request>::create(8);
    (void)mailbox.publisher.publish(request(tally, 1, 4, 4));
    using base_core::testing::real_time_counts_in;
    // Publishing and reclaiming stay outside the measured call because they allocate and free;
    // only the consumer's work is held to the real-time rule.
    EXPECT_EQ(real_time_counts_in([&] {
                  auto taken = mailbox.consumer.take_mapped_lease();
                  auto parts = std::get<MappedLease<Request>>(std::move(*taken)).split();
                  for (auto& part : parts) {
                      part.reset();
                  }
                  (void)mailbox.consumer.take_lease(); // nothing waiting
              }),
              base_core::testing::real_time_safe);
    EXPECT_EQ(tally.freed[1].load(), 0);

    (void)mailbox.publisher.reclaim([](std::unique_ptr<Request>) {});
    (void)mailbox.publisher.publish(request(tally, 2));
    // The lease is a temporary, so both its take and its drop fall inside the measured call.
    EXPECT_EQ(real_time_counts_in([&] { (void)mailbox.consumer.take_lease(); }),
              base_core::testing::real_time_safe);
    EXPECT_EQ(tally.freed[2].load(), 0);
}

// A publisher thread publishing and reclaiming against a consumer thread that
// takes, splits and keeps parts for a while (as old tails do) and drops them
// in random order: every value is freed exactly once, on the publisher's
// side, and the consumer sees only ever newer values.
TEST(OwnedMailbox, TwoThreadsSplitAndReclaimEveryValueOnce) {
    constexpr int total = 20'000;
    // Ids run from 1 to total, so entry 0 stays unused.
    Tally tally(total + 1);
    auto mailbox = OwnedMailbox<Request>::create(8);
    std::atomic<bool> published_all{false};
    std::atomic<bool> consumer_in_order{true};
    std::atomic<int> wrong_outcomes{0};
    std::atomic<int> split_takes{0};
    std::atomic<int> takes{0};

    std::thread consumer([&] {
        // Stored before the first take, so that no free on this thread can go uncounted.
        tally.never_frees.store(std::this_thread::get_id());
        std::mt19937 random(5);
        std::vector<LeasePart<Request>> kept;
        // Each kept part holds one of the 8 slots, so this room is never outgrown.
        kept.reserve(64);
        int last_id = 0;
        auto check = [&](const Request& value) {
            // Gaps between ids are fine, since superseded values are never seen; an equal or
            // smaller id is an error.
            if (value.id <= last_id) {
                consumer_in_order.store(false);
            }
            last_id = value.id;
        };
        // Going on until kept is empty makes sure every part has been returned before the final
        // reclaim.
        while (!published_all.load() || !kept.empty()) {
            auto taken = mailbox.consumer.take_mapped_lease();
            if (taken) {
                takes.fetch_add(1);
                // Comes up when no part was declared, or when kept parts leave too few slots free.
                if (auto* plain = std::get_if<Lease<Request>>(&*taken)) {
                    check(plain->value());
                } else {
                    auto& mapped = std::get<MappedLease<Request>>(*taken);
                    check(mapped.value());
                    split_takes.fetch_add(1);
                    for (auto& part : std::move(mapped).split()) {
                        if (part) {
                            part->member().outcome = part->value().id;
                            kept.push_back(std::move(*part));
                        }
                    }
                }
            }
            // Drop a random share of the kept parts, in random order.
            std::shuffle(kept.begin(), kept.end(), random);
            // Keeps 0 to 3 quarters, rounded down: of 8 parts a draw of 3 keeps 6, and a single
            // part is always dropped. Each pass therefore shrinks a non-empty list and the loop
            // can end.
            const auto keep = static_cast<std::ptrdiff_t>(kept.size() * (random() % 4) / 4);
            kept.erase(kept.begin() + keep, kept.end());
        }
    });

    std::mt19937 random(3);
    auto reclaim = [&] {
        (void)mailbox.publisher.reclaim([&](std::unique_ptr<Request> value) {
            for (const Member& m : value->items) {
                // Zero is allowed because a value taken under a plain lease comes back with its
                // outcomes unwritten.
                if (m.outcome != 0 && m.outcome != value->id) {
                    wrong_outcomes.fetch_add(1);
                }
            }
        });
    };
    for (int id = 1; id <= total; ++id) {
        // Gives 0 to 4 members and the same number of parts or one more, which includes 0 members
        // with 1 part, the case where split itself returns the value.
        const std::size_t members = random() % 5;
        const std::uint64_t needed = members + random() % 2;
        // Read before publishing, so that a take happening right after the publication is not
        // missed by the wait below.
        const int taken_before = takes.load();
        auto superseded = mailbox.publisher.publish(request(tally, id, members, needed));
        ASSERT_TRUE(superseded.has_value());
        // Frees a value that was never taken, here on the publisher's thread; the pointer is null
        // if the previous value was taken.
        superseded->reset();
        reclaim();
        if (id % 64 == 0) {
            // Let the consumer take this value before publishing on, so the
            // two threads interleave however they are scheduled.
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (takes.load() == taken_before && std::chrono::steady_clock::now() < give_up) {
                // Reclaiming has to go on during the wait: if every slot is busy the consumer
                // cannot take anything until some are freed.
                reclaim();
                std::this_thread::yield();
            }
        }
    }
    published_all.store(true);
    consumer.join();
    // After the join no lease or part is left, so this one pass must empty all the slots.
    reclaim();
    EXPECT_EQ(mailbox.publisher.busy_slots(), 0u);
    EXPECT_TRUE(consumer_in_order.load());
    EXPECT_GT(split_takes.load(), 0); // the run did exercise splitting
    EXPECT_EQ(wrong_outcomes.load(), 0);
    EXPECT_EQ(tally.freed_where_forbidden.load(), 0);
    {
        // The last value may still be waiting untaken; dropping both ends frees it before the
        // counts are read.
        auto publisher = std::move(mailbox.publisher);
        auto consumer_end = std::move(mailbox.consumer);
    }
    int freed_once = 0;
    for (int id = 1; id <= total; ++id) {
        // Only an exact 1 adds to the sum, so a value leaked or freed twice leaves it short of the
        // total.
        freed_once += tally.freed[static_cast<std::size_t>(id)].load() == 1 ? 1 : 0;
    }
    EXPECT_EQ(freed_once, total);
}

} // namespace owned_mailbox_test
} // namespace
