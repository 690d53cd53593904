// A recording sinc kernel set for the read tests.
#pragma once

#include <dsp_core/sample_sinc/kernel.hpp>

#include <array>
#include <cstdint>
#include <vector>

namespace sinc_test {

using dsp_core::sample_sinc::SincWindowRead;
using dsp_core::sample_sinc::StereoSample;
using dsp_core::sample_sinc::taps;

// What a kernel was handed for one lane, windows copied out.
struct Seen {
    const float* row = nullptr;
    float phase_fraction = 0.0F;
    float level_fraction = 0.0F;
    const std::int32_t* left_pointer = nullptr;
    std::array<std::int32_t, taps> left{};
    std::array<std::int32_t, taps> right{};
};

// Every kernel call appends one entry per lane; batch calls are counted.
inline std::vector<Seen> seen;
inline int batch_calls = 0;

inline Seen record(const SincWindowRead& read) {
    Seen s;
    s.row = read.row;
    s.phase_fraction = read.phase_fraction;
    s.level_fraction = read.level_fraction;
    s.left_pointer = read.left;
    for (std::size_t k = 0; k < taps; ++k) {
        s.left[k] = read.left[k];
        s.right[k] = read.right[k];
    }
    return s;
}

// A plain dot product of the row with each channel.
inline StereoSample weigh(const SincWindowRead& read) noexcept {
    StereoSample out;
    for (std::size_t k = 0; k < taps; ++k) {
        out.left += read.row[k] * static_cast<float>(read.left[k]);
        out.right += read.row[k] * static_cast<float>(read.right[k]);
    }
    return out;
}

inline StereoSample read_one(const SincWindowRead& read) noexcept {
    seen.push_back(record(read));
    return weigh(read);
}

template <std::size_t N>
void read_lanes(std::span<const SincWindowRead, N> reads,
                std::span<StereoSample, N> output) noexcept {
    ++batch_calls;
    for (std::size_t lane = 0; lane < N; ++lane) {
        seen.push_back(record(reads[lane]));
        output[lane] = weigh(reads[lane]);
    }
}

inline void reset() {
    seen.clear();
    batch_calls = 0;
}

// A table whose every coefficient names its row, so a recorded row pointer
// and a weighed output both show which row was read.
inline std::vector<float> make_table(std::size_t levels) {
    using dsp_core::sample_sinc::phase_rows;
    std::vector<float> table(levels * phase_rows * taps);
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = static_cast<float>((i / taps) % 7 + 1) / 8.0F;
    }
    return table;
}

} // namespace sinc_test
