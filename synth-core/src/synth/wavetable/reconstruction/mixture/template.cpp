// WavetableTemplate::build: the frames checked, their series, the levels'
// components with their Taylor bounds, cell tables, trees and weighted-cell
// data, and the template-wide bounds.
#include <synth_core/synth/wavetable/reconstruction/mixture/template.hpp>

#include <synth_core/synth/wavetable/reconstruction/mixture/geometry.hpp>

#include "synth/phase_reconstruction/trajectory/upward.hpp"
#include "synth/wavetable/reconstruction/mixture/template_build.hpp"

#include <base_core/invariant.hpp>
#include <dsp_core/enclosure/interval.hpp>
#include <dsp_core/trig/sin_cos_turns.hpp>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <bit>
#include <cmath>

namespace synth_core::wavetable {

namespace {

namespace interval = dsp_core::interval;
namespace upward = phase_reconstruction::upward;
using dsp_core::Enclosure;
using Error = WavetableMixtureError;

bool frames_are_valid(std::span<const std::vector<float>> frames) noexcept {
    // The empty test has to come first, because the first frame sets the length that the others
    // must match.
    if (frames.empty() || frames.size() > most_frames) {
        return false;
    }
    const std::size_t length = frames.front().size();
    if (length < shortest_frame || length > longest_frame) {
        return false;
    }
    return std::all_of(frames.begin(), frames.end(), [length](const std::vector<float>& frame) {
        return frame.size() == length &&
               std::all_of(frame.begin(), frame.end(), [](float x) { return std::isfinite(x); });
    });
}

// H_0 = (N - 1) / 2, then halved down to 1.
std::vector<std::uint64_t> level_harmonics(std::size_t length) {
    std::vector<std::uint64_t> out;
    // A length of 2048 gives 1023, 511, 255 and so on down to 1, ten levels. Lengths 1 and 2 would
    // give an empty list, on which build() could not call front(), so shortest_frame must be at
    // least 3.
    for (std::uint64_t h = (length - 1) / 2; h >= 1; h /= 2) {
        out.push_back(h);
    }
    return out;
}

// Σ 2 |a_k| over a range of a series, upward; exactly 0 over zeros.
double twice_magnitudes(std::span<const std::complex<double>> terms) noexcept {
    double sum = 0.0;
    for (const std::complex<double>& c : terms) {
        const double magnitude = detail::upper_magnitude(c);
        // Zero terms are skipped, not added, so an exact 0 does not depend on how the upward
        // operations treat a zero operand.
        if (magnitude != 0.0) {
            sum = upward::add(sum, upward::mul(2.0, magnitude));
        }
    }
    return sum;
}

// Σ 2 |b_k - a_k| over the first `count` harmonics, upward.
double twice_step(std::span<const std::complex<double>> a, std::span<const std::complex<double>> b,
                  std::size_t count) noexcept {
    double sum = 0.0;
    for (std::size_t k = 0; k < count; ++k) {
        // Equal coefficients are skipped, so two identical neighbouring frames have a step of
        // exactly 0.
        if (b[k] == a[k]) {
            continue;
        }
        // The subtraction can round, so the differences are kept as intervals and their largest
        // magnitudes are used below.
        const Enclosure re =
            interval::sub(interval::point(b[k].real()), interval::point(a[k].real()));
        const Enclosure im =
            interval::sub(interval::point(b[k].imag()), interval::point(a[k].imag()));
        const double square =
            upward::add(upward::mul(interval::magnitude(re), interval::magnitude(re)),
                        upward::mul(interval::magnitude(im), interval::magnitude(im)));
        // std::sqrt rounds to nearest and may fall below the true root; the step to the next
        // double restores an upper bound.
        sum = upward::add(sum, upward::mul(2.0, interval::next_up(std::sqrt(square))));
    }
    return sum;
}

// One past the last non-zero harmonic of a series (0 for a silent one).
std::size_t nonzero_reach(std::span<const std::complex<double>> series) noexcept {
    // The condition tests k before decrementing it, so the body sees size - 1 down to 0 without
    // wrapping. A series of 7 whose last non-zero entry is at index 2 returns 3.
    for (std::size_t k = series.size(); k-- > 0;) {
        if (series[k] != std::complex<double>{}) {
            return k + 1;
        }
    }
    return 0;
}

std::optional<WavetableMixtureError>
first_refusal(const std::vector<std::optional<WavetableMixtureError>>& refusals) noexcept {
    for (const std::optional<WavetableMixtureError>& refusal : refusals) {
        if (refusal) {
            return refusal;
        }
    }
    return std::nullopt;
}

// body(i) for i < count, spread over the worker threads.
template <class Body>
void for_each_index(std::size_t count, const Body& body) {
    // The grain of 1 lets a range split down to single items, whose costs can differ widely. The
    // call returns only when all items are done, so results can then be read without locks; `body`
    // is shared between threads and must write only to its own slot.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 1),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                          for (std::size_t i = range.begin(); i != range.end(); ++i) {
                              body(i);
                          }
                      });
}

} // namespace

// Everything build() fills in, in order. Frames, and then the components of
// every level and frame, are independent: each is computed by one task of a
// parallel loop into its own slot, so the result does not depend on how the
// work was shared out, and the first refusal in frame (then level) order is
// the one reported.
struct TemplateBuilder {
    // Works in alternating phases: a parallel pass over the frames, a serial pass that decides
    // which tables are distinct, a parallel pass that builds those, and a serial pass that
    // assembles the levels and takes maxima. Refusals are gathered after each parallel pass,
    // before anything uses its slots.
    static std::expected<std::shared_ptr<const WavetableTemplate>, Error>
    build(std::span<const std::vector<float>> frames) {
        if (!supported_arithmetic()) {
            return std::unexpected(Error::UnsupportedArithmetic);
        }
        if (!frames_are_valid(frames)) {
            return std::unexpected(Error::HarmonicPreparation);
        }
        const std::optional<Enclosure> two_pi = dsp_core::trig::two_pi_bounds();
        if (!two_pi) {
            return std::unexpected(Error::TaylorPreparation);
        }
        std::shared_ptr<WavetableTemplate> t(new WavetableTemplate());
        const std::size_t length = frames.front().size();
        const std::vector<std::uint64_t> harmonics = level_harmonics(length);
        // The list descends, so its front is the richest level; each poorer level uses a prefix of
        // the same series.
        const std::size_t richest = harmonics.front();
        const std::size_t count = frames.size();
        t->frame_length_ = length;

        // Per frame its series and the bounds of every level's component.
        std::vector<std::vector<CoefficientBounds>> bounds(count);
        std::vector<std::optional<Error>> refusals(count);
        // Sized before the loop so that tasks assign to existing elements and never reallocate the
        // shared vector.
        t->series_.resize(count);
        {
            // Rounding the length up to a power of two makes the transform large enough for any
            // frame that harmonic_series sends through it. The scope releases it before the
            // transform for the cell tables is made.
            const EnclosureFft analysis(std::bit_ceil(length));
            for_each_index(count, [&](std::size_t f) {
                // Asked again inside the task because the floating-point environment belongs to
                // each thread: a pass on the calling thread says nothing about a worker.
                if (!supported_arithmetic()) {
                    refusals[f] = Error::UnsupportedArithmetic;
                    return;
                }
                t->series_[f] = detail::harmonic_series(frames[f], richest, analysis);
                // Checked before the bounds are computed, so a non-finite coefficient is reported
                // as HarmonicPreparation and not as the TaylorPreparation that prefix_bounds would
                // lead to.
                for (const std::complex<double>& c : t->series_[f]) {
                    if (!std::isfinite(c.real()) || !std::isfinite(c.imag())) {
                        refusals[f] = Error::HarmonicPreparation;
                        return;
                    }
                }
                std::optional<std::vector<CoefficientBounds>> d =
                    detail::prefix_bounds(t->series_[f], harmonics, *two_pi);
                if (!d) {
                    refusals[f] = Error::TaylorPreparation;
                    return;
                }
                bounds[f] = std::move(*d);
            });
        }
        if (const std::optional<Error> refusal = first_refusal(refusals)) {
            return std::unexpected(*refusal);
        }
        std::optional<std::vector<dsp_core::HarmonicRow>> rows =
            detail::harmonic_rows(richest, *two_pi);
        if (!rows) {
            return std::unexpected(Error::TaylorPreparation);
        }
        // Has to be in place before the components are assembled below, since each is given rows_.
        t->rows_ = std::move(*rows);

        // Per level and frame its component; per distinct series its cells
        // and tree. Level l of frame f stands for the series of level
        // owner[f][l], the poorest level with the same non-zero harmonics.
        const std::size_t levels = harmonics.size();
        std::vector<std::vector<std::size_t>> owner(count, std::vector<std::size_t>(levels));
        std::vector<std::pair<std::size_t, std::size_t>> tables; // (frame, level)
        std::uint64_t largest_cells = fewest_cells;
        for (std::size_t f = 0; f < count; ++f) {
            // Harmonics at or beyond `reach` are zero, so dropping them leaves the series
            // unchanged.
            const std::size_t reach = nonzero_reach(t->series_[f]);
            for (std::size_t l = 0; l < levels; ++l) {
                // A level that still holds every non-zero harmonic takes the owner of the richer
                // level before it. With harmonics 7, 3, 1 and a reach of 2, level 1 shares level
                // 0's table while level 2 gets its own; a silent frame has one table for all
                // levels.
                if (l > 0 && harmonics[l] >= reach) {
                    owner[f][l] = owner[f][l - 1];
                    continue;
                }
                owner[f][l] = l;
                // Entries are appended by frame, then by level; the assembly loop below relies on
                // this order.
                tables.emplace_back(f, l);
                // One transform serves all the tables, so it is sized for the largest cell count
                // among them.
                largest_cells = std::max(largest_cells, detail::cell_count(bounds[f][l]));
            }
        }
        const EnclosureFft fft(largest_cells);
        std::vector<std::shared_ptr<ComponentCells>> built(tables.size());
        // The slots now stand for tables instead of frames, so the list is resized and cleared.
        refusals.assign(tables.size(), std::nullopt);
        for_each_index(tables.size(), [&](std::size_t item) {
            if (!supported_arithmetic()) {
                refusals[item] = Error::UnsupportedArithmetic;
                return;
            }
            const auto [f, l] = tables[item];
            const std::span<const std::complex<double>> series(t->series_[f].data(), harmonics[l]);
            std::optional<detail::CellTable> cells = detail::cell_table(
                fft, series, bounds[f][l], detail::cell_count(bounds[f][l]), *two_pi);
            // With no cells there is no tree either, so the single test below catches both
            // failures.
            std::optional<dsp_core::MomentTree> tree =
                cells ? dsp_core::moment_tree::build(cells->cells) : std::nullopt;
            if (!tree) {
                refusals[item] = Error::ReaderPreparation;
                return;
            }
            // The cells are moved out only here, after the tree has been built from them.
            built[item] = std::make_shared<ComponentCells>(
                ComponentCells{std::move(cells->cells), cells->value_bounds, std::move(*tree),
                               cells->weighted, cells->error});
        });
        if (const std::optional<Error> refusal = first_refusal(refusals)) {
            return std::unexpected(*refusal);
        }
        t->levels_.resize(levels);
        std::size_t next = 0;
        // Frames outside and levels inside repeats the order in which `tables` was filled, which
        // is what lets next++ pick the right entry. Swapping the loops would hand tables to the
        // wrong components.
        for (std::size_t f = 0; f < count; ++f) {
            for (std::size_t l = 0; l < levels; ++l) {
                MipLevel& level = t->levels_[l];
                level.harmonics = harmonics[l];
                // Only the first frame's pass changes the size; later calls leave the entries
                // already filled as they are.
                level.frames.resize(count);
                LevelFrame& frame = level.frames[f];
                const std::span<const std::complex<double>> series(t->series_[f].data(),
                                                                   harmonics[l]);
                frame.component =
                    GeometryComponent{series, harmonics[l], bounds[f][l], t->rows_, *two_pi};
                // An owner is never a later level, so a shared table has already been set for this
                // frame when it is looked up.
                frame.table =
                    owner[f][l] == l ? built[next++] : t->levels_[owner[f][l]].frames[f].table;
            }
        }

        for (std::size_t l = 0; l < levels; ++l) {
            MipLevel& level = t->levels_[l];
            level.grid_frames.reserve(count);
            for (const LevelFrame& frame : level.frames) {
                level.grid_frames.push_back(dsp_core::Frame{frame.table->cells});
                t->base_error_ = std::max(t->base_error_, frame.table->cell_error);
            }
            if (l + 1 < levels) {
                for (const std::vector<std::complex<double>>& s : t->series_) {
                    // The harmonics this level has and the next lacks: going from 7 to 3 drops
                    // harmonics 4 to 7, at indices 3 to 6. Twice their magnitudes bounds how far
                    // the two levels can differ at any phase. The last level has no successor and
                    // is left out.
                    const std::span<const std::complex<double>> dropped(
                        s.data() + harmonics[l + 1], harmonics[l] - harmonics[l + 1]);
                    level.level_bound = std::max(level.level_bound, twice_magnitudes(dropped));
                }
            }
        }

        // Every level's bounds lie below the richest level's: its sums hold
        // every other level's terms and more.
        for (std::size_t f = 0; f < count; ++f) {
            // The front entry belongs to the richest level. head_ takes the maximum over frames
            // separately for each order, so its entries may come from different frames.
            const CoefficientBounds& d = bounds[f].front();
            for (std::size_t n = 0; n < coefficient_bounds; ++n) {
                t->head_[n] = std::max(t->head_[n], d[n]);
            }
            // Only neighbouring frames are compared, because a morph position blends two adjacent
            // ones. A single frame leaves the step bound untouched.
            if (f + 1 < count) {
                t->frame_step_bound_ = std::max(
                    t->frame_step_bound_, twice_step(t->series_[f], t->series_[f + 1], richest));
            }
        }
        // d_1 sums 2 |c_k| 2πk, which bounds the first derivative of the series with respect to
        // phase in turns.
        t->phase_slope_bound_ = t->head_[1];
        // Finite coefficients can still overflow to infinity when summed, so the sums get their
        // own test.
        if (!std::isfinite(t->frame_step_bound_) ||
            std::any_of(t->levels_.begin(), t->levels_.end(),
                        [](const MipLevel& level) { return !std::isfinite(level.level_bound); })) {
            return std::unexpected(Error::TaylorPreparation);
        }
        if (!std::isfinite(t->base_error_)) {
            return std::unexpected(Error::ReaderPreparation);
        }
        // The only mutable handle is moved into a pointer to const, so callers can share the
        // template but not change it through that pointer.
        return std::shared_ptr<const WavetableTemplate>(std::move(t));
    }
};

std::expected<std::shared_ptr<const WavetableTemplate>, WavetableMixtureError>
WavetableTemplate::build(std::span<const std::vector<float>> frames) {
    return TemplateBuilder::build(frames);
}

// Returns a view into the template's own storage, valid only while the template lives.
std::span<const std::complex<double>> WavetableTemplate::series(std::size_t frame) const noexcept {
    LUTMORA_INVARIANT(frame < series_.size(), "a template frame index lies within its frames");
    return series_[frame];
}

// d_0 is exactly 0 only when every coefficient is zero, so the last argument marks a silent
// component without scanning its series.
dsp_core::TaylorLane GeometryComponent::taylor_lane() const noexcept {
    return dsp_core::TaylorLane{harmonics, rows, angle_scale, bounds[0] == 0.0};
}

} // namespace synth_core::wavetable
