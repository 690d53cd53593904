// The constants of the section prototype and of the squared magnitude
// Q(g, x), shared by the scalar and the wide kernels.
#pragma once

namespace synth_core::noise_retune::section_terms {

inline constexpr double root_base = 0.07598850481752528;
inline constexpr double root_slope = 0.16827744039039283;
inline constexpr double tail_base = 0.26062022079755076;
inline constexpr double tail_slope = 0.8317225596096072;
inline constexpr double x_slope = 1.1846317159800255;

} // namespace synth_core::noise_retune::section_terms
