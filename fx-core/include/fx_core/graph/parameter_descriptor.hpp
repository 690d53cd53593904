// One parameter of an effect node kind: its display texts, its document
// domain, default and smoothing time, and the physical domain it takes at a
// sample rate.
//
// A descriptor's domain is nominal: cutoffs reach 172800 Hz (0.45 of the
// highest rate, 384 kHz) and delays reach down to 0 ms. At a given rate a
// cutoff must stay below Nyquist and a delay cannot be shorter than one
// frame, so preparation and live control work with the physical descriptor
// of `for_sample_rate`: the nominal one with its maximum or minimum narrowed.
#pragma once

#include <fx_core/graph/effect_graph_error.hpp>
#include <fx_core/graph/parameter_key.hpp>

#include <expected>
#include <optional>
#include <string_view>

namespace fx_core {

struct ResolvedParameter;

struct EffectParameterDescriptor {
    std::string_view label;
    std::string_view unit; // may be empty
    double minimum = 0.0;  // inclusive
    double maximum = 0.0;  // inclusive
    double default_value = 0.0;
    double smoothing_ms = 0.0; // 0: a change takes effect at once
    EffectParameterKey key = EffectParameterKey::Level;
    bool integer = false; // whole numbers only (switches, modes, counts)

    // The physical descriptor at `sample_rate`: the maximum of
    // resonance_low_hz and resonance_high_hz lowered to 0.42 x rate, that of
    // the other cutoffs (frequency, damping_hz, low_cut_hz, high_cut_hz,
    // low_crossover_hz, high_crossover_hz, octave_wet_cutoff_hz,
    // side_shelf_hz) to 0.45 x rate, the minimum of delay_ms raised to one
    // frame (1000 / rate ms), and the default clamped into the result.
    // Refuses a rate that is not finite or outside 8000 ..= 384000 with
    // SampleRate, and a domain left empty or unbounded with Invalid
    // "invalid physical parameter range".
    [[nodiscard]] std::expected<EffectParameterDescriptor, EffectGraphError>
    for_sample_rate(float sample_rate) const;

    // `value` resolved inside the physical domain at `sample_rate`: the
    // errors of for_sample_rate, or Invalid "non-finite physical effect
    // parameter" for a NaN or infinite value.
    [[nodiscard]] std::expected<ResolvedParameter, EffectGraphError>
    resolve(double value, float sample_rate) const;

    // `value` clamped to this descriptor's domain and, for an integer
    // parameter, rounded to the nearest whole number with halves away from
    // zero; nothing for a value that is not finite. A descriptor whose
    // minimum exceeds its maximum is a program fault.
    [[nodiscard]] std::optional<double> map_value(double value) const noexcept;

    friend bool operator==(const EffectParameterDescriptor&,
                           const EffectParameterDescriptor&) = default;
};

// A requested value and where it lands in the physical domain.
struct ResolvedParameter {
    double minimum = 0.0;
    double maximum = 0.0;
    double requested = 0.0;
    double value = 0.0;
    EffectParameterDescriptor descriptor;

    friend bool operator==(const ResolvedParameter&, const ResolvedParameter&) = default;
};

// The sample rates an effect graph runs at, inclusive.
inline constexpr float minimum_effect_sample_rate = 8000.0F;
inline constexpr float maximum_effect_sample_rate = 384000.0F;

// True for a finite rate within 8000 ..= 384000 Hz.
[[nodiscard]] bool is_effect_sample_rate(float sample_rate) noexcept;

} // namespace fx_core
