// Classification of a mixture interval into weighted components, and the
// bound of the error of treating a segment as that mixture.
//
// A component is one frame at one level, weighted by its frame weight (over
// the morph position) times its level weight (over |frequency|). A weight is
// slope × x + intercept of its coordinate x, with enclosure coefficients
// that hold the exact weights of the mixture: a morph interval inside one
// frame cell gives the two frames' affine weights (slopes -L and L, L the
// last frame index); a point position or point frequency gives constant
// weights; an interval inside one level's band gives the two levels' affine
// crossover weights. Anything else is not classifiable (kind 2), and the
// caller splits the interval or falls back.
#pragma once

#include <synth_core/synth/wavetable/reconstruction/mixture/plan.hpp>

#include <dsp_core/enclosure/enclosure.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace synth_core::wavetable {

// What a row entry was made for: an interval of its coordinate (the weight
// varies as slope × x + intercept), a point of it (slope 0), or no entry.
enum class WeightFlag : std::uint8_t {
    Interval = 0,
    Point = 1,
    Absent = 2,
};

struct WeightEntry {
    std::uint64_t index = 0;
    dsp_core::Enclosure slope;
    dsp_core::Enclosure intercept;
    WeightFlag flag = WeightFlag::Absent;

    friend bool operator==(const WeightEntry&, const WeightEntry&) = default;
};

// Up to two entries; the second is Absent when the row has one.
struct WeightRow {
    std::array<WeightEntry, 2> entries{};

    // WavetableClassify::interpolate over a fraction enclosure, each weight
    // then clamped into [0, 1] (the caller knows the fraction lies there).
    [[nodiscard]] static WeightRow from_fraction(std::uint64_t low, std::uint64_t high,
                                                 WeightFlag flag,
                                                 dsp_core::Enclosure fraction) noexcept;
    // One entry of weight [1, 1] (slope zero).
    [[nodiscard]] static WeightRow single(std::uint64_t index, WeightFlag flag) noexcept;

    [[nodiscard]] std::size_t count() const noexcept;

    friend bool operator==(const WeightRow&, const WeightRow&) = default;
};

struct WeightedComponent {
    std::uint64_t level = 0;
    std::uint64_t frame = 0;
    dsp_core::Enclosure frame_slope;
    dsp_core::Enclosure frame_intercept;
    WeightFlag frame_flag = WeightFlag::Absent;
    dsp_core::Enclosure level_slope;
    dsp_core::Enclosure level_intercept;
    WeightFlag level_flag = WeightFlag::Absent;

    friend bool operator==(const WeightedComponent&, const WeightedComponent&) = default;
};

enum class MixtureKind : std::uint8_t {
    FrequencyInterval = 0,
    PointFrequency = 1,
    Unclassifiable = 2,
};

// How the frequency is given: as intervals, or as a point within them.
enum class FrequencyMode : std::uint8_t {
    Interval = 0,
    Point = 1,
};

inline constexpr std::size_t most_components = 4;

struct MixtureClassification {
    std::array<WeightedComponent, most_components> components{};
    std::size_t count = 0;
    dsp_core::Enclosure frequency_magnitude; // |f2|
    std::uint64_t level = 0;                 // I
    const void* plan = nullptr;              // the plan's identity()
    bool point_position = false;
    MixtureKind kind = MixtureKind::Unclassifiable;

    [[nodiscard]] std::span<const WeightedComponent> classified() const noexcept {
        return {components.data(), count};
    }
};

// A frequency interval reflected to the other sign, with the weight the
// reflection carries.
struct ReflectedRow {
    dsp_core::Enclosure interval;
    dsp_core::Enclosure weight;
    WeightFlag tag = WeightFlag::Absent;

    friend bool operator==(const ReflectedRow&, const ReflectedRow&) = default;
};

struct WavetableClassify {
    // The frame pair of frames a and b at fraction x: one entry of weight
    // [1, 1] when a = b or x is exactly 0 (frame a) or exactly 1 (frame b);
    // else frame a with weight [1, 1] - [x, x] and frame b with [x, x]
    // (outward; a fraction that is not a number stands for the whole line).
    // Both entries carry `tag`; the zero slopes are -0 in the first entry of
    // a two-entry pair and +0 otherwise.
    [[nodiscard]] static WeightRow interpolate(std::uint64_t a, std::uint64_t b, WeightFlag tag,
                                               double x) noexcept;

    // The rounding allowance of a fraction (share - c) / d formed in binary64
    // from e = [a, b] - [c, c]: exactly [0, 0] when b <= c or d <= e.lower
    // (the fraction is exactly 0 or clamped to 1), else
    // (m 2^-53 + 2^-1074) / d + ([2^-53 stepped out] + 2^-1074), m the
    // largest magnitude in e, in exact-zero enclosure arithmetic and clamped
    // into [0, 1].
    [[nodiscard]] static dsp_core::Enclosure bounds(double a, double b, double c,
                                                    double d) noexcept;

    // [x, x] ⊗ [2^-53, 2^-53] ⊕ [2^-1074, 2^-1074], the rounding allowance of
    // x: [2^-1074, 2^-1074] for x = 0, the whole line for a NaN x.
    [[nodiscard]] static dsp_core::Enclosure rounding_bound(double x) noexcept;

    // [lo, hi] reflected to [-hi, -lo] with weight [1, 1] - weight (outward),
    // or [1, 1] for an exactly zero weight; the tag kept. None unless the
    // bounds are finite and ordered.
    [[nodiscard]] static std::optional<ReflectedRow>
    prepare_row(dsp_core::Enclosure interval, dsp_core::Enclosure weight, WeightFlag tag) noexcept;

    // The components of the mixture over the morph interval (or at the point
    // position p within it) and the frequency intervals f1 (for the level
    // placement) and f2 (its widening by the remainder bound; kept as the
    // |frequency| enclosure), or at the point frequency φ within both:
    // frame rows and level rows as the header says, the components frame
    // entry by level entry. Kind 2 (no components) when a bound is not
    // finite, p or φ lies outside its intervals, the morph interval leaves
    // [0, 1] or crosses a frame, the frequencies fall under different
    // levels or across a band edge, or a point position lies within one unit
    // of a frame without lying on it.
    [[nodiscard]] static MixtureClassification
    components(const BoundMixturePlan& plan, bool point_position, FrequencyMode mode,
               dsp_core::Enclosure morph, dsp_core::Enclosure frequency,
               dsp_core::Enclosure widened_frequency, double position,
               double frequency_point) noexcept;

    // An upper bound of the error of treating a segment whose phase, morph
    // position and frequency move within s_a, s_b and s_c of the classified
    // ones as the classified mixture, in exact-zero enclosure arithmetic:
    //   E0 + E1 s_a
    //   + E2 ((F - 1) s_b + ε(F - 1))           with F > 1 frames and no point position
    //   + V_I clamp(s_c / width_I + ρ, 0, 1)    for a frequency interval whose level I has a
    //                                           successor and a band of positive width,
    // ε(x) = [x] [2^-53] + [5e-324] and ρ the rounding allowance of the band
    // weight. None when the classification belongs to another plan, a span is
    // not finite or negative, or the bound is not finite and non-negative.
    [[nodiscard]] static std::optional<double> segment(const BoundMixturePlan& plan,
                                                       const MixtureClassification& classification,
                                                       double phase_span, double morph_span,
                                                       double frequency_span) noexcept;
};

} // namespace synth_core::wavetable
