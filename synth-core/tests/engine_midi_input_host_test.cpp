// The MIDI input host of an engine whose tracks are logging MPE
// instruments: the route checks and their texts, the storage reserved from
// the engine's budget and its split with the telemetry, the slot and status
// tables, the MidiMessage and MidiReset commands with the status refresh
// after each, and that routing a message allocates nothing.
#include "engine_test_support.hpp"
#include "mpe_test_support.hpp"

#include <synth_core/synth/engine/midi/input_host.hpp>
#include <synth_core/synth/engine/synth_engine.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine_midi_input_host_test {
namespace {

using namespace synth_core;
using namespace synth_core::testing::mpe_words;
using synth_core::testing::MpeSpy;

// Installs MIDI input routes on engines whose instruments record what they receive, then checks
// storage, receivers and published status. `assembled` builds the engine and keeps pointers to its
// spies, `installed` moves that engine into `MidiInputHost::install` and hands back either the
// engine or the refusal, and `send` applies a MIDI word as a command without rendering. The tests
// hold their own handle to the budget given to the engine, so they can compare its use before and
// after. A `Built` gives up its engine once, so another install needs another `Built`. These
// limits are ample, so a refusal under them has some cause other than storage.
constexpr dsp_core::ResourceLimits roomy{std::uint64_t{1} << 30, 1000};

// An engine of `mpe` logging MPE instruments followed by one plain spy
// (which takes no identified notes), on `budget`.
struct Built {
    // Empty after `installed` has taken the engine out.
    std::optional<SynthEngine> engine;
    // Not owned: the engine owns the instruments, so these pointers are good just as long as it
    // lives. The plain spy at the end is not listed.
    std::vector<MpeSpy*> spies;
};

// Tracks 0 to `mpe` - 1 accept identified notes and track `mpe` is the plain spy. With 5, track 5
// exists but cannot serve a zone, and track 9 does not exist.
Built assembled(std::size_t mpe, std::optional<dsp_core::MemoryBudget> budget) {
    std::vector<InstrumentBox> instruments;
    Built built;
    for (std::size_t i = 0; i < mpe; ++i) {
        auto spy = std::make_unique<MpeSpy>();
        // The pointer is taken before the move. Moving the `unique_ptr` hands over ownership but
        // leaves the spy at its address.
        built.spies.push_back(spy.get());
        instruments.push_back(std::move(spy));
    }
    instruments.push_back(std::make_unique<synth_core::testing::SpySource>(
        synth_core::testing::SpySource::Options{}));
    // The count is read in its own statement, before the vector is moved into the call below.
    EngineDescription description = synth_core::testing::description_of(instruments.size());
    built.engine = SynthEngine::assemble(std::move(description), std::move(instruments),
                                         std::move(budget), 48000.0f)
                       .value();
    return built;
}

std::expected<SynthEngine, PreparationError> installed(Built& built,
                                                       std::vector<MpeInputConfig> routes) {
    SynthEngine engine = std::move(*built.engine);
    // A moved-from optional still counts as holding a value. Resetting it leaves no husk of the
    // engine behind while the budget is being compared.
    built.engine.reset();
    return MidiInputHost::install(std::move(engine), std::move(routes));
}

void send(SynthEngine& engine, std::uint8_t input, std::uint32_t word) {
    engine.apply_command(EventPayload(EngineCommand{EngineCommand::MidiMessage{word, input}}));
}

TEST(MidiInputHost, WithoutInputsNothingIsReservedAndMidiIsIgnored) {
    const dsp_core::MemoryBudget budget(roomy);
    Built built = assembled(2, budget);
    const dsp_core::StorageSize before = budget.used();
    auto engine = installed(built, {});
    ASSERT_TRUE(engine.has_value());
    EXPECT_EQ(budget.used(), before);
    EXPECT_EQ(engine->midi_inputs().slot_count(), 0u);
    EXPECT_EQ(engine->midi_inputs().reservation(), dsp_core::StorageSize{});
    EXPECT_EQ(engine->telemetry()->input_status_count(), 0u);
    // Asking for a status past the end of the table gives a default one, so a reader needs no
    // bounds check even when there are no inputs.
    EXPECT_EQ(engine->telemetry()->input_status(0), MidiInputStatus{});
    // Without receivers both MIDI commands must be dropped quietly, and the empty logs show that
    // nothing reached a track by another way.
    send(*engine, 0, note_on_word(1, 60));
    engine->apply_command(EventPayload(EngineCommand{EngineCommand::MidiReset{0}}));
    EXPECT_TRUE(built.spies[0]->events().empty());
    EXPECT_TRUE(built.spies[1]->events().empty());
}

TEST(MidiInputHost, InputsThreeAndZeroGetFourSlotsTwoOfThemEmpty) {
    const dsp_core::MemoryBudget budget(roomy);
    Built built = assembled(4, budget);
    const dsp_core::StorageSize before = budget.used();
    // A route lists the lower and upper member counts, the input, and then the tracks of the lower
    // and upper zone. The first one here is input 3 with 5 and 3 members on tracks 2 and 3. The
    // inputs are given in descending order, so a slot must follow the input number and not the
    // place in the list.
    const std::vector<MpeInputConfig> routes{{5, 3, 3, 2, 3}, {15, 0, 0, 0, 1}};
    const auto request = MidiInputHost::storage_request(routes).value();
    {
        // The engine lives in an inner scope so that its destruction can be observed by the budget
        // check that follows.
        auto engine = installed(built, routes);
        ASSERT_TRUE(engine.has_value());

        const MidiInputHost& host = engine->midi_inputs();
        const auto& telemetry = *engine->telemetry();
        // The tables are indexed by input number, so the highest input sets their length: 3 + 1 =
        // 4 slots for two routes.
        ASSERT_EQ(host.slot_count(), 4u);
        ASSERT_EQ(telemetry.input_status_count(), 4u);
        for (const std::size_t absent : {1u, 2u}) {
            SCOPED_TRACE(absent);
            EXPECT_EQ(host.receiver(absent), nullptr);
            EXPECT_FALSE(telemetry.input_status(absent).present);
        }
        ASSERT_NE(host.receiver(3), nullptr);
        EXPECT_EQ(host.receiver(3)->config(), routes[0]);
        const MidiInputStatus three = telemetry.input_status(3);
        EXPECT_TRUE(three.present);
        EXPECT_EQ(three.config, routes[0]);
        // The status is already filled in at install, before any message has arrived.
        EXPECT_EQ(three.summary, host.receiver(3)->zone_summary());
        const MidiInputStatus zero = telemetry.input_status(0);
        EXPECT_EQ(zero.config, routes[1]);
        EXPECT_EQ(zero.summary.lower_members, 15);
        EXPECT_EQ(zero.summary.upper_members, 0);

        // Two allocations per input and one per table; the status table's share
        // goes with the telemetry.
        EXPECT_EQ(request.allocations, 2u * 2u + 2u);
        EXPECT_EQ(budget.used(), (dsp_core::StorageSize{before.bytes + request.bytes,
                                                        before.allocations + request.allocations}));
        const dsp_core::StorageSize status = MidiInputHost::status_request(routes);
        EXPECT_EQ(status.allocations, 1u);
        EXPECT_EQ(telemetry.status_reservation(), status);
        // The host keeps what is left after the status table: the remaining bytes and 5 of the 6
        // allocations. Together with the telemetry's share this is the full request, so nothing is
        // counted twice.
        EXPECT_EQ(host.reservation(),
                  (dsp_core::StorageSize{request.bytes - status.bytes, request.allocations - 1}));
    }
    EXPECT_EQ(budget.used(), before) << "the engine gives its inputs' storage back";
}

TEST(MidiInputHost, RefusedRoutesNameTheirFaultAndLeaveTheBudget) {
    struct Case {
        const char* name;
        std::vector<MpeInputConfig> routes;
        // Null where the loop checks just the refusal. The errors for a repeated input and for the
        // plain spy's track are compared by value after the loop.
        const char* text;
    };
    // In the first case inputs 0, 1 and 2 use tracks 0 and 1, 2 and 3, then 4 and 2, so the clash
    // on track 2 lies between routes that are not neighbours. The second finds the clash within
    // one route.
    const Case cases[] = {
        {"one track in two zones",
         {{5, 3, 0, 0, 1}, {5, 3, 1, 2, 3}, {5, 3, 2, 4, 2}},
         "MPE track 2 is shared by multiple zones or inputs"},
        {"a track in both zones of one input",
         {{5, 3, 0, 1, 1}},
         "MPE track 1 is shared by multiple zones or inputs"},
        {"input 16", {{5, 3, 16, 0, 1}}, "MPE input 16 is outside 0..16"},
        {"an input twice", {{5, 3, 4, 0, 1}, {5, 3, 4, 2, 3}}, nullptr},
        {"a track without identified notes", {{5, 3, 1, 0, 5}}, nullptr},
        {"a missing track", {{5, 3, 1, 0, 9}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const dsp_core::MemoryBudget budget(roomy);
        Built built = assembled(5, budget);
        const dsp_core::StorageSize before = budget.used();
        auto engine = installed(built, c.routes);
        ASSERT_FALSE(engine.has_value());
        if (c.text != nullptr) {
            EXPECT_EQ(message(engine.error()), c.text);
        }
        EXPECT_EQ(budget.used(), before);
    }
    const dsp_core::MemoryBudget budget(roomy);
    Built built = assembled(5, budget);
    EXPECT_EQ(installed(built, {{5, 3, 4, 0, 1}, {5, 3, 4, 2, 3}}).error(),
              PreparationError{PreparationError::InputDuplicated{4}});
    // The earlier `Built` lost its engine to the refused install, so a new one is needed; the
    // budget can be shared.
    Built again = assembled(5, budget);
    EXPECT_EQ(installed(again, {{5, 3, 1, 0, 5}}).error(),
              (PreparationError{PreparationError::TrackUnsupported{1, 5}}));
}

TEST(MidiInputHost, TheStoragePlanChecksTheStructureBeforeTheTracksAreSeen) {
    // The plan sizes its tables by input number: an input above 15 or named
    // twice is refused there, whatever tracks the engine has.
    EXPECT_EQ(MidiInputHost::storage_request(std::vector<MpeInputConfig>{{5, 3, 16, 0, 1}}).error(),
              PreparationError{PreparationError::InputOutOfRange{16}});
    // The tracks 200 and 201 exist in no engine here, yet the repeated input is what gets
    // reported: the plan is given the routes alone.
    EXPECT_EQ(MidiInputHost::storage_request(
                  std::vector<MpeInputConfig>{{5, 3, 2, 0, 1}, {5, 3, 2, 200, 201}})
                  .error(),
              PreparationError{PreparationError::InputDuplicated{2}});
    // Tracks that no engine has pass the plan; the build refuses them.
    EXPECT_TRUE(MidiInputHost::storage_request(std::vector<MpeInputConfig>{{5, 3, 0, 200, 201}})
                    .has_value());
    // The plan comes first: a missing track of the first route loses to
    // input 16 on the second.
    const dsp_core::MemoryBudget budget(roomy);
    Built built = assembled(2, budget);
    EXPECT_EQ(installed(built, {{5, 3, 0, 0, 9}, {5, 3, 16, 1, 2}}).error(),
              PreparationError{PreparationError::InputOutOfRange{16}});
}

TEST(MidiInputHost, ABudgetTooSmallRefusesTheEngine) {
    const std::vector<MpeInputConfig> routes{{5, 3, 0, 0, 1}};
    const auto request = MidiInputHost::storage_request(routes).value();
    // One byte less than the request, with plenty of allocations allowed, so the refusal can come
    // just from the byte limit.
    const dsp_core::MemoryBudget tight(dsp_core::ResourceLimits{request.bytes - 1, 1000});
    Built built = assembled(2, tight);
    const dsp_core::StorageSize before = tight.used();
    auto engine = installed(built, routes);
    ASSERT_FALSE(engine.has_value());
    EXPECT_TRUE(std::holds_alternative<PreparationError::Admission>(engine.error().value));
    // A refused reservation must leave no part of itself behind in the budget.
    EXPECT_EQ(tight.used(), before);
}

TEST(MidiInputHost, WithoutABudgetTheInputsStillWork) {
    Built built = assembled(2, std::nullopt);
    auto engine = installed(built, {{5, 3, 0, 0, 1}});
    ASSERT_TRUE(engine.has_value());
    // Without a budget nothing is accounted for, so both shares read as zero although the tables
    // exist and work.
    EXPECT_EQ(engine->midi_inputs().reservation(), dsp_core::StorageSize{});
    EXPECT_EQ(engine->telemetry()->status_reservation(), dsp_core::StorageSize{});
    send(*engine, 0, note_on_word(1, 60));
    EXPECT_EQ(engine->telemetry()->input_status(0).summary.active_notes, 1);
}

TEST(MidiInputHost, EachCommandRefreshesItsInputsStatus) {
    Built built = assembled(4, dsp_core::MemoryBudget(roomy));
    std::vector<MpeSpy*> spies = built.spies;
    // Input 2 plays tracks 0 and 1 and input 0 plays tracks 2 and 3, which leaves input 1 as an
    // empty slot inside the table.
    auto engine = installed(built, {{5, 3, 2, 0, 1}, {5, 3, 0, 2, 3}});
    ASSERT_TRUE(engine.has_value());
    const auto telemetry = engine->telemetry();

    send(*engine, 2, note_on_word(1, 60));
    EXPECT_EQ(telemetry->input_status(2).summary.active_notes, 1);
    // The refresh is confined to the input that the command named.
    EXPECT_EQ(telemetry->input_status(0).summary.active_notes, 0);
    ASSERT_EQ(spies[0]->ids_of(0).size(), 1u);
    // The id that reaches the instrument has 0x82 as its top byte: the high bit with the input
    // number 2 below it.
    EXPECT_EQ(spies[0]->ids_of(0)[0] >> 56, 0x82u);

    // From here on the instrument turns new notes away. Note 61 must then be counted as suppressed
    // and not as active, so the active count stays at 1.
    spies[0]->refuse_starts = true;
    send(*engine, 2, note_on_word(1, 61));
    EXPECT_EQ(telemetry->input_status(2).summary.active_notes, 1);
    EXPECT_EQ(telemetry->input_status(2).summary.suppressed_note_ons, 1u);

    // Three control words together set registered parameter 6 on channel 0, the MPE configuration
    // message, to 2. The lower zone shrinks from the 5 members of its route to 2.
    send(*engine, 2, registered_words(0, 6, 2)[0]);
    send(*engine, 2, registered_words(0, 6, 2)[1]);
    send(*engine, 2, registered_words(0, 6, 2)[2]);
    EXPECT_EQ(telemetry->input_status(2).summary.lower_members, 2);
    EXPECT_EQ(engine->tracks()[0].global_expression, ExpressionValues{});

    engine->apply_command(EventPayload(EngineCommand{EngineCommand::MidiReset{2}}));
    const MidiInputStatus reset = telemetry->input_status(2);
    EXPECT_TRUE(reset.present);
    // A reset goes back to the route and not to the last configuration received: the members are 5
    // and 3 again, the bend ranges are the MPE defaults of 48 and 2 semitones, and the counts are
    // 0.
    EXPECT_EQ(reset.summary, (MpeZoneSummary{0, 0, 5, 3, {48, 48}, {2, 2}, 0, false}));
    EXPECT_EQ(reset.config, (MpeInputConfig{5, 3, 2, 0, 1}));

    // Inputs without a receiver: inside the table and past it.
    send(*engine, 1, note_on_word(1, 60));
    // The table has three slots, so input 9 lies past its end while input 1 is an empty slot
    // within it. Both messages must be dropped without touching another input.
    send(*engine, 9, note_on_word(1, 60));
    EXPECT_FALSE(telemetry->input_status(1).present);
    EXPECT_EQ(telemetry->input_status(0).summary.active_notes, 0);
}

TEST(MidiInputHost, RoutingAMessageAllocatesNothing) {
    Built built = assembled(2, dsp_core::MemoryBudget(roomy));
    auto engine = installed(built, {{5, 3, 0, 0, 1}});
    ASSERT_TRUE(engine.has_value());
    const auto allocations = base_core::testing::allocations_in([&] {
        for (int n = 0; n < 40; ++n) {
            // Runs through channels 1 to 5, the five members of the lower zone, so each message
            // lands on a channel that the route covers.
            const auto channel = static_cast<std::uint8_t>(1 + n % 5);
            send(*engine, 0, note_on_word(channel, static_cast<std::uint8_t>(n)));
            send(*engine, 0, bend_word(channel, static_cast<std::uint16_t>(n * 300)));
            // Each note is released before the next begins, so the notes do not pile up over the
            // 40 rounds.
            send(*engine, 0, note_off_word(channel, static_cast<std::uint8_t>(n)));
        }
        // The reset is counted too, as it runs through the same command path as the messages.
        engine->apply_command(EventPayload(EngineCommand{EngineCommand::MidiReset{0}}));
    });
    EXPECT_EQ(allocations, 0u);
}

} // namespace
} // namespace engine_midi_input_host_test
