// What the affine carrier of a stable Moment20 sample exchanges with the
// wavetable mixture geometry: the carrier record, the outcome, and the
// geometry services the carrier calls (classification at a point, its
// segment bound, the geometry bound and the geometry's own affine reader).
//
// The geometry sits above this floor, so the carrier sees it through
// StableMixtureGeometry, which the wavetable module implements over a bound
// plan. Every service is pure apart from the work counters and allocates
// nothing.
#pragma once

#include <synth_core/synth/phase_reconstruction/mixture_types.hpp>
#include <synth_core/synth/phase_reconstruction/moment_source_error.hpp>

#include <dsp_core/enclosure/enclosure.hpp>

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

namespace synth_core::phase_reconstruction {

// The stable sample as the carrier hands it on: the start phase enclosure S
// (turns), the increment per output sample, and the common amplitude,
// position and frequency.
struct CarrierRecord {
    double start_lower = 0.0;
    double start_upper = 0.0;
    double increment = 0.0;
    double amplitude = 0.0;
    double position = 0.0;
    double frequency = 0.0;

    friend bool operator==(const CarrierRecord&, const CarrierRecord&) = default;
};

struct CarrierOutcome {
    struct NotApplicable {
        friend bool operator==(const NotApplicable&, const NotApplicable&) = default;
    };
    std::variant<NotApplicable, PanelMoments, PhaseMixtureIntegrationError> value;

    [[nodiscard]] bool not_applicable() const noexcept {
        return std::holds_alternative<NotApplicable>(value);
    }
    [[nodiscard]] const PanelMoments* admitted() const noexcept {
        return std::get_if<PanelMoments>(&value);
    }
    [[nodiscard]] const PhaseMixtureIntegrationError* failed() const noexcept {
        return std::get_if<PhaseMixtureIntegrationError>(&value);
    }
};

// One classified entry at a point: the frame and component (mip level)
// indices, weights A (frame) and B (level) as rate and value, and the
// component's harmonic series (entry k harmonic k + 1) and amplitude (its
// first coefficient bound, exactly 0 when silent).
struct StableEntry {
    std::uint64_t frame = 0;
    std::uint64_t component = 0;
    dsp_core::Enclosure rate_a;
    dsp_core::Enclosure value_a;
    dsp_core::Enclosure rate_b;
    dsp_core::Enclosure value_b;
    std::span<const std::complex<double>> harmonics;
    double amplitude = 0.0;
};

inline constexpr std::size_t stable_entries = 4;

struct StableClassification {
    std::array<StableEntry, stable_entries> entries{};
    std::size_t count = 0;

    [[nodiscard]] std::span<const StableEntry> classified() const noexcept {
        return {entries.data(), count};
    }
};

class StableMixtureGeometry {
public:
    // The classification at the point position and frequency (both flags
    // constant, the frequency also as its widened enclosure); none when the
    // mixture is not classifiable there.
    [[nodiscard]] virtual std::optional<StableClassification>
    classify(double position, double frequency) const noexcept = 0;

    // The segment bound of that classification for the phase, position and
    // frequency remainder bounds; none when it cannot be formed.
    [[nodiscard]] virtual std::optional<double> segment(double position, double frequency,
                                                        double phase_bound, double position_bound,
                                                        double frequency_bound) const noexcept = 0;

    // g, a magnitude bound of every wavetable value of the mixture.
    [[nodiscard]] virtual double geometry_bound() const noexcept = 0;

    // The geometry's affine reader over dense intervals first … end - 1 of
    // the stable sample, with the allowance x as base radius: Admitted
    // (panel count 1 per interval), NotApplicable when it declines, or its
    // failure.
    [[nodiscard]] virtual CarrierOutcome
    affine_cells(double tolerance, bool vector, const CarrierRecord& record, std::uint64_t first,
                 std::uint64_t end, double allowance, PhaseMixtureWork& work) const noexcept = 0;

protected:
    StableMixtureGeometry() = default;
    StableMixtureGeometry(const StableMixtureGeometry&) = default;
    StableMixtureGeometry& operator=(const StableMixtureGeometry&) = default;
    ~StableMixtureGeometry() = default;
};

} // namespace synth_core::phase_reconstruction
