// The names of the node parameter identities and the two text forms.
#include <synth_core/synth/modular/patch/node_parameter.hpp>

#include <base_core/message_table.hpp>

#include <fmt/format.h>

#include <array>

namespace synth_core::modular {
namespace {

// One identity: its document name (the prefix of an indexed id) and its
// diagnostic name.
struct IdentityRow {
    // Holds the enumerator whose numeric value equals this row's position. The lookup doesn't read
    // it; it is there so that the order check below the table can compare it with the position.
    ParameterId id;
    // For an indexed identity this is only the front part of the written name, and the trailing
    // underscore belongs to it: "partial_ratio_" becomes "partial_ratio_01" once text_form appends
    // the number. A name such as "step01" already carries its digits here, as part of the fixed
    // text.
    std::string_view name;
    // Stored rather than derived, since the two texts don't always match by a change of case:
    // TriggerDelayMs is written "trigger_delay_" in a document but shown as "TriggerDelayMs" in
    // diagnostics, and TriggerWidthMs differs in the same way.
    std::string_view diagnostic;
};

// The row position is the numeric value of the id, so Ratio sits at 0, Coarse at 1 and Level at 3.
// Inserting an enumerator in the middle moves the ones after it, and the rows have to move along.
// The array size comes from NodeParameter::identity_count: too many rows don't compile, while
// missing rows at the end would be filled with value-initialized ones, whose id is 0 and whose
// texts are empty.
constexpr std::array<IdentityRow, NodeParameter::identity_count> identity_rows{{
    {ParameterId::Ratio, "ratio", "Ratio"},
    {ParameterId::Coarse, "coarse", "Coarse"},
    {ParameterId::Fine, "fine", "Fine"},
    {ParameterId::Level, "level", "Level"},
    {ParameterId::PulseWidth, "pulse_width", "PulseWidth"},
    {ParameterId::Position, "position", "Position"},
    {ParameterId::PhaseModDepth, "phase_mod_depth", "PhaseModDepth"},
    {ParameterId::Phase, "phase", "Phase"},
    {ParameterId::Retrigger, "retrigger", "Retrigger"},
    {ParameterId::Rate, "rate", "Rate"},
    {ParameterId::Offset, "offset", "Offset"},
    {ParameterId::Attack, "attack", "Attack"},
    {ParameterId::Decay, "decay", "Decay"},
    {ParameterId::Sustain, "sustain", "Sustain"},
    {ParameterId::Release, "release", "Release"},
    {ParameterId::Cutoff, "cutoff", "Cutoff"},
    {ParameterId::Resonance, "resonance", "Resonance"},
    {ParameterId::Feedback, "feedback", "Feedback"},
    {ParameterId::Damping, "damping", "Damping"},
    {ParameterId::ResonanceDecay, "resonance_decay", "ResonanceDecay"},
    {ParameterId::KeyTracking, "key_tracking", "KeyTracking"},
    {ParameterId::Drive, "drive", "Drive"},
    {ParameterId::Saturation, "saturation", "Saturation"},
    {ParameterId::PassbandCompensation, "passband_compensation", "PassbandCompensation"},
    {ParameterId::Slope, "slope", "Slope"},
    {ParameterId::OutputGain, "output_gain", "OutputGain"},
    {ParameterId::InputGain, "input_gain", "InputGain"},
    {ParameterId::LowpassGain, "lowpass_gain", "LowpassGain"},
    {ParameterId::BandpassGain, "bandpass_gain", "BandpassGain"},
    {ParameterId::HighpassGain, "highpass_gain", "HighpassGain"},
    {ParameterId::Quality, "quality", "Quality"},
    {ParameterId::Spacing, "spacing", "Spacing"},
    {ParameterId::Mix, "mix", "Mix"},
    {ParameterId::LowCutoff, "low_cutoff", "LowCutoff"},
    {ParameterId::HighCutoff, "high_cutoff", "HighCutoff"},
    {ParameterId::Band01, "band01", "Band01"},
    {ParameterId::Band02, "band02", "Band02"},
    {ParameterId::Band03, "band03", "Band03"},
    {ParameterId::Band04, "band04", "Band04"},
    {ParameterId::Band05, "band05", "Band05"},
    {ParameterId::Band06, "band06", "Band06"},
    {ParameterId::Band07, "band07", "Band07"},
    {ParameterId::Band08, "band08", "Band08"},
    {ParameterId::Band09, "band09", "Band09"},
    {ParameterId::Band10, "band10", "Band10"},
    {ParameterId::Band11, "band11", "Band11"},
    {ParameterId::Band12, "band12", "Band12"},
    {ParameterId::Band13, "band13", "Band13"},
    {ParameterId::Band14, "band14", "Band14"},
    {ParameterId::Center01, "center01", "Center01"},
    {ParameterId::Center02, "center02", "Center02"},
    {ParameterId::Center03, "center03", "Center03"},
    {ParameterId::Center04, "center04", "Center04"},
    {ParameterId::Center05, "center05", "Center05"},
    {ParameterId::Center06, "center06", "Center06"},
    {ParameterId::Center07, "center07", "Center07"},
    {ParameterId::Center08, "center08", "Center08"},
    {ParameterId::Center09, "center09", "Center09"},
    {ParameterId::Center10, "center10", "Center10"},
    {ParameterId::Center11, "center11", "Center11"},
    {ParameterId::Center12, "center12", "Center12"},
    {ParameterId::Gain1, "gain1", "Gain1"},
    {ParameterId::Gain2, "gain2", "Gain2"},
    {ParameterId::Gain3, "gain3", "Gain3"},
    {ParameterId::Gain4, "gain4", "Gain4"},
    {ParameterId::Gain, "gain", "Gain"},
    {ParameterId::Bias, "bias", "Bias"},
    {ParameterId::Curve, "curve", "Curve"},
    {ParameterId::Scale, "scale", "Scale"},
    {ParameterId::Value, "value", "Value"},
    {ParameterId::Pan, "pan", "Pan"},
    {ParameterId::Length, "length", "Length"},
    {ParameterId::Duty, "duty", "Duty"},
    {ParameterId::Step01, "step01", "Step01"},
    {ParameterId::Step02, "step02", "Step02"},
    {ParameterId::Step03, "step03", "Step03"},
    {ParameterId::Step04, "step04", "Step04"},
    {ParameterId::Step05, "step05", "Step05"},
    {ParameterId::Step06, "step06", "Step06"},
    {ParameterId::Step07, "step07", "Step07"},
    {ParameterId::Step08, "step08", "Step08"},
    {ParameterId::Step09, "step09", "Step09"},
    {ParameterId::Step10, "step10", "Step10"},
    {ParameterId::Step11, "step11", "Step11"},
    {ParameterId::Step12, "step12", "Step12"},
    {ParameterId::Step13, "step13", "Step13"},
    {ParameterId::Step14, "step14", "Step14"},
    {ParameterId::Step15, "step15", "Step15"},
    {ParameterId::Step16, "step16", "Step16"},
    {ParameterId::Step17, "step17", "Step17"},
    {ParameterId::Step18, "step18", "Step18"},
    {ParameterId::Step19, "step19", "Step19"},
    {ParameterId::Step20, "step20", "Step20"},
    {ParameterId::Step21, "step21", "Step21"},
    {ParameterId::Step22, "step22", "Step22"},
    {ParameterId::Step23, "step23", "Step23"},
    {ParameterId::Step24, "step24", "Step24"},
    {ParameterId::Step25, "step25", "Step25"},
    {ParameterId::Step26, "step26", "Step26"},
    {ParameterId::Step27, "step27", "Step27"},
    {ParameterId::Step28, "step28", "Step28"},
    {ParameterId::Step29, "step29", "Step29"},
    {ParameterId::Step30, "step30", "Step30"},
    {ParameterId::Step31, "step31", "Step31"},
    {ParameterId::Step32, "step32", "Step32"},
    {ParameterId::Delay, "delay", "Delay"},
    {ParameterId::Hold, "hold", "Hold"},
    {ParameterId::AttackCurve, "attack_curve", "AttackCurve"},
    {ParameterId::DecayCurve, "decay_curve", "DecayCurve"},
    {ParameterId::ReleaseCurve, "release_curve", "ReleaseCurve"},
    {ParameterId::MorphPosition, "morph_position", "MorphPosition"},
    {ParameterId::MorphCvAmount, "morph_cv_amount", "MorphCvAmount"},
    {ParameterId::MorphStart, "morph_start", "MorphStart"},
    {ParameterId::MorphEnd, "morph_end", "MorphEnd"},
    {ParameterId::Speed, "speed", "Speed"},
    {ParameterId::SampleStart, "sample_start", "SampleStart"},
    {ParameterId::SampleEnd, "sample_end", "SampleEnd"},
    {ParameterId::SampleOffset, "sample_offset", "SampleOffset"},
    {ParameterId::LoopMode, "loop_mode", "LoopMode"},
    {ParameterId::Crossfade, "crossfade", "Crossfade"},
    {ParameterId::CrossfadeCurve, "crossfade_curve", "CrossfadeCurve"},
    {ParameterId::Freeze, "freeze", "Freeze"},
    {ParameterId::PositionCvAmount, "position_cv_amount", "PositionCvAmount"},
    {ParameterId::GrainSize, "grain_size", "GrainSize"},
    {ParameterId::GrainPositionSpread, "grain_position_spread", "GrainPositionSpread"},
    {ParameterId::GrainPitchSpread, "grain_pitch_spread", "GrainPitchSpread"},
    {ParameterId::GrainPanSpread, "grain_pan_spread", "GrainPanSpread"},
    {ParameterId::GrainGainSpread, "grain_gain_spread", "GrainGainSpread"},
    {ParameterId::GrainSizeSpread, "grain_size_spread", "GrainSizeSpread"},
    {ParameterId::GrainTimingSpread, "grain_timing_spread", "GrainTimingSpread"},
    {ParameterId::GrainReverseChance, "grain_reverse_chance", "GrainReverseChance"},
    {ParameterId::GrainWindowShape, "grain_window_shape", "GrainWindowShape"},
    {ParameterId::GrainWindowWidth, "grain_window_width", "GrainWindowWidth"},
    {ParameterId::GrainWindowSkew, "grain_window_skew", "GrainWindowSkew"},
    {ParameterId::GrainBoundaryMode, "grain_boundary_mode", "GrainBoundaryMode"},
    {ParameterId::RandomSeed, "random_seed", "RandomSeed"},
    {ParameterId::ScanRate, "scan_rate", "ScanRate"},
    {ParameterId::UnisonDetune, "unison_detune", "UnisonDetune"},
    {ParameterId::UnisonSpread, "unison_spread", "UnisonSpread"},
    {ParameterId::UnisonPhaseSpread, "unison_phase_spread", "UnisonPhaseSpread"},
    {ParameterId::UnisonNormalization, "unison_normalization", "UnisonNormalization"},
    {ParameterId::RiseTime, "rise_time", "RiseTime"},
    {ParameterId::FallTime, "fall_time", "FallTime"},
    {ParameterId::RiseRate, "rise_rate", "RiseRate"},
    {ParameterId::FallRate, "fall_rate", "FallRate"},
    {ParameterId::InitialValue, "initial_value", "InitialValue"},
    {ParameterId::ReferenceFrequency, "reference_frequency", "ReferenceFrequency"},
    {ParameterId::TimeScale, "time_scale", "TimeScale"},
    {ParameterId::LoopStart, "loop_start", "LoopStart"},
    {ParameterId::LoopEnd, "loop_end", "LoopEnd"},
    {ParameterId::SustainPoint, "sustain_point", "SustainPoint"},
    {ParameterId::ReleaseStart, "release_start", "ReleaseStart"},
    {ParameterId::InitialStep, "initial_step", "InitialStep"},
    {ParameterId::Direction, "direction", "Direction"},
    {ParameterId::Threshold, "threshold", "Threshold"},
    {ParameterId::Hysteresis, "hysteresis", "Hysteresis"},
    {ParameterId::Offset1, "offset1", "Offset1"},
    {ParameterId::Offset2, "offset2", "Offset2"},
    {ParameterId::Offset3, "offset3", "Offset3"},
    {ParameterId::Coupling, "coupling", "Coupling"},
    {ParameterId::FollowerRatio, "follower_ratio", "FollowerRatio"},
    {ParameterId::FollowerCoarse, "follower_coarse", "FollowerCoarse"},
    {ParameterId::FollowerFine, "follower_fine", "FollowerFine"},
    {ParameterId::FollowerPhase, "follower_phase", "FollowerPhase"},
    {ParameterId::SyncClockRatio, "sync_clock_ratio", "SyncClockRatio"},
    {ParameterId::SyncClockCoarse, "sync_clock_coarse", "SyncClockCoarse"},
    {ParameterId::SyncClockFine, "sync_clock_fine", "SyncClockFine"},
    {ParameterId::SyncClockPhase, "sync_clock_phase", "SyncClockPhase"},
    {ParameterId::SyncMode, "sync_mode", "SyncMode"},
    {ParameterId::SyncPhase, "sync_phase", "SyncPhase"},
    {ParameterId::SyncStrength, "sync_strength", "SyncStrength"},
    {ParameterId::PartialRatio, "partial_ratio_", "PartialRatio"},
    {ParameterId::PartialLevel, "partial_level_", "PartialLevel"},
    {ParameterId::PartialPhase, "partial_phase_", "PartialPhase"},
    {ParameterId::PartialEnvelopeAmount, "partial_envelope_amount_", "PartialEnvelopeAmount"},
    {ParameterId::PartialDelay, "partial_delay_", "PartialDelay"},
    {ParameterId::PartialAttack, "partial_attack_", "PartialAttack"},
    {ParameterId::PartialHold, "partial_hold_", "PartialHold"},
    {ParameterId::PartialDecay, "partial_decay_", "PartialDecay"},
    {ParameterId::PartialSustain, "partial_sustain_", "PartialSustain"},
    {ParameterId::PartialRelease, "partial_release_", "PartialRelease"},
    {ParameterId::PartialAttackCurve, "partial_attack_curve_", "PartialAttackCurve"},
    {ParameterId::PartialDecayCurve, "partial_decay_curve_", "PartialDecayCurve"},
    {ParameterId::PartialReleaseCurve, "partial_release_curve_", "PartialReleaseCurve"},
    {ParameterId::PartialEnvelopeRetrigger, "partial_envelope_retrigger_",
     "PartialEnvelopeRetrigger"},
    {ParameterId::UnisonRatio, "unison_ratio_", "UnisonRatio"},
    {ParameterId::UnisonFine, "unison_fine_", "UnisonFine"},
    {ParameterId::UnisonLevel, "unison_level_", "UnisonLevel"},
    {ParameterId::UnisonPan, "unison_pan_", "UnisonPan"},
    {ParameterId::UnisonPhase, "unison_phase_", "UnisonPhase"},
    {ParameterId::UnisonPulseWidth, "unison_pulse_width_", "UnisonPulseWidth"},
    {ParameterId::SegmentTime, "segment_time_", "SegmentTime"},
    {ParameterId::SegmentValue, "segment_value_", "SegmentValue"},
    {ParameterId::SegmentCurve, "segment_curve_", "SegmentCurve"},
    {ParameterId::ChannelGain, "channel_gain_", "ChannelGain"},
    {ParameterId::StageValue1, "stage_value1_", "StageValue1"},
    {ParameterId::StageValue2, "stage_value2_", "StageValue2"},
    {ParameterId::StageValue3, "stage_value3_", "StageValue3"},
    {ParameterId::StageTimeScale, "stage_time_scale_", "StageTimeScale"},
    {ParameterId::StageDuty, "stage_duty_", "StageDuty"},
    {ParameterId::StageMode, "stage_mode_", "StageMode"},
    {ParameterId::TriggerDelayMs, "trigger_delay_", "TriggerDelayMs"},
    {ParameterId::TriggerWidthMs, "trigger_width_", "TriggerWidthMs"},
    {ParameterId::TriggerThreshold, "trigger_threshold_", "TriggerThreshold"},
    {ParameterId::TriggerHysteresis, "trigger_hysteresis_", "TriggerHysteresis"},
    {ParameterId::TriggerPolicy, "trigger_policy_", "TriggerPolicy"},
    {ParameterId::TriggerLevel, "trigger_level_", "TriggerLevel"},
    {ParameterId::CaptureMode, "capture_mode_", "CaptureMode"},
    {ParameterId::CaptureThreshold, "capture_threshold_", "CaptureThreshold"},
    {ParameterId::CaptureHysteresis, "capture_hysteresis_", "CaptureHysteresis"},
    {ParameterId::CaptureGain, "capture_gain_", "CaptureGain"},
    {ParameterId::CaptureOffset, "capture_offset_", "CaptureOffset"},
    {ParameterId::CaptureResetValue, "capture_reset_value_", "CaptureResetValue"},
}};
// Must hold for row_of to be right, as that function trusts the position alone. Two swapped rows
// would otherwise give each parameter the other's name, both in written documents and in
// diagnostics, with no failure at run time to point at the table.
static_assert(base_core::rows_in_order(identity_rows, &IdentityRow::id));

// Shared lookup behind the document name and the diagnostic name, so both texts come from the same
// row for a given id. It takes constant time and returns a reference into the constexpr table,
// which lives as long as the program.
[[nodiscard]] const IdentityRow& row_of(ParameterId id) noexcept {
    // An id made from a negative number would wrap to a huge value in this unsigned conversion, so
    // the single upper comparison that follows covers both ends of the range.
    const auto index = static_cast<std::size_t>(id);
    // Has to come before the subscript, because operator[] of std::array makes no promise to check
    // its index. The comparison adapts to the table size, while the "212" in the text is the last
    // index of 213 rows and needs an edit by hand when identities are added.
    LUTMORA_INVARIANT(index < identity_rows.size(), "a node parameter id lies within 0 ..= 212");
    return identity_rows[index];
}

} // namespace

// Gives the bare table text without looking at the index. For an indexed parameter that is just
// the prefix, the same for each index, so it can't tell two of them apart; text_form gives the
// full written name.
std::string_view NodeParameter::name() const noexcept {
    return row_of(id).name;
}

// Builds the name used in a patch document. The bound is tested first, then a plain parameter
// returns its table name as it is, and an indexed one gets its number appended. The refusal comes
// back as a value in the std::expected, so a caller has to test the result before using the
// string. Allocation can still throw, which is why the method isn't noexcept, unlike name().
std::expected<std::string, PatchWriteError> NodeParameter::text_form() const {
    // Testing before any text is built means that an index beyond its bound never yields a
    // plausible-looking name for an element that the parameter can't have.
    if (!within_bound()) {
        return std::unexpected(PatchWriteError::IndexedParameterBound);
    }
    // Without this branch a plain parameter would get a number too, and "cutoff" with index 0
    // would come out as "cutoff01".
    if (!is_indexed()) {
        return std::string(name());
    }
    // The stored index counts from 0 and the written number from 1, padded to at least two digits.
    // PartialRatio with index 0 gives "partial_ratio_01", and StageValue1 with index 2 gives
    // "stage_value1_03". The width is a minimum, so an index of 9 gives "10" and a three-digit
    // number would not be cut. Code that reads these names back has to subtract the 1 again.
    return fmt::format("{}{:02}", name(), static_cast<unsigned>(index) + 1U);
}

// Builds the text for messages, not for documents. It makes no bound test and can't report a
// refusal, so a parameter that text_form rejects can still be shown in the error that describes
// it. The id itself still has to be a valid one, since the row lookup checks it.
std::string NodeParameter::diagnostic_form() const {
    const std::string_view diagnostic = row_of(id).diagnostic;
    // The index of a plain parameter is left out, so Cutoff prints as "Cutoff" and not as
    // "Cutoff(0)".
    if (!is_indexed()) {
        return std::string(diagnostic);
    }
    // Shows the stored index unchanged, counting from 0 and without padding. The element written
    // as "partial_ratio_01" therefore appears here as "PartialRatio(0)", which is worth
    // remembering when a message is compared with a document.
    return fmt::format("{}({})", diagnostic, static_cast<unsigned>(index));
}

// Names one parameter of one node in a single line by wrapping the parameter's own diagnostic
// form. Node 7 with Cutoff gives "ParameterKey { node: NodeId(7), parameter: Cutoff }".
// PatchError::message puts this text into its invalid-parameter sentences, so a change of layout
// here changes those messages too.
std::string ParameterKey::diagnostic_form() const {
    // Doubled braces are how fmt writes a literal brace; single ones would be read as a
    // replacement field. The node id is cast to its number because the text supplies the
    // "NodeId(...)" wrapper itself.
    return fmt::format("ParameterKey {{ node: NodeId({}), parameter: {} }}",
                       static_cast<std::uint32_t>(node), parameter.diagnostic_form());
}

} // namespace synth_core::modular
