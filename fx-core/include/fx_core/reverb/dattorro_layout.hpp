// The buffer lengths of the plate reverb at a sample rate.
//
// Every length is a fixed number of samples at 48 kHz scaled by k = fs /
// 48000 and rounded half away from zero (at least 1), so the plate sounds
// alike at every rate: a predelay line of round(3072 k) plus 200 ms, four
// input allpasses (147, 112, 384, 282), four tank allpasses of base
// (142, 107, 379, 277) plus modulation depth max(round(4 k), 1) plus 1, four
// tank delay lines (672, 4453, 1800, 3720) and two output allpasses a side
// (677, 913). The layout is what the graph's storage budget is charged and
// what the reverb is built from (DattorroReverb::layout).
#pragma once

#include <dsp_core/memory/storage.hpp>

#include <array>
#include <cstdint>

namespace fx_core {

struct DattorroLayout {
    float sample_rate = 0.0F; // the sanitised rate the lengths are for
    std::uint64_t predelay = 0;
    std::array<std::uint64_t, 4> input_allpasses{};
    std::array<std::uint64_t, 4> tank_allpass_bases{};
    std::uint64_t modulation_depth = 0;            // samples
    std::array<std::uint64_t, 4> tank_allpasses{}; // base + depth + 1
    std::array<std::uint64_t, 4> tank_lines{};
    std::array<std::uint64_t, 4> output_allpasses{}; // left A, B, right C, D
    // The LFO increments of the tank allpasses, radians a sample.
    std::array<float, 4> lfo_increments{};
    // 4 bytes a sample, one allocation a buffer.
    dsp_core::StorageSize storage;

    // The lengths of all 17 buffers: predelay, input allpasses, tank
    // allpasses, tank lines, output allpasses.
    [[nodiscard]] std::array<std::uint64_t, 17> buffer_lengths() const noexcept;

    friend bool operator==(const DattorroLayout&, const DattorroLayout&) = default;
};

} // namespace fx_core
