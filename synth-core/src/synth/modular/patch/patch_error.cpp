// The sentences of the patch rules and the display of the patch error.
#include <synth_core/synth/modular/patch/patch_error.hpp>

#include <base_core/message_table.hpp>

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>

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
static_assert(base_core::rows_in_order(error_sentences));

// The shortest digits that read back, laid out in plain decimal: the
// scientific form's digits moved by its exponent, padded with zeros.
template <typename Number>
[[nodiscard]] std::string plain_number(Number value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    std::array<char, 64> text{};
    const std::to_chars_result written =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::scientific);
    LUTMORA_INVARIANT(written.ec == std::errc{}, "a finite number has a scientific text");
    const std::string_view scientific(text.data(), written.ptr);
    const std::size_t e = scientific.find('e');
    const bool negative = scientific.front() == '-';
    std::string digits;
    for (const char c : scientific.substr(0, e)) {
        if (c >= '0' && c <= '9') {
            digits.push_back(c);
        }
    }
    int exponent = 0;
    const std::string_view power = scientific.substr(e + 1);
    std::from_chars(power.data() + (power.front() == '+' ? 1 : 0), power.data() + power.size(),
                    exponent);
    // The decimal point stands after digit number exponent + 1.
    const int point = exponent + 1;
    std::string plain = negative ? "-" : "";
    if (point <= 0) {
        plain += "0.";
        plain.append(static_cast<std::size_t>(-point), '0');
        plain += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        plain += digits;
        plain.append(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        plain += digits.substr(0, static_cast<std::size_t>(point));
        plain += '.';
        plain += digits.substr(static_cast<std::size_t>(point));
    }
    return plain;
}

template <typename Number>
[[nodiscard]] std::string refused_parameter(std::string_view text, const PatchError& error) {
    const auto& refused = base_core::cause_of<RefusedParameter<Number>>(error);
    return fmt::format(fmt::runtime(text), fmt::arg("key", refused.key.diagnostic_form()),
                       fmt::arg("value", plain_number(refused.value)));
}

} // namespace

std::string diagnostic_number(float value) {
    return plain_number(value);
}

std::string diagnostic_number(double value) {
    return plain_number(value);
}

std::string PatchError::message() const {
    const std::string_view text = base_core::sentence_of(kind, error_sentences);
    switch (kind) {
    case PatchErrorKind::Admission:
        return synth_core::message(base_core::cause_of<AdmissionError>(*this));
    case PatchErrorKind::Invalid:
    case PatchErrorKind::InvalidTuning:
    case PatchErrorKind::InvalidSampledSource:
        return fmt::format(fmt::runtime(text),
                           fmt::arg("message", base_core::cause_of<std::string>(*this)));
    case PatchErrorKind::InvalidParameter:
        return refused_parameter<float>(text, *this);
    case PatchErrorKind::InvalidParameterWide:
        return refused_parameter<double>(text, *this);
    case PatchErrorKind::Json:
        return fmt::format(
            fmt::runtime(text),
            fmt::arg("error", modular::message(base_core::cause_of<PatchWriteError>(*this))));
    case PatchErrorKind::Spectral:
        return synth_core::message(base_core::cause_of<SpectralFrameError>(*this));
    case PatchErrorKind::SourceTransport:
        return base_core::cause_of<SourceTransportError>(*this).message();
    }
    return std::string(text);
}

} // namespace synth_core::modular
