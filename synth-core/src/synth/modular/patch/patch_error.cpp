// The sentences of the patch rules and the display of the patch error.
#include <synth_core/synth/modular/patch/patch_error.hpp>

#include <base_core/message_table.hpp>
#include <base_core/shortest_decimal.hpp>

#include <fmt/format.h>

#include <array>

namespace synth_core::modular {
namespace {

// The carried errors of Admission, Spectral and SourceTransport show their
// own text; their rows stay empty.
constexpr std::array<base_core::MessageRow<PatchErrorKind>, 9> error_sentences{{
    {PatchErrorKind::Admission, ""},
    {PatchErrorKind::Invalid, "invalid modular patch: {message}"},
    {PatchErrorKind::InvalidParameter, "invalid parameter {key}: {value}"},
    {PatchErrorKind::InvalidParameterWide, "invalid parameter {key}: {value}"},
    {PatchErrorKind::Json, "modular patch JSON: {error}"},
    {PatchErrorKind::InvalidTuning, "invalid tuning: {message}"},
    {PatchErrorKind::Spectral, ""},
    {PatchErrorKind::InvalidSampledSource, "invalid sampled source: {message}"},
    {PatchErrorKind::SourceTransport, ""},
}};
// The empty rows can't be dropped, since they hold the positions of their kinds in the table.
static_assert(base_core::rows_in_order(error_sentences));

// Number has to match the type in the stored cause. It also keeps the value at its own precision:
// 0.1f widened to double is 0.10000000149011612, no longer the number that was refused.
template <typename Number>
[[nodiscard]] std::string refused_parameter(std::string_view text, const PatchError& error) {
    const auto& refused = base_core::cause_of<RefusedParameter<Number>>(error);
    return fmt::format(fmt::runtime(text), fmt::arg("key", refused.key.diagnostic_form()),
                       fmt::arg("value", base_core::plain_decimal(refused.value)));
}

} // namespace

std::string diagnostic_number(float value) {
    return base_core::plain_decimal(value);
}

std::string diagnostic_number(double value) {
    return base_core::plain_decimal(value);
}

// Picks the sentence by kind, then fills it from the cause that belongs to that kind. A kind
// paired with another cause type would break the cause_of calls.
std::string PatchError::message() const {
    const std::string_view text = base_core::sentence_of(kind, error_sentences);
    switch (kind) {
    case PatchErrorKind::Admission:
        return synth_core::message(base_core::cause_of<AdmissionError>(*this));
    case PatchErrorKind::Invalid:
    case PatchErrorKind::InvalidTuning:
    case PatchErrorKind::InvalidSampledSource:
        // The pattern comes from a table lookup at run time, so fmt::runtime is needed to pass it
        // to fmt::format.
        return fmt::format(fmt::runtime(text),
                           fmt::arg("message", base_core::cause_of<std::string>(*this)));
    case PatchErrorKind::InvalidParameter:
        return refused_parameter<float>(text, *this);
    case PatchErrorKind::InvalidParameterWide:
        return refused_parameter<double>(text, *this);
    case PatchErrorKind::Json:
        // The qualifier is required: inside this member function a plain "message" finds
        // PatchError::message and hides the free functions.
        return fmt::format(
            fmt::runtime(text),
            fmt::arg("error", modular::message(base_core::cause_of<PatchWriteError>(*this))));
    case PatchErrorKind::Spectral:
        return synth_core::message(base_core::cause_of<SpectralFrameError>(*this));
    case PatchErrorKind::SourceTransport:
        return base_core::cause_of<SourceTransportError>(*this).message();
    }
    // Reached only if kind matches none of the cases above, as each of them returns.
    return std::string(text);
}

} // namespace synth_core::modular
