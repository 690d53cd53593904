// The block loop of a WAV export. The renderer is a parameter so that a
// test can hand the loop samples no engine would make.
#pragma once

#include <lutmora_engine/service/export/wav/float_wav_writer.hpp>
#include <lutmora_engine/service/export/wav/wav_export.hpp>

#include "service/export/export_refusal.hpp"
#include "service/export/wav/wav_refusal.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace lutmora_engine::wav::detail {

// Writes `total_frames` frames in blocks of 1024: before each block
// `cancelled` (when not empty) may stop the loop with "Export cancelled",
// `render(left, right)` fills the block's planes (or leaves them as they
// are: they start silent), every sample is checked finite, left plane
// first, and raises the peak, and the block is written. Gives the peak or
// the first refusal.
template <typename Render>
[[nodiscard]] std::expected<float, std::string>
write_blocks(std::uint64_t total_frames, const CancelTest& cancelled, Render&& render,
             FileWavWriter& writer) {
    std::array<float, export_block_frames> left{};
    std::array<float, export_block_frames> right{};
    float peak = 0.0f;
    for (std::uint64_t written = 0; written < total_frames;) {
        const auto frames = static_cast<std::size_t>(
            std::min<std::uint64_t>(export_block_frames, total_frames - written));
        if (cancelled && cancelled()) {
            return export_refusal::refuse(export_refusal::Refusal::Cancelled);
        }
        const std::span<float> block_left = std::span(left).first(frames);
        const std::span<float> block_right = std::span(right).first(frames);
        if (auto rendered = render(block_left, block_right); !rendered) {
            return std::unexpected(std::move(rendered.error()));
        }
        for (const std::span<float> plane : {block_left, block_right}) {
            for (const float sample : plane) {
                if (!std::isfinite(sample)) {
                    return refuse(WavRefusal::NonfinitePcm);
                }
                peak = std::max(peak, std::fabs(sample));
            }
        }
        if (auto block = write_float_block(writer, block_left, block_right); !block) {
            return std::unexpected(block.error().message());
        }
        written += frames;
    }
    return peak;
}

} // namespace lutmora_engine::wav::detail
