// The serialized texts of the patch document's enumerations.
#include <synth_core/synth/modular/patch/enumerations.hpp>

#include "synth/common/text_rows.hpp"

#include <array>

namespace synth_core::modular {
namespace {

using synth_core::detail::TextRow;

// Maps each patch document enumeration to the text it is written as, through one constexpr table
// per enumeration. A text_of overload picks the table by the argument's type and hands the lookup
// to text_in, so no state is kept and no order of calls matters. Several texts recur across
// tables, such as "triangle", "lowpass" and "legacy_f32", so a text identifies a value only once
// its enumeration is known.
constexpr std::array<TextRow<CombFeedbackLaw>, 3> comb_feedback_law_texts{{
    {CombFeedbackLaw::Feedback, "feedback"},
    {CombFeedbackLaw::DecayPositive, "decay_positive"},
    {CombFeedbackLaw::DecayNegative, "decay_negative"},
}};
// The order check runs at compile time, so a misplaced row stops the build. The array length is
// written out by hand as well: a new enumerator needs its row in the right place and the count
// raised.
static_assert(synth_core::detail::text_rows_in_order(comb_feedback_law_texts));

constexpr std::array<TextRow<LfoShape>, 2> lfo_shape_texts{{
    {LfoShape::Sine, "sine"},
    {LfoShape::Triangle, "triangle"},
}};
static_assert(synth_core::detail::text_rows_in_order(lfo_shape_texts));

constexpr std::array<TextRow<FilterMode>, 3> filter_mode_texts{{
    {FilterMode::Lowpass, "lowpass"},
    {FilterMode::Bandpass, "bandpass"},
    {FilterMode::Highpass, "highpass"},
}};
static_assert(synth_core::detail::text_rows_in_order(filter_mode_texts));

// Kept apart from the FilterMode table although both texts occur there too: this enumeration has
// no bandpass row, and its lookup must use its own type.
constexpr std::array<TextRow<EdgeFilterMode>, 2> edge_filter_mode_texts{{
    {EdgeFilterMode::Lowpass, "lowpass"},
    {EdgeFilterMode::Highpass, "highpass"},
}};
static_assert(synth_core::detail::text_rows_in_order(edge_filter_mode_texts));

constexpr std::array<TextRow<MathOperation>, 7> math_operation_texts{{
    {MathOperation::Add, "add"},
    {MathOperation::Subtract, "subtract"},
    {MathOperation::Multiply, "multiply"},
    {MathOperation::Minimum, "minimum"},
    {MathOperation::Maximum, "maximum"},
    {MathOperation::Absolute, "absolute"},
    {MathOperation::Clamp, "clamp"},
}};
static_assert(synth_core::detail::text_rows_in_order(math_operation_texts));

constexpr std::array<TextRow<CurveLaw>, 2> curve_law_texts{{
    {CurveLaw::Linear, "linear"},
    {CurveLaw::Exponential, "exponential"},
}};
static_assert(synth_core::detail::text_rows_in_order(curve_law_texts));

constexpr std::array<TextRow<FunctionMode>, 2> function_mode_texts{{
    {FunctionMode::OneShot, "one_shot"},
    {FunctionMode::Gated, "gated"},
}};
static_assert(synth_core::detail::text_rows_in_order(function_mode_texts));

constexpr std::array<TextRow<SpectralInterpolation>, 2> spectral_interpolation_texts{{
    {SpectralInterpolation::Polar, "polar"},
    {SpectralInterpolation::Cartesian, "cartesian"},
}};
static_assert(synth_core::detail::text_rows_in_order(spectral_interpolation_texts));

constexpr std::array<TextRow<SyncWaveShape>, 2> sync_wave_shape_texts{{
    {SyncWaveShape::Triangle, "triangle"},
    {SyncWaveShape::Cubic, "cubic"},
}};
static_assert(synth_core::detail::text_rows_in_order(sync_wave_shape_texts));

// Validation gates these values separately: moment20 needs schema 33, while other laws that are
// not legacy need schema 32.
constexpr std::array<TextRow<PhaseSourceLaw>, 3> phase_source_law_texts{{
    {PhaseSourceLaw::LegacyPoint, "legacy_point"},
    {PhaseSourceLaw::Reconstructed20, "reconstructed20"},
    {PhaseSourceLaw::Moment20, "moment20"},
}};
static_assert(synth_core::detail::text_rows_in_order(phase_source_law_texts));

// One enumeration serves several patch fields: the signal, parameter, mapping and target
// precisions and a node's oscillator tuning law. A changed text would therefore change how all of
// them are written.
constexpr std::array<TextRow<NumericPrecision>, 2> numeric_precision_texts{{
    {NumericPrecision::LegacyF32, "legacy_f32"},
    {NumericPrecision::Binary64, "binary64"},
}};
static_assert(synth_core::detail::text_rows_in_order(numeric_precision_texts));

// Shared by the oscillator phase, LFO phase, node envelope and voice envelope laws, whose accurate
// form validation admits from schemas 37, 35, 36 and 36.
constexpr std::array<TextRow<PhaseLawAccuracy>, 2> phase_law_accuracy_texts{{
    {PhaseLawAccuracy::LegacyF32, "legacy_f32"},
    {PhaseLawAccuracy::Accurate, "accurate"},
}};
static_assert(synth_core::detail::text_rows_in_order(phase_law_accuracy_texts));

// The non-legacy text here is "precise", not "binary64" as in NumericPrecision. Validation demands
// the precise form before it admits binary64 targets.
constexpr std::array<TextRow<ControlPrecision>, 2> control_precision_texts{{
    {ControlPrecision::LegacyF32, "legacy_f32"},
    {ControlPrecision::Precise, "precise"},
}};
static_assert(synth_core::detail::text_rows_in_order(control_precision_texts));

// The default-side text is "original" rather than "legacy_f32", though "binary64" is spelled as in
// NumericPrecision. The filter, function, FM and oscillator numerics of a node all use this
// enumeration.
constexpr std::array<TextRow<NodeNumerics>, 2> node_numerics_texts{{
    {NodeNumerics::Original, "original"},
    {NodeNumerics::Binary64, "binary64"},
}};
static_assert(synth_core::detail::text_rows_in_order(node_numerics_texts));

// A schema 1 patch may hold only x1; check_early_schema refuses the other two there.
constexpr std::array<TextRow<RenderQuality>, 3> render_quality_texts{{
    {RenderQuality::X1, "x1"},
    {RenderQuality::X2, "x2"},
    {RenderQuality::X4, "x4"},
}};
static_assert(synth_core::detail::text_rows_in_order(render_quality_texts));

// balanced_f64 belongs to a sample asset rather than a node, and is gated at schema 30.
constexpr std::array<TextRow<SampleReduction>, 2> sample_reduction_texts{{
    {SampleReduction::OrderedF64, "ordered_f64"},
    {SampleReduction::BalancedF64, "balanced_f64"},
}};
static_assert(synth_core::detail::text_rows_in_order(sample_reduction_texts));

} // namespace

// The overloads differ only in parameter type and table. A new enumeration needs its table, its
// order check and its own overload here, since a scoped value does not convert to another
// enumeration's type.
std::string_view text_of(CombFeedbackLaw value) noexcept {
    return synth_core::detail::text_in(comb_feedback_law_texts, value);
}

std::string_view text_of(LfoShape value) noexcept {
    return synth_core::detail::text_in(lfo_shape_texts, value);
}

std::string_view text_of(FilterMode value) noexcept {
    return synth_core::detail::text_in(filter_mode_texts, value);
}

std::string_view text_of(EdgeFilterMode value) noexcept {
    return synth_core::detail::text_in(edge_filter_mode_texts, value);
}

std::string_view text_of(MathOperation value) noexcept {
    return synth_core::detail::text_in(math_operation_texts, value);
}

std::string_view text_of(CurveLaw value) noexcept {
    return synth_core::detail::text_in(curve_law_texts, value);
}

std::string_view text_of(FunctionMode value) noexcept {
    return synth_core::detail::text_in(function_mode_texts, value);
}

std::string_view text_of(SpectralInterpolation value) noexcept {
    return synth_core::detail::text_in(spectral_interpolation_texts, value);
}

std::string_view text_of(SyncWaveShape value) noexcept {
    return synth_core::detail::text_in(sync_wave_shape_texts, value);
}

std::string_view text_of(PhaseSourceLaw value) noexcept {
    return synth_core::detail::text_in(phase_source_law_texts, value);
}

std::string_view text_of(NumericPrecision value) noexcept {
    return synth_core::detail::text_in(numeric_precision_texts, value);
}

std::string_view text_of(PhaseLawAccuracy value) noexcept {
    return synth_core::detail::text_in(phase_law_accuracy_texts, value);
}

std::string_view text_of(ControlPrecision value) noexcept {
    return synth_core::detail::text_in(control_precision_texts, value);
}

std::string_view text_of(NodeNumerics value) noexcept {
    return synth_core::detail::text_in(node_numerics_texts, value);
}

std::string_view text_of(RenderQuality value) noexcept {
    return synth_core::detail::text_in(render_quality_texts, value);
}

// The table has static storage and its texts are literals, so the returned view does not depend on
// the argument's lifetime.
std::string_view text_of(SampleReduction value) noexcept {
    return synth_core::detail::text_in(sample_reduction_texts, value);
}

} // namespace synth_core::modular
