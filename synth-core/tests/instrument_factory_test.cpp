// The instrument factory: kinds, rates, polyphony, limits, and the
// preparation of replacement sources.
#include <synth_core/synth/factory/instrument_factory.hpp>
#include <synth_core/synth/generation/guitar_string_synth.hpp>
#include <synth_core/synth/instrument/contract/piano_bank.hpp>
#include <synth_core/synth/instrument/contract/sample_buffer.hpp>
#include <synth_core/synth/instrument/contract/sustain_wrapper.hpp>
#include <synth_core/synth/instruments/guitar/guitar_synth.hpp>
#include <synth_core/synth/instruments/models/additive/additive_synth.hpp>
#include <synth_core/synth/instruments/models/fm/fm_synth.hpp>
#include <synth_core/synth/instruments/models/pluck/pluck_synth.hpp>
#include <synth_core/synth/instruments/models/sampler/sampler_synth.hpp>
#include <synth_core/synth/instruments/models/subtractive/subtractive_synth.hpp>
#include <synth_core/synth/instruments/piano/piano_synth.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace instrument_factory_test {

using namespace synth_core;

// Used as a sample rate below, where it must be replaced by 48000.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Picks the parameter block by its position in the variant and fills it with defaults. A voice
// count of 0 asks for the kind's own default. No sample, piano bank or patch is attached, which
// decides whether kinds 0 and 6 can be built.
template <std::size_t Kind>
InstrumentDescription described(std::uint64_t voices = 0) {
    using Block = InstrumentParameters::Block;
    return InstrumentDescription{
        InstrumentParameters{
            Block{std::in_place_index<Kind>, std::variant_alternative_t<Kind, Block>{}}},
        voices};
}

// Leaves the rest of the configuration at its defaults, so tests that don't care about the string
// can call it without arguments.
InstrumentDescription string_description(std::uint8_t open_note = 40) {
    GuitarConfig config;
    config.open_note = open_note;
    return InstrumentDescription::guitar_string(config);
}

// The instrument inside the sustain wrapper the factory puts around it, or
// null when the box holds no wrapper or the wrapped instrument is no T.
template <class T>
const T* wrapped(const InstrumentBox& box) {
    // The result points into the box and owns nothing, so it is valid only while the box keeps its
    // instrument.
    const auto* wrapper = dynamic_cast<const SustainWrapper*>(box.get());
    return wrapper == nullptr ? nullptr : dynamic_cast<const T*>(&wrapper->inner());
}

// Builds a context in which the string model is accepted on each track. Refusal tests spoil one
// field at a time, so these values must stay valid together: zero latency lies below both the
// ceiling of 64 and the target of 96.
std::shared_ptr<PreparationContext> context_for(std::uint64_t tracks) {
    auto context = std::make_shared<PreparationContext>();
    context->track_count = tracks;
    context->mpe_tracks.assign(tracks, false);
    context->latency_ceiling = 64.0f;
    context->sample_rate = 48000.0f;
    context->target = 96.0f;
    return context;
}

TEST(InstrumentFactory, BuildsTheFretboardStringModelAtTheSanitizedRate) {
    struct Case {
        std::string label;
        float rate;
        float expected;
    };
    // The rate is rounded to a whole number and kept within 8000 to 384000; NaN and infinity
    // become 48000. 44100.5 is exact in float and so a true tie: rounding half to even would give
    // 44100, not 44101.
    const std::vector<Case> cases{
        {"44100.4 rounds down", 44100.4f, 44100.0f},
        {"44100.5 rounds half away from zero", 44100.5f, 44101.0f},
        {"1000 is raised", 1000.0f, 8000.0f},
        {"500000 is cut", 500000.0f, 384000.0f},
        {"NaN", nan, 48000.0f},
        {"infinity", std::numeric_limits<float>::infinity(), 48000.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto built = InstrumentFactory::build(string_description(), c.rate);
        // The next line dereferences the result, so a failed build has to end the test here.
        ASSERT_TRUE(built.has_value());
        const auto* string = wrapped<GuitarStringSynth>(*built);
        ASSERT_NE(string, nullptr);
        EXPECT_EQ(string->sample_rate(), c.expected);
    }
}

TEST(InstrumentFactory, TheStringModelKeepsItsConfigurationAndItsOwnPedal) {
    GuitarConfig config;
    config.open_note = 59;
    config.string_index = 4;
    config.level = 0.5f;
    auto built = InstrumentFactory::build(InstrumentDescription::guitar_string(config), 48000.0f);
    ASSERT_TRUE(built.has_value());
    // This pointer looks into the built instrument, so the calls made below through the wrapper
    // show up in it.
    const auto* string = wrapped<GuitarStringSynth>(*built);
    ASSERT_NE(string, nullptr);
    // Compared with the sanitized configuration, since that is the form the model keeps.
    EXPECT_EQ(string->config(), config.sanitized());
    // The wrapper passes the pedal to the model, which keeps it itself.
    EXPECT_TRUE((*built)->handles_sustain());
    (*built)->note_on(64, 0.0f, 0.8f);
    (*built)->set_sustain(true);
    // Read from the inner model, not the wrapper, so it proves that the pedal message got through.
    EXPECT_TRUE(string->pedal_down());
    EXPECT_TRUE(string->is_key_active(64));
}

TEST(InstrumentFactory, VoiceCountFollowsTheKindsDefaultsAndTheLimit) {
    struct Case {
        std::string label;
        InstrumentDescription description;
        std::uint64_t expected;
    };
    // A count of 0 takes the kind's default, a request within the limit is kept, and 100 is cut to
    // 64. The string model answers 1 even when asked for 6, so the request does not count for it.
    const std::vector<Case> cases{
        {"subtractive default", described<1>(), 16},
        {"additive default", described<2>(), 8},
        {"FM default", described<3>(), 16},
        {"pluck default", described<4>(), 16},
        {"plucked-string guitar default", described<5>(), 16},
        {"sampler default", described<6>(), 16},
        {"piano default", described<7>(), 32},
        {"modular without a patch", described<0>(), 1},
        {"asked for 5", described<2>(5), 5},
        {"asked for 64", described<7>(64), 64},
        {"asked for 100", described<1>(100), 64},
        {"string model default", string_description(), 1},
        {"string model asked for 6", InstrumentDescription{string_description().parameters, 6}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Asks the description alone and builds nothing, which is why it also has answers for the
        // sampler without a sound and the modular kind without a patch.
        EXPECT_EQ(c.description.voice_count(), c.expected);
    }
}

TEST(InstrumentFactory, KindsWithoutAnInstrumentYetAreRefusedByName) {
    // The first number is the kind expected in the error, matching the block's position in the
    // variant.
    const std::vector<std::pair<std::uint32_t, InstrumentDescription>> descriptions{
        {0, described<0>()},
        // A sampler without a sound is a kind the description cannot build.
        {6, described<6>()},
    };
    for (const auto& [kind, description] : descriptions) {
        SCOPED_TRACE(kind);
        auto built = InstrumentFactory::build(description, 48000.0f);
        ASSERT_FALSE(built.has_value());
        // Checked both as a value and as text, because the error must carry the kind number for
        // the message to name it.
        EXPECT_EQ(built.error(), AdmissionError{AdmissionError::UnavailableInstrument{kind}});
        EXPECT_EQ(message(built.error()),
                  "instrument kind " + std::to_string(kind) + " is not available in this build");
    }
}

namespace instrument_factory_test {

// What a test sees of a pooled instrument inside its wrapper: its
// polyphony, its rate, and whether its tone came through sanitized.
struct Built {
    // Holds copies, not pointers, so a result stays usable after the instrument is gone.
    std::size_t voices;
    float rate;
    bool sanitized;
};
using Inspect = std::function<std::optional<Built>(const InstrumentBox&)>;

// Turns a check on a concrete model into a function on the box, so models of different types fit
// in one table. The model type must offer pool() and sample_rate().
template <class T, class Sanitized>
Inspect inspect(Sanitized sanitized) {
    // The check is captured by value, because the returned function outlives this call.
    return [sanitized](const InstrumentBox& box) -> std::optional<Built> {
        const T* model = wrapped<T>(box);
        // An empty result means a missing wrapper or the wrong model type, which the caller can
        // tell apart from a tone that was not sanitized.
        if (model == nullptr) {
            return std::nullopt;
        }
        return Built{model->pool().size(), model->sample_rate(), sanitized(*model)};
    };
}

} // namespace instrument_factory_test

TEST(InstrumentFactory, BuildsThePooledKindsInsideTheSustainWrapper) {
    using instrument_factory_test::Built;
    using instrument_factory_test::inspect;
    using instrument_factory_test::Inspect;
    // Each tone below has one value outside its range, so an instrument that took its parameters
    // unsanitized would be noticed.
    GuitarConfig tone;
    tone.level = 9.0f; // sanitized to 4
    PluckParams pluck;
    pluck.decay_s = 0.01f; // sanitized to 0.05
    SubtractiveParams subtractive;
    // This limit moves with the rate: 0.45 * 44100 is 19845 and 0.45 * 48000 is 21600. 30000 lies
    // above both, so the cut applies in both subtractive cases.
    subtractive.cutoff_hz = 30000.0f; // sanitized to 0.45 × rate
    AdditiveParams additive;
    additive.partial_count = 0; // sanitized to 1
    FmParams fm;
    fm.operators[2].ratio = 40.0f; // sanitized to 16
    SamplerParams sampler;
    sampler.loop_end = 5000; // past the sample: the whole sample
    const auto sample = SampleBuffer::create(std::vector<float>(1000, 0.25f), {}, 44100);
    // The parameters hold only the tone; the sound is a separate field of the description. Without
    // it the build is refused as an unavailable kind.
    InstrumentDescription sampled{InstrumentParameters::sampler(sampler), 0};
    sampled.sample = sample;
    // Copied after the sample is set, so this description carries the same sound and differs only
    // in its voice count.
    InstrumentDescription sampled_few = sampled;
    sampled_few.voices = 3;
    const Inspect guitar =
        inspect<GuitarSynth>([](const GuitarSynth& g) { return g.config().level == 4.0f; });
    const Inspect plucked =
        inspect<PluckSynth>([](const PluckSynth& m) { return m.params().decay_s == 0.05f; });
    // The limit is worked out from the model's own rate, so a cutoff limited at the requested,
    // unsanitized rate would fail.
    const Inspect filtered = inspect<SubtractiveSynth>(
        [](const SubtractiveSynth& m) { return m.params().cutoff_hz == 0.45f * m.sample_rate(); });
    const Inspect partials = inspect<AdditiveSynth>(
        [](const AdditiveSynth& m) { return m.params().partial_count == 1; });
    const Inspect operators =
        inspect<FmSynth>([](const FmSynth& m) { return m.params().operators[2].ratio == 16.0f; });
    // Refers to the local sample by reference, so it may run only while that variable lives, here
    // to the end of the test. It also checks that the model holds this very sample.
    const Inspect looped = inspect<SamplerSynth>([&sample](const SamplerSynth& m) {
        return m.params().loop_end == 1000 && m.sample() == sample;
    });
    struct Case {
        std::string label;
        InstrumentDescription description;
        float rate;
        std::uint64_t voices;
        float expected_rate;
        Inspect inspect;
    };
    // Voice counts and rates are varied together, so both rules are tried on the pooled kinds: 0
    // gives 16, or 8 for additive, 3 stays 3 and 100 gives 64, while 1000 Hz becomes 8000 and NaN
    // becomes 48000.
    const std::vector<Case> cases{
        {"guitar, default polyphony",
         InstrumentDescription{InstrumentParameters::guitar_synth(tone), 0}, 44100.4f, 16, 44100.0f,
         guitar},
        {"guitar, 100 voices", InstrumentDescription{InstrumentParameters::guitar_synth(tone), 100},
         nan, 64, 48000.0f, guitar},
        {"pluck, default polyphony", InstrumentDescription{InstrumentParameters::pluck(pluck), 0},
         1000.0f, 16, 8000.0f, plucked},
        {"pluck, 3 voices", InstrumentDescription{InstrumentParameters::pluck(pluck), 3}, 44100.5f,
         3, 44101.0f, plucked},
        {"subtractive, default polyphony",
         InstrumentDescription{InstrumentParameters::subtractive(subtractive), 0}, 44100.4f, 16,
         44100.0f, filtered},
        {"subtractive, 100 voices",
         InstrumentDescription{InstrumentParameters::subtractive(subtractive), 100}, nan, 64,
         48000.0f, filtered},
        {"additive, default polyphony",
         InstrumentDescription{InstrumentParameters::additive(additive), 0}, 1000.0f, 8, 8000.0f,
         partials},
        {"additive, 3 voices", InstrumentDescription{InstrumentParameters::additive(additive), 3},
         48000.0f, 3, 48000.0f, partials},
        {"FM, default polyphony", InstrumentDescription{InstrumentParameters::fm(fm), 0}, 44100.4f,
         16, 44100.0f, operators},
        {"FM, 100 voices", InstrumentDescription{InstrumentParameters::fm(fm), 100}, nan, 64,
         48000.0f, operators},
        {"sampler, default polyphony", sampled, 1000.0f, 16, 8000.0f, looped},
        {"sampler, 3 voices", sampled_few, 48000.0f, 3, 48000.0f, looped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto built = InstrumentFactory::build(c.description, c.rate);
        ASSERT_TRUE(built.has_value());
        // Cast by hand instead of through wrapped(), because the wrapper itself is questioned
        // next.
        const auto* wrapper = dynamic_cast<const SustainWrapper*>(built->get());
        ASSERT_NE(wrapper, nullptr);
        // None keeps a pedal: the wrapper holds their note-offs.
        EXPECT_FALSE(wrapper->pass_through());
        // Runs the case's own check, which also confirms that the wrapped instrument has the
        // expected type.
        const std::optional<Built> seen = c.inspect(*built);
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->voices, c.voices);
        EXPECT_EQ(seen->rate, c.expected_rate);
        EXPECT_TRUE(seen->sanitized);
    }
}

// The string model also keeps its own pedal but still comes inside a wrapper; the piano comes
// bare. Code that looks for a SustainWrapper must allow for that.
TEST(InstrumentFactory, ThePianoArrivesUnwrappedAndKeepsItsOwnPedal) {
    PianoParams tone;
    tone.release_ms = 1.0f; // sanitized to 20
    const auto layer = SampleBuffer::create(std::vector<float>(4800, 0.5f), {}, 48000);
    // One layer goes with a map filled with zeros, the index of that layer. The map is sized by
    // map_entries, so it follows if that constant changes.
    const auto bank = PianoBank::create({PianoLayer{layer}},
                                        std::vector<std::uint16_t>(PianoBank::map_entries, 0))
                          .value();
    // The same checks run with and without a bank, since only the sound source may differ: rate,
    // polyphony, tone and pedal must not.
    for (const bool sampled : {false, true}) {
        SCOPED_TRACE(sampled ? "sampled" : "modal");
        InstrumentDescription description{InstrumentParameters::piano(tone), 0};
        if (sampled) {
            description.piano_bank = bank;
        }
        auto built = InstrumentFactory::build(description, 44100.4f);
        ASSERT_TRUE(built.has_value());
        EXPECT_EQ(dynamic_cast<const SustainWrapper*>(built->get()), nullptr);
        const auto* piano = dynamic_cast<const PianoSynth*>(built->get());
        ASSERT_NE(piano, nullptr);
        // The description asks for 0 voices, which for the piano means 32.
        EXPECT_EQ(piano->pool().size(), 32u);
        EXPECT_EQ(piano->sample_rate(), 44100.0f);
        EXPECT_EQ(piano->params().release_ms, 20.0f);
        EXPECT_EQ(piano->bank(), sampled ? bank : nullptr);
        // The bank must reach the voices as well: a bank held only by the synth would pass the
        // check above but not this one.
        EXPECT_EQ(piano->pool().voices()[0].sampled() != nullptr, sampled);
        // The pedal reaches the piano itself, and holds a released key.
        (*built)->note_on(60, 0.0f, 0.8f);
        (*built)->set_sustain(true);
        // The pedal goes down after the note and before its note-off. The order matters: a
        // note-off without the pedal would release the voice at once and leave nothing to hold.
        EXPECT_TRUE(piano->pedal_down());
        (*built)->note_off(60);
        // The first note on a fresh instrument sounds in voice 0, so that is the voice to watch;
        // the pedal keeps it unreleased after its note-off.
        EXPECT_FALSE(piano->pool().voices()[0].released());
        (*built)->set_sustain(false);
        // Lifting the pedal carries out the note-off that was held back.
        EXPECT_TRUE(piano->pool().voices()[0].released());
    }
}

TEST(InstrumentFactory, UnderLimitsOnlyModularInstrumentsAreConsidered) {
    // Shared by all the cases, so storage kept by any refused build would still show in the check
    // at the end.
    const dsp_core::MemoryBudget budget(dsp_core::ResourceLimits{1 << 20, 64});
    struct Case {
        std::string label;
        InstrumentDescription description;
        AdmissionError expected;
    };
    // The errors differ on purpose: the first two kinds have no layout to admit, while the modular
    // kind gets past that check and fails because it has no patch.
    const std::vector<Case> cases{
        {"subtractive", described<1>(), AdmissionError{AdmissionError::UnsupportedInstrument{}}},
        {"string model", string_description(),
         AdmissionError{AdmissionError::UnsupportedInstrument{}}},
        {"modular", described<0>(), AdmissionError{AdmissionError::UnavailableInstrument{0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto built = InstrumentFactory::build_with_limits(c.description, budget, 1, 48000.0f);
        ASSERT_FALSE(built.has_value());
        EXPECT_EQ(built.error(), c.expected);
    }
    EXPECT_EQ(message(AdmissionError{AdmissionError::UnsupportedInstrument{}}),
              "this instrument has no admitted synthesis storage layout");
    // Refusals must leave the budget as they found it, or repeated attempts would use it up.
    EXPECT_EQ(budget.used(), dsp_core::StorageSize{});
}

TEST(InstrumentFactory, PreparesASourceForItsTrack) {
    // With three tracks, the track 2 asked for below is the last valid one, just inside the limit
    // that the refusal test crosses with 3.
    const std::shared_ptr<PreparationContext> context = context_for(3);
    auto prepared =
        InstrumentFactory::prepare_source(context, 77, 2, {11, 12}, string_description(45));
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(prepared->identity, (std::array<std::uint64_t, 2>{11, 12}));
    EXPECT_EQ(prepared->caller_reference, 77u);
    EXPECT_EQ(prepared->track, 2u);
    // Shared pointers compare by address, so the source must keep this same context and not a
    // copy.
    EXPECT_EQ(prepared->context, context);
    EXPECT_EQ(prepared->work_model, std::nullopt);
    // Gain starts at its target of 1, so a new source plays at full level without a fade.
    EXPECT_EQ(prepared->gain.current(), 1.0);
    EXPECT_EQ(prepared->gain.target(), 1.0);
    // A smoothing step for 15 ms at 48000 Hz, which is 720 samples: 1 - exp(-1/720), about
    // 0.00139. expm1 keeps precision for so small an exponent, and the comparison is exact, so the
    // formula must match the one used by the gain.
    EXPECT_EQ(prepared->gain.coefficient(), -std::expm1(-1.0 / (48000.0 * 0.015)));
    // The string model has no latency: the whole target is delay.
    EXPECT_EQ(prepared->alignment.kind(), latency::DelayKind::Integer);
    // The delay is the target less the instrument's latency, 96 - 0 = 96. It is a whole number, so
    // no fractional delay is needed.
    EXPECT_EQ(prepared->alignment.delay(), 96.0f);
    ASSERT_NE(prepared->instrument, nullptr);
    // The source comes through the same build, so its string model sits inside the sustain wrapper
    // too.
    EXPECT_NE(wrapped<GuitarStringSynth>(prepared->instrument), nullptr);
}

TEST(InstrumentFactory, PreparationRefusals) {
    struct Case {
        std::string label;
        std::uint64_t track;
        InstrumentDescription description;
        // Changes the context before the call; cases whose fault lies in the track or the
        // description leave it alone.
        std::function<void(PreparationContext&)> adjust;
        ReplacementError expected;
        std::string display;
    };
    // The string model's latency is 0, so the ceiling must go below zero to refuse it: 0 is above
    // -1. Likewise a target of -4 would need a delay of -4 frames, which has no valid storage
    // shape. The MPE case marks track 1 and also asks for track 1, since the flag is per track.
    const std::vector<Case> cases{
        {"track past the count", 3, string_description(), [](PreparationContext&) {},
         ReplacementError{ReplacementError::MissingTrack{3}}, "track 3 does not exist"},
        {"kind not available", 0, described<0>(), [](PreparationContext&) {},
         ReplacementError{
             ReplacementError::Admission{AdmissionError{AdmissionError::UnavailableInstrument{0}}}},
         "instrument kind 0 is not available in this build"},
        {"limits for a string model", 0, string_description(),
         [](PreparationContext& c) {
             // Setting a budget brings in the rule for building under limits, so the string model
             // that is otherwise accepted is now refused.
             c.limits = dsp_core::MemoryBudget({1 << 20, 64});
         },
         ReplacementError{
             ReplacementError::Admission{AdmissionError{AdmissionError::UnsupportedInstrument{}}}},
         "this instrument has no admitted synthesis storage layout"},
        {"latency one frame above the ceiling", 0, string_description(),
         [](PreparationContext& c) { c.latency_ceiling = -1.0f; },
         ReplacementError{ReplacementError::LatencyAboveCeiling{0.0f, -1.0f}},
         "instrument latency 0 exceeds reserved native ceiling -1"},
        {"MPE track", 1, string_description(),
         [](PreparationContext& c) { c.mpe_tracks[1] = true; },
         ReplacementError{ReplacementError::MpeInputUnsupported{}},
         "prepared instrument does not support this track's MPE input"},
        {"target below the latency", 0, string_description(),
         [](PreparationContext& c) { c.target = -4.0f; },
         ReplacementError{ReplacementError::Admission{
             AdmissionError{AdmissionError::Layout{dsp_core::StorageLayoutError::InvalidShape}}}},
         "synthesis storage does not match a valid construction shape"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh context for each case keeps one case's change from causing the next one's
        // refusal.
        auto context = context_for(3);
        c.adjust(*context);
        auto prepared = InstrumentFactory::prepare_source(context, 0, c.track, {}, c.description);
        ASSERT_FALSE(prepared.has_value());
        EXPECT_EQ(prepared.error(), c.expected);
        EXPECT_EQ(message(prepared.error()), c.display);
        // A count of 1 means that only the local pointer is left. The failed result is still alive
        // at this point, so its error must not hold the context either.
        EXPECT_EQ(context.use_count(), 1) << "a refused preparation keeps nothing";
    }
}

TEST(InstrumentFactory, ALatencyEqualToTheCeilingIsAccepted) {
    auto context = context_for(1);
    // Equal values mark the boundary: latency 0 against ceiling 0 passes, while the refusal test
    // fails 0 against -1. Only a latency strictly above the ceiling is refused.
    context->latency_ceiling = 0.0f;
    EXPECT_TRUE(InstrumentFactory::prepare_source(context, 0, 0, {}, string_description()));
}

} // namespace instrument_factory_test
} // namespace
