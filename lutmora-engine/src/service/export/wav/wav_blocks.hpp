// The block loop of a WAV export. The renderer is a parameter so that a
// test can hand the loop samples no engine would make.
#pragma once

#include <lutmora_engine/infra/audio/runtime/performance/offline_renderer.hpp>
#include <lutmora_engine/service/export/wav/float_wav_writer.hpp>
#include <lutmora_engine/service/export/wav/wav_export.hpp>

#include "service/export/export_refusal.hpp"
#include "service/export/wav/plane_scan.hpp"
#include "service/export/wav/wav_refusal.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace lutmora_engine::wav::detail {

// One block after its render: every sample is checked finite, left plane
// first, and raises `peak`, and the block is written; the first refusal.
[[nodiscard]] inline std::expected<void, std::string> check_and_write(std::span<const float> left,
                                                                      std::span<const float> right,
                                                                      float& peak,
                                                                      FileWavWriter& writer) {
    for (const std::span<const float> plane : {left, right}) {
        const PlaneScan scan = scan_plane(plane);
        if (!scan.finite) {
            return refuse(WavRefusal::NonfinitePcm);
        }
        peak = std::max(peak, scan.peak);
    }
    if (auto block = write_float_block(writer, left, right); !block) {
        return std::unexpected(block.error().message());
    }
    return {};
}

// Writes `total_frames` frames in blocks of 1024: before each block
// `cancelled` (when not empty) may stop the loop with "Export cancelled",
// `render(left, right)` fills the block's planes (or leaves them as they
// are: they start silent), and check_and_write takes it. Gives the peak or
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
        if (auto taken = check_and_write(block_left, block_right, peak, writer); !taken) {
            return std::unexpected(std::move(taken.error()));
        }
        written += frames;
    }
    return peak;
}

// write_blocks with the render on a thread of its own, ahead of the block
// being checked and written, so that the two overlap. The render is asked
// for `batch` blocks at a time (fewer at the end), one span of frames; this
// thread asks `cancelled` before each block and reports refusals where
// write_blocks would, except that a render refusal is reported at the
// first block of the batch that refused. Blocks rendered past a stop are
// dropped. `render` must not touch what `cancelled` or the writer use.
template <typename Render>
[[nodiscard]] std::expected<float, std::string>
write_blocks_ahead(std::uint64_t total_frames, const CancelTest& cancelled, Render&& render,
                   FileWavWriter& writer) {
    constexpr std::uint64_t batch = 16;
    constexpr std::uint64_t ahead = 4 * batch;
    static_assert(batch * export_block_frames <= performance::offline_block_frames);
    const std::uint64_t blocks = (total_frames + export_block_frames - 1) / export_block_frames;
    const auto frames_from = [&](std::uint64_t b, std::uint64_t count) {
        return static_cast<std::size_t>(std::min<std::uint64_t>(
            count * export_block_frames, total_frames - b * export_block_frames));
    };
    // The ring of blocks, its left planes and then its right planes, so that
    // a batch's planes are two spans.
    std::vector<float> planes(2 * ahead * export_block_frames, 0.0f);
    const auto plane = [&](std::uint64_t b, std::uint64_t count, std::size_t side) {
        return std::span(planes).subspan((side * ahead + b % ahead) * export_block_frames,
                                         frames_from(b, count));
    };
    // The render publishes `rendered` after every batch, and `blocks` + 1
    // when it has ended; `refused_at` is the first block of the batch that
    // refused (`blocks` while none did).
    std::atomic<std::uint64_t> rendered{0};
    std::atomic<std::uint64_t> taken{0};
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> refused_at{blocks};
    std::string refusal;
    std::jthread renderer([&] {
        for (std::uint64_t b = 0; b < blocks; b += batch) {
            for (std::uint64_t t = taken.load(std::memory_order_acquire);
                 b + batch - t > ahead && !stop.load(std::memory_order_acquire);
                 t = taken.load(std::memory_order_acquire)) {
                taken.wait(t, std::memory_order_acquire);
            }
            if (stop.load(std::memory_order_acquire)) {
                break;
            }
            if (auto block = render(plane(b, batch, 0), plane(b, batch, 1)); !block) {
                refusal = std::move(block.error());
                refused_at.store(b, std::memory_order_relaxed);
                break;
            }
            rendered.store(std::min(blocks, b + batch), std::memory_order_release);
            rendered.notify_one();
        }
        rendered.store(blocks + 1, std::memory_order_release);
        rendered.notify_one();
    });
    const auto finish = [&] {
        stop.store(true, std::memory_order_release);
        taken.fetch_add(ahead, std::memory_order_acq_rel); // wakes a render waiting for room
        taken.notify_one();
        renderer.join();
    };
    float peak = 0.0f;
    for (std::uint64_t b = 0; b < blocks; ++b) {
        if (cancelled && cancelled()) {
            finish();
            return export_refusal::refuse(export_refusal::Refusal::Cancelled);
        }
        for (std::uint64_t r = rendered.load(std::memory_order_acquire); r <= b;
             r = rendered.load(std::memory_order_acquire)) {
            rendered.wait(r, std::memory_order_acquire);
        }
        if (b == refused_at.load(std::memory_order_relaxed)) {
            finish();
            return std::unexpected(std::move(refusal));
        }
        if (auto block = check_and_write(plane(b, 1, 0), plane(b, 1, 1), peak, writer); !block) {
            finish();
            return std::unexpected(std::move(block.error()));
        }
        if ((b + 1) % batch == 0) {
            taken.store(b + 1, std::memory_order_release);
            taken.notify_one();
        }
    }
    finish();
    return peak;
}

} // namespace lutmora_engine::wav::detail
