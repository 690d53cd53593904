// Four or eight independent windowed-sinc reads with one lane-kernel call.
#pragma once

#include <dsp_core/sample_sinc/kernel.hpp>

#include <span>

namespace dsp_core::sample_sinc {

// Each lane is addressed and windowed exactly as `read_one` does for it (the
// eight-lane form first offers the lanes to the optional addressing kernel),
// then the lane kernel runs once and writes `output`. A lane that
// `read_one` would read as silence (empty buffer, non-finite position, row
// outside the table) is handed to the kernel as a zero window and its output
// is set to silence; when every lane is silent the kernel is not called.
// The same program faults as `read_one`. Never allocates: gathered windows
// live in fixed scratch space.
void read_batch4(std::span<StereoSample, 4> output, const SincKernel& kernel,
                 std::span<const SincLane, 4> lanes, EdgeMode edge) noexcept;
void read_batch8(std::span<StereoSample, 8> output, const SincKernel& kernel,
                 std::span<const SincLane, 8> lanes, EdgeMode edge) noexcept;

} // namespace dsp_core::sample_sinc
