// One block of what the device played, as the capture tap hands it to a
// non-real-time reader.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pcm_core {

inline constexpr std::size_t capture_block_frames = 256;
// The layout of `CaptureBlock` a reader expects.
inline constexpr std::uint32_t capture_block_layout = 1;

struct CaptureBlock {
    std::array<float, capture_block_frames> left{};
    std::array<float, capture_block_frames> right{};
    std::uint64_t epoch = 0;       // from 1; rises on each change of sample rate
    std::uint64_t sequence = 0;    // 1 for the writer's first full block
    std::uint64_t start_frame = 0; // of the block's first frame, counted from the last rate change
    std::uint32_t sample_rate = 0;
    std::uint32_t layout = capture_block_layout;
};
static_assert(sizeof(CaptureBlock) == 2080, "a capture block is 2080 bytes");

} // namespace pcm_core
