// The arithmetic mode and the mip geometry of a template at a lookup rate.
#include <synth_core/synth/wavetable/reconstruction/mixture/geometry.hpp>

#include <base_core/invariant.hpp>

#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace synth_core::wavetable {

namespace {

constexpr unsigned control_mask = 0xFFC0;     // everything but the sticky flags
constexpr unsigned required_control = 0x1F80; // nearest, all masked, no FTZ or DAZ
constexpr std::uint64_t addressable_levels = std::uint64_t{1} << 58;
constexpr std::uint64_t entry_size = 32;

} // namespace

bool supported_arithmetic() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    return (_mm_getcsr() & control_mask) == required_control;
#else
    return true;
#endif
}

std::expected<MixtureGeometry, WavetableMixtureError>
MixtureGeometry::prepare(std::shared_ptr<const WavetableTemplate> wavetable,
                         double lookup_rate) noexcept {
    if (!std::isfinite(lookup_rate) || !(lookup_rate > 0.0)) {
        return std::unexpected(WavetableMixtureError::InvalidRate);
    }
    if (!supported_arithmetic()) {
        return std::unexpected(WavetableMixtureError::UnsupportedArithmetic);
    }
    LUTMORA_INVARIANT(wavetable != nullptr, "a mixture geometry has a template");
    const std::uint64_t levels = wavetable->levels().size();
    LUTMORA_INVARIANT(levels < addressable_levels,
                      "validated template has addressable mip geometry");
    return MixtureGeometry{std::move(wavetable), lookup_rate, levels, levels * entry_size};
}

} // namespace synth_core::wavetable
