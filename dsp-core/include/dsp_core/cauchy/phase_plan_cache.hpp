// What the Cauchy bounds of one phase polynomial share across harmonics and
// radii: the coefficient magnitudes, the slope sums per power-of-two radius,
// and the majorants and exponential bounds of the five most recent radii.
#pragma once

#include <dsp_core/cell_taylor/power_cache.hpp>
#include <dsp_core/enclosure/enclosure.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace dsp_core {

class PhasePlanCache {
public:
    static constexpr std::size_t coefficients = 20;
    static constexpr std::size_t slope_radii = 31; // 2^0..2^30
    static constexpr std::size_t slots = 5;

    enum class SlotState {
        Empty,
        Majorant,            // the majorant at the slot's radius is known
        MajorantAndExponent, // and the exponential bound (success or failure) for its key
    };

    struct RadiusSlot {
        SlotState state = SlotState::Empty;
        double radius = 0.0; // compared bit for bit
        Enclosure majorant;
        std::uint64_t frequency_key = 0;
        bool exponent_found = false;
        double exponent_bound = 0.0;
    };

    // An empty cache over the phase coefficients a_0..a_(n-1), which the
    // caller keeps alive and unchanged for as long as the cache is used.
    explicit PhasePlanCache(std::span<const Enclosure> phase) noexcept;

    [[nodiscard]] std::span<const Enclosure> phase() const noexcept { return phase_; }

    // The magnitudes of a_0..a_19 (zero beyond the length), formed on the
    // first call.
    [[nodiscard]] const std::array<double, coefficients>& magnitudes() noexcept;

    // Σ k·a_k·s^k (magnitudes, k = 1..19) by Horner's rule in plain binary64;
    // kept for s = 2^d, d = 0..30, and reused from then on.
    [[nodiscard]] double cached_slope_sum(double s) noexcept;

    // The phase majorant at ρ = 2^d, d = 0..30, from the slot holding that
    // radius, else computed by `compute` and stored in the next slot (round
    // robin 0, 1, 2, 3, 4, 0, ...); other radii are computed and not kept.
    template <class Compute>
    [[nodiscard]] Enclosure cached_majorant(double rho, Compute&& compute) noexcept;

    // The exponential bound at ρ for the key: the slot's stored result when it
    // holds ρ with a bound for this key; computed and stored with the key when
    // it holds ρ without one (or for another key); computed and not stored
    // when no slot holds ρ.
    template <class Compute>
    [[nodiscard]] std::optional<double> cached_exp_bound(double rho, std::uint64_t key,
                                                         Compute&& compute) noexcept;

    [[nodiscard]] const RadiusSlot& slot(std::size_t i) const noexcept { return slots_[i]; }
    [[nodiscard]] std::size_t next_slot() const noexcept { return next_slot_; }

private:
    [[nodiscard]] RadiusSlot* find(double rho) noexcept;

    std::span<const Enclosure> phase_;
    std::optional<std::array<double, coefficients>> magnitudes_;
    std::array<double, slope_radii> slope_sums_{};
    std::uint32_t slope_valid_ = 0;
    std::array<RadiusSlot, slots> slots_{};
    std::size_t next_slot_ = 0;
};

template <class Compute>
Enclosure PhasePlanCache::cached_majorant(double rho, Compute&& compute) noexcept {
    if (!cell_taylor::power_of_two_exponent(rho)) {
        return compute();
    }
    if (const RadiusSlot* held = find(rho)) {
        return held->majorant;
    }
    RadiusSlot& slot = slots_[next_slot_];
    slot = RadiusSlot{SlotState::Majorant, rho, compute(), 0, false, 0.0};
    next_slot_ = (next_slot_ + 1) % slots;
    return slot.majorant;
}

template <class Compute>
std::optional<double> PhasePlanCache::cached_exp_bound(double rho, std::uint64_t key,
                                                       Compute&& compute) noexcept {
    RadiusSlot* held = find(rho);
    if (held == nullptr) {
        return compute();
    }
    if (held->state == SlotState::MajorantAndExponent && held->frequency_key == key) {
        return held->exponent_found ? std::optional<double>(held->exponent_bound) : std::nullopt;
    }
    const std::optional<double> bound = compute();
    held->state = SlotState::MajorantAndExponent;
    held->frequency_key = key;
    held->exponent_found = bound.has_value();
    held->exponent_bound = bound.value_or(0.0);
    return bound;
}

} // namespace dsp_core
