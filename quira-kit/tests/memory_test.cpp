// The per-id memory: typed entries, copies in and out, and persisted texts.
#include <quira_kit/host/memory.hpp>

#include <gtest/gtest.h>

#include <string>

namespace quira_kit {
namespace {
namespace memory_test {

// Exercises the per-id memory with plain values, a struct and strings. An entry is found by its id
// and type together, so values of different types live side by side under one id. Reading copies a
// value out, take also removes it, and update lets a step edit or empty it in place. Persisted
// texts are kept apart from what lookups see until this run stores its own.
struct Pair {
    float a = 0.0f;
    int b = 0;
    friend bool operator==(const Pair&, const Pair&) = default;
};

TEST(KitMemory, EachTypeUnderAnIdIsItsOwnEntry) {
    KitMemory memory;
    const Id id = Id::of("entry");
    memory.store<float>(id, 0.5f);
    // A bool stored under another id makes sure that the lookup below compares the id as well as
    // the type.
    memory.store<bool>(Id::of("other"), true);

    EXPECT_EQ(memory.get<float>(id), 0.5f);
    EXPECT_EQ(memory.get<bool>(id), std::nullopt) << "a float reads absent as a bool";
    EXPECT_EQ(memory.get<double>(id), std::nullopt);

    memory.store<bool>(id, false);
    memory.store(id, Pair{1.5f, 7});
    EXPECT_EQ(memory.get<float>(id), 0.5f);
    EXPECT_EQ(memory.get<bool>(id), false);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(memory.get<Pair>(id), (Pair{1.5f, 7}));

    memory.remove<bool>(id);
    EXPECT_EQ(memory.get<bool>(id), std::nullopt);
    EXPECT_EQ(memory.get<float>(id), 0.5f) << "removing one type leaves the others";
}

TEST(KitMemory, TakeRemovesOnlyAnEntryOfItsType) {
    KitMemory memory;
    const Id id = Id::of("taken");
    memory.store<std::uint8_t>(id, 5);

    // Asking for the wrong type must leave the entry alone, since the next line still takes the 5.
    EXPECT_EQ(memory.take<float>(id), std::nullopt);
    EXPECT_EQ(memory.take<std::uint8_t>(id), std::uint8_t{5});
    EXPECT_EQ(memory.take<std::uint8_t>(id), std::nullopt);
}

TEST(KitMemory, UpdateSeesTheEntryAndWritesWhatTheStepLeaves) {
    KitMemory memory;
    const Id id = Id::of("counter");
    // The slot starts empty, so the first call writes 0 + 1 = 1 and the second 2; update hands
    // back what the step returns.
    const auto increment = [](std::optional<int>& slot) {
        slot = slot.value_or(0) + 1;
        return *slot;
    };
    EXPECT_EQ(memory.update<int>(id, increment), 1);
    EXPECT_EQ(memory.update<int>(id, increment), 2);
    EXPECT_EQ(memory.get<int>(id), 2);

    const bool had = memory.update<int>(id, [](std::optional<int>& slot) {
        const bool present = slot.has_value();
        slot.reset();
        return present;
    });
    EXPECT_TRUE(had);
    EXPECT_EQ(memory.get<int>(id), std::nullopt) << "an emptied slot removes the entry";
}

TEST(KitMemory, PersistedTextsAreThisRunsThenTheLoadedOnes) {
    KitMemory memory;
    int marks = 0;
    memory.on_persist([&] { ++marks; });
    const Id chosen = Id::of("quira.language.selection");
    const Id kept = Id::of("from-last-run");

    memory.load_persisted(chosen.value(), "de");
    memory.load_persisted(kept.value(), "kept");
    EXPECT_EQ(memory.get<std::string>(chosen), std::nullopt)
        << "lookups see only what this run stored";

    // Persisting replaces the loaded "de" in the written texts, while the untouched id keeps its
    // loaded text.
    memory.persist(chosen, "ja");
    EXPECT_EQ(marks, 1);
    EXPECT_EQ(memory.get<std::string>(chosen), "ja");
    // A plain store is not persisted, so the map below holds two texts, not three.
    memory.store<std::string>(Id::of("temporary"), "not written");

    const auto texts = memory.persisted_texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts.at(chosen.value()), "ja");
    EXPECT_EQ(texts.at(kept.value()), "kept");
}

} // namespace memory_test
} // namespace
} // namespace quira_kit
