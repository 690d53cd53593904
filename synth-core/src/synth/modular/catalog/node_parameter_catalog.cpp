// The parameter catalogs of the node kinds as static rows in storage order,
// and the catalog view that forms each row on reading.
#include <synth_core/synth/modular/catalog/node_parameter_catalog.hpp>

#include <base_core/invariant.hpp>
#include <base_core/message_table.hpp>

#include <array>
#include <span>
#include <type_traits>
#include <variant>

namespace synth_core::modular {
namespace detail {

// A range end or default that a bank's member count decides (the stages a
// switch may use, a function's last segment), or that a member's index
// decides (partial k's ratio k + 1; a level of 1 for the first partial only).
enum class CountRule : std::uint8_t {
    // The stored number is used as it stands. With the other rules it is ignored, so the zeros in
    // those rows are placeholders.
    Fixed,
    // A bank of 8 gives 8, as for the highest number of active stages.
    Count,          // n
    // The highest zero-based index: 7 in a bank of 8.
    CountLessOne,   // n - 1
    // The first partial gives 1, the fifth gives 5.
    MemberNumber,   // k + 1
    FirstMemberOne, // 1 for k = 0, else 0
};

// A row as stored; a member row's identity is its bank's id, its index the
// member's.
struct CatalogRow {
    // Labels are for people and need not be unique: the 32 pitch rows of the step sequencer share
    // one. Lookups go by id.
    std::string_view label;
    // The minimum has no rule, so it is returned as stored for each bank size.
    float minimum;
    float maximum;
    float default_value;
    // Each row flagged Integral stores 0 here, because a value halfway between two choices would
    // name neither.
    float smoothing_ms;
    // Ids are reused between kinds with other ranges and units, so an id means something only
    // together with its kind. Within the fixed rows of one kind it has to be unique, since
    // catalog_position stops at the first match.
    ParameterId id;
    ParameterUnit unit;
    // Each row flagged Decades has a minimum above zero, which a scale in decades needs.
    ParameterFlag flag;
    // The two rules come last and default to Fixed, so ordinary rows can leave them out.
    CountRule maximum_rule = CountRule::Fixed;
    CountRule default_rule = CountRule::Fixed;
};

// A kind's rows: fixed segments in order, then the rows of one member (one
// group per member). Segments shared by several kinds are stored once.
struct KindLayout {
    // Position in the catalog follows this order, with unused places empty. A row inserted into a
    // shared segment shifts the later positions of each kind that uses it.
    std::array<std::span<const CatalogRow>, 4> fixed;
    // A member's group may be two segments laid end to end, as for a partial's own rows followed
    // by its envelope rows.
    std::array<std::span<const CatalogRow>, 2> member;
    // Also the upper bound that node_parameter_catalog checks a requested member count against.
    std::uint8_t maximum_members; // 0 for a kind without members
};

} // namespace detail

namespace {

using detail::CatalogRow;
using detail::CountRule;
using detail::KindLayout;

// clang-format off
constexpr std::array<CatalogRow, 4> pitch_rows{{
    {"Frequency ratio", 0.0f, 64.0f, 1.0f, 5.0f, ParameterId::Ratio, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Transpose", -96.0f, 96.0f, 0.0f, 5.0f, ParameterId::Coarse, ParameterUnit::Semitones, ParameterFlag::Continuous},
    {"Fine tune", -1200.0f, 1200.0f, 0.0f, 5.0f, ParameterId::Fine, ParameterUnit::Cents, ParameterFlag::Continuous},
    {"Level", 0.0f, 4.0f, 1.0f, 10.0f, ParameterId::Level, ParameterUnit::Factor, ParameterFlag::Continuous},
}};

// Four kinds place this right after the pitch rows, so pulse width is at position 4 and start
// phase at 5 in the plain, sync, multi-wave and unison oscillators. The pulse width stops short of
// 0 and 1, where a pulse would have no edges left.
constexpr std::array<CatalogRow, 2> pulse_phase_rows{{
    {"Pulse width", 0.05f, 0.95f, 0.5f, 5.0f, ParameterId::PulseWidth, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Note start phase", 0.0f, 1.0f, 0.0f, 0.0f, ParameterId::Phase, ParameterUnit::Cycles, ParameterFlag::Continuous},
}};

// The FM operator, the additive bank and the spectral morph put these after the pitch rows, at
// positions 4 to 6. The modulation index defaults to 1 here, but to 0 in the sync and multi-wave
// oscillators, which use the same id.
constexpr std::array<CatalogRow, 3> modulated_phase_rows{{
    {"Phase modulation index", 0.0f, 64.0f, 1.0f, 5.0f, ParameterId::PhaseModDepth, ParameterUnit::ModulationIndex, ParameterFlag::Continuous},
    {"Note start phase", 0.0f, 1.0f, 0.0f, 0.0f, ParameterId::Phase, ParameterUnit::Cycles, ParameterFlag::Continuous},
    {"Restart phase on note", 0.0f, 1.0f, 0.0f, 0.0f, ParameterId::Retrigger, ParameterUnit::Choice, ParameterFlag::Integral},
}};

// These rows form the second half of a partial's group, both in the additive bank and in the
// spectral morph, so their ids must carry on directly from PartialPhase. Together with the three
// partial rows they make 14 rows per partial: in the additive bank, the attack of partial index 2
// is at 7 + 2 * 14 + 3 + 2 = 40. The amount defaults to 0, while the times, sustain and curvatures
// have the same ranges and defaults as the contour envelope.
constexpr std::array<CatalogRow, 11> partial_envelope_rows{{
    {"Partial envelope amount", 0.0f, 1.0f, 0.0f, 5.0f, ParameterId::PartialEnvelopeAmount, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Delay", 0.0f, 20000.0f, 0.0f, 0.0f, ParameterId::PartialDelay, ParameterUnit::Milliseconds, ParameterFlag::Continuous},
    {"Attack", 0.0f, 20000.0f, 5.0f, 0.0f, ParameterId::PartialAttack, ParameterUnit::Milliseconds, ParameterFlag::Continuous},
    {"Hold", 0.0f, 20000.0f, 0.0f, 0.0f, ParameterId::PartialHold, ParameterUnit::Milliseconds, ParameterFlag::Continuous},
    {"Decay", 0.0f, 20000.0f, 150.0f, 0.0f, ParameterId::PartialDecay, ParameterUnit::Milliseconds, ParameterFlag::Continuous},
    {"Sustain", 0.0f, 1.0f, 0.7f, 0.0f, ParameterId::PartialSustain, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Release", 0.0f, 30000.0f, 250.0f, 0.0f, ParameterId::PartialRelease, ParameterUnit::Milliseconds, ParameterFlag::Continuous},
    {"Attack curvature", -8.0f, 8.0f, 0.0f, 5.0f, ParameterId::PartialAttackCurve, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Decay curvature", -8.0f, 8.0f, 0.0f, 5.0f, ParameterId::PartialDecayCurve, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Release curvature", -8.0f, 8.0f, 0.0f, 5.0f, ParameterId::PartialReleaseCurve, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Reset envelope level on gate", 0.0f, 1.0f, 0.0f, 0.0f, ParameterId::PartialEnvelopeRetrigger, ParameterUnit::Choice, ParameterFlag::Integral},
}};

// A segment of its own, because the other kinds built on the pitch and pulse rows have longer
// lists in this place. In the plain oscillator it is the seventh and last row, at position 6.
constexpr std::array<CatalogRow, 1> oscillator_rows{{
    {"Restart phase on note", 0.0f, 1.0f, 0.0f, 0.0f, ParameterId::Retrigger, ParameterUnit::Choice, ParameterFlag::Integral},
}};

// Follows the pitch and pulse rows, so it fills positions 6 to 14. The Follower ids tune the
// second oscillator apart from the pitch rows, which keep the plain Ratio, Coarse and Fine. Sync
// is hard (1) by default, and the following ratio of 2.5 sets the two oscillators apart from the
// start.
constexpr std::array<CatalogRow, 9> sync_oscillator_rows{{
    {"Restart both phases on note", 0.0f, 1.0f, 1.0f, 0.0f, ParameterId::Retrigger, ParameterUnit::Choice, ParameterFlag::Integral},
    {"Following frequency ratio", 0.0f, 64.0f, 2.5f, 5.0f, ParameterId::FollowerRatio, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Following transpose", -96.0f, 96.0f, 0.0f, 5.0f, ParameterId::FollowerCoarse, ParameterUnit::Semitones, ParameterFlag::Continuous},
    {"Following fine tune", -1200.0f, 1200.0f, 0.0f, 5.0f, ParameterId::FollowerFine, ParameterUnit::Cents, ParameterFlag::Continuous},
    {"Following note start phase", 0.0f, 1.0f, 0.0f, 0.0f, ParameterId::FollowerPhase, ParameterUnit::Cycles, ParameterFlag::Continuous},
    {"Sync mode: free / hard / reverse / soft", 0.0f, 3.0f, 1.0f, 0.0f, ParameterId::SyncMode, ParameterUnit::Choice, ParameterFlag::Integral},
    {"Sync reset/pull target", 0.0f, 1.0f, 0.0f, 5.0f, ParameterId::SyncPhase, ParameterUnit::Cycles, ParameterFlag::Continuous},
    {"Soft circular phase pull", 0.0f, 1.0f, 1.0f, 5.0f, ParameterId::SyncStrength, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Following read phase modulation index", 0.0f, 64.0f, 0.0f, 5.0f, ParameterId::PhaseModDepth, ParameterUnit::ModulationIndex, ParameterFlag::Continuous},
}};

// Built in the same order as the sync oscillator's rows, so restart, sync mode, sync target, pull
// strength and modulation index have the same positions in both kinds; the sync mode is at 11.
// Here the extra tuning belongs to the clock and not to the audible oscillator, and sync defaults
// to free (0).
constexpr std::array<CatalogRow, 9> multi_wave_rows{{
    {"Restart audible and sync phases on note", 0.0f, 1.0f, 1.0f, 0.0f, ParameterId::Retrigger, ParameterUnit::Choice, ParameterFlag::Integral},
    {"Sync clock frequency ratio", 0.0f, 64.0f, 1.0f, 5.0f, ParameterId::SyncClockRatio, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Sync clock transpose", -96.0f, 96.0f, 0.0f, 5.0f, ParameterId::SyncClockCoarse, ParameterUnit::Semitones, ParameterFlag::Continuous},
    {"Sync clock fine tune", -1200.0f, 1200.0f, 0.0f, 5.0f, ParameterId::SyncClockFine, ParameterUnit::Cents, ParameterFlag::Continuous},
    {"Sync clock note start phase", 0.0f, 1.0f, 0.0f, 0.0f, ParameterId::SyncClockPhase, ParameterUnit::Cycles, ParameterFlag::Continuous},
    {"Sync mode: free / hard / reverse / soft", 0.0f, 3.0f, 0.0f, 0.0f, ParameterId::SyncMode, ParameterUnit::Choice, ParameterFlag::Integral},
    {"Audible sync reset/pull target", 0.0f, 1.0f, 0.0f, 5.0f, ParameterId::SyncPhase, ParameterUnit::Cycles, ParameterFlag::Continuous},
    {"Soft circular phase pull", 0.0f, 1.0f, 1.0f, 5.0f, ParameterId::SyncStrength, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Audible read phase modulation index", 0.0f, 64.0f, 0.0f, 5.0f, ParameterId::PhaseModDepth, ParameterUnit::ModulationIndex, ParameterFlag::Continuous},
}};

// The threshold starts at 0.01 and not at 0, since its row is in decades. Drive is a plain factor
// in this kind but decibels in the ladder filter, under the same id. With a mix of 1, the default
// is the folded signal alone.
constexpr std::array<CatalogRow, 7> wavefolder_rows{{
    {"Fold drive", 0.0f, 32.0f, 2.0f, 5.0f, ParameterId::Drive, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Input bias", -8.0f, 8.0f, 0.0f, 5.0f, ParameterId::Bias, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Fold threshold", 0.01f, 4.0f, 1.0f, 5.0f, ParameterId::Threshold, ParameterUnit::Factor, ParameterFlag::Decades},
    {"Aligned dry / folded mix", 0.0f, 1.0f, 1.0f, 5.0f, ParameterId::Mix, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Output gain", -4.0f, 4.0f, 1.0f, 10.0f, ParameterId::OutputGain, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Output offset", -4.0f, 4.0f, 0.0f, 10.0f, ParameterId::Offset, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Reset folding history on note", 0.0f, 1.0f, 1.0f, 0.0f, ParameterId::Retrigger, ParameterUnit::Choice, ParameterFlag::Integral},
}};

// The first three pitch rows again, without Level: the comb resonator sets its loudness by the
// input and output gains in its tail rows. The ids are the common Ratio, Coarse and Fine, so
// tuning is found at positions 0 to 2 as in the oscillators.
constexpr std::array<CatalogRow, 3> comb_head_rows{{
    {"Fundamental ratio", 0.0f, 64.0f, 1.0f, 5.0f, ParameterId::Ratio, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Transpose", -96.0f, 96.0f, 0.0f, 5.0f, ParameterId::Coarse, ParameterUnit::Semitones, ParameterFlag::Continuous},
    {"Fine tune", -1200.0f, 1200.0f, 0.0f, 5.0f, ParameterId::Fine, ParameterUnit::Cents, ParameterFlag::Continuous},
}};

// Used by variant 0 of the comb resonator. The range ends just inside 1 on both sides: at a
// magnitude of 1 the loop would lose nothing per pass, and above it the loop would grow. Negative
// values invert each pass.
constexpr std::array<CatalogRow, 1> comb_feedback_rows{{
    {"Signed loop feedback", -0.999999f, 0.999999f, 0.8f, 5.0f, ParameterId::Feedback, ParameterUnit::Factor, ParameterFlag::Continuous},
}};

// Takes the place of the feedback row in the other comb variant, where the loop is set by a decay
// time instead. Being one row as well, it keeps the positions of the tail rows the same in both
// variants.
constexpr std::array<CatalogRow, 1> comb_decay_rows{{
    {"Fundamental decay target", 50.0f, 60000.0f, 1000.0f, 10.0f, ParameterId::ResonanceDecay, ParameterUnit::Milliseconds, ParameterFlag::Decades},
}};

// Shared by both comb variants, at positions 4 to 8. Gains are factors in this kind, so their
// neutral value is 1; the state-variable filter uses the same InputGain and OutputGain ids in
// decibels, where it is 0.
constexpr std::array<CatalogRow, 5> comb_tail_rows{{
    {"Loop damping memory", 0.0f, 0.95f, 0.25f, 5.0f, ParameterId::Damping, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Excitation gain", 0.0f, 4.0f, 1.0f, 10.0f, ParameterId::InputGain, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Output gain", -4.0f, 4.0f, 1.0f, 10.0f, ParameterId::OutputGain, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Dry/resonant mix", 0.0f, 1.0f, 1.0f, 10.0f, ParameterId::Mix, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Clear resonance on note", 0.0f, 1.0f, 1.0f, 0.0f, ParameterId::Retrigger, ParameterUnit::Choice, ParameterFlag::Integral},
}};

// These settings govern the whole stack, at positions 5 + 1 = 6 to 10; the rows of the single
// oscillators start at 11. Detune is the distance of the outermost oscillators, not the step
// between neighbours.
constexpr std::array<CatalogRow, 5> unison_rows{{
    {"Restart phase on note", 0.0f, 1.0f, 0.0f, 0.0f, ParameterId::Retrigger, ParameterUnit::Choice, ParameterFlag::Integral},
    {"Outer unison detune", 0.0f, 2400.0f, 15.0f, 5.0f, ParameterId::UnisonDetune, ParameterUnit::Cents, ParameterFlag::Continuous},
    {"Symmetric stereo spread", 0.0f, 1.0f, 0.6f, 10.0f, ParameterId::UnisonSpread, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Restart phase span", 0.0f, 1.0f, 0.0f, 0.0f, ParameterId::UnisonPhaseSpread, ParameterUnit::Cycles, ParameterFlag::Continuous},
    {"Count gain normalization exponent", 0.0f, 1.0f, 1.0f, 10.0f, ParameterId::UnisonNormalization, ParameterUnit::Factor, ParameterFlag::Continuous},
}};

// One group of six per oscillator, added to or multiplied with the settings of the stack, so the
// defaults change nothing. The pulse width offset of 0.45 either way reaches exactly from the
// default width of 0.5 to the limits 0.05 and 0.95. With 16 oscillators the catalog has 11 + 16 *
// 6 = 107 rows.
constexpr std::array<CatalogRow, 6> unison_member_rows{{
    {"Oscillator frequency ratio", 0.0f, 64.0f, 1.0f, 5.0f, ParameterId::UnisonRatio, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Oscillator fine tune", -2400.0f, 2400.0f, 0.0f, 5.0f, ParameterId::UnisonFine, ParameterUnit::Cents, ParameterFlag::Continuous},
    {"Oscillator signed level", -4.0f, 4.0f, 1.0f, 10.0f, ParameterId::UnisonLevel, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Oscillator pan offset", -1.0f, 1.0f, 0.0f, 10.0f, ParameterId::UnisonPan, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Oscillator restart phase offset", -1.0f, 1.0f, 0.0f, 0.0f, ParameterId::UnisonPhase, ParameterUnit::Cycles, ParameterFlag::Continuous},
    {"Oscillator pulse width offset", -0.45f, 0.45f, 0.0f, 5.0f, ParameterId::UnisonPulseWidth, ParameterUnit::Factor, ParameterFlag::Continuous},
}};

// The defaults form a harmonic series of which only the fundamental sounds: partial index 0 gets
// ratio 1 and level 1, index 4 gets ratio 5 and level 0. At 64 partials the last default ratio is
// 64, just the maximum of the row, so allowing more partials would also need a wider range. The
// ids must stay consecutive with the envelope rows that follow.
constexpr std::array<CatalogRow, 3> additive_partial_rows{{
    {"Partial frequency ratio", 0.0f, 64.0f, 0.0f, 5.0f, ParameterId::PartialRatio, ParameterUnit::Factor, ParameterFlag::Continuous, CountRule::Fixed, CountRule::MemberNumber},
    {"Partial signed level", -4.0f, 4.0f, 0.0f, 10.0f, ParameterId::PartialLevel, ParameterUnit::Factor, ParameterFlag::Continuous, CountRule::Fixed, CountRule::FirstMemberOne},
    {"Partial phase offset", -1.0f, 1.0f, 0.0f, 5.0f, ParameterId::PartialPhase, ParameterUnit::Cycles, ParameterFlag::Continuous},
}};

// Comes after the pitch rows, at positions 4 to 7. It has its own copies of the start phase,
// restart and modulation rows because their order differs from the shared phase segment; merging
// them would move positions.
constexpr std::array<CatalogRow, 4> wavetable_rows{{
    {"Frame position", 0.0f, 1.0f, 0.0f, 10.0f, ParameterId::Position, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Note start phase", 0.0f, 1.0f, 0.0f, 0.0f, ParameterId::Phase, ParameterUnit::Cycles, ParameterFlag::Continuous},
    {"Restart phase on note", 0.0f, 1.0f, 0.0f, 0.0f, ParameterId::Retrigger, ParameterUnit::Choice, ParameterFlag::Integral},
    {"Phase modulation index", 0.0f, 64.0f, 1.0f, 5.0f, ParameterId::PhaseModDepth, ParameterUnit::ModulationIndex, ParameterFlag::Continuous},
}};

// The row labelled Depth carries the id Level, so look it up by that id. A rate of 0 is allowed,
// which is why the row is Continuous and not in decades. Default depth and offset leave the wave
// as it is.
constexpr std::array<CatalogRow, 4> lfo_rows{{
    {"Rate", 0.0f, 40.0f, 1.0f, 5.0f, ParameterId::Rate, ParameterUnit::Hertz, ParameterFlag::Continuous},
    {"Depth", 0.0f, 1.0f, 1.0f, 10.0f, ParameterId::Level, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Offset", -1.0f, 1.0f, 0.0f, 10.0f, ParameterId::Offset, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Restart on note", 0.0f, 1.0f, 0.0f, 0.0f, ParameterId::Retrigger, ParameterUnit::Choice, ParameterFlag::Integral},
}};

// The times start above zero because their rows are in decades. The contour envelope uses the same
// Attack, Decay and Release ids but lets the times reach 0, so limits must be taken from the
// kind's own row and not carried over.
constexpr std::array<CatalogRow, 5> envelope_rows{{
    {"Attack", 0.5f, 20000.0f, 5.0f, 0.0f, ParameterId::Attack, ParameterUnit::Milliseconds, ParameterFlag::Decades},
    {"Decay", 1.0f, 20000.0f, 150.0f, 0.0f, ParameterId::Decay, ParameterUnit::Milliseconds, ParameterFlag::Decades},
    {"Sustain", 0.0f, 1.0f, 0.7f, 0.0f, ParameterId::Sustain, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Release", 2.0f, 30000.0f, 250.0f, 0.0f, ParameterId::Release, ParameterUnit::Milliseconds, ParameterFlag::Decades},
    {"Level", 0.0f, 4.0f, 1.0f, 10.0f, ParameterId::Level, ParameterUnit::Factor, ParameterFlag::Continuous},
}};

// Resonance is a plain amount from 0 to 1 here, unlike the ladder filter, where the same id goes
// up to 1.25, and the state-variable filter, which takes a Q. Key tracking defaults to 0, so the
// cutoff stays put across the keyboard.
constexpr std::array<CatalogRow, 3> filter_rows{{
    {"Cutoff", 20.0f, 20000.0f, 1200.0f, 5.0f, ParameterId::Cutoff, ParameterUnit::Hertz, ParameterFlag::Decades},
    {"Resonance", 0.0f, 1.0f, 0.2f, 10.0f, ParameterId::Resonance, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Key tracking around MIDI 60", -2.0f, 2.0f, 0.0f, 5.0f, ParameterId::KeyTracking, ParameterUnit::Factor, ParameterFlag::Continuous},
}};

// The three mix gains default to 1, 0 and 0, so the filter starts as a plain lowpass; its Q of
// 0.70710677 is 1 over the square root of 2, the flattest setting without a peak. Negative mix
// gains invert a part, which allows responses such as lowpass minus highpass.
constexpr std::array<CatalogRow, 8> state_variable_filter_rows{{
    {"Cutoff", 20.0f, 20000.0f, 1200.0f, 5.0f, ParameterId::Cutoff, ParameterUnit::Hertz, ParameterFlag::Decades},
    {"Q", 0.25f, 32.0f, 0.70710677f, 5.0f, ParameterId::Quality, ParameterUnit::Q, ParameterFlag::Decades},
    {"Key tracking around MIDI 60", -2.0f, 2.0f, 0.0f, 5.0f, ParameterId::KeyTracking, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Lowpass mix gain", -4.0f, 4.0f, 1.0f, 10.0f, ParameterId::LowpassGain, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Raw bandpass mix gain", -4.0f, 4.0f, 0.0f, 10.0f, ParameterId::BandpassGain, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Highpass mix gain", -4.0f, 4.0f, 0.0f, 10.0f, ParameterId::HighpassGain, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Input gain", -96.0f, 24.0f, 0.0f, 10.0f, ParameterId::InputGain, ParameterUnit::Decibels, ParameterFlag::Continuous},
    {"Output gain", -96.0f, 24.0f, 0.0f, 10.0f, ParameterId::OutputGain, ParameterUnit::Decibels, ParameterFlag::Continuous},
}};

// Resonance may pass the self-oscillation threshold of 1 by a quarter. The slope is Continuous, so
// values between the 6 dB steps are allowed, and it defaults to the steepest, 24 dB per octave.
// Slope is also the id of the noise spectrum rows, with a range of -6 to 6 there.
constexpr std::array<CatalogRow, 8> ladder_filter_rows{{
    {"Stage cutoff / resonance tuning", 20.0f, 20000.0f, 1200.0f, 5.0f, ParameterId::Cutoff, ParameterUnit::Hertz, ParameterFlag::Decades},
    {"Resonance (1 = self-oscillation threshold)", 0.0f, 1.25f, 0.2f, 10.0f, ParameterId::Resonance, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Key tracking around MIDI 60", -2.0f, 2.0f, 0.0f, 5.0f, ParameterId::KeyTracking, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Input drive", -24.0f, 36.0f, 0.0f, 10.0f, ParameterId::Drive, ParameterUnit::Decibels, ParameterFlag::Continuous},
    {"Stage saturation", 0.0f, 1.0f, 1.0f, 10.0f, ParameterId::Saturation, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Low-frequency gain compensation", 0.0f, 1.0f, 0.0f, 10.0f, ParameterId::PassbandCompensation, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Output tap slope", 6.0f, 24.0f, 24.0f, 10.0f, ParameterId::Slope, ParameterUnit::DecibelsPerOctave, ParameterFlag::Continuous},
    {"Output gain", -36.0f, 12.0f, 0.0f, 10.0f, ParameterId::OutputGain, ParameterUnit::Decibels, ParameterFlag::Continuous},
}};

// Eight common rows are followed by 14 levels and 12 centers. The level ids are one ahead of the
// band numbers, because Band01 is the lowpass: band 1 has its level under Band02 but its center
// under Center01. Band14 is the highpass, and neither end filter has a center row, since LowCutoff
// and HighCutoff set them. The default centers double every second band: 125, 250, 500 and on,
// with 175, 350, 700 between them. The bands are fixed rows with ids of their own, not members.
constexpr std::array<CatalogRow, 34> filter_bank_rows{{
    {"Global tuning", -48.0f, 48.0f, 0.0f, 5.0f, ParameterId::Coarse, ParameterUnit::Semitones, ParameterFlag::Continuous},
    {"Bandpass Q", 0.5f, 32.0f, 7.0f, 5.0f, ParameterId::Quality, ParameterUnit::Q, ParameterFlag::Decades},
    {"Log-frequency spacing around 1 kHz", 0.25f, 4.0f, 1.0f, 5.0f, ParameterId::Spacing, ParameterUnit::Factor, ParameterFlag::Decades},
    {"Lowpass cutoff", 20.0f, 20000.0f, 100.0f, 5.0f, ParameterId::LowCutoff, ParameterUnit::Hertz, ParameterFlag::Decades},
    {"Highpass cutoff", 20.0f, 20000.0f, 7500.0f, 5.0f, ParameterId::HighCutoff, ParameterUnit::Hertz, ParameterFlag::Decades},
    {"Output gain", -36.0f, 12.0f, 0.0f, 10.0f, ParameterId::OutputGain, ParameterUnit::Decibels, ParameterFlag::Continuous},
    {"Dry/wet", 0.0f, 1.0f, 1.0f, 10.0f, ParameterId::Mix, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Key tracking around MIDI 60", -2.0f, 2.0f, 0.0f, 5.0f, ParameterId::KeyTracking, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Lowpass level", -4.0f, 4.0f, 1.0f, 10.0f, ParameterId::Band01, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Band 1 level", -4.0f, 4.0f, 1.0f, 10.0f, ParameterId::Band02, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Band 2 level", -4.0f, 4.0f, 1.0f, 10.0f, ParameterId::Band03, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Band 3 level", -4.0f, 4.0f, 1.0f, 10.0f, ParameterId::Band04, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Band 4 level", -4.0f, 4.0f, 1.0f, 10.0f, ParameterId::Band05, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Band 5 level", -4.0f, 4.0f, 1.0f, 10.0f, ParameterId::Band06, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Band 6 level", -4.0f, 4.0f, 1.0f, 10.0f, ParameterId::Band07, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Band 7 level", -4.0f, 4.0f, 1.0f, 10.0f, ParameterId::Band08, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Band 8 level", -4.0f, 4.0f, 1.0f, 10.0f, ParameterId::Band09, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Band 9 level", -4.0f, 4.0f, 1.0f, 10.0f, ParameterId::Band10, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Band 10 level", -4.0f, 4.0f, 1.0f, 10.0f, ParameterId::Band11, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Band 11 level", -4.0f, 4.0f, 1.0f, 10.0f, ParameterId::Band12, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Band 12 level", -4.0f, 4.0f, 1.0f, 10.0f, ParameterId::Band13, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Highpass level", -4.0f, 4.0f, 1.0f, 10.0f, ParameterId::Band14, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Band 1 center", 20.0f, 20000.0f, 125.0f, 5.0f, ParameterId::Center01, ParameterUnit::Hertz, ParameterFlag::Decades},
    {"Band 2 center", 20.0f, 20000.0f, 175.0f, 5.0f, ParameterId::Center02, ParameterUnit::Hertz, ParameterFlag::Decades},
    {"Band 3 center", 20.0f, 20000.0f, 250.0f, 5.0f, ParameterId::Center03, ParameterUnit::Hertz, ParameterFlag::Decades},
    {"Band 4 center", 20.0f, 20000.0f, 350.0f, 5.0f, ParameterId::Center04, ParameterUnit::Hertz, ParameterFlag::Decades},
    {"Band 5 center", 20.0f, 20000.0f, 500.0f, 5.0f, ParameterId::Center05, ParameterUnit::Hertz, ParameterFlag::Decades},
    {"Band 6 center", 20.0f, 20000.0f, 700.0f, 5.0f, ParameterId::Center06, ParameterUnit::Hertz, ParameterFlag::Decades},
    {"Band 7 center", 20.0f, 20000.0f, 1000.0f, 5.0f, ParameterId::Center07, ParameterUnit::Hertz, ParameterFlag::Decades},
    {"Band 8 center", 20.0f, 20000.0f, 1400.0f, 5.0f, ParameterId::Center08, ParameterUnit::Hertz, ParameterFlag::Decades},
    {"Band 9 center", 20.0f, 20000.0f, 2000.0f, 5.0f, ParameterId::Center09, ParameterUnit::Hertz, ParameterFlag::Decades},
    {"Band 10 center", 20.0f, 20000.0f, 2800.0f, 5.0f, ParameterId::Center10, ParameterUnit::Hertz, ParameterFlag::Decades},
    {"Band 11 center", 20.0f, 20000.0f, 4000.0f, 5.0f, ParameterId::Center11, ParameterUnit::Hertz, ParameterFlag::Decades},
    {"Band 12 center", 20.0f, 20000.0f, 5600.0f, 5.0f, ParameterId::Center12, ParameterUnit::Hertz, ParameterFlag::Decades},
}};

// The inputs are fixed in number, so each has an id of its own instead of a member index. A gain
// of -1 inverts its input, and the default of 1 sums the inputs unscaled.
constexpr std::array<CatalogRow, 4> mixer_rows{{
    {"Input 1", -4.0f, 4.0f, 1.0f, 10.0f, ParameterId::Gain1, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Input 2", -4.0f, 4.0f, 1.0f, 10.0f, ParameterId::Gain2, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Input 3", -4.0f, 4.0f, 1.0f, 10.0f, ParameterId::Gain3, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Input 4", -4.0f, 4.0f, 1.0f, 10.0f, ParameterId::Gain4, ParameterUnit::Factor, ParameterFlag::Continuous},
}};

// Bias reaches from -1 to 1 here but from -8 to 8 in the wavefolder under the same id. A curve of
// 0 keeps the response linear, which is the default.
constexpr std::array<CatalogRow, 3> vca_rows{{
    {"Gain", 0.0f, 4.0f, 1.0f, 10.0f, ParameterId::Gain, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Control bias", -1.0f, 1.0f, 0.0f, 10.0f, ParameterId::Bias, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Exponential response (0 = linear)", 0.0f, 8.0f, 0.0f, 10.0f, ParameterId::Curve, ParameterUnit::Factor, ParameterFlag::Continuous},
}};

// Scale 1 and offset 0 pass the input through unchanged.
constexpr std::array<CatalogRow, 2> math_rows{{
    {"Scale", -16.0f, 16.0f, 1.0f, 10.0f, ParameterId::Scale, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Offset", -16.0f, 16.0f, 0.0f, 10.0f, ParameterId::Offset, ParameterUnit::Factor, ParameterFlag::Continuous},
}};

// Holds the same values as noise_level_rows and differs in its label, so it stays a separate row.
constexpr std::array<CatalogRow, 1> noise_rows{{
    {"Level", 0.0f, 4.0f, 1.0f, 10.0f, ParameterId::Level, ParameterUnit::Factor, ParameterFlag::Continuous},
}};

// Steps are fixed rows with the ids Step01 to Step32, at positions 3 to 34, rather than members.
// That is why the maximum of the step count is the stored number 32 and not a CountRule, and why
// shortening the sequence leaves the catalog the same size. The pitch rows share one label, so
// only the id tells the steps apart.
constexpr std::array<CatalogRow, 35> step_sequencer_rows{{
    {"Internal step clock", 0.0f, 40.0f, 4.0f, 5.0f, ParameterId::Rate, ParameterUnit::Hertz, ParameterFlag::Continuous},
    {"Steps", 1.0f, 32.0f, 8.0f, 0.0f, ParameterId::Length, ParameterUnit::Choice, ParameterFlag::Integral},
    {"Gate fraction", 0.01f, 0.99f, 0.5f, 5.0f, ParameterId::Duty, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, ParameterId::Step01, ParameterUnit::Semitones, ParameterFlag::Continuous},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, ParameterId::Step02, ParameterUnit::Semitones, ParameterFlag::Continuous},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, ParameterId::Step03, ParameterUnit::Semitones, ParameterFlag::Continuous},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, ParameterId::Step04, ParameterUnit::Semitones, ParameterFlag::Continuous},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, ParameterId::Step05, ParameterUnit::Semitones, ParameterFlag::Continuous},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, ParameterId::Step06, ParameterUnit::Semitones, ParameterFlag::Continuous},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, ParameterId::Step07, ParameterUnit::Semitones, ParameterFlag::Continuous},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, ParameterId::Step08, ParameterUnit::Semitones, ParameterFlag::Continuous},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, ParameterId::Step09, ParameterUnit::Semitones, ParameterFlag::Continuous},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, ParameterId::Step10, ParameterUnit::Semitones, ParameterFlag::Continuous},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, ParameterId::Step11, ParameterUnit::Semitones, ParameterFlag::Continuous},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, ParameterId::Step12, ParameterUnit::Semitones, ParameterFlag::Continuous},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, ParameterId::Step13, ParameterUnit::Semitones, ParameterFlag::Continuous},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, ParameterId::Step14, ParameterUnit::Semitones, ParameterFlag::Continuous},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, ParameterId::Step15, ParameterUnit::Semitones, ParameterFlag::Continuous},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, ParameterId::Step16, ParameterUnit::Semitones, ParameterFlag::Continuous},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, ParameterId::Step17, ParameterUnit::Semitones, ParameterFlag::Continuous},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, ParameterId::Step18, ParameterUnit::Semitones, ParameterFlag::Continuous},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, ParameterId::Step19, ParameterUnit::Semitones, ParameterFlag::Continuous},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, ParameterId::Step20, ParameterUnit::Semitones, ParameterFlag::Continuous},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, ParameterId::Step21, ParameterUnit::Semitones, ParameterFlag::Continuous},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, ParameterId::Step22, ParameterUnit::Semitones, ParameterFlag::Continuous},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, ParameterId::Step23, ParameterUnit::Semitones, ParameterFlag::Continuous},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, ParameterId::Step24, ParameterUnit::Semitones, ParameterFlag::Continuous},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, ParameterId::Step25, ParameterUnit::Semitones, ParameterFlag::Continuous},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, ParameterId::Step26, ParameterUnit::Semitones, ParameterFlag::Continuous},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, ParameterId::Step27, ParameterUnit::Semitones, ParameterFlag::Continuous},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, ParameterId::Step28, ParameterUnit::Semitones, ParameterFlag::Continuous},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, ParameterId::Step29, ParameterUnit::Semitones, ParameterFlag::Continuous},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, ParameterId::Step30, ParameterUnit::Semitones, ParameterFlag::Continuous},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, ParameterId::Step31, ParameterUnit::Semitones, ParameterFlag::Continuous},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, ParameterId::Step32, ParameterUnit::Semitones, ParameterFlag::Continuous},
}};

// The slowest setting, 0.015625, is 1/64: one cycle in 64 quarters. The fastest is 64 cycles per
// quarter, so the range is even in ratio around its default of 1. The duty includes 0 and 1,
// unlike the gate fraction of the step sequencer, which uses the same id with limits of 0.01 and
// 0.99.
constexpr std::array<CatalogRow, 3> musical_clock_rows{{
    {"Cycles / quarter", 0.015625f, 64.0f, 1.0f, 0.0f, ParameterId::Ratio, ParameterUnit::Factor, ParameterFlag::Decades},
    {"Phase offset", 0.0f, 1.0f, 0.0f, 0.0f, ParameterId::Offset, ParameterUnit::Cycles, ParameterFlag::Continuous},
    {"Pulse duty", 0.0f, 1.0f, 0.5f, 0.0f, ParameterId::Duty, ParameterUnit::Factor, ParameterFlag::Continuous},
}};

// The range of a million either way is the one that held values, stage values and segment targets
// have too, so any of them can be matched by a constant.
constexpr std::array<CatalogRow, 1> constant_rows{{
    {"Value", -1000000.0f, 1000000.0f, 0.0f, 10.0f, ParameterId::Value, ParameterUnit::Factor, ParameterFlag::Continuous},
}};

// The granular player also has a row with the id Pan, so a lookup has to name the kind as well.
constexpr std::array<CatalogRow, 2> output_rows{{
    {"Gain", 0.0f, 4.0f, 1.0f, 10.0f, ParameterId::Gain, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Stereo balance", -1.0f, 1.0f, 0.0f, 10.0f, ParameterId::Pan, ParameterUnit::Factor, ParameterFlag::Continuous},
}};

// Offers more stages than envelope_rows under partly the same ids, and its times may be 0, so
// those rows are Continuous rather than in decades. Both envelopes start from the same attack,
// decay, sustain and release: 5 ms, 150 ms, 0.7 and 250 ms. A partial's envelope repeats the first
// ten rows under ids of its own.
constexpr std::array<CatalogRow, 11> contour_envelope_rows{{
    {"Delay", 0.0f, 20000.0f, 0.0f, 0.0f, ParameterId::Delay, ParameterUnit::Milliseconds, ParameterFlag::Continuous},
    {"Attack", 0.0f, 20000.0f, 5.0f, 0.0f, ParameterId::Attack, ParameterUnit::Milliseconds, ParameterFlag::Continuous},
    {"Hold", 0.0f, 20000.0f, 0.0f, 0.0f, ParameterId::Hold, ParameterUnit::Milliseconds, ParameterFlag::Continuous},
    {"Decay", 0.0f, 20000.0f, 150.0f, 0.0f, ParameterId::Decay, ParameterUnit::Milliseconds, ParameterFlag::Continuous},
    {"Sustain", 0.0f, 1.0f, 0.7f, 0.0f, ParameterId::Sustain, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Release", 0.0f, 30000.0f, 250.0f, 0.0f, ParameterId::Release, ParameterUnit::Milliseconds, ParameterFlag::Continuous},
    {"Attack curvature", -8.0f, 8.0f, 0.0f, 5.0f, ParameterId::AttackCurve, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Decay curvature", -8.0f, 8.0f, 0.0f, 5.0f, ParameterId::DecayCurve, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Release curvature", -8.0f, 8.0f, 0.0f, 5.0f, ParameterId::ReleaseCurve, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Reset envelope level on gate", 0.0f, 1.0f, 0.0f, 0.0f, ParameterId::Retrigger, ParameterUnit::Choice, ParameterFlag::Integral},
    {"Contour level", 0.0f, 4.0f, 1.0f, 10.0f, ParameterId::Level, ParameterUnit::Factor, ParameterFlag::Continuous},
}};

// Comes first in both sloped noise kinds, so the level is at position 0 there, as it is for plain
// noise.
constexpr std::array<CatalogRow, 1> noise_level_rows{{
    {"Output level", 0.0f, 4.0f, 1.0f, 10.0f, ParameterId::Level, ParameterUnit::Factor, ParameterFlag::Continuous},
}};

// The default slope is 10 * log10(0.5) = -3.0103 dB per octave: power halves with each octave,
// which is pink noise. A slope of 0 is white, and positive values brighten the sound.
constexpr std::array<CatalogRow, 1> colored_slope_rows{{
    {"Bilinear spectrum slope", -6.0f, 6.0f, -3.0103f, 5.0f, ParameterId::Slope, ParameterUnit::DecibelsPerOctave, ParameterFlag::Continuous},
}};

// Differs from the colored slope in its label alone; the id, range and default agree, so the two
// noise kinds have the same catalog positions and limits.
constexpr std::array<CatalogRow, 1> physical_slope_rows{{
    {"Physical-Hz spectrum slope", -6.0f, 6.0f, -3.0103f, 5.0f, ParameterId::Slope, ParameterUnit::DecibelsPerOctave, ParameterFlag::Continuous},
}};

// Shared by the colored and the physical noise, at positions 2 to 7. The seed ends at 16777215,
// which is 2^24 - 1: parameter values are floats, and a float holds each whole number up to there
// exactly, so no two seeds fall together.
constexpr std::array<CatalogRow, 6> shaped_noise_rows{{
    {"Approximation range start", 1.0f, 20000.0f, 20.0f, 5.0f, ParameterId::LowCutoff, ParameterUnit::Hertz, ParameterFlag::Decades},
    {"Approximation range end", 1.0f, 20000.0f, 20000.0f, 5.0f, ParameterId::HighCutoff, ParameterUnit::Hertz, ParameterFlag::Decades},
    {"Unity magnitude frequency", 1.0f, 20000.0f, 1000.0f, 5.0f, ParameterId::ReferenceFrequency, ParameterUnit::Hertz, ParameterFlag::Decades},
    {"Note-start seed", 0.0f, 16777215.0f, 0.0f, 0.0f, ParameterId::RandomSeed, ParameterUnit::Choice, ParameterFlag::Integral},
    {"Restart history on note", 0.0f, 1.0f, 0.0f, 0.0f, ParameterId::Retrigger, ParameterUnit::Choice, ParameterFlag::Integral},
    {"Output offset", -4.0f, 4.0f, 0.0f, 10.0f, ParameterId::Offset, ParameterUnit::Factor, ParameterFlag::Continuous},
}};

// The single row that holds for the whole bank; everything else is set per lane. The lanes
// therefore start at position 1.
constexpr std::array<CatalogRow, 1> sample_hold_bank_rows{{
    {"Reset hold bank on note", 0.0f, 1.0f, 1.0f, 0.0f, ParameterId::Retrigger, ParameterUnit::Choice, ParameterFlag::Integral},
}};

// Six rows for each lane, so lane index 2 of the hold bank starts at 1 + 2 * 6 = 13. Gain and
// offset are labelled live and are smoothed over 5 ms, while the mode, threshold, hysteresis and
// reset value are not smoothed. The numbers in the mode label are the values to store, so
// reordering the modes would change the meaning of saved settings.
constexpr std::array<CatalogRow, 6> capture_lane_rows{{
    {"Capture (0 rising, 1 falling, 2 both, 3 track high, 4 track low)", 0.0f, 4.0f, 0.0f, 0.0f, ParameterId::CaptureMode, ParameterUnit::Choice, ParameterFlag::Integral},
    {"Clock threshold", -16.0f, 16.0f, 0.5f, 0.0f, ParameterId::CaptureThreshold, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Clock hysteresis width", 0.0f, 32.0f, 0.0f, 0.0f, ParameterId::CaptureHysteresis, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Live mapped gain", -16.0f, 16.0f, 1.0f, 5.0f, ParameterId::CaptureGain, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Live mapped offset", -1000000.0f, 1000000.0f, 0.0f, 5.0f, ParameterId::CaptureOffset, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Reset held value", -1000000.0f, 1000000.0f, 0.0f, 0.0f, ParameterId::CaptureResetValue, ParameterUnit::Factor, ParameterFlag::Continuous},
}};

// Coupling defaults to parallel (1), not to the first choice. These two rows put the first lane at
// position 2.
constexpr std::array<CatalogRow, 2> trigger_delay_rows{{
    {"Coupling (0 independent, 1 parallel, 2 series)", 0.0f, 2.0f, 1.0f, 0.0f, ParameterId::Coupling, ParameterUnit::Choice, ParameterFlag::Integral},
    {"Reset bank on note", 0.0f, 1.0f, 1.0f, 0.0f, ParameterId::Retrigger, ParameterUnit::Choice, ParameterFlag::Integral},
}};

// Six rows per lane, with the same group size as the capture lanes but ids of their own. Delay and
// width are latched when a trigger arrives, so changing them leaves a pulse already under way as
// it is; the level is live and smoothed. A trigger during a pulse restarts it by default (1).
constexpr std::array<CatalogRow, 6> trigger_lane_rows{{
    {"Delay (latched on arrival)", 0.0f, 60000.0f, 0.0f, 0.0f, ParameterId::TriggerDelayMs, ParameterUnit::Milliseconds, ParameterFlag::Continuous},
    {"Pulse width (latched on arrival)", 0.0f, 60000.0f, 10.0f, 0.0f, ParameterId::TriggerWidthMs, ParameterUnit::Milliseconds, ParameterFlag::Continuous},
    {"Trigger threshold", -16.0f, 16.0f, 0.5f, 0.0f, ParameterId::TriggerThreshold, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Trigger hysteresis width", 0.0f, 32.0f, 0.0f, 0.0f, ParameterId::TriggerHysteresis, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Busy retrigger (0 ignore, 1 restart, 2 extend)", 0.0f, 2.0f, 1.0f, 0.0f, ParameterId::TriggerPolicy, ParameterUnit::Choice, ParameterFlag::Integral},
    {"Live pulse level", -16.0f, 16.0f, 1.0f, 5.0f, ParameterId::TriggerLevel, ParameterUnit::Factor, ParameterFlag::Continuous},
}};

// Used by the rate variants of the slew. Rates may be 0, so the rows are Continuous even though
// they span nine powers of ten.
constexpr std::array<CatalogRow, 2> slew_rate_rows{{
    {"Rise rate", 0.0f, 1000000000.0f, 24.0f, 5.0f, ParameterId::RiseRate, ParameterUnit::PerSecond, ParameterFlag::Continuous},
    {"Fall rate", 0.0f, 1000000000.0f, 36.0f, 5.0f, ParameterId::FallRate, ParameterUnit::PerSecond, ParameterFlag::Continuous},
}};

// Replaces the rate rows in the time variants, also with two rows, so the tail rows keep their
// positions. Time constants start at 0.01 ms because their rows are in decades.
constexpr std::array<CatalogRow, 2> slew_time_rows{{
    {"Rise time constant", 0.01f, 60000.0f, 120.0f, 5.0f, ParameterId::RiseTime, ParameterUnit::Milliseconds, ParameterFlag::Decades},
    {"Fall time constant", 0.01f, 60000.0f, 250.0f, 5.0f, ParameterId::FallTime, ParameterUnit::Milliseconds, ParameterFlag::Decades},
}};

// Shared by both slew layouts, at positions 2 to 5. Gain 1 and offset 0 leave the slewed value
// unchanged.
constexpr std::array<CatalogRow, 4> slew_tail_rows{{
    {"Reset value", -1000000.0f, 1000000.0f, 0.0f, 0.0f, ParameterId::InitialValue, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Reset on note", 0.0f, 1.0f, 0.0f, 0.0f, ParameterId::Retrigger, ParameterUnit::Choice, ParameterFlag::Integral},
    {"Output gain", -4.0f, 4.0f, 1.0f, 10.0f, ParameterId::Gain, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Output offset", -1000000.0f, 1000000.0f, 0.0f, 10.0f, ParameterId::Offset, ParameterUnit::Factor, ParameterFlag::Continuous},
}};

// In a switch with 4 channels, the active stages run from 1 to 4 and default to 4, and the reset
// stage runs from 0 to 3. The zeros stored in those places are never returned, because the rules
// replace them. The catalog therefore depends on the channel count even in its fixed rows, so a
// descriptor read for one size does not hold for another.
constexpr std::array<CatalogRow, 8> sequential_switch_rows{{
    {"Active stages", 1.0f, 0.0f, 0.0f, 0.0f, ParameterId::Length, ParameterUnit::Choice, ParameterFlag::Integral, CountRule::Count, CountRule::Count},
    {"Reset stage (zero-based)", 0.0f, 0.0f, 0.0f, 0.0f, ParameterId::InitialStep, ParameterUnit::Choice, ParameterFlag::Integral, CountRule::CountLessOne},
    {"Direction (0 forward, 1 reverse, 2 ping-pong)", 0.0f, 2.0f, 0.0f, 0.0f, ParameterId::Direction, ParameterUnit::Choice, ParameterFlag::Integral},
    {"Clock/reset threshold", -16.0f, 16.0f, 0.5f, 0.0f, ParameterId::Threshold, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Clock/reset hysteresis width", 0.0f, 32.0f, 0.0f, 0.0f, ParameterId::Hysteresis, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Reset on note", 0.0f, 1.0f, 1.0f, 0.0f, ParameterId::Retrigger, ParameterUnit::Choice, ParameterFlag::Integral},
    {"Output gain", -16.0f, 16.0f, 1.0f, 5.0f, ParameterId::Gain, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Output offset", -1000000.0f, 1000000.0f, 0.0f, 5.0f, ParameterId::Offset, ParameterUnit::Factor, ParameterFlag::Continuous},
}};

// A group of one row: the gain of channel k is at position 8 + k, and a switch with 16 channels
// has 24 rows.
constexpr std::array<CatalogRow, 1> switch_channel_rows{{
    {"Channel signed gain", -16.0f, 16.0f, 1.0f, 5.0f, ParameterId::ChannelGain, ParameterUnit::Factor, ParameterFlag::Continuous},
}};

// The step count decides two of these rows: with 8 steps, the active steps run from 1 to 8 and
// default to 8, and the reset step ends at 7. Length has its maximum from a rule here, while the
// plain step sequencer stores 32 under the same id. The gains and offsets act on the three value
// rows, and their defaults pass the stage values through.
constexpr std::array<CatalogRow, 14> control_sequencer_rows{{
    {"Internal rate", 0.0f, 1000.0f, 4.0f, 5.0f, ParameterId::Rate, ParameterUnit::Hertz, ParameterFlag::Continuous},
    {"Active steps", 1.0f, 0.0f, 0.0f, 0.0f, ParameterId::Length, ParameterUnit::Choice, ParameterFlag::Integral, CountRule::Count, CountRule::Count},
    {"Reset step (zero-based)", 0.0f, 0.0f, 0.0f, 0.0f, ParameterId::InitialStep, ParameterUnit::Choice, ParameterFlag::Integral, CountRule::CountLessOne},
    {"Direction (0 forward, 1 reverse, 2 ping-pong)", 0.0f, 2.0f, 0.0f, 0.0f, ParameterId::Direction, ParameterUnit::Choice, ParameterFlag::Integral},
    {"Trigger threshold", -16.0f, 16.0f, 0.5f, 0.0f, ParameterId::Threshold, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Trigger hysteresis width", 0.0f, 32.0f, 0.0f, 0.0f, ParameterId::Hysteresis, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Reset on note", 0.0f, 1.0f, 1.0f, 0.0f, ParameterId::Retrigger, ParameterUnit::Choice, ParameterFlag::Integral},
    {"Traversal (0 once, 1 loop)", 0.0f, 1.0f, 1.0f, 0.0f, ParameterId::LoopMode, ParameterUnit::Choice, ParameterFlag::Integral},
    {"Row 1 gain", -16.0f, 16.0f, 1.0f, 5.0f, ParameterId::Gain1, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Row 2 gain", -16.0f, 16.0f, 1.0f, 5.0f, ParameterId::Gain2, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Row 3 gain", -16.0f, 16.0f, 1.0f, 5.0f, ParameterId::Gain3, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Row 1 offset", -1000000.0f, 1000000.0f, 0.0f, 5.0f, ParameterId::Offset1, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Row 2 offset", -1000000.0f, 1000000.0f, 0.0f, 5.0f, ParameterId::Offset2, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Row 3 offset", -1000000.0f, 1000000.0f, 0.0f, 5.0f, ParameterId::Offset3, ParameterUnit::Factor, ParameterFlag::Continuous},
}};

// Six rows per step after the 14 fixed ones, so the duration multiplier of step index 1 is at 14 +
// 6 + 3 = 23, and a full 32 steps make 206 rows. The values are smoothed and follow changes while
// a step plays; the duration and the mode are latched on entry, so a change to them is heard the
// next time the step is entered.
constexpr std::array<CatalogRow, 6> sequencer_stage_rows{{
    {"Row 1 value", -1000000.0f, 1000000.0f, 0.0f, 5.0f, ParameterId::StageValue1, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Row 2 value", -1000000.0f, 1000000.0f, 0.0f, 5.0f, ParameterId::StageValue2, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Row 3 value", -1000000.0f, 1000000.0f, 0.0f, 5.0f, ParameterId::StageValue3, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Step duration multiplier (latched on entry)", 0.125f, 128.0f, 1.0f, 0.0f, ParameterId::StageTimeScale, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Internal gate fraction", 0.0f, 1.0f, 0.5f, 0.0f, ParameterId::StageDuty, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Step mode (0 normal, 1 skip, 2 stop; latched on entry)", 0.0f, 2.0f, 0.0f, 0.0f, ParameterId::StageMode, ParameterUnit::Choice, ParameterFlag::Integral},
}};

// For a function of 4 segments, the loop start runs from 0 to 3 and defaults to 0; the loop end
// has the same range and defaults to 3, so switching the loop on covers the whole function. The
// hold point runs from 0 to 4 because 0 means off and segments count from 1 there. The release
// segment also reaches 4, the value that completes the function, and defaults to the last segment,
// 3. Mixing up the zero-based and one-based rows would be off by one segment.
constexpr std::array<CatalogRow, 10> function_generator_rows{{
    {"Initial value", -1000000.0f, 1000000.0f, 0.0f, 0.0f, ParameterId::InitialValue, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Segment time multiplier", 0.001f, 1000.0f, 1.0f, 5.0f, ParameterId::TimeScale, ParameterUnit::Factor, ParameterFlag::Decades},
    {"Loop: off / while gate / always", 0.0f, 2.0f, 0.0f, 0.0f, ParameterId::LoopMode, ParameterUnit::Choice, ParameterFlag::Integral},
    {"First loop segment (zero based)", 0.0f, 0.0f, 0.0f, 0.0f, ParameterId::LoopStart, ParameterUnit::Choice, ParameterFlag::Integral, CountRule::CountLessOne},
    {"Last loop segment (inclusive)", 0.0f, 0.0f, 0.0f, 0.0f, ParameterId::LoopEnd, ParameterUnit::Choice, ParameterFlag::Integral, CountRule::CountLessOne, CountRule::CountLessOne},
    {"Hold after segment: 0 off, 1..count", 0.0f, 0.0f, 0.0f, 0.0f, ParameterId::SustainPoint, ParameterUnit::Choice, ParameterFlag::Integral, CountRule::Count},
    {"Release segment (count completes)", 0.0f, 0.0f, 0.0f, 0.0f, ParameterId::ReleaseStart, ParameterUnit::Choice, ParameterFlag::Integral, CountRule::Count, CountRule::CountLessOne},
    {"Restart level: current / initial", 0.0f, 1.0f, 1.0f, 0.0f, ParameterId::Retrigger, ParameterUnit::Choice, ParameterFlag::Integral},
    {"Function gain", -4.0f, 4.0f, 1.0f, 10.0f, ParameterId::Gain, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Function offset", -1000000.0f, 1000000.0f, 0.0f, 10.0f, ParameterId::Offset, ParameterUnit::Factor, ParameterFlag::Continuous},
}};

// Three rows per segment after the ten fixed ones: the target of segment index 2 is at 10 + 2 * 3
// + 1 = 17, and 64 segments make 202 rows. A duration of 0 is allowed for a jump. Only the
// curvature is smoothed.
constexpr std::array<CatalogRow, 3> function_segment_rows{{
    {"Segment duration", 0.0f, 60000.0f, 100.0f, 0.0f, ParameterId::SegmentTime, ParameterUnit::Milliseconds, ParameterFlag::Continuous},
    {"Segment target", -1000000.0f, 1000000.0f, 0.0f, 0.0f, ParameterId::SegmentValue, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Segment curvature", -8.0f, 8.0f, 0.0f, 5.0f, ParameterId::SegmentCurve, ParameterUnit::Factor, ParameterFlag::Continuous},
}};

// Follows the pitch and phase rows at positions 7 to 10, so the partials start at 11, four later
// than in the additive bank. The default scan range is the whole morph, from 0 to 1.
constexpr std::array<CatalogRow, 4> spectral_morph_rows{{
    {"Morph position", 0.0f, 1.0f, 0.0f, 5.0f, ParameterId::MorphPosition, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Morph position CV amount", -4.0f, 4.0f, 1.0f, 5.0f, ParameterId::MorphCvAmount, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Scan start", 0.0f, 1.0f, 0.0f, 5.0f, ParameterId::MorphStart, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Scan end", 0.0f, 1.0f, 1.0f, 5.0f, ParameterId::MorphEnd, ParameterUnit::Factor, ParameterFlag::Continuous},
}};

// The same ids as in additive_partial_rows with another meaning: here ratio and level multiply
// what the spectrum gives, so both default to a neutral 1 for each partial, and no rule is needed.
// The two kinds can share the envelope rows because these three ids are the same.
constexpr std::array<CatalogRow, 3> spectral_partial_rows{{
    {"Partial frequency multiplier", 0.0f, 64.0f, 1.0f, 5.0f, ParameterId::PartialRatio, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Partial signed level multiplier", -4.0f, 4.0f, 1.0f, 10.0f, ParameterId::PartialLevel, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Partial phase offset", -1.0f, 1.0f, 0.0f, 5.0f, ParameterId::PartialPhase, ParameterUnit::Cycles, ParameterFlag::Continuous},
}};

// Follows the pitch rows at positions 4 to 14. Position is a displacement from -1 to 1 here, with
// 0 as its neutral value, while the granular player uses that id for an absolute place from 0 to
// 1. Playback speed is signed, so negative values read the source backwards.
constexpr std::array<CatalogRow, 11> sample_player_rows{{
    {"Signed playback speed", -4.0f, 4.0f, 1.0f, 5.0f, ParameterId::Speed, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Source region start", 0.0f, 1.0f, 0.0f, 5.0f, ParameterId::SampleStart, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Source region end", 0.0f, 1.0f, 1.0f, 5.0f, ParameterId::SampleEnd, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Note start within source region", 0.0f, 1.0f, 0.0f, 0.0f, ParameterId::SampleOffset, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"One shot / forward / ping pong", 0.0f, 2.0f, 0.0f, 0.0f, ParameterId::LoopMode, ParameterUnit::Choice, ParameterFlag::Integral},
    {"Source loop overlap", 0.0f, 2000.0f, 0.0f, 5.0f, ParameterId::Crossfade, ParameterUnit::Milliseconds, ParameterFlag::Continuous},
    {"Linear to cosine overlap", 0.0f, 1.0f, 1.0f, 5.0f, ParameterId::CrossfadeCurve, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Restart on note", 0.0f, 1.0f, 1.0f, 0.0f, ParameterId::Retrigger, ParameterUnit::Choice, ParameterFlag::Integral},
    {"Freeze source cursor/scan", 0.0f, 1.0f, 0.0f, 0.0f, ParameterId::Freeze, ParameterUnit::Choice, ParameterFlag::Integral},
    {"Live read-position displacement", -1.0f, 1.0f, 0.0f, 5.0f, ParameterId::Position, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Source position CV amount", -4.0f, 4.0f, 1.0f, 5.0f, ParameterId::PositionCvAmount, ParameterUnit::Factor, ParameterFlag::Continuous},
}};

// Follows the pitch rows at positions 4 to 26. The default density of 40 grains a second with 100
// ms each gives about 4 grains sounding together. The spreads and the reverse chance default to 0,
// so grains start out alike until one is raised. The seed has the same limit of 2^24 - 1 as in the
// noise kinds. A grain lasts at least 1 ms, while the density may be 0.
constexpr std::array<CatalogRow, 23> granular_rows{{
    {"Signed playback speed", -4.0f, 4.0f, 1.0f, 5.0f, ParameterId::Speed, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Grain scan position", 0.0f, 1.0f, 0.5f, 5.0f, ParameterId::Position, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Source region start", 0.0f, 1.0f, 0.0f, 5.0f, ParameterId::SampleStart, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Source region end", 0.0f, 1.0f, 1.0f, 5.0f, ParameterId::SampleEnd, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Grain density", 0.0f, 1000.0f, 40.0f, 5.0f, ParameterId::Rate, ParameterUnit::Hertz, ParameterFlag::Continuous},
    {"Grain duration", 1.0f, 2000.0f, 100.0f, 5.0f, ParameterId::GrainSize, ParameterUnit::Milliseconds, ParameterFlag::Continuous},
    {"Birth-position spread", 0.0f, 1.0f, 0.0f, 5.0f, ParameterId::GrainPositionSpread, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Birth-pitch spread", 0.0f, 2400.0f, 0.0f, 5.0f, ParameterId::GrainPitchSpread, ParameterUnit::Cents, ParameterFlag::Continuous},
    {"Stereo balance", -1.0f, 1.0f, 0.0f, 10.0f, ParameterId::Pan, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Birth-pan spread", 0.0f, 1.0f, 0.0f, 5.0f, ParameterId::GrainPanSpread, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Birth-gain spread", 0.0f, 24.0f, 0.0f, 5.0f, ParameterId::GrainGainSpread, ParameterUnit::Decibels, ParameterFlag::Continuous},
    {"Birth-duration spread", 0.0f, 1.0f, 0.0f, 5.0f, ParameterId::GrainSizeSpread, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Launch-interval spread", 0.0f, 1.0f, 0.0f, 5.0f, ParameterId::GrainTimingSpread, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Reverse-grain probability", 0.0f, 1.0f, 0.0f, 5.0f, ParameterId::GrainReverseChance, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Hann / triangle / Gaussian / Tukey", 0.0f, 3.0f, 0.0f, 0.0f, ParameterId::GrainWindowShape, ParameterUnit::Choice, ParameterFlag::Integral},
    {"Gaussian width / Tukey taper", 0.05f, 1.0f, 0.5f, 5.0f, ParameterId::GrainWindowWidth, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Window peak position", 0.05f, 0.95f, 0.5f, 5.0f, ParameterId::GrainWindowSkew, ParameterUnit::Factor, ParameterFlag::Continuous},
    {"Independent source scan rate", -4.0f, 4.0f, 0.0f, 5.0f, ParameterId::ScanRate, ParameterUnit::Hertz, ParameterFlag::Continuous},
    {"Restart on note", 0.0f, 1.0f, 1.0f, 0.0f, ParameterId::Retrigger, ParameterUnit::Choice, ParameterFlag::Integral},
    {"Freeze source cursor/scan", 0.0f, 1.0f, 0.0f, 0.0f, ParameterId::Freeze, ParameterUnit::Choice, ParameterFlag::Integral},
    {"Clamp / wrap / reflect grains", 0.0f, 2.0f, 0.0f, 0.0f, ParameterId::GrainBoundaryMode, ParameterUnit::Choice, ParameterFlag::Integral},
    {"Birth-randomness seed", 0.0f, 16777215.0f, 0.0f, 0.0f, ParameterId::RandomSeed, ParameterUnit::Choice, ParameterFlag::Integral},
    {"Source position CV amount", -4.0f, 4.0f, 1.0f, 5.0f, ParameterId::PositionCvAmount, ParameterUnit::Factor, ParameterFlag::Continuous},
}};
// clang-format on

// The unused places of a layout (every place is given: GCC 12 cannot read a
// span left to its default inside a constant table).
constexpr std::span<const CatalogRow> none{};

// One table line for one node kind.
struct KindEntry {
    // Read only by the order check below the table; layout_of finds its entry by index and does
    // not compare the tag.
    NodeKindTag tag;
    KindLayout layout;
};

// In tag order. The comb resonator and the slew hold their variant-0 layout
// here (feedback; rates); `layout_of` picks the other variant.
constexpr std::array<KindEntry, node_kind_count> kind_layouts{{
    {NodeKindTag::Performance, KindLayout{{{none, none, none, none}}, {{none, none}}, 0}},
    {NodeKindTag::Oscillator,
     KindLayout{{{pitch_rows, pulse_phase_rows, oscillator_rows, none}}, {{none, none}}, 0}},
    {NodeKindTag::SyncOscillator,
     KindLayout{{{pitch_rows, pulse_phase_rows, sync_oscillator_rows, none}}, {{none, none}}, 0}},
    {NodeKindTag::MultiWaveOscillator,
     KindLayout{{{pitch_rows, pulse_phase_rows, multi_wave_rows, none}}, {{none, none}}, 0}},
    {NodeKindTag::Wavefolder, KindLayout{{{wavefolder_rows, none, none, none}}, {{none, none}}, 0}},
    {NodeKindTag::CombResonator,
     KindLayout{{{comb_head_rows, comb_feedback_rows, comb_tail_rows, none}}, {{none, none}}, 0}},
    {NodeKindTag::Unison, KindLayout{{{pitch_rows, pulse_phase_rows, unison_rows, none}},
                                     {{unison_member_rows, none}},
                                     16}},
    {NodeKindTag::FmOperator,
     KindLayout{{{pitch_rows, modulated_phase_rows, none, none}}, {{none, none}}, 0}},
    {NodeKindTag::Additive, KindLayout{{{pitch_rows, modulated_phase_rows, none, none}},
                                       {{additive_partial_rows, partial_envelope_rows}},
                                       64}},
    {NodeKindTag::Wavetable,
     KindLayout{{{pitch_rows, wavetable_rows, none, none}}, {{none, none}}, 0}},
    {NodeKindTag::Lfo, KindLayout{{{lfo_rows, none, none, none}}, {{none, none}}, 0}},
    {NodeKindTag::Envelope, KindLayout{{{envelope_rows, none, none, none}}, {{none, none}}, 0}},
    {NodeKindTag::Filter, KindLayout{{{filter_rows, none, none, none}}, {{none, none}}, 0}},
    {NodeKindTag::StateVariableFilter,
     KindLayout{{{state_variable_filter_rows, none, none, none}}, {{none, none}}, 0}},
    {NodeKindTag::LadderFilter,
     KindLayout{{{ladder_filter_rows, none, none, none}}, {{none, none}}, 0}},
    {NodeKindTag::FilterBank,
     KindLayout{{{filter_bank_rows, none, none, none}}, {{none, none}}, 0}},
    {NodeKindTag::Mixer, KindLayout{{{mixer_rows, none, none, none}}, {{none, none}}, 0}},
    {NodeKindTag::Vca, KindLayout{{{vca_rows, none, none, none}}, {{none, none}}, 0}},
    {NodeKindTag::Math, KindLayout{{{math_rows, none, none, none}}, {{none, none}}, 0}},
    {NodeKindTag::Noise, KindLayout{{{noise_rows, none, none, none}}, {{none, none}}, 0}},
    {NodeKindTag::ColoredNoise,
     KindLayout{
         {{noise_level_rows, colored_slope_rows, shaped_noise_rows, none}}, {{none, none}}, 0}},
    {NodeKindTag::PhysicalNoise,
     KindLayout{
         {{noise_level_rows, physical_slope_rows, shaped_noise_rows, none}}, {{none, none}}, 0}},
    {NodeKindTag::SampleHold, KindLayout{{{none, none, none, none}}, {{none, none}}, 0}},
    {NodeKindTag::SampleHoldBank,
     KindLayout{{{sample_hold_bank_rows, none, none, none}}, {{capture_lane_rows, none}}, 32}},
    {NodeKindTag::TriggerDelay,
     KindLayout{{{trigger_delay_rows, none, none, none}}, {{trigger_lane_rows, none}}, 32}},
    {NodeKindTag::Slew,
     KindLayout{{{slew_rate_rows, slew_tail_rows, none, none}}, {{none, none}}, 0}},
    {NodeKindTag::StepSequencer,
     KindLayout{{{step_sequencer_rows, none, none, none}}, {{none, none}}, 0}},
    {NodeKindTag::MusicalClock,
     KindLayout{{{musical_clock_rows, none, none, none}}, {{none, none}}, 0}},
    {NodeKindTag::SequentialSwitch,
     KindLayout{{{sequential_switch_rows, none, none, none}}, {{switch_channel_rows, none}}, 16}},
    {NodeKindTag::ControlSequencer,
     KindLayout{{{control_sequencer_rows, none, none, none}}, {{sequencer_stage_rows, none}}, 32}},
    {NodeKindTag::UnitDelay, KindLayout{{{none, none, none, none}}, {{none, none}}, 0}},
    {NodeKindTag::Constant, KindLayout{{{constant_rows, none, none, none}}, {{none, none}}, 0}},
    {NodeKindTag::Output, KindLayout{{{output_rows, none, none, none}}, {{none, none}}, 0}},
    {NodeKindTag::ContourEnvelope,
     KindLayout{{{contour_envelope_rows, none, none, none}}, {{none, none}}, 0}},
    {NodeKindTag::FunctionGenerator, KindLayout{{{function_generator_rows, none, none, none}},
                                                {{function_segment_rows, none}},
                                                64}},
    {NodeKindTag::SpectralMorph,
     KindLayout{{{pitch_rows, modulated_phase_rows, spectral_morph_rows, none}},
                {{spectral_partial_rows, partial_envelope_rows}},
                64}},
    {NodeKindTag::SamplePlayer,
     KindLayout{{{pitch_rows, sample_player_rows, none, none}}, {{none, none}}, 0}},
    {NodeKindTag::Granular,
     KindLayout{{{pitch_rows, granular_rows, none, none}}, {{none, none}}, 0}},
}};
// layout_of uses the tag's number as the table index, so an entry out of order would give one kind
// the rows of another. This turns such a slip into a compile error.
static_assert(base_core::rows_in_order(kind_layouts, &KindEntry::tag));

// Variant 0 with its middle segment exchanged: the decay time is at position 3, where the feedback
// is otherwise. The other eight rows keep their positions.
constexpr KindLayout comb_decay_layout{
    {{comb_head_rows, comb_decay_rows, comb_tail_rows, none}}, {{none, none}}, 0};
// Variant 0 with time constants in place of rates at positions 0 and 1; the four tail rows stay at
// 2 to 5.
constexpr KindLayout slew_time_layout{
    {{slew_time_rows, slew_tail_rows, none, none}}, {{none, none}}, 0};

// Serves both the fixed segments and the member group; empty places add nothing. For the unison
// the fixed segments give 4 + 2 + 5 = 11 and the group gives 6.
[[nodiscard]] constexpr std::size_t
count_of(std::span<const std::span<const CatalogRow>> segments) {
    std::size_t rows = 0;
    for (const std::span<const CatalogRow> segment : segments) {
        rows += segment.size();
    }
    return rows;
}

// Fixed rows hold plain ids only, and a member's rows hold consecutive
// indexed ids: what lets a member's position be computed.
[[nodiscard]] constexpr bool layout_addressable(const KindLayout& layout) {
    // An indexed id among the fixed rows would never be found, because catalog_position looks for
    // those in the member rows only.
    for (const std::span<const CatalogRow> segment : layout.fixed) {
        for (const CatalogRow& row : segment) {
            if (NodeParameter{row.id}.is_indexed()) {
                return false;
            }
        }
    }
    // The offset runs on across both member segments, so the first id of the second segment must
    // follow the last id of the first one.
    std::size_t offset = 0;
    // With no member rows the loops below have nothing to compare, and the fallback id is never
    // used.
    const ParameterId first =
        layout.member[0].empty() ? ParameterId::Ratio : layout.member[0][0].id;
    for (const std::span<const CatalogRow> segment : layout.member) {
        for (const CatalogRow& row : segment) {
            // catalog_position computes a member row as id minus first id. A gap or a swapped pair
            // would make that point to a neighbouring row without any error at run time.
            if (static_cast<std::size_t>(row.id) != static_cast<std::size_t>(first) + offset ||
                !NodeParameter{row.id}.is_indexed()) {
                return false;
            }
            ++offset;
        }
    }
    // Member rows and a member limit must come together: rows without a limit could never be
    // reached, and a limit without rows would leave nothing to index.
    return (offset == 0) == (layout.maximum_members == 0);
}

[[nodiscard]] constexpr bool every_layout_addressable() {
    // The table holds only one variant of the comb and the slew, so the two alternative layouts
    // are checked separately at the end.
    for (const KindEntry& entry : kind_layouts) {
        if (!layout_addressable(entry.layout)) {
            return false;
        }
    }
    return layout_addressable(comb_decay_layout) && layout_addressable(slew_time_layout);
}
// Runs at compile time, so a table edit that breaks the addressing rules does not build.
static_assert(every_layout_addressable());

// Picks the layout, and for most kinds the variant plays no part. The returned reference points
// into static tables, so a NodeCatalog can keep its address without owning anything.
[[nodiscard]] const KindLayout& layout_of(NodeKindTag kind, std::uint8_t variant) noexcept {
    const auto index = static_cast<std::size_t>(kind);
    // Guards the table access against a tag made from an out-of-range number; the table has 38
    // entries.
    LUTMORA_INVARIANT(index < kind_layouts.size(), "a node kind tag lies within 0 ..= 37");
    // Any mode but 0 selects the decay layout. For kinds with members the variant is a count and
    // changes no layout.
    if (kind == NodeKindTag::CombResonator && variant != 0) {
        return comb_decay_layout;
    }
    // The slew looks at the lowest bit alone, so modes 1 and 3 are given in time constants and
    // modes 0 and 2 in rates.
    if (kind == NodeKindTag::Slew && (variant & 1U) != 0) {
        return slew_time_layout;
    }
    return kind_layouts[index].layout;
}

// Row `position` of the segments, which hold at least that many rows.
[[nodiscard]] const CatalogRow& row_at(std::span<const std::span<const CatalogRow>> segments,
                                       std::size_t position) noexcept {
    // Each segment that ends before the position is subtracted from it. Position 5 of the
    // oscillator passes the 4 pitch rows and becomes row 1 of the next segment, the start phase.
    // Empty segments are passed over, since no position is below 0.
    for (const std::span<const CatalogRow> segment : segments) {
        if (position < segment.size()) {
            return segment[position];
        }
        position -= segment.size();
    }
    LUTMORA_INVARIANT(false, "a catalog position lies within its segments");
    // Gives the function a value on each path; the invariant above has already failed when control
    // gets this far.
    return segments[0][0];
}

// Works out a maximum or a default. Count rules read the size of the bank and member rules read
// the zero-based member, so a fixed row must not use a member rule: it is always described with
// member 0.
[[nodiscard]] float by_rule(CountRule rule, float stored, std::size_t members,
                            std::size_t member) noexcept {
    switch (rule) {
    case CountRule::Fixed:
        return stored;
    case CountRule::Count:
        return static_cast<float>(members);
    case CountRule::CountLessOne:
        // The rows with this rule belong to kinds with members, whose catalogs are never formed
        // for a count of 0, so the subtraction cannot wrap.
        return static_cast<float>(members - 1);
    case CountRule::MemberNumber:
        return static_cast<float>(member + 1);
    case CountRule::FirstMemberOne:
        return member == 0 ? 1.0f : 0.0f;
    }
    // Reached only if rule holds a number that is no enumerator; the switch covers all the named
    // ones.
    return stored;
}

// Builds the full descriptor by value from a stored row, so nothing per member is kept in memory:
// 64 partials share 14 rows. Only the maximum and the default pass through by_rule.
[[nodiscard]] NodeParameterDescriptor descriptor_of(const CatalogRow& row, std::size_t members,
                                                    std::size_t member) noexcept {
    return NodeParameterDescriptor{
        .label = row.label,
        .minimum = row.minimum,
        .maximum = by_rule(row.maximum_rule, row.maximum, members, member),
        .default_value = by_rule(row.default_rule, row.default_value, members, member),
        .smoothing_ms = row.smoothing_ms,
        .parameter = NodeParameter{row.id, static_cast<std::uint8_t>(member)},
        .unit = row.unit,
        .flag = row.flag,
    };
}

} // namespace

// Turns a position into a descriptor and is the inverse of catalog_position. Fixed rows come
// first, then whole groups, one member after another.
NodeParameterDescriptor NodeCatalog::operator[](std::size_t position) const noexcept {
    LUTMORA_INVARIANT(position < size(), "a catalog position lies within its catalog");
    if (position < fixed_rows_) {
        // The member count is passed even for fixed rows, because limits such as the number of
        // active stages depend on it.
        return descriptor_of(row_at(layout_->fixed, position), members_, 0);
    }
    // For a unison of 3, position 20 is 9 rows past the 11 fixed ones: 9 / 6 gives oscillator
    // index 1 and 9 % 6 gives row 3, its pan. Kinds without members have only fixed rows and so
    // never get to this division.
    const std::size_t within = position - fixed_rows_;
    const std::size_t member = within / member_rows_;
    return descriptor_of(row_at(layout_->member, within % member_rows_), members_, member);
}

// The variant means different things by kind: the number of members for a bank, the mode for the
// comb and the slew, and nothing for the rest.
NodeCatalog node_parameter_catalog(NodeKindTag kind, std::uint8_t variant) noexcept {
    const KindLayout& layout = layout_of(kind, variant);
    const std::size_t fixed_rows = count_of(layout.fixed);
    const std::size_t member_rows = count_of(layout.member);
    // This test comes before the one on the variant, since 0 is a valid mode for the comb and the
    // slew but an invalid size for a bank.
    if (layout.maximum_members == 0) {
        return NodeCatalog(&layout, fixed_rows, 0, 0);
    }
    // A bank of size 0 or beyond its limit gets an empty catalog rather than a clamped one, so
    // callers have to check for empty. A unison accepts 1 to 16.
    if (variant == 0 || variant > layout.maximum_members) {
        return NodeCatalog{};
    }
    return NodeCatalog(&layout, fixed_rows, member_rows, variant);
}

// Extracts from a node the one number its catalog depends on. It does not check the range;
// node_parameter_catalog answers an impossible count with an empty catalog.
std::uint8_t catalog_variant(const ModularNodeKind& kind) noexcept {
    using K = ModularNodeKind;
    return std::visit(
        [](const auto& payload) -> std::uint8_t {
            using Payload = std::decay_t<decltype(payload)>;
            // The kinds name their member count differently, so each group of payloads is matched
            // by type. A new kind with members must be added here, or it falls through to 0 and
            // its catalog comes out empty.
            if constexpr (std::is_same_v<Payload, K::Unison>) {
                return payload.oscillators;
            } else if constexpr (std::is_same_v<Payload, K::Additive> ||
                                 std::is_same_v<Payload, K::SpectralMorph>) {
                return payload.partials;
            } else if constexpr (std::is_same_v<Payload, K::SampleHoldBank> ||
                                 std::is_same_v<Payload, K::TriggerDelay> ||
                                 std::is_same_v<Payload, K::SequentialSwitch>) {
                return payload.channels;
            } else if constexpr (std::is_same_v<Payload, K::ControlSequencer>) {
                return payload.steps;
            } else if constexpr (std::is_same_v<Payload, K::FunctionGenerator>) {
                return payload.segments;
            } else if constexpr (std::is_same_v<Payload, K::CombResonator> ||
                                 std::is_same_v<Payload, K::Slew>) {
                // The numbers of the mode enumerators matter: layout_of takes 0 as feedback for
                // the comb and an even number as rates for the slew.
                return static_cast<std::uint8_t>(payload.mode);
            } else {
                return 0;
            }
        },
        kind.value);
}

// The usual way in for a caller holding a node; the other overload serves those that know only the
// tag and the variant.
NodeCatalog node_parameter_catalog(const ModularNodeKind& kind) noexcept {
    return node_parameter_catalog(kind.tag(), catalog_variant(kind));
}

std::uint8_t maximum_members(NodeKindTag kind) noexcept {
    // Variant 0 is enough here, as the alternative comb and slew layouts have no members either.
    return layout_of(kind, 0).maximum_members;
}

// Finds where a parameter stands in the catalog, or nothing when the kind does not have it at this
// variant. Indexed ids are computed and plain ones searched for.
std::optional<std::size_t> catalog_position(NodeKindTag kind, std::uint8_t variant,
                                            NodeParameter parameter) noexcept {
    const NodeCatalog catalog = node_parameter_catalog(kind, variant);
    // Covers both a kind without rows and a bank size out of range, so variant is a valid member
    // count wherever members are handled below.
    if (catalog.empty()) {
        return std::nullopt;
    }
    const KindLayout& layout = layout_of(kind, variant);
    const std::size_t fixed_rows = count_of(layout.fixed);
    if (parameter.is_indexed()) {
        // Only member rows hold indexed ids, consecutive from the first.
        if (layout.maximum_members == 0) {
            return std::nullopt;
        }
        const std::size_t member_rows = count_of(layout.member);
        const auto first = static_cast<std::size_t>(layout.member[0][0].id);
        const auto id = static_cast<std::size_t>(parameter.id);
        // The variant is the member count here, so an index equal to it is already one too many.
        // Testing the id against the group's range first also keeps id - first from wrapping below
        // zero.
        if (id < first || id >= first + member_rows || parameter.index >= variant) {
            return std::nullopt;
        }
        // In a unison of 3, the pan of oscillator index 1 is at 11 + 1 * 6 + 3 = 20, the same
        // position that operator[] reads back.
        return fixed_rows + parameter.index * member_rows + (id - first);
    }
    std::size_t position = 0;
    for (const std::span<const CatalogRow> segment : layout.fixed) {
        for (const CatalogRow& row : segment) {
            // Only the id is compared, so the index of a plain parameter has no effect on the
            // result.
            if (row.id == parameter.id) {
                return position;
            }
            // Counts across all the fixed segments, so the result is a catalog position and not a
            // place within one segment.
            ++position;
        }
    }
    return std::nullopt;
}

} // namespace synth_core::modular
