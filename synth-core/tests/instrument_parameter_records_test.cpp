// The synthesizers' parameter records: the subtractive, additive, FM,
// sampler and piano sanitizers (defaults for non-finite numbers, ranges, byte fields,
// the rate-bound cutoff and the sampler's loop law), the cutoff's program
// fault, and the records' trip through an engine command payload with their
// padding left zero.
#include <synth_core/synth/engine/command/event_payload.hpp>
#include <synth_core/synth/instrument/contract/instrument_parameters.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace instrument_parameter_records_test {
namespace {

using namespace synth_core;

// NaN compares unequal even to itself, so a NaN that survived a sanitizer would fail the EXPECT_EQ
// checks below.
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
// Infinity counts as non-finite, so it takes a field's default and is not clamped to the nearer
// end of its range. An infinite resonance becomes 0.2, for example, and a level of minus infinity
// becomes 1 rather than 0.
constexpr float inf_f = std::numeric_limits<float>::infinity();

TEST(SubtractiveParams, TheCutoffFollowsTheRateAndOctavesAreClamped) {
    struct Case {
        std::string label;
        float cutoff;
        float rate;
        float expected;
    };
    // The upper bound grows with the rate. 21600 is 0.45 × 48000, so 30000 is cut at 48 kHz, while
    // at 96 kHz the same factor gives 43200 and 30000 stays. NaN takes the default of 1200, and 5
    // is raised to the fixed lower bound of 20.
    const std::vector<Case> cases{
        {"30000 at 48 kHz", 30000.0f, 48000.0f, 21600.0f},
        {"30000 at 96 kHz", 30000.0f, 96000.0f, 30000.0f},
        {"NaN", nan_f, 48000.0f, 1200.0f},
        {"5", 5.0f, 48000.0f, 20.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SubtractiveParams params;
        params.cutoff_hz = c.cutoff;
        EXPECT_EQ(params.sanitized(c.rate).cutoff_hz, c.expected);
    }
    // Octaves are signed bytes clamped to −3..3. The shapes are not checked at all: 200 comes back
    // as 200, so code that switches on a shape can meet a value with no enumerator.
    SubtractiveParams bytes;
    bytes.osc1_octave = -7;
    bytes.osc2_octave = 9;
    bytes.osc1_shape = OscillatorShape::Triangle;
    bytes.osc2_shape = static_cast<OscillatorShape>(200);
    const SubtractiveParams clean = bytes.sanitized(48000.0f);
    EXPECT_EQ(clean.osc1_octave, -3);
    EXPECT_EQ(clean.osc2_octave, 3);
    EXPECT_EQ(clean.osc1_shape, OscillatorShape::Triangle);
    EXPECT_EQ(clean.osc2_shape, static_cast<OscillatorShape>(200));
}

TEST(SubtractiveParams, NonFiniteNumbersTakeTheirDefaultsThenEveryRangeHolds) {
    SubtractiveParams raw;
    // Each envelope mixes both rules. Here the first and last numbers are non-finite and become
    // the defaults 5 and 250, while 0 is raised to 1 and 2 is lowered to 1.
    raw.amp_envelope = {nan_f, 0.0f, 2.0f, inf_f};
    raw.filter_envelope = {1e9f, nan_f, -1.0f, 0.0f};
    raw.lfo_rate_hz = 50.0f;
    raw.lfo_depth_cents = nan_f;
    raw.noise_level = -1.0f;
    raw.resonance = inf_f;
    raw.filter_envelope_octaves = -9.0f;
    raw.key_tracking = nan_f;
    raw.velocity_to_cutoff = 3.0f;
    raw.level = -inf_f;
    raw.osc1_detune_cents = 500.0f;
    raw.osc1_level = nan_f;
    raw.osc1_pulse_width = 0.0f;
    raw.osc2_detune_cents = -500.0f;
    raw.osc2_level = 2.0f;
    raw.osc2_pulse_width = inf_f;
    // Starts from the defaults, so a raw field with no line below must come back as its default.
    // That covers lfo_depth_cents, key_tracking, osc1_level and osc2_pulse_width, all given as NaN
    // or infinity above.
    SubtractiveParams expected;
    expected.amp_envelope = {5.0f, 1.0f, 1.0f, 250.0f};
    expected.filter_envelope = {20000.0f, 150.0f, 0.0f, 2.0f};
    expected.lfo_rate_hz = 12.0f;
    expected.noise_level = 0.0f;
    expected.resonance = 0.2f;
    expected.filter_envelope_octaves = -6.0f;
    expected.velocity_to_cutoff = 1.0f;
    expected.level = 1.0f;
    expected.osc1_detune_cents = 100.0f;
    expected.osc1_pulse_width = 0.05f;
    expected.osc2_detune_cents = -100.0f;
    expected.osc2_level = 1.0f;
    EXPECT_EQ(raw.sanitized(48000.0f), expected);
    // The defaults must lie inside their own ranges, or sanitizing an untouched record would
    // change it.
    EXPECT_EQ(SubtractiveParams{}.sanitized(48000.0f), SubtractiveParams{});
}

TEST(SubtractiveParams, ARateTooLowForTheCutoffRangeIsAProgramFault) {
    // At 40 Hz the rate-bound maximum is 0.45 × 40 = 18, below the fixed minimum of 20, so the
    // clamp has no valid range and the process ends. Callers must pass a rate high enough to keep
    // the range non-empty. The second argument is matched against what the dying process writes to
    // stderr.
    EXPECT_DEATH((void)SubtractiveParams{}.sanitized(40.0f), "min > max");
}

TEST(AdditiveParams, PartialCountAndNumbersAreSanitized) {
    struct Case {
        std::uint8_t given;
        std::uint8_t expected;
    };
    // The count is held to 1..32. The cases sit on both sides of each end, and 0 becomes 1, so a
    // sanitized record has at least one partial.
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{32, 32}, Case{33, 32}, Case{200, 32}}) {
        // Without the cast the byte would be printed as a character instead of a number.
        SCOPED_TRACE(static_cast<int>(c.given));
        AdditiveParams params;
        params.partial_count = c.given;
        EXPECT_EQ(params.sanitized().partial_count, c.expected);
    }
    AdditiveParams raw;
    raw.envelope.sustain = nan_f;
    raw.slope_db_per_octave = 3.0f;
    raw.odd_even_balance = nan_f;
    raw.inharmonicity = 0.5f;
    raw.decay_tilt = -2.0f;
    raw.level = 7.0f;
    // The envelope's sustain and odd_even_balance were NaN and are not set here, so they must
    // return to their defaults. The other four are clamped: 3 to 0, 0.5 to 0.02, −2 to 0 and 7 to
    // 4.
    AdditiveParams expected;
    expected.slope_db_per_octave = 0.0f;
    expected.inharmonicity = 0.02f;
    expected.decay_tilt = 0.0f;
    expected.level = 4.0f;
    EXPECT_EQ(raw.sanitized(), expected);
}

TEST(FmParams, OperatorsAndGlobalsAreSanitizedAndTheAlgorithmKept) {
    // The bad values are spread over all four operators, so a sanitizer that skipped one of them
    // would fail.
    FmParams raw;
    raw.operators[0].ratio = 0.1f;
    raw.operators[1].ratio = 40.0f;
    raw.operators[2].level = inf_f;
    raw.operators[3].detune_cents = -300.0f;
    raw.operators[3].velocity_sensitivity = nan_f;
    raw.operators[3].envelope.attack_ms = 0.0f;
    raw.feedback = 2.0f;
    raw.level = nan_f;
    // The algorithm is handed back as it came, like the oscillator shapes, so sanitizing does not
    // prove that it names an enumerator.
    raw.algorithm = static_cast<FmAlgorithm>(9);
    const FmParams clean = raw.sanitized();
    EXPECT_EQ(clean.operators[0].ratio, 0.25f);
    EXPECT_EQ(clean.operators[1].ratio, 16.0f);
    EXPECT_EQ(clean.operators[2].level, 1.0f);
    EXPECT_EQ(clean.operators[3].detune_cents, -100.0f);
    EXPECT_EQ(clean.operators[3].velocity_sensitivity, 0.0f);
    EXPECT_EQ(clean.operators[3].envelope.attack_ms, 0.5f);
    EXPECT_EQ(clean.feedback, 1.0f);
    EXPECT_EQ(clean.level, 1.0f);
    EXPECT_EQ(clean.algorithm, static_cast<FmAlgorithm>(9));
}

TEST(SamplerParams, LoopsOutsideTheSampleOrTooShortBecomeTheWholeSample) {
    struct Case {
        std::string label;
        std::uint32_t start;
        std::uint32_t end;
        std::uint64_t frames;
        std::uint32_t expected_start;
        std::uint32_t expected_end;
    };
    // A loop is kept when it spans more than 8 frames and ends no later than the sample. The start
    // near 2^32 catches a length test done by 32-bit addition: 4294967290 + 8 wraps to 2, which
    // would look smaller than the end of 100. In the last case, plain truncation of 2^40 to 32
    // bits would give an end of 0, so the end must saturate instead.
    const std::vector<Case> cases{
        {"8 frames is too short", 10, 18, 1000, 0, 1000},
        {"9 frames is kept", 10, 19, 1000, 10, 19},
        {"ends past the sample", 10, 1001, 1000, 0, 1000},
        {"ends at the sample's end", 0, 1000, 1000, 0, 1000},
        {"a start near 2^32 does not wrap past its end", 4294967290u, 100, 1000, 0, 1000},
        {"backwards", 500, 100, 1000, 0, 1000},
        {"a huge sample's loop ends at 2^32 − 1", 0, 0, std::uint64_t{1} << 40, 0, 4294967295u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SamplerParams params;
        params.loop_start = c.start;
        params.loop_end = c.end;
        const SamplerParams clean = params.sanitized(c.frames);
        EXPECT_EQ(clean.loop_start, c.expected_start);
        EXPECT_EQ(clean.loop_end, c.expected_end);
    }
    SamplerParams raw;
    raw.root_key = 200;
    raw.tune_cents = nan_f;
    raw.level = -1.0f;
    raw.looping = true;
    // Replacing or keeping the loop points must not switch looping off.
    const SamplerParams clean = raw.sanitized(1000);
    EXPECT_EQ(clean.root_key, 127);
    EXPECT_EQ(clean.tune_cents, 0.0f);
    EXPECT_EQ(clean.level, 0.0f);
    EXPECT_TRUE(clean.looping);
}

// A SetParameters payload of `parameters` whose command was built in storage
// full of `garbage`.
EventPayload payload_of(const InstrumentParameters& parameters, std::byte garbage) {
    using C = EngineCommand;
    // Placement new needs storage with the command's own alignment, which a plain byte array does
    // not promise.
    alignas(EngineCommand) std::array<std::byte, sizeof(EngineCommand)> storage;
    // The fill has to come before construction, so that bytes the constructor leaves unwritten
    // hold the garbage and would show up if the payload copied them.
    storage.fill(garbage);
    const EngineCommand* command =
        new (storage.data()) EngineCommand{C::SetParameters{parameters, 2}};
    const EventPayload payload(*command);
    // An object made by placement new is not destroyed with its storage. The payload is read after
    // this function returns, so it must hold its own bytes and not refer to the command.
    std::destroy_at(command);
    return payload;
}

TEST(PianoParams, NonFiniteNumbersTakeTheirDefaultsThenEveryRangeHolds) {
    struct Case {
        std::string label;
        // A pointer to member lets one loop body set and check a different field for each case.
        float PianoParams::*field;
        float given;
        float clean;
    };
    const std::vector<Case> cases{
        {"brightness NaN", &PianoParams::brightness, nan_f, 0.62f},
        {"hardness above 1", &PianoParams::hardness, 1.5f, 1.0f},
        {"decay infinite", &PianoParams::decay, inf_f, 0.68f},
        {"width below 0", &PianoParams::stereo_width, -0.5f, 0.0f},
        {"release below 20 ms", &PianoParams::release_ms, 5.0f, 20.0f},
        {"release above 5 s", &PianoParams::release_ms, 9000.0f, 5000.0f},
        {"tune below −100", &PianoParams::tune_cents, -250.0f, -100.0f},
        {"level NaN", &PianoParams::level, nan_f, 0.9f},
        {"level above 4", &PianoParams::level, 7.0f, 4.0f},
        {"a value in range", &PianoParams::tune_cents, 33.0f, 33.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PianoParams raw;
        raw.*c.field = c.given;
        const PianoParams clean = raw.sanitized();
        EXPECT_EQ(clean.*c.field, c.clean);
        // Only the field under test differs from the defaults, so the whole-record comparison
        // below also catches a sanitizer that writes to the wrong field.
        PianoParams expected;
        expected.*c.field = c.clean;
        EXPECT_EQ(clean, expected); // nothing else moved
    }
}

TEST(PianoParams, ARecordOfNothingButNanTakesEveryDefault) {
    // The values are matched to fields by position. A field added to the record later would not be
    // NaN here until this list grows with it.
    const PianoParams raw{nan_f, nan_f, nan_f, nan_f, nan_f, nan_f, nan_f};
    const PianoParams clean = raw.sanitized();
    // The defaults are written out as numbers, so changing one in the record fails here, which a
    // comparison with PianoParams{} would not show.
    EXPECT_EQ(clean.brightness, 0.62f);
    EXPECT_EQ(clean.hardness, 0.52f);
    EXPECT_EQ(clean.decay, 0.68f);
    EXPECT_EQ(clean.stereo_width, 0.72f);
    EXPECT_EQ(clean.release_ms, 650.0f);
    EXPECT_EQ(clean.tune_cents, 0.0f);
    EXPECT_EQ(clean.level, 0.9f);
}

TEST(ParameterRecords, TravelInACommandPayloadWithTheirPaddingZero) {
    SubtractiveParams subtractive;
    subtractive.osc2_octave = -2;
    subtractive.osc1_shape = OscillatorShape::Pulse;
    AdditiveParams additive;
    additive.partial_count = 5;
    FmParams fm;
    fm.operators[3].ratio = 3.5f;
    fm.algorithm = FmAlgorithm::Parallel;
    SamplerParams sampler;
    sampler.loop_end = 4000;
    sampler.looping = true;
    struct Case {
        std::string label;
        InstrumentParameters parameters;
        // How many bytes, counted from `body`, the record may fill. Whatever follows them in the
        // payload must be zero.
        std::size_t body_bytes;
    };
    const std::vector<Case> cases{
        {"subtractive", InstrumentParameters::subtractive(subtractive), 96},
        {"additive", InstrumentParameters::additive(additive), 37},
        {"FM", InstrumentParameters::fm(fm), 137},
        {"sampler", InstrumentParameters::sampler(sampler), 34},
        {"piano", InstrumentParameters::piano(PianoParams{.tune_cents = -7.0f}), 28},
    };
    constexpr std::size_t body = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const EventPayload a = payload_of(c.parameters, std::byte{0xAB});
        // The same record is built over two different garbage bytes. Equal payloads mean that no
        // leftover byte got in, including padding between fields, which the loop below does not
        // reach.
        const EventPayload b = payload_of(c.parameters, std::byte{0x5C});
        EXPECT_EQ(a, b);
        const auto bytes = a.bytes();
        // For the additive record this checks bytes 45 (8 + 37) to 150. For FM, the largest, it
        // starts at 145 and leaves six bytes to check.
        for (std::size_t i = body + c.body_bytes; i < 151; ++i) {
            EXPECT_EQ(bytes[i], std::byte{0}) << "byte " << i;
        }
        const auto command = a.command();
        // An ASSERT stops the test here, because the next line dereferences the optional.
        ASSERT_TRUE(command.has_value());
        const auto* set = std::get_if<EngineCommand::SetParameters>(&command->value);
        ASSERT_NE(set, nullptr);
        // The round trip must give back the record unchanged, so zeroing the padding may not touch
        // any field.
        EXPECT_EQ(set->parameters, c.parameters);
    }
}

} // namespace
} // namespace instrument_parameter_records_test
