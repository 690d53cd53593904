// One synced oscillator's whole law: its phases and the filter state of its
// waveforms, stepped once per output sample. The multi-wave node runs it on
// four shapes (sine, saw, pulse, triangle), the sync oscillator on one.
//
// A step: one phase-law step (laws/phase.hpp), the pulse width (0.5 when not
// finite, within 0.05 … 0.95) and the read offset in cycles (0 when not
// finite, reduced into [0, 1)), then each shape through the node's filter
// law (laws/filter.hpp) and its naive value. Restarts (`set_phases`) clear
// the filter state, so the next output starts the band-limiting afresh.
#pragma once

#include <synth_core/synth/oscillator/oscillator_shape.hpp>
#include <synth_core/synth/sync/laws/filter.hpp>
#include <synth_core/synth/sync/laws/phase.hpp>

#include <array>
#include <cstddef>
#include <variant>

namespace synth_core::sync {

inline constexpr double narrowest_pulse = 0.05;
inline constexpr double widest_pulse = 0.95;

// What the node hands the law for one sample, in binary64.
struct SyncArguments {
    double target = 0.0;
    double strength = 1.0;
    SyncMode mode = SyncMode::Free;
    SyncEvent event{};
    double master_frequency = 0.0;
    double follower_frequency = 0.0;
    double width = 0.5;
    double offset = 0.0; // cycles
};

template <std::size_t Shapes>
struct SyncStep {
    PhaseMotion motion{};
    std::array<double, Shapes> values{}; // filtered, within [−1, 1]
    std::array<double, Shapes> naive{};
};

template <std::size_t Shapes>
class SyncLaw {
public:
    struct CubicState {
        std::array<CubicTaps, Shapes> taps{};
        bool initialized = false;
        friend bool operator==(const CubicState&, const CubicState&) = default;
    };
    using FilterState = std::variant<TriangleHistory, CubicState>;

    // At `sample_rate` (clamped as the accumulators clamp it), the filter
    // state empty, both phases set.
    SyncLaw(SyncFilter filter, float sample_rate, double master_phase,
            double follower_phase) noexcept;

    // One sample for `shapes`, in the order their values come back.
    [[nodiscard]] SyncStep<Shapes> step(const std::array<OscillatorShape, Shapes>& shapes,
                                        const SyncArguments& arguments) noexcept;

    // Both phases and direction +1, the filter state cleared.
    void set_phases(double master_phase, double follower_phase) noexcept;

    // A checkpoint twin's law state: the accumulators and the filter state;
    // twins of different filter laws are a program fault.
    void copy_from(const SyncLaw& other) noexcept;

    [[nodiscard]] SyncFilter filter() const noexcept {
        return std::holds_alternative<CubicState>(state_) ? SyncFilter::Cubic
                                                          : SyncFilter::Triangle;
    }
    [[nodiscard]] const SyncAccumulators& accumulators() const noexcept { return accumulators_; }
    [[nodiscard]] const FilterState& state() const noexcept { return state_; }

    friend bool operator==(const SyncLaw&, const SyncLaw&) = default;

private:
    [[nodiscard]] static FilterState empty(SyncFilter filter) noexcept;

    SyncAccumulators accumulators_;
    FilterState state_;
};

extern template class SyncLaw<1>;
extern template class SyncLaw<4>;

} // namespace synth_core::sync
