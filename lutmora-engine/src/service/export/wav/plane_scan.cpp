// The finiteness and peak scan of a plane, as four-lane vectors.
#include "service/export/wav/plane_scan.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace lutmora_engine::wav::detail {
namespace {

using Quad = float __attribute__((vector_size(4 * sizeof(float))));
using QuadBits = std::uint32_t __attribute__((vector_size(4 * sizeof(std::uint32_t))));
using QuadMask = std::int32_t __attribute__((vector_size(4 * sizeof(std::int32_t))));

// The exponent bits: all set for an infinity or a NaN.
constexpr std::uint32_t exponent_bits = 0x7f80'0000U;
constexpr std::uint32_t magnitude_bits = 0x7fff'ffffU;

} // namespace

PlaneScan scan_plane(std::span<const float> samples) noexcept {
    QuadMask nonfinite{};
    Quad peak{};
    std::size_t i = 0;
    for (; i + 4 <= samples.size(); i += 4) {
        QuadBits bits;
        std::memcpy(&bits, &samples[i], sizeof(bits));
        nonfinite |= (bits & exponent_bits) == exponent_bits;
        Quad magnitude;
        const QuadBits magnitude_bits_of = bits & magnitude_bits;
        std::memcpy(&magnitude, &magnitude_bits_of, sizeof(magnitude));
        // A NaN never compares greater, so it cannot become the peak; the
        // scan then reports the plane not finite anyway.
        peak = peak < magnitude ? magnitude : peak;
    }
    PlaneScan scan;
    scan.finite = (nonfinite[0] | nonfinite[1] | nonfinite[2] | nonfinite[3]) == 0;
    scan.peak = std::max(std::max(peak[0], peak[1]), std::max(peak[2], peak[3]));
    for (; i < samples.size(); ++i) {
        scan.finite = scan.finite && std::isfinite(samples[i]);
        scan.peak = std::max(scan.peak, std::fabs(samples[i]));
    }
    return scan;
}

} // namespace lutmora_engine::wav::detail
