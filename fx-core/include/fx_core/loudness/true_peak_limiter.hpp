// The true-peak limiter: a lookahead limiter that keeps the reconstructed
// (inter-sample) peaks of its output under a ceiling.
//
// The trimmed input is measured by the true-peak history as it arrives and
// delayed by 384 frames, three blocks of 128. Each block has one pair of
// gains (left, right) at its start; inside a block the gain moves from the
// block's gain to the next block's along
//     w = g + contour (smootherstep(g) - g),   g = position / 128,
// linear at contour 0, smootherstep (6g^5 - 15g^4 + 10g^3) at 1. A peak
// lowers the needed gain of every block whose gain reaches it; once no
// later frame can reach a block (at the end of the block after it), its
// gain is settled: the two channels pulled together by the transient link,
// an instant drop to the needed gain with a hold of ceil(hold / block)
// blocks, else a recovery with the release time, slowed up to five times
// by a program level that follows how deep the limiting has been, and the
// channels' recoveries pulled to the slower one by the release link. The
// gains land two blocks before the delayed frames they scale, so the
// output is scaled before its peaks arrive. The ceiling gain sits 0.17 dB
// below the ceiling (x cos(pi / 16)), a margin for the reconstruction's
// error. Binary32; the first 384 frames are 0; no allocation after build.
#pragma once

#include <fx_core/loudness/reconstruction.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace fx_core {

// The limiter's values, sanitised: each not finite takes its default, then
// is held to its range.
struct LimiterSettings {
    float trim_db = 0.0F;          // -24 ..= 24
    float ceiling_dbtp = -1.0F;    // -24 ..= 0
    float release_ms = 75.0F;      // 5 ..= 1000
    float hold_ms = 0.0F;          // 0 ..= 200
    float program_release = 0.35F; // 0 ..= 1
    float transient_link = 1.0F;   // 0 ..= 1
    float release_link = 1.0F;     // 0 ..= 1
    float contour = 0.65F;         // 0 ..= 1

    // The settings of the eight values in the order trim, ceiling, release,
    // hold, program release, transient link, release link, contour.
    [[nodiscard]] static LimiterSettings of(std::span<const float, 8> values) noexcept;

    friend bool operator==(const LimiterSettings&, const LimiterSettings&) = default;
};

// One block's gains: the least each channel needs within the block, and
// the settled gains at its start.
struct LimiterBlockGains {
    std::array<float, 2> needed{1.0F, 1.0F};
    std::array<float, 2> settled{1.0F, 1.0F};

    friend bool operator==(const LimiterBlockGains&, const LimiterBlockGains&) = default;
};

class TruePeakLimiter {
public:
    static constexpr std::size_t parameter_count = 8;
    static constexpr std::uint64_t block_frames = 128;
    static constexpr std::size_t block_slots = 8;
    static constexpr std::size_t lookahead_frames = 384;
    // cos(pi / 16) in binary32: the ceiling gain's margin below the ceiling.
    static constexpr float ceiling_margin = 0.98078525F;

    // The limiter of `values` (see LimiterSettings::of) at `sample_rate`
    // (48000 when not finite, at least 1). Builds the process's
    // reconstruction table on first use.
    TruePeakLimiter(std::span<const float, parameter_count> values, float sample_rate) noexcept;

    // New settings; the trim target and the ceiling gain are derived again
    // only when their values changed.
    void update(std::span<const float, parameter_count> values) noexcept;

    [[nodiscard]] std::array<float, 2> process(float left, float right) noexcept;

    // History and lookahead cleared, every block gain 1, the frame count,
    // hold counters and program levels 0, the trim at its target.
    void reset() noexcept;
    // Nothing but zeros waits in the lookahead.
    [[nodiscard]] bool is_silent() const noexcept { return lookahead_nonzero_ == 0; }

    [[nodiscard]] const LimiterSettings& settings() const noexcept { return settings_; }
    [[nodiscard]] float sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] float block_ms() const noexcept { return block_ms_; }
    [[nodiscard]] float ceiling_gain() const noexcept { return ceiling_gain_; }
    [[nodiscard]] float trim() const noexcept { return trim_; }
    [[nodiscard]] std::uint32_t hold_blocks() const noexcept { return hold_blocks_; }
    [[nodiscard]] const std::array<std::uint32_t, 2>& hold_counters() const noexcept {
        return hold_;
    }
    [[nodiscard]] const std::array<float, 2>& gains() const noexcept { return gains_; }
    [[nodiscard]] const std::array<float, 2>& program_levels() const noexcept { return program_; }
    // The gains of block `block` (its slot, block mod 8).
    [[nodiscard]] const LimiterBlockGains& block_gains(std::uint64_t block) const noexcept {
        return slots_[block % block_slots];
    }
    [[nodiscard]] std::uint64_t frames() const noexcept { return frame_; }

private:
    void settle_block(std::uint64_t block) noexcept;

    TruePeakHistory detector_;
    std::array<PeakEntry, lookahead_frames> lookahead_{};
    std::size_t lookahead_nonzero_ = 0;
    std::array<LimiterBlockGains, block_slots> slots_{};
    std::uint64_t frame_ = 0;
    std::array<float, 2> gains_{1.0F, 1.0F};
    std::array<std::uint32_t, 2> hold_{};
    std::array<float, 2> program_{};

    LimiterSettings settings_;
    float sample_rate_;
    float block_ms_;
    float program_coefficient_;
    float trim_ = 1.0F;
    float trim_target_ = 1.0F;
    float trim_coefficient_;
    float ceiling_gain_ = 1.0F;
    std::uint32_t hold_blocks_ = 0;
};

} // namespace fx_core
