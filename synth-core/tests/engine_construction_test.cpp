// Building an engine: the sample-rate law, limits and gains, transport and
// playback, the description's checks, telemetry, the work budget and the
// enabling of track replacement.
#include "engine_test_support.hpp"

#include <synth_core/synth/generation/guitar_string_synth.hpp>
#include <synth_core/synth/instrument/contract/sustain_wrapper.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {
namespace engine_construction_test {

using namespace synth_core;
using namespace synth_core::testing;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr double two_to_53 = 9007199254740992.0;

// Describes an instrument of kind 0, whose parameter block is the variant's first alternative. The
// last refusal case shows that building it fails with "not available", so it suits tests that
// expect an earlier check to refuse, or that never build it.
InstrumentDescription modular() {
    return InstrumentDescription{
        InstrumentParameters{InstrumentParameters::Block{std::in_place_index<0>}}, 0};
}

// Goes through create and takes the value without looking for an error, so use it only for
// descriptions that are expected to build. The default of 48000 Hz also matters to the test that
// compares against a default clock.
SynthEngine built(EngineDescription description, float rate = 48000.0f) {
    return SynthEngine::create(std::move(description), rate).value();
}

// Turns either outcome into text, so one table can mix accepted and refused descriptions. It goes
// through from_description, which reports an out-of-range transport that create passes over, and
// it sets no memory budget.
std::string refusal(EngineOptions options, EngineDescription description) {
    auto engine = SynthEngine::from_description(std::move(options), std::move(description),
                                                std::nullopt, 48000.0f);
    return engine ? std::string("built") : message(engine.error());
}

TEST(EngineConstruction, SampleRateLaw) {
    struct Case {
        std::string label;
        float rate;
        float expected;
    };
    // Rates that are not finite fall back to 48000, others are held within 8000 to 384000, and
    // fractions are rounded. 44100.5 is exact in a float and tells the rounding rules apart:
    // rounding half to even would give 44100, not 44101.
    const std::vector<Case> cases{
        {"NaN", nan, 48000.0f},
        {"infinity", std::numeric_limits<float>::infinity(), 48000.0f},
        {"4000 is raised", 4000.0f, 8000.0f},
        {"500000 is cut", 500000.0f, 384000.0f},
        {"44100.5 rounds half away from zero", 44100.5f, 44101.0f},
        {"44100.4 rounds down", 44100.4f, 44100.0f},
        {"96000 stays", 96000.0f, 96000.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const SynthEngine engine = built(description_of(1), c.rate);
        EXPECT_EQ(engine.sample_rate(), c.expected);
        EXPECT_EQ(engine.clock().sample_rate, static_cast<double>(c.expected));
        // A cast to a reference throws on a mismatch, so these two lines also check that the
        // string synth sits inside a sustain wrapper. The rate is then read from the innermost
        // object, which shows that the corrected rate is what reaches the instrument.
        const auto& wrapper = dynamic_cast<const SustainWrapper&>(*engine.tracks()[0].source);
        const auto& string = dynamic_cast<const GuitarStringSynth&>(wrapper.inner());
        EXPECT_EQ(string.sample_rate(), c.expected);
        // The smoothing coefficient is 1 - exp(-1 / n) with n the samples in 15 ms: at 48000 Hz n
        // is 720 and the result about 0.00139. The comparison is exact, so the test has to use the
        // same expm1 form; a plain 1 - exp could differ in the last digits.
        EXPECT_EQ(engine.master_gain().coefficient(),
                  -std::expm1(-1.0 / (static_cast<double>(c.expected) * 0.015)));
    }
}

TEST(EngineConstruction, VoiceLimitLaw) {
    // Zero stands for the default of 128 and is not raised to the minimum. Other values are held
    // within 8 to 1024, so 3 becomes 8 and 5000 becomes 1024.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> cases{
        {0, 128}, {3, 8}, {8, 8}, {200, 200}, {1024, 1024}, {5000, 1024}};
    for (const auto& [given, expected] : cases) {
        SCOPED_TRACE(given);
        EngineDescription description;
        description.voice_limit = given;
        EXPECT_EQ(built(std::move(description)).voice_limit(), expected);
    }
}

TEST(EngineConstruction, MasterAndTrackGainLaw) {
    // Gains that are not finite become 1.0 here, whereas a gain command with such a value leaves
    // the present gain alone. Infinity therefore does not end up at the upper limit of 4.
    const std::vector<std::pair<float, float>> cases{{nan, 1.0f},
                                                     {std::numeric_limits<float>::infinity(), 1.0f},
                                                     {-2.0f, 0.0f},
                                                     {7.0f, 4.0f},
                                                     {0.5f, 0.5f}};
    for (const auto& [given, expected] : cases) {
        SCOPED_TRACE(given);
        EngineDescription description = description_of(1);
        description.master_gain = given;
        description.tracks[0].gain = given;
        const SynthEngine engine = built(std::move(description));
        EXPECT_EQ(engine.master_gain_target(), expected);
        // Current and target agree from the start, so the first block plays at the described gain
        // without a fade from some other value.
        EXPECT_EQ(engine.master_gain().current(), static_cast<double>(expected));
        EXPECT_EQ(engine.master_gain().target(), static_cast<double>(expected));
        EXPECT_EQ(engine.tracks()[0].gain_target, expected);
        EXPECT_EQ(engine.tracks()[0].gain.current(), static_cast<double>(expected));
    }
}

TEST(EngineConstruction, TransportIsCheckedBeforeAnythingIsBuilt) {
    const std::string tempo_text =
        "invalid musical time: tempo must be finite and in (0, 1000000] BPM";
    const std::string position_text =
        "invalid musical time: quarter-note position outside the supported finite range";
    struct Case {
        std::string label;
        TransportChange change;
        std::string expected;
    };
    // Both bounds are tried from each side. A tempo of 1000000 is allowed and 1000001 is not; 2^53
    // is allowed and 2^53 + 2, the next double above it, is not. The last row pairs an infinite
    // position with a valid tempo, so a good tempo does not rescue a bad position.
    const std::vector<Case> cases{
        {"tempo 0", {std::nullopt, 0.0, true}, tempo_text},
        {"tempo -1", {std::nullopt, -1.0, true}, tempo_text},
        {"tempo NaN", {std::nullopt, std::numeric_limits<double>::quiet_NaN(), true}, tempo_text},
        {"tempo 1000001", {std::nullopt, 1000001.0, true}, tempo_text},
        {"tempo 1000000", {std::nullopt, 1000000.0, true}, "built"},
        {"position 2^53", {two_to_53, std::nullopt, true}, "built"},
        {"position -2^53", {-two_to_53, std::nullopt, true}, "built"},
        {"position 2^53 + 2", {two_to_53 + 2.0, std::nullopt, true}, position_text},
        {"position infinite", {std::numeric_limits<double>::infinity(), 90.0, true}, position_text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Without tracks, the transport is the one thing in the description that can cause a
        // refusal.
        EngineDescription description;
        description.transport = c.change;
        EXPECT_EQ(refusal(EngineOptions{}, std::move(description)), c.expected);
    }
}

TEST(EngineConstruction, TheInitialTransportAnchorsBothClocks) {
    EngineDescription description = description_of(2);
    // All three values differ from those of a running clock at beat 0 and 120 BPM, so a field that
    // was not carried over would show.
    description.transport = TransportChange{16.0, 90.0, false};
    const SynthEngine engine = built(std::move(description));
    EXPECT_EQ(engine.clock().anchor_beats, 16.0);
    EXPECT_EQ(engine.clock().tempo_bpm, 90.0);
    EXPECT_FALSE(engine.clock().running);
    EXPECT_EQ(engine.initial_clock(), engine.clock());
    // The telemetry must report the described transport before a single block has been rendered.
    const auto telemetry = engine.telemetry();
    EXPECT_EQ(telemetry->musical_position(), 16.0);
    EXPECT_EQ(telemetry->tempo_bpm(), 90.0);
    EXPECT_FALSE(telemetry->running());

    // The unchecked build keeps the defaults when the transport is out of
    // range.
    EngineDescription refused;
    // A tempo of 0 is refused, and the change is dropped whole: its request not to run is lost
    // together with the tempo.
    refused.transport = TransportChange{std::nullopt, 0.0, false};
    const SynthEngine defaults = built(std::move(refused));
    // This comparison relies on built() using 48000 Hz, since the clock also carries the sample
    // rate.
    EXPECT_EQ(defaults.clock(), TransportClock{});
}

TEST(EngineConstruction, InitialPlayback) {
    struct Case {
        std::string label;
        PlaybackControl control;
        PlaybackState expected;
    };
    // The state lists the loop switch, loop start, loop end, position and playing flag in that
    // order. A loop needs an end beyond its start: 480 to 480 and 960 to 480 both leave the
    // default state, with no bounds stored. Neither a loop nor a seek starts playback.
    const std::vector<Case> cases{
        {"stop", PlaybackControl::stop(), PlaybackState{}},
        {"loop off", PlaybackControl::loop_off(), PlaybackState{}},
        {"loop", PlaybackControl::loop(480, 960), PlaybackState{true, 480, 960, 0, false}},
        {"empty loop", PlaybackControl::loop(480, 480), PlaybackState{}},
        {"backwards loop", PlaybackControl::loop(960, 480), PlaybackState{}},
        {"play", PlaybackControl::play(), PlaybackState{false, 0, 0, 0, true}},
        {"seek", PlaybackControl::seek(12000), PlaybackState{false, 0, 0, 12000, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EngineDescription description;
        description.playback = c.control;
        const SynthEngine engine = built(std::move(description));
        EXPECT_EQ(engine.playback(), c.expected);
        // The engine also keeps the state it started with, and before rendering the two must
        // agree.
        EXPECT_EQ(engine.initial_playback(), c.expected);
    }
}

TEST(EngineConstruction, TracksTelemetryAndSequences) {
    EngineDescription description = description_of(3);
    description.tracks[1].sequence = NoteSequence({{100, 50, 0.0f, 0.8f, 45}});
    description.tracks[2].sequence = NoteSequence({{0, 480, 0.0f, 0.8f, 50}});
    const SynthEngine engine = built(std::move(description));
    ASSERT_EQ(engine.tracks().size(), 3u);
    // The longest sequence is judged by where it ends: track 1 ends at 100 + 50 = 150 and track 2
    // at 0 + 480 = 480, although track 1 starts later.
    EXPECT_EQ(engine.longest_sequence(), 480u);
    EXPECT_EQ(engine.tracks()[1].sequencer.notes().end(), 150u);
    const auto telemetry = engine.telemetry();
    ASSERT_EQ(telemetry->track_count(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const EngineTrack& track = engine.tracks()[i];
        EXPECT_EQ(track.generation, 0u);
        EXPECT_FALSE(track.muted);
        EXPECT_EQ(track.sustain, 0u);
        EXPECT_EQ(track.global_expression, std::nullopt);
        // No tail slots exist until replacement is enabled, which this description does not ask
        // for.
        EXPECT_TRUE(track.old_tails.empty());
        EXPECT_FALSE(telemetry->accepts_identified_notes(i));
        EXPECT_FALSE(telemetry->accepts_track_layout(i));
        // String tracks have no work model, which is why installing a work budget on them is
        // refused in the tests below.
        EXPECT_EQ(telemetry->work_model(i), std::nullopt);
        EXPECT_EQ(telemetry->generation(i), 0u);
    }
    // The string model has no latency: nothing needs aligning.
    EXPECT_EQ(telemetry->latency(), 0.0f);
    EXPECT_EQ(engine.tracks()[0].alignment.kind(), latency::DelayKind::None);
    EXPECT_TRUE(engine.is_silent());
    EXPECT_FALSE(engine.rendering_started());
}

TEST(EngineConstruction, AnEngineWithoutTracksBuilds) {
    const SynthEngine engine = built(EngineDescription{});
    EXPECT_TRUE(engine.tracks().empty());
    EXPECT_EQ(engine.telemetry()->track_count(), 0u);
    // With no instruments to take a maximum over, the reported latency is zero.
    EXPECT_EQ(engine.telemetry()->latency(), 0.0f);
    EXPECT_TRUE(engine.is_silent());
}

TEST(EngineConstruction, TracksAreAlignedToTheSlowestInstrument) {
    // The spies are listed with the slowest in the middle, so the result cannot depend on the
    // first or last track being the slowest.
    std::vector<InstrumentBox> instruments;
    instruments.push_back(std::make_unique<SpySource>(SpySource::Options{.latency = 0.0f}));
    instruments.push_back(std::make_unique<SpySource>(SpySource::Options{.latency = 40.0f}));
    instruments.push_back(std::make_unique<SpySource>(SpySource::Options{.latency = 2.5f}));
    const SynthEngine engine = engine_of(std::move(instruments));
    // One difference has a fraction: every delay gains 32 frames.
    EXPECT_EQ(engine.telemetry()->latency(), 72.0f);
    EXPECT_EQ(engine.tracks()[0].alignment.delay(), 72.0f);
    EXPECT_EQ(engine.tracks()[1].alignment.delay(), 32.0f);
    EXPECT_EQ(engine.tracks()[2].alignment.delay(), 69.5f);
    EXPECT_EQ(engine.tracks()[2].alignment.kind(), latency::DelayKind::Fractional);
}

TEST(EngineConstruction, DescriptionRefusals) {
    struct Case {
        std::string label;
        std::vector<InstrumentDescription> tracks;
        EngineOptions options;
        std::string expected;
    };
    const auto string = InstrumentDescription::guitar_string(GuitarConfig{});
    // Varies just the input number and the lower and upper zone tracks; the first two values stay
    // fixed because no case depends on them.
    const auto route = [](std::uint8_t input, std::uint8_t lower, std::uint8_t upper) {
        return MpeInputConfig{7, 7, input, lower, upper};
    };
    // The modular tracks could not be built, yet their rows expect messages about routes or the
    // work budget. Those checks must therefore run before instruments are made, and moving them
    // later would turn the messages into the "not available" one of the last row. Accepted input
    // numbers end at 15, since 16 is refused. In the shared-track row, the zones 0, 1 and 2, 1
    // meet on track 1. The work budget row names track 2, the first track without a model.
    const std::vector<Case> cases{
        {"an effect bus for a track the engine lacks",
         {string},
         EngineOptions{.effect_buses = fx_core::EffectBuses{{fx_core::EffectBus{
                           fx_core::EffectBusTarget::on_track(1), {}}}}},
         "invalid effect graph: unknown effect track"},
        {"MPE input 16",
         {modular(), modular()},
         EngineOptions{.input_routes = {route(16, 0, 1)}},
         "MPE input 16 is outside 0..16"},
        {"MPE input twice",
         {modular(), modular(), modular(), modular()},
         EngineOptions{.input_routes = {route(3, 0, 1), route(3, 2, 3)}},
         "MPE input 3 is configured more than once"},
        {"MPE zone on a string track",
         {modular(), string},
         EngineOptions{.input_routes = {route(2, 0, 1)}},
         "MPE input 2 track 1 does not support independent notes and global expression"},
        {"MPE zone on a missing track",
         {modular()},
         EngineOptions{.input_routes = {route(2, 0, 5)}},
         "MPE input 2 track 5 does not support independent notes and global expression"},
        {"MPE zones both on the track one past the last",
         {modular()},
         EngineOptions{.input_routes = {route(2, 1, 1)}},
         "MPE input 2 track 1 does not support independent notes and global expression"},
        {"MPE track shared",
         {modular(), modular(), modular()},
         EngineOptions{.input_routes = {route(0, 0, 1), route(1, 2, 1)}},
         "MPE track 1 is shared by multiple zones or inputs"},
        {"work budget with a string track at 2",
         {modular(), modular(), string},
         EngineOptions{.work_budget = WorkBudget{}},
         "track 2 has no immutable graph work model"},
        {"replacement capacity 0",
         {string},
         EngineOptions{.replacement = ReplacementOptions{0, 64.0f}},
         "invalid replacement latency reservation or tail capacity"},
        {"replacement capacity 65",
         {string},
         EngineOptions{.replacement = ReplacementOptions{65, 64.0f}},
         "invalid replacement latency reservation or tail capacity"},
        {"replacement reservation -1",
         {string},
         EngineOptions{.replacement = ReplacementOptions{4, -1.0f}},
         "invalid replacement latency reservation or tail capacity"},
        {"replacement reservation 65537",
         {string},
         EngineOptions{.replacement = ReplacementOptions{4, 65537.0f}},
         "invalid replacement latency reservation or tail capacity"},
        {"replacement reservation NaN",
         {string},
         EngineOptions{.replacement = ReplacementOptions{4, nan}},
         "invalid replacement latency reservation or tail capacity"},
        {"an instrument kind not yet available",
         {string, modular()},
         EngineOptions{},
         "instrument kind 0 is not available in this build"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EngineDescription description;
        for (const InstrumentDescription& instrument : c.tracks) {
            // Tracks get no sequence and a gain of 1.0, so a refusal can come only from the
            // instrument or the options.
            description.tracks.push_back(TrackDescription{instrument, std::nullopt, 1.0f});
        }
        // The options are copied from the case, while the description is built afresh and moved
        // in.
        EXPECT_EQ(refusal(c.options, std::move(description)), c.expected);
    }
}

TEST(EngineConstruction, LimitsAdmitOnlyModularInstruments) {
    // The limits are 16777216 bytes and 1024 allocations. That leaves ample room, so the refusal
    // below comes from the instrument's type and not from lack of memory.
    const dsp_core::MemoryBudget budget(dsp_core::ResourceLimits{1 << 24, 1024});
    auto engine =
        SynthEngine::from_description(EngineOptions{}, description_of(1), budget, 48000.0f);
    ASSERT_FALSE(engine.has_value());
    EXPECT_EQ(message(engine.error()), "this instrument has no admitted synthesis storage layout");
    // A refused build must leave no charge behind.
    EXPECT_EQ(budget.used(), dsp_core::StorageSize{});

    // Without tracks there is nothing to refuse; the engine keeps the budget.
    auto empty =
        SynthEngine::from_description(EngineOptions{}, EngineDescription{}, budget, 48000.0f);
    ASSERT_TRUE(empty.has_value());
    ASSERT_TRUE(empty->resource_budget().has_value());
    // The engine holds a handle to the same account and not a separate budget with equal limits,
    // so charges made through either one count together.
    EXPECT_TRUE(empty->resource_budget()->shares_state_with(budget));
}

TEST(EngineConstruction, AlignmentIsChargedToTheBudget) {
    std::vector<InstrumentBox> instruments;
    // The latencies are 0 and 100, a whole difference, so the extra 32 frames of the fractional
    // case are not added and the charge is easy to work out.
    instruments.push_back(std::make_unique<SpySource>(SpySource::Options{}));
    instruments.push_back(std::make_unique<SpySource>(SpySource::Options{.latency = 100.0f}));
    const dsp_core::MemoryBudget roomy(dsp_core::ResourceLimits{1 << 20, 16});
    {
        // The engine lives in its own scope so that its destruction gives the memory back before
        // the check that follows the block.
        auto engine =
            SynthEngine::assemble(description_of(2), std::move(instruments), roomy, 48000.0f);
        // The second figure of the charge is 1 and not 2, because the slowest track waits zero
        // frames and needs no line.
        ASSERT_TRUE(engine.has_value());
        // Track 0 waits 100 frames of 8 bytes in one line.
        EXPECT_EQ(roomy.used(), (dsp_core::StorageSize{800, 1}));
    }
    EXPECT_EQ(roomy.used(), dsp_core::StorageSize{});

    std::vector<InstrumentBox> again;
    // The first pair was moved into the other engine, so the refused build needs instruments of
    // its own.
    again.push_back(std::make_unique<SpySource>(SpySource::Options{}));
    again.push_back(std::make_unique<SpySource>(SpySource::Options{.latency = 100.0f}));
    // 799 bytes is one less than the 800 the delay line needs, so the build must fail by the
    // smallest possible margin. Nothing may stay charged afterwards.
    const dsp_core::MemoryBudget tight(dsp_core::ResourceLimits{799, 16});
    auto refused = SynthEngine::assemble(description_of(2), std::move(again), tight, 48000.0f);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(message(refused.error()), "synthesis memory budget exceeded");
    EXPECT_EQ(tight.used(), dsp_core::StorageSize{});
}

TEST(EngineConstruction, WorkBudgetInstallation) {
    WorkVector per_voice;
    // The cost is 10 graph samples per voice. With one voice sounding, the current total is 10,
    // the figure both proposals below are measured against.
    per_voice[WorkDimension::GraphSamples] = 10;
    std::vector<InstrumentBox> instruments;
    auto spy = std::make_unique<SpySource>(SpySource::Options{.work_model = per_voice});
    // The voice is set while the test still holds the spy, since the next line gives it away.
    spy->voices = 1;
    instruments.push_back(std::move(spy));
    SynthEngine engine = engine_of(std::move(instruments));

    WorkBudget tight;
    tight[WorkDimension::GraphSamples] = 5;
    auto refused = engine.install_work_budget(tight);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(message(refused.error()),
              "current graph work already exceeds the proposed budget: GraphWorkViolation { "
              "dimension: GraphSamples, limit: 5, proposed: 10 }");
    // The refused proposal is not stored: the engine goes on without a budget, as before.
    EXPECT_EQ(engine.work_budget(), std::nullopt);

    WorkBudget exact;
    // A limit equal to the current work is accepted, so the bound is inclusive: 10 fits in 10
    // where 5 did not.
    exact[WorkDimension::GraphSamples] = 10;
    ASSERT_TRUE(engine.install_work_budget(exact).has_value());
    EXPECT_EQ(engine.work_budget(), exact);
    // The totals appear in the telemetry once a budget is installed. With a single voice they
    // equal the cost per voice.
    EXPECT_EQ(engine.telemetry()->work_totals(), per_voice);

    SynthEngine strings = built(description_of(2));
    // Installing a budget needs a work model on each track, whatever the limits say. The search
    // stops at track 0, although track 1 lacks a model too.
    auto unmodelled = strings.install_work_budget(WorkBudget{});
    ASSERT_FALSE(unmodelled.has_value());
    EXPECT_EQ(message(unmodelled.error()), "track 0 has no immutable graph work model");
    // Removing the budget needs no models, so it succeeds on string tracks and leaves the
    // telemetry without totals.
    ASSERT_TRUE(strings.install_work_budget(std::nullopt).has_value());
    EXPECT_EQ(strings.telemetry()->work_totals(), std::nullopt);
}

TEST(EngineConstruction, ReplacementRealignsEveryTrackAndReservesTailSlots) {
    EngineOptions options;
    options.replacement = ReplacementOptions{3, 100.0f};
    auto engine = SynthEngine::from_description(options, description_of(2), std::nullopt, 48000.0f);
    ASSERT_TRUE(engine.has_value());
    for (const EngineTrack& track : engine->tracks()) {
        EXPECT_EQ(track.old_tails.size(), 3u);
        // The strings have no latency of their own, so each track is delayed by the full target:
        // the reserved 100 frames plus 32, or 132. The room is set aside now, so a later
        // instrument with up to 100 frames of latency can take a place without moving the others.
        EXPECT_EQ(track.alignment.delay(), 132.0f);
    }
    EXPECT_EQ(engine->telemetry()->latency(), 132.0f);
    const auto context = engine->replacement_context();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->track_count, 2u);
    EXPECT_EQ(context->latency_ceiling, 100.0f);
    // The ceiling is the largest latency an instrument may bring, and the target is the common
    // delay that instrument latency and alignment add up to.
    EXPECT_EQ(context->target, 132.0f);
    EXPECT_EQ(context->sample_rate, 48000.0f);

    // A source prepared against the engine lines up with its tracks.
    auto prepared = InstrumentFactory::prepare_source(
        context, 0, 1, {}, InstrumentDescription::guitar_string(GuitarConfig{}));
    ASSERT_TRUE(prepared.has_value());
    // The delay worked out from the context alone must equal the one the running tracks use;
    // otherwise a replaced track would drift against its neighbours.
    EXPECT_EQ(prepared->alignment.delay(), 132.0f);
}

TEST(EngineConstruction, ReplacementIsEnabledOnlyWhileCold) {
    // Each case first puts a fresh engine into some state through `prepare`, then tries to enable
    // replacement with the given capacity and reservation.
    struct Case {
        std::string label;
        std::function<void(SynthEngine&)> prepare;
        std::uint64_t capacity;
        float reservation;
        std::string expected;
    };
    // Must be declared before the table, because a lambda in it captures this by reference. It
    // keeps the telemetry shared after `prepare` has returned; a local copy would be gone before
    // the attempt.
    std::shared_ptr<const EngineTelemetry> holder;
    // An engine is cold until it has rendered, has a sounding note, shares its telemetry or
    // already has replacement enabled. The note case applies a note-on without rendering, so a
    // voice alone is enough to refuse. In the case named "twice", the first call succeeds and the
    // second is refused with the same text. The last row starts cold, so its message is about the
    // capacity.
    const std::vector<Case> cases{
        {"cold", [](SynthEngine&) {}, 2, 0.0f, "enabled"},
        {"after a block", [](SynthEngine& e) { (void)render(e, 64); }, 2, 0.0f,
         "track replacement must be enabled before rendering, sounding notes or publishing "
         "telemetry"},
        {"while a note sounds", [](SynthEngine& e) { e.apply_command(note_on(0, 40)); }, 2, 0.0f,
         "track replacement must be enabled before rendering, sounding notes or publishing "
         "telemetry"},
        {"with its telemetry shared", [&](SynthEngine& e) { holder = e.telemetry(); }, 2, 0.0f,
         "track replacement must be enabled before rendering, sounding notes or publishing "
         "telemetry"},
        {"twice", [](SynthEngine& e) { (void)e.enable_replacement(1, 0.0f); }, 2, 0.0f,
         "track replacement must be enabled before rendering, sounding notes or publishing "
         "telemetry"},
        {"tail capacity 65", [](SynthEngine&) {}, 65, 0.0f,
         "invalid replacement latency reservation or tail capacity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SynthEngine engine = built(description_of(1));
        c.prepare(engine);
        auto enabled = engine.enable_replacement(c.capacity, c.reservation);
        EXPECT_EQ(enabled ? std::string("enabled") : message(enabled.error()), c.expected);
        // Lets go of the shared telemetry, so it does not outlive the case that took it.
        holder.reset();
    }
}

TEST(EngineConstruction, ReplacementRefusesAnInstrumentAboveTheReservation) {
    std::vector<InstrumentBox> instruments;
    // A latency of 100.5 is half a frame over the reservation of 100, so the comparison must not
    // round or truncate it first. The engine itself builds without trouble; the refusal comes when
    // replacement is enabled.
    instruments.push_back(std::make_unique<SpySource>(SpySource::Options{.latency = 100.5f}));
    SynthEngine engine = engine_of(std::move(instruments));
    auto refused = engine.enable_replacement(2, 100.0f);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(message(refused.error()),
              "instrument latency 100.5 exceeds reserved native ceiling 100");

    std::vector<InstrumentBox> within;
    within.push_back(std::make_unique<SpySource>(SpySource::Options{.latency = 100.0f}));
    SynthEngine aligned = engine_of(std::move(within));
    ASSERT_TRUE(aligned.enable_replacement(2, 100.0f).has_value());
    // A latency equal to the reservation is accepted. The target is 100 + 32 = 132 and the
    // instrument already takes 100 of it, which leaves 32 frames of delay.
    EXPECT_EQ(aligned.tracks()[0].alignment.delay(), 32.0f);
}

} // namespace engine_construction_test
} // namespace
