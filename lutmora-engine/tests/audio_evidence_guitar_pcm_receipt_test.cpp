// The legacy guitar PCM receipt: its case grid, the one-call left render,
// a case measured on a scripted instrument, the checks with their sentence,
// the unison and repeated-pick probe, and the whole receipt on the real
// instrument.
#include "infra/audio/evidence/guitar_pcm_receipt.hpp"

#include "infra/audio/evidence/measurement.hpp"

#include "json_members.hpp"

#include <synth_core/synth/common/guitar_config.hpp>
#include <synth_core/synth/instruments/guitar/guitar_synth.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

namespace {
namespace audio_evidence_guitar_pcm_receipt_test {

using namespace lutmora_engine::evidence;
using acceptance_test::compact;
using acceptance_test::integer;
using acceptance_test::member;

// The rate is the outer step and the pitch the inner one: three rates of nine pitches make 27.
// Index 8 is the last pitch of the first rate, index 9 starts the second rate, and index 26 = 2 ×
// 9 + 8 ends the third.
TEST(GuitarPcmReceipt, RunsTheGridRateThenPitch) {
    const std::vector<GuitarPcmCase> cases = guitar_pcm_cases();
    ASSERT_EQ(cases.size(), 27U);
    EXPECT_EQ(cases[0], (GuitarPcmCase{44'100, 36}));
    EXPECT_EQ(cases[8], (GuitarPcmCase{44'100, 88}));
    EXPECT_EQ(cases[9], (GuitarPcmCase{48'000, 36}));
    EXPECT_EQ(cases[26], (GuitarPcmCase{96'000, 88}));
}

// A decaying sine at `hz` while a key is held, silence once it is
// released; a new pick restarts it. It answers `voices` active voices and
// can put a NaN three quarters into one render call.
class SineGuitar final : public synth_core::InstrumentModel {
public:
    SineGuitar(double rate, double hz) : rate_(rate), hz_(hz) {}

    // This count alone decides what the silence, voice and key queries answer. It is independent
    // of the samples, so a test can have a voice linger while the output is zero.
    std::uint64_t voices = 0;
    // The zero-based index of the render call to spoil; when empty, no call is.
    std::optional<std::size_t> nan_in_render;
    // The frame count of each render call in order, which lets a test check how the code under
    // test splits its rendering.
    std::vector<std::size_t> renders;

    // Pitch and velocity are ignored, since the frequency is fixed at construction. Setting the
    // clock back to zero restarts both the phase and the decay, so the first sample after a pick
    // is 0.
    void note_on(std::uint8_t, float, float) noexcept override {
        held_ = true;
        t_ = 0;
    }
    void note_off(std::uint8_t) noexcept override { held_ = false; }
    void release_all() noexcept override {}
    void silence_all() noexcept override {}
    void set_parameters(const synth_core::InstrumentParameters&) noexcept override {}
    void render(std::span<float> left, std::span<float> right) noexcept override {
        EXPECT_EQ(left.size(), right.size());
        for (std::size_t k = 0; k < left.size(); ++k) {
            // The buffers must arrive cleared. This fake overwrites them, so without these checks
            // a caller passing stale samples would go unnoticed.
            EXPECT_EQ(left[k], 0.0f);
            EXPECT_EQ(right[k], 0.0f);
            // The frame counter runs on from one call to the next, so consecutive renders continue
            // the same decaying sine.
            const double seconds = static_cast<double>(t_++) / rate_;
            // The envelope starts at 0.5 and falls by e^−3 each second, to about 0.025 after one
            // second.
            const double x = held_ ? 0.5 * std::exp(-3.0 * seconds) *
                                         std::sin(2.0 * std::numbers::pi * hz_ * seconds)
                                   : 0.0;
            left[k] = static_cast<float>(x);
            right[k] = 2.0f; // never measured
        }
        // This must run before the push below, while the size of the list still equals the index
        // of the current call. An empty optional equals no index. In a render of 48,000 frames the
        // NaN lands at frame 36,000, which is 0.75 s in.
        if (nan_in_render == renders.size() && !left.empty()) {
            left[left.size() * 3 / 4] = std::numeric_limits<float>::quiet_NaN();
        }
        renders.push_back(left.size());
    }
    [[nodiscard]] bool is_silent() const noexcept override { return voices == 0; }
    [[nodiscard]] std::uint64_t active_voice_count() const noexcept override { return voices; }
    [[nodiscard]] bool is_key_active(std::uint8_t) const noexcept override { return voices > 0; }
    void reset() noexcept override {}

private:
    double rate_;
    double hz_;
    bool held_ = false;
    std::size_t t_ = 0;
};

// Equal temperament from A4 = 440 Hz at MIDI 69. MIDI 57 is twelve semitones lower, so it gives
// 440 × 2^−1 = 220 Hz.
double midi_hz(std::uint8_t midi) {
    return 440.0 * std::exp2((midi - 69.0) / 12.0);
}

TEST(GuitarPcmReceipt, RendersTheLeftPlaneInOneCall) {
    SineGuitar guitar(48'000.0, 441.0);
    guitar.note_on(69, 0.0f, 0.8f);
    const std::vector<float> left = legacy_guitar::render_left(guitar, 300);
    ASSERT_EQ(left.size(), 300U);
    EXPECT_EQ(guitar.renders, std::vector<std::size_t>{300});
    // The sine starts at zero, so sample 0 cannot tell a filled plane from an empty one. Sample 10
    // can: it must be neither 0 nor the right plane's 2.0.
    EXPECT_EQ(left[0], 0.0f);
    EXPECT_NE(left[10], 2.0f);
    EXPECT_NE(left[10], 0.0f);
}

TEST(GuitarPcmReceipt, MeasuresACaseOnTheLeftPlaneAtItsRate) {
    const GuitarPcmCase guitar_case{44'100, 57};
    SineGuitar guitar(44'100.0, midi_hz(57));
    const auto measures = measure_guitar_case(guitar, guitar_case);
    ASSERT_TRUE(measures) << measures.error();
    // One held and one released second, one call each.
    EXPECT_EQ(guitar.renders, (std::vector<std::size_t>{44'100, 44'100}));
    // The sine is tuned to exactly the pitch of the case, so what remains is the error of the
    // measurement itself.
    EXPECT_LT(std::fabs(measures->cents), 0.5);
    // A sine of amplitude 0.5 has an RMS of 0.5 ÷ √2 ≈ 0.354, and the decay takes little from it
    // at the start.
    EXPECT_GT(measures->onset_rms, 0.3);
    EXPECT_GT(measures->early_rms, measures->late_rms);
    EXPECT_EQ(measures->release_rms, 0.0);
    EXPECT_TRUE(measures->silent);
    // The first crest comes a quarter period in, about 1.1 ms at 220 Hz, when the decay has taken
    // less than 1 % of the 0.5.
    EXPECT_GT(measures->peak, 0.45f);
    EXPECT_LE(measures->peak, 0.5f); // the right plane's 2.0 is not looked at
    EXPECT_EQ(guitar_case_failure(guitar_case, *measures), std::nullopt);

    // A voice still active after the release fails the case although the
    // release itself is silent.
    SineGuitar lingering(44'100.0, midi_hz(57));
    lingering.voices = 1;
    const auto held_on = measure_guitar_case(lingering, guitar_case);
    ASSERT_TRUE(held_on) << held_on.error();
    EXPECT_EQ(held_on->release_rms, 0.0);
    const auto failure = guitar_case_failure(guitar_case, *held_on);
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->ends_with("release=0, silent=false")) << *failure;
}

TEST(GuitarPcmReceipt, TestsOnlyTheHeldPlaneForFiniteness) {
    const GuitarPcmCase guitar_case{48'000, 45};
    SineGuitar held_nan(48'000.0, midi_hz(45));
    // Call 0 is the held second and call 1 the released one, so the index chooses which plane is
    // spoiled. A NaN in the held plane ends the measurement with an error and yields no measures.
    held_nan.nan_in_render = 0;
    const auto refused = measure_guitar_case(held_nan, guitar_case);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), nonfinite_guitar_pcm_text);

    // A NaN in the release is measured; the case's checks then fail it.
    SineGuitar release_nan(48'000.0, midi_hz(45));
    release_nan.nan_in_render = 1;
    const auto measured = measure_guitar_case(release_nan, guitar_case);
    ASSERT_TRUE(measured) << measured.error();
    EXPECT_TRUE(std::isnan(measured->release_rms));
    const auto failure = guitar_case_failure(guitar_case, *measured);
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find("release=NaN"), std::string::npos) << *failure;
}

TEST(GuitarPcmReceipt, PassesOnThePitchMeasurementsOwnSentence) {
    // A silent instrument gives a flat correlation, whose best lag is the
    // band's edge.
    SineGuitar mute(48'000.0, 0.0);
    // At 0 Hz each sample is zero. The refusal must come back as the pitch measurement worded it,
    // not as a sentence about the case.
    const auto refused = measure_guitar_case(mute, {48'000, 64});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), pitch_outside_search_text);
}

// A set of measures that meets each check. The rows below change one field of it at a time, so a
// failure can be put down to that field.
GuitarCaseMeasures passing_measures() {
    return {.cents = 0.25,
            .onset_rms = 0.05,
            .early_rms = 0.1,
            .late_rms = 0.02,
            .release_rms = 1.5e-7,
            .silent = true,
            .peak = 0.6f};
}

TEST(GuitarPcmReceipt, FailsACaseThatMissesAnyThreshold) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        // The NaN is handed in as an argument because only a lambda without captures converts to a
        // plain function pointer.
        void (*change)(GuitarCaseMeasures&, double);
        bool fails;
    };
    // The bounds are strict: a value equal to its limit fails, as do late and early levels that
    // are equal. NaN compares false with everything, so the checks have to be phrased as
    // conditions that must hold; a test for "too large" would let it pass.
    const Row rows[] = {
        {"passing", [](GuitarCaseMeasures&, double) {}, false},
        {"cents just inside", [](GuitarCaseMeasures& m, double) { m.cents = -4.9999; }, false},
        {"cents at +5", [](GuitarCaseMeasures& m, double) { m.cents = 5.0; }, true},
        {"cents at -5", [](GuitarCaseMeasures& m, double) { m.cents = -5.0; }, true},
        {"cents NaN", [](GuitarCaseMeasures& m, double n) { m.cents = n; }, true},
        {"onset at 1e-4", [](GuitarCaseMeasures& m, double) { m.onset_rms = 1e-4; }, true},
        {"late equals early", [](GuitarCaseMeasures& m, double) { m.late_rms = m.early_rms; },
         true},
        {"release at 1e-5", [](GuitarCaseMeasures& m, double) { m.release_rms = 1e-5; }, true},
        {"release NaN", [](GuitarCaseMeasures& m, double n) { m.release_rms = n; }, true},
        {"a voice left", [](GuitarCaseMeasures& m, double) { m.silent = false; }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GuitarCaseMeasures measures = passing_measures();
        row.change(measures, nan);
        EXPECT_EQ(guitar_case_failure({44'100, 40}, measures).has_value(), row.fails);
    }
}

// Cents are rounded to four decimals, so 7.123456 shows as 7.1235. The release level of 1.5e-7 is
// written out in plain decimals without an exponent.
TEST(GuitarPcmReceipt, ShowsEveryMeasureInTheFailureSentence) {
    GuitarCaseMeasures measures = passing_measures();
    measures.cents = 7.123456;
    measures.silent = false;
    EXPECT_EQ(*guitar_case_failure({96'000, 36}, measures),
              "Guitar PCM rate=96000 MIDI=36 cents=7.1235, onset=0.05, early=0.1, late=0.02, "
              "release=0.00000015, silent=false");
}

TEST(GuitarPcmReceipt, CorrelatesOverTheCommonLengthAgainstTheFirstPlane) {
    const std::vector<float> a{1.0f, -1.0f, 1.0f, -1.0f};
    const std::vector<float> negated{-1.0f, 1.0f, -1.0f, 1.0f};
    // The mean product is divided by both RMS values, so a plane against itself gives 1 and
    // against its negation −1, whatever the level.
    EXPECT_DOUBLE_EQ(unison_correlation(a, a), 1.0);
    EXPECT_DOUBLE_EQ(unison_correlation(a, negated), -1.0);
    // b is shorter: two products over four samples of a, RMS(b) = 1.
    EXPECT_DOUBLE_EQ(unison_correlation(a, std::vector<float>{1.0f, -1.0f}), 0.5);
    // A silent plane has an RMS of 0, which makes the quotient 0 ÷ 0. The resulting NaN is
    // returned as it is, and the probe's check has to refuse it.
    EXPECT_TRUE(std::isnan(unison_correlation(a, std::vector<float>(4, 0.0f))));
}

TEST(GuitarPcmReceipt, ProbesTwoSeededStringsAndARepeatedPick) {
    auto a = synth_core::GuitarSynth::with_default_config(1, 48'000.0f);
    // Apart from the seed this is the default configuration, so any difference between the two
    // strings comes from the seed.
    synth_core::GuitarConfig seeded;
    seeded.seed = probe_seed;
    synth_core::GuitarSynth b(1, seeded, 48'000.0f);
    const RepluckProbe probe = run_repluck_probe(a, b);
    EXPECT_LT(std::fabs(probe.correlation), 0.9);
    EXPECT_GT(probe.ratio, 1.0);
    // Picking the sounding string again must leave one active voice, not stack a second one on the
    // first.
    EXPECT_EQ(probe.active_voices, 1U);
    EXPECT_TRUE(repluck_probe_passes(probe));

    // Two strings of the same seed are copies of each other.
    auto first = synth_core::GuitarSynth::with_default_config(1, 48'000.0f);
    auto copy = synth_core::GuitarSynth::with_default_config(1, 48'000.0f);
    const RepluckProbe unison = run_repluck_probe(first, copy);
    EXPECT_GT(unison.correlation, 0.99);
    EXPECT_FALSE(repluck_probe_passes(unison));
}

TEST(GuitarPcmReceipt, DemandsExactlyOneVoiceAfterTheRepeatedPick) {
    for (const std::uint64_t voices : {0U, 1U, 2U}) {
        SCOPED_TRACE(voices);
        // The two frequencies are unrelated, so over half a second their products average out to
        // nearly zero and the correlation check passes. That leaves the voice count as the only
        // thing that decides the result.
        SineGuitar a(48'000.0, 82.0);
        SineGuitar b(48'000.0, 331.0);
        a.voices = voices;
        const RepluckProbe probe = run_repluck_probe(a, b);
        // At 48 kHz this is half a second after the first pick and a tenth of a second after the
        // second.
        EXPECT_EQ(a.renders, (std::vector<std::size_t>{24'000, 4'800}));
        EXPECT_LT(std::fabs(probe.correlation), 0.1);
        // The second pick restarts the envelope at 0.5, while half a second of decay had brought
        // it down to 0.5 × e^−1.5 ≈ 0.11, so the new pick is the louder part.
        EXPECT_GT(probe.ratio, 1.0);
        EXPECT_EQ(repluck_probe_passes(probe), voices == 1);
    }
    struct Row {
        const char* name;
        RepluckProbe probe;
        bool passes;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The correlation limit holds for both signs, since a string that is the inverse of the other
    // is as much a copy. Both limits are strict, and NaN passes neither.
    const Row rows[] = {
        {"passing", {-0.3, 3.0, 1}, true},
        {"correlation at 0.9", {0.9, 3.0, 1}, false},
        {"correlation at -0.9", {-0.9, 3.0, 1}, false},
        {"ratio at 1", {0.0, 1.0, 1}, false},
        {"ratio NaN", {0.0, nan, 1}, false},
        {"correlation NaN", {nan, 3.0, 1}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(repluck_probe_passes(row.probe), row.passes);
    }
}

TEST(GuitarPcmReceipt, ObservesTheRealInstrument) {
    const auto receipt = build_guitar_pcm_receipt();
    ASSERT_TRUE(receipt) << receipt.error();
    const auto& top = *receipt->as_object();
    // Only the two ends of the member order are pinned, here and in each case below; both fit an
    // alphabetical order.
    EXPECT_EQ(top.begin()->name, "deviceOpened");
    EXPECT_EQ((top.end() - 1)->name, "unisonExcitationCorrelation");
    EXPECT_EQ(compact(member(*receipt, "schema")), "\"lutmora.guitar-pcm.v1\"");
    // Compared as JSON text, so the limit must be written as a floating-point number: 5 would not
    // match 5.0.
    EXPECT_EQ(compact(member(*receipt, "maxAllowedPitchCents")), "5.0");
    EXPECT_EQ(compact(member(*receipt, "deviceOpened")), "false");
    EXPECT_EQ(compact(member(*receipt, "subjectiveListening")), "false");
    EXPECT_EQ(compact(member(*receipt, "realtimeDeadlineMeasured")), "false");
    const double correlation =
        member(*receipt, "unisonExcitationCorrelation").as_number()->as_f64();
    EXPECT_LT(std::fabs(correlation), 0.9);
    EXPECT_GT(member(*receipt, "repluckRmsRatio").as_number()->as_f64(), 1.0);
    // These limits, 1e-4 for the onset and 1e-5 for the release, are the same ones at which a
    // single case fails.
    EXPECT_GT(member(*receipt, "minFirst10msRms").as_number()->as_f64(), 1e-4);
    EXPECT_LT(member(*receipt, "maxRelease500to1000msRms").as_number()->as_f64(), 1e-5);
    const double peak = member(*receipt, "peakSingleString").as_number()->as_f64();
    EXPECT_GT(peak, 0.0);
    // The round trip through float changes nothing only if the number is exactly a float. This
    // shows that the peak was widened to double and not rounded to some number of decimals.
    EXPECT_EQ(static_cast<double>(static_cast<float>(peak)), peak);

    const auto& cases = *member(*receipt, "pitchMeasurements").as_array();
    const std::vector<GuitarPcmCase> grid = guitar_pcm_cases();
    ASSERT_EQ(cases.size(), grid.size());
    // The measurements must follow the grid's own order, because each one is matched to its case
    // by index.
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(integer(cases[k], "rate"), grid[k].rate);
        EXPECT_EQ(integer(cases[k], "midi"), grid[k].midi);
        EXPECT_LT(std::fabs(member(cases[k], "cents").as_number()->as_f64()), 5.0);
        EXPECT_EQ(cases[k].as_object()->begin()->name, "cents");
        EXPECT_EQ((cases[k].as_object()->end() - 1)->name, "releaseLateRms");
        EXPECT_EQ(cases[k].as_object()->size(), 6U);
    }
}

} // namespace audio_evidence_guitar_pcm_receipt_test
} // namespace
