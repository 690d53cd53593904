// The records a modular voice takes from outside: an identified note's
// per-note controls as its four lanes, and the voice envelope update
// resolved through the envelope node's rows.
#include <synth_core/synth/modular/nodes/controls/modular_controls.hpp>
#include <synth_core/synth/modular/patch/modular_patch.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {
namespace modular_voice_records_test {

using namespace synth_core;
namespace m = synth_core::modular;

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();

TEST(ModularControls, DecodeReplacesWhatIsNotFiniteByZeroThenClamps) {
    struct Case {
        std::string label;
        ExpressionValues record;
        m::PerformanceSignals::Lanes lanes;
    };
    const std::vector<Case> cases{
        {"in range", {-3.5f, 0.25f, 0.5f, 1.0f}, {-3.5f, 0.25f, 0.5f, 1.0f}},
        {"pitch 200 semitones", {200.0f, 0.0f, 0.0f, 0.0f}, {120.0f, 0.0f, 0.0f, 0.0f}},
        {"pitch −200 semitones", {-200.0f, 0.0f, 0.0f, 0.0f}, {-120.0f, 0.0f, 0.0f, 0.0f}},
        {"negative amounts", {0.0f, -0.5f, -1e9f, -inf_f}, {0.0f, 0.0f, 0.0f, 0.0f}},
        {"amounts above 1", {0.0f, 1.5f, 2.0f, 1e30f}, {0.0f, 1.0f, 1.0f, 1.0f}},
        // Not finite becomes the default 0 before the clamp, never an end
        // of the range.
        {"not finite", {inf_f, nan_f, inf_f, nan_f}, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(m::ModularControls::decode(c.record), c.lanes);
    }
}

TEST(VoiceEnvelope, EachValueGoesThroughItsEnvelopeRow) {
    struct Case {
        std::string label;
        // A pointer to member lets one table cover all four fields; each row writes exactly one of
        // them.
        float m::VoiceEnvelope::*field;
        float given;
        float clean;
    };
    const std::vector<Case> cases{
        {"attack 0.1 ms", &m::VoiceEnvelope::attack_ms, 0.1f, 0.5f},
        {"attack NaN", &m::VoiceEnvelope::attack_ms, nan_f, 5.0f},
        {"attack above 20 s", &m::VoiceEnvelope::attack_ms, 3e4f, 20000.0f},
        {"decay 0", &m::VoiceEnvelope::decay_ms, 0.0f, 1.0f},
        {"decay infinite", &m::VoiceEnvelope::decay_ms, inf_f, 150.0f},
        {"sustain NaN", &m::VoiceEnvelope::sustain, nan_f, 0.7f},
        {"sustain 2", &m::VoiceEnvelope::sustain, 2.0f, 1.0f},
        {"sustain below 0", &m::VoiceEnvelope::sustain, -0.5f, 0.0f},
        {"release 1 ms", &m::VoiceEnvelope::release_ms, 1.0f, 2.0f},
        {"release above 30 s", &m::VoiceEnvelope::release_ms, 4e4f, 30000.0f},
        {"release −infinite", &m::VoiceEnvelope::release_ms, -inf_f, 250.0f},
        {"a value in range", &m::VoiceEnvelope::decay_ms, 333.25f, 333.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Both records start from the defaults and differ only in the field under test, so
        // comparing them whole also shows that the other three come through unchanged.
        m::VoiceEnvelope raw;
        raw.*c.field = c.given;
        m::VoiceEnvelope expected;
        expected.*c.field = c.clean;
        // Time rows are not bound to the rate: every rate gives the same.
        for (const float rate : {48000.0f, 8000.0f, nan_f}) {
            EXPECT_EQ(raw.sanitized(rate), expected) << rate; // nothing else moved
        }
    }
}

// The envelope inside the settings follows the same rows as on its own; here a decay of 1e6 stops
// at 20000 ms. The two remaining values have their own fallbacks: a NaN velocity amount becomes 1,
// and a gain of 9 is held at 4.
TEST(VoiceSettings, TheEnvelopeThroughItsRowsTheAmountAndGainClamped) {
    const m::VoiceSettings raw{
        .envelope = {.attack_ms = 0.1f, .decay_ms = 1e6f, .sustain = nan_f, .release_ms = 1.0f},
        .velocity_amount = nan_f,
        .gain = 9.0f};
    const m::VoiceSettings clean = raw.sanitized(48000.0f);
    EXPECT_EQ(clean.envelope,
              (m::VoiceEnvelope{
                  .attack_ms = 0.5f, .decay_ms = 20000.0f, .sustain = 0.7f, .release_ms = 2.0f}));
    EXPECT_EQ(clean.velocity_amount, 1.0f);
    EXPECT_EQ(clean.gain, 4.0f);
    const m::VoiceSettings low{.velocity_amount = -1.0f, .gain = -inf_f};
    EXPECT_EQ(low.sanitized(48000.0f).velocity_amount, 0.0f);
    EXPECT_EQ(low.sanitized(48000.0f).gain, 0.5f);
    // Infinite gain of either sign gives 0.5. Positive infinity does not become the upper bound of
    // 4, so the finite check comes before the clamp here too.
    const m::VoiceSettings high{.velocity_amount = 3.0f, .gain = inf_f};
    EXPECT_EQ(high.sanitized(48000.0f).velocity_amount, 1.0f);
    EXPECT_EQ(high.sanitized(48000.0f).gain, 0.5f);
    // The defaults must already lie within every range, otherwise a voice with untouched settings
    // would change merely by being sanitized.
    EXPECT_EQ(m::VoiceSettings{}.sanitized(48000.0f), m::VoiceSettings{});
}

} // namespace modular_voice_records_test
} // namespace
