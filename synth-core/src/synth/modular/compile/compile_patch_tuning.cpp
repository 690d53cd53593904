// The key frequencies of a patch's tuning.
//
// Equal temperament: f(k) = 440 × 2^((k − 69) / 12), reference 440 Hz.
// A scale with a keyboard mapping: the mapping gives key k a scale degree
// d(k), and f(k) = reference_hz × p(d(k)) / p(d(reference key)), where
// p(d) = P^q × r(d − q·n) for the scale's n steps r(1) … r(n) (r(0) = 1),
// its period P = r(n) and q = floor(d / n). With an empty degree list the
// mapping is linear, d(k) = k − middle key; otherwise, with m degrees,
// k − middle key = o·m + i (0 ≤ i < m) gives d(k) = degrees[i] + o × the
// formal octave, and a key whose degree is absent is unmapped. Keys outside
// first key … last key are unmapped.
// Key frequencies: key (reference key + i) takes entry i; the reference key's
// own entry is the reference.
// A key whose frequency comes out not finite or not positive is unmapped.
#include "compile_patch_parts.hpp"

#include <cmath>
#include <cstdint>
#include <optional>

namespace synth_core::modular::compile_parts {
namespace {

constexpr double lowest_reference_hz = 1e-6;
constexpr double highest_reference_hz = 1e6;

[[nodiscard]] bool reference_in_range(double hz) noexcept {
    return hz >= lowest_reference_hz && hz <= highest_reference_hz;
}

[[nodiscard]] double usable(double frequency) noexcept {
    return std::isfinite(frequency) && frequency > 0.0 ? frequency : 0.0;
}

[[nodiscard]] std::int64_t floor_div(std::int64_t a, std::int64_t b) noexcept {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

[[nodiscard]] KeyTable equal_temperament() {
    KeyTable table;
    for (std::size_t key = 0; key < table.frequencies.size(); ++key) {
        table.frequencies[key] = 440.0 * std::exp2((static_cast<double>(key) - 69.0) / 12.0);
    }
    return table;
}

// The pitch ratios r(1) … r(n) of a scale.
[[nodiscard]] std::expected<std::vector<double>, CompileRefusal>
step_ratios(const ScaleDefinition& scale) {
    if (scale.intervals.empty()) {
        return std::unexpected(CompileRefusal{.rule = CompileRule::ScaleWithoutIntervals});
    }
    std::vector<double> ratios;
    for (const ScaleInterval& interval : scale.intervals) {
        if (const auto* ratio = std::get_if<ScaleInterval::Ratio>(&interval.value)) {
            if (ratio->numerator == 0 || ratio->denominator == 0) {
                return std::unexpected(CompileRefusal{.rule = CompileRule::ScaleRatioZero});
            }
            ratios.push_back(static_cast<double>(ratio->numerator) /
                             static_cast<double>(ratio->denominator));
            continue;
        }
        const double cents = std::get<ScaleInterval::Cents>(interval.value).value;
        if (!std::isfinite(cents)) {
            return std::unexpected(CompileRefusal{.rule = CompileRule::ScaleCentsNotFinite});
        }
        ratios.push_back(std::exp2(cents / 1200.0));
    }
    return ratios;
}

[[nodiscard]] double pitch_of(const std::vector<double>& ratios, std::int64_t degree) {
    const auto n = static_cast<std::int64_t>(ratios.size());
    const std::int64_t periods = floor_div(degree, n);
    const std::int64_t step = degree - periods * n;
    const double within = step == 0 ? 1.0 : ratios[static_cast<std::size_t>(step - 1)];
    return std::pow(ratios.back(), static_cast<double>(periods)) * within;
}

// The scale degree of a key, ignoring the mapped key range.
[[nodiscard]] std::optional<std::int64_t> degree_of(const KeyboardMapping& mapping,
                                                    std::int64_t key) {
    const std::int64_t offset = key - mapping.middle_key;
    if (mapping.degrees.empty()) {
        return offset;
    }
    const auto m = static_cast<std::int64_t>(mapping.degrees.size());
    const std::int64_t octaves = floor_div(offset, m);
    const std::optional<std::int32_t> degree =
        mapping.degrees[static_cast<std::size_t>(offset - octaves * m)];
    if (!degree) {
        return std::nullopt;
    }
    return *degree + octaves * std::int64_t{mapping.formal_octave};
}

[[nodiscard]] std::expected<KeyTable, CompileRefusal>
scale_table(const PatchTuning::Scale& tuning) {
    const KeyboardMapping& mapping = tuning.mapping;
    const auto ratios = step_ratios(tuning.scale);
    if (!ratios) {
        return std::unexpected(ratios.error());
    }
    if (!reference_in_range(mapping.reference_hz)) {
        return std::unexpected(CompileRefusal{.rule = CompileRule::ReferenceOutOfRange});
    }
    const std::optional<std::int64_t> reference_degree = degree_of(mapping, mapping.reference_key);
    if (!reference_degree) {
        return std::unexpected(CompileRefusal{.rule = CompileRule::ReferenceKeyUnmapped});
    }
    const double reference_pitch = pitch_of(*ratios, *reference_degree);
    KeyTable table{.reference_hz = mapping.reference_hz, .key_pitch = false};
    for (std::int64_t key = mapping.first_key; key <= mapping.last_key && key < 128; ++key) {
        if (const std::optional<std::int64_t> degree = degree_of(mapping, key)) {
            table.frequencies[static_cast<std::size_t>(key)] =
                usable(mapping.reference_hz * pitch_of(*ratios, *degree) / reference_pitch);
        }
    }
    return table;
}

[[nodiscard]] std::expected<KeyTable, CompileRefusal>
listed_table(const PatchTuning::KeyFrequencies& tuning) {
    const std::vector<std::optional<double>>& listed = tuning.frequencies_hz;
    if (listed.empty() || !listed.front()) {
        return std::unexpected(CompileRefusal{.rule = CompileRule::ReferenceKeyUnmapped});
    }
    if (!reference_in_range(*listed.front())) {
        return std::unexpected(CompileRefusal{.rule = CompileRule::ReferenceOutOfRange});
    }
    KeyTable table{.reference_hz = *listed.front(), .key_pitch = false};
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const std::size_t key = tuning.reference_key + i;
        if (key < table.frequencies.size() && listed[i]) {
            table.frequencies[key] = usable(*listed[i]);
        }
    }
    return table;
}

} // namespace

std::expected<KeyTable, CompileRefusal> key_table(const PatchTuning& tuning) {
    if (const auto* scale = std::get_if<PatchTuning::Scale>(&tuning.value)) {
        return scale_table(*scale);
    }
    if (const auto* listed = std::get_if<PatchTuning::KeyFrequencies>(&tuning.value)) {
        return listed_table(*listed);
    }
    return equal_temperament();
}

} // namespace synth_core::modular::compile_parts
