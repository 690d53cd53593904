// A mixture geometry bound to its lookup rate: the band law of the mip
// levels as plan entries, paid from a memory lease. This is the moment bank
// the Moment20 source reads.
//
// With Λ = 0.45 × lookup rate, level i is alias-free for |f| <= Λ / H_i.
// Its band starts at Λ / (2 H_0) for level 0 and at Λ / H_(i-1) above, and
// ends at Λ / H_i; inside it the mixture crosses over linearly from level i
// (weight 1 at the start) to level i + 1 (weight 1 at the end), below it
// level i stands alone, and the last level has no successor. The entries'
// binary64 start and width define that law: every reading of the mixture
// uses them.
#pragma once

#include <synth_core/synth/common/render_fault.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/geometry.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/template.hpp>

#include <dsp_core/frames/frame.hpp>
#include <dsp_core/memory/resources.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace synth_core::wavetable {

// Λ = limit_share × the lookup rate: the highest frequency a level may carry.
inline constexpr double limit_share = 0.45;

struct MixturePlanEntry {
    std::uint64_t harmonics = 0; // H_i
    double band_start = 0.0;     // Hz
    double band_width = 0.0;     // Hz
    double level_bound = 0.0;    // V_i

    friend bool operator==(const MixturePlanEntry&, const MixturePlanEntry&) = default;
};
static_assert(sizeof(MixturePlanEntry) == 32, "a plan entry is the 32 bytes its lease pays");

// A level's band in binary64: start Λ / (2 H_0) for level 0, Λ / H_(i-1)
// above; width Λ / H_i - start.
struct Band {
    double start = 0.0;
    double width = 0.0;
};
[[nodiscard]] Band band_of(const WavetableTemplate& wavetable, std::size_t level,
                           double limit) noexcept;

class BoundMixturePlan {
public:
    BoundMixturePlan(BoundMixturePlan&&) noexcept = default;
    BoundMixturePlan& operator=(BoundMixturePlan&&) noexcept = default;
    BoundMixturePlan(const BoundMixturePlan&) = delete;
    BoundMixturePlan& operator=(const BoundMixturePlan&) = delete;

    [[nodiscard]] const WavetableTemplate& wavetable() const noexcept { return *wavetable_; }
    [[nodiscard]] const std::shared_ptr<const WavetableTemplate>&
    shared_wavetable() const noexcept {
        return wavetable_;
    }
    [[nodiscard]] std::span<const MixturePlanEntry> entries() const noexcept { return entries_; }
    [[nodiscard]] double lookup_rate() const noexcept { return lookup_rate_; }
    [[nodiscard]] double limit() const noexcept { return limit_; } // Λ
    [[nodiscard]] const std::optional<dsp_core::Reservation>& lease() const noexcept {
        return lease_;
    }
    // The 25 non-negative finite bounds the Moment20 integration reads first.
    [[nodiscard]] const CoefficientBounds& head() const noexcept { return wavetable_->head(); }
    // What identifies the plan a classification was made for.
    [[nodiscard]] const void* identity() const noexcept { return entries_.data(); }

private:
    friend struct MixturePlan;
    BoundMixturePlan(std::shared_ptr<const WavetableTemplate> wavetable,
                     std::vector<MixturePlanEntry> entries, double lookup_rate, double limit,
                     std::optional<dsp_core::Reservation> lease) noexcept;

    std::shared_ptr<const WavetableTemplate> wavetable_;
    std::vector<MixturePlanEntry> entries_;
    double lookup_rate_ = 0.0;
    double limit_ = 0.0;
    std::optional<dsp_core::Reservation> lease_;
};

// The compiled moment bank of a wavetable asset is its bound plan.
using MomentBank = BoundMixturePlan;

struct MixturePlan {
    // The entries of the geometry's n levels at Λ = 0.45 × its lookup rate.
    // A template with fewer levels than n is a program fault.
    [[nodiscard]] static std::vector<MixturePlanEntry>
    collect_entries(std::uint64_t level_count, std::uint64_t entry_bytes,
                    const WavetableTemplate& wavetable, double limit);

    // Binds the geometry: UnsupportedArithmetic unless supported_arithmetic();
    // a lease whose size is not (n × 32 bytes, 1 allocation) (or (0, 0) for
    // no bytes) breaks "rate binding geometry lease mismatch"; NonfiniteBounds
    // unless Λ and every entry's start, width and level bound are finite and
    // not below 0. The lease is consumed either way (released on a refusal).
    // Allocates the entries: bind before rendering.
    [[nodiscard]] static std::expected<BoundMixturePlan, WavetableMixtureError>
    bind_rate(const MixtureGeometry& geometry, std::optional<dsp_core::Reservation> lease);
};

// A frame's cell table at one level.
struct CellTableView {
    std::span<const dsp_core::FrameCell> cells;
    std::uint64_t count = 0;
};

struct WavetableInspection {
    // The cell table of frame `frame` at level `level`; none when either does
    // not exist or the plan's lookup rate is not finite and positive.
    [[nodiscard]] static std::optional<CellTableView>
    view(const BoundMixturePlan& plan, std::uint64_t level, std::uint64_t frame) noexcept;
};

} // namespace synth_core::wavetable
