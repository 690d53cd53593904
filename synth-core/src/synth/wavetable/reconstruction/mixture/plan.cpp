// Binding a geometry to its plan entries, and the cell tables of the plan.
#include <synth_core/synth/wavetable/reconstruction/mixture/plan.hpp>

#include <base_core/invariant.hpp>

#include <cmath>

namespace synth_core::wavetable {

namespace {

bool is_bound(double x) noexcept {
    return std::isfinite(x) && x >= 0.0; // -0 passes
}

} // namespace

// A level's band ends at limit / harmonics and starts where the previous level's band ends; level
// 0 has no predecessor and starts at half its own end. With limit 1 and harmonics 4 then 2, level
// 0 covers 0.125 to 0.25 and level 1 covers 0.25 to 0.5.
Band band_of(const WavetableTemplate& wavetable, std::size_t level, double limit) noexcept {
    const std::span<const MipLevel> levels = wavetable.levels();
    LUTMORA_INVARIANT(level < levels.size(), "a band belongs to a level of the template");
    const double start = level == 0 ? limit / (2.0 * static_cast<double>(levels[0].harmonics))
                                    : limit / static_cast<double>(levels[level - 1].harmonics);
    // The second member is a width, not an end, hence the subtraction of start.
    return {start, limit / static_cast<double>(levels[level].harmonics) - start};
}

// Holding the template and the lease as members keeps both for as long as the plan exists.
BoundMixturePlan::BoundMixturePlan(std::shared_ptr<const WavetableTemplate> wavetable,
                                   std::vector<MixturePlanEntry> entries, double lookup_rate,
                                   double limit,
                                   std::optional<dsp_core::Reservation> lease) noexcept
    : wavetable_(std::move(wavetable)), entries_(std::move(entries)), lookup_rate_(lookup_rate),
      limit_(limit), lease_(std::move(lease)) {}

std::vector<MixturePlanEntry> MixturePlan::collect_entries(std::uint64_t level_count,
                                                           std::uint64_t entry_bytes,
                                                           const WavetableTemplate& wavetable,
                                                           double limit) {
    // Ties the byte count, which bind_rate compares with the lease, to the entries really stored;
    // a change in the size of MixturePlanEntry that the geometry does not follow stops here.
    LUTMORA_INVARIANT(level_count <= wavetable.levels().size() &&
                          entry_bytes == level_count * sizeof(MixturePlanEntry),
                      "plan entries belong to the levels of their template");
    std::vector<MixturePlanEntry> entries;
    // Reserving the full count up front means the loop never reallocates.
    entries.reserve(level_count);
    for (std::size_t i = 0; i < level_count; ++i) {
        const Band band = band_of(wavetable, i, limit);
        entries.push_back({wavetable.levels()[i].harmonics, band.start, band.width,
                           wavetable.levels()[i].level_bound});
    }
    return entries;
}

std::expected<BoundMixturePlan, WavetableMixtureError>
MixturePlan::bind_rate(const MixtureGeometry& geometry,
                       std::optional<dsp_core::Reservation> lease) {
    // Tested again although prepare did so: the floating-point control state belongs to the thread
    // and may have changed since, or differ on the thread that binds.
    if (!supported_arithmetic()) {
        return std::unexpected(WavetableMixtureError::UnsupportedArithmetic);
    }
    // The lease is optional, but one that is given must match the entry storage exactly; a
    // geometry of zero bytes expects zero in both fields.
    if (lease) {
        const dsp_core::StorageSize expected{geometry.entry_bytes,
                                             geometry.entry_bytes == 0 ? 0u : 1u};
        LUTMORA_INVARIANT(lease->size() == expected, "rate binding geometry lease mismatch");
    }
    const double limit = limit_share * geometry.lookup_rate;
    std::vector<MixturePlanEntry> entries =
        collect_entries(geometry.level_count, geometry.entry_bytes, *geometry.wavetable, limit);
    // Every entry is checked before a plan exists. A harmonic count of zero yields an infinite or
    // NaN band, and harmonics that grew from one level to the next would give a negative width;
    // both are refused.
    bool finite = is_bound(limit);
    for (const MixturePlanEntry& entry : entries) {
        finite = finite && is_bound(entry.band_start) && is_bound(entry.band_width) &&
                 is_bound(entry.level_bound);
    }
    if (!finite) {
        return std::unexpected(WavetableMixtureError::NonfiniteBounds);
    }
    // The template pointer is copied from the const geometry, so the geometry can be bound again,
    // while the entries and the lease are moved into the plan.
    return BoundMixturePlan(geometry.wavetable, std::move(entries), geometry.lookup_rate, limit,
                            std::move(lease));
}

// Returns a view of cells owned by the template, without copying them, so it must not outlive the
// template. A bad rate or an index out of range gives nullopt, which affine_cells and build treat
// as a reason to decline.
std::optional<CellTableView> WavetableInspection::view(const BoundMixturePlan& plan,
                                                       std::uint64_t level,
                                                       std::uint64_t frame) noexcept {
    if (!std::isfinite(plan.lookup_rate()) || !(plan.lookup_rate() > 0.0)) {
        return std::nullopt;
    }
    const std::span<const MipLevel> levels = plan.wavetable().levels();
    // The level is tested first because the frame test already indexes levels with it.
    if (level >= levels.size() || frame >= levels[level].frames.size()) {
        return std::nullopt;
    }
    const std::vector<dsp_core::FrameCell>& cells = levels[level].frames[frame].table->cells;
    return CellTableView{cells, cells.size()};
}

} // namespace synth_core::wavetable
