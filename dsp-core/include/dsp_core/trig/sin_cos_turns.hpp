// Rigorous sine and cosine of phase measured in turns (one turn = 2π), and
// the process-wide enclosure of π that the validated routines share.
#pragma once

#include <dsp_core/enclosure/enclosure.hpp>

#include <optional>

namespace dsp_core::trig {

// The enclosure of π: lower 3.141592653589793 (bit pattern
// 0x400921FB54442D18, the binary64 value just below π), upper
// 3.1415926535897936 (0x400921FB54442D19, the next one up). Written once,
// under the standard one-time guard (concurrent first callers wait, exactly
// one writes), and only read afterwards; every call returns it. Absent would
// mean the enclosure is unavailable, and callers treat it as a failure.
[[nodiscard]] const std::optional<Enclosure>& ensure_pi_bounds() noexcept;

// [nextDown(2 π.lower), nextUp(2 π.upper)]: doubling is exact, the outward
// step is taken all the same. Absent when π is.
[[nodiscard]] std::optional<Enclosure> two_pi_bounds() noexcept;

struct SinCos {
    Enclosure sine;
    Enclosure cosine;

    friend bool operator==(const SinCos&, const SinCos&) = default;
};

// Enclosures of sin(2πx) and cos(2πx) over every x in [a, b], each within
// [-1, 1]. The reduction works on a alone and exactly: f = a - trunc(a),
// q = round(4f) (half away from zero), quarter q & 3. At a whole quarter the
// table values are exact point enclosures; otherwise the remaining angle
// θ = (f - q/4)·2π, |θ| <= π/4, goes through 15 alternating Taylor rounds
// (sine to θ^31/31!, cosine to θ^30/30!), the next term of each as the
// truncation bound, and the quarter rotation. For b > a both results then
// widen by u >= 2π(b - a) (both functions move by at most that much), or
// become [-1, 1] from a quarter turn of width on.
// Absent for a non-finite bound and for reversed bounds (a > b).
[[nodiscard]] std::optional<SinCos> sin_cos_turns(double a, double b) noexcept;
[[nodiscard]] std::optional<SinCos> sin_cos_turns(Enclosure turns) noexcept;

} // namespace dsp_core::trig
