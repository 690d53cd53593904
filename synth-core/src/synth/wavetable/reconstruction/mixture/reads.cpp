// Level and mixture enclosures over a box.
#include <synth_core/synth/wavetable/reconstruction/mixture/reads.hpp>

#include "synth/phase_reconstruction/enclosure_magnitude.hpp"

#include <synth_core/synth/wavetable/reconstruction/mixture/plan.hpp>

#include <base_core/invariant.hpp>
#include <dsp_core/enclosure/interval.hpp>
#include <dsp_core/frames/grid.hpp>

#include <algorithm>
#include <cmath>

namespace synth_core::wavetable {

namespace {

namespace interval = dsp_core::interval;
using dsp_core::Enclosure;

// An empty `a` means nothing has been gathered yet, so the first `b` is returned unchanged and
// callers can start from nullopt.
Enclosure hull(std::optional<Enclosure> a, Enclosure b) noexcept {
    return a ? Enclosure{std::min(a->lower, b.lower), std::max(a->upper, b.upper)} : b;
}

// v + w (u - v): the blend from v toward u by the weights w.
Enclosure blend(Enclosure v, Enclosure u, Enclosure w) noexcept {
    // v enters twice and interval arithmetic treats the two uses as independent, so the result
    // holds the true range but can be wider: v = u = w = [0, 1] gives [-1, 2].
    return interval::add(v, interval::mul(w, interval::sub(u, v)));
}

} // namespace

std::optional<Enclosure> MixtureReads::level_enclosure(const WavetableTemplate& wavetable,
                                                       std::size_t level, double a, double b,
                                                       Enclosure morph) noexcept {
    LUTMORA_INVARIANT(level < wavetable.levels().size(), "a level read lies within the template");
    const MipLevel& mip = wavetable.levels()[level];
    const std::size_t frames = mip.frames.size();
    if (frames == 0) {
        return std::nullopt;
    }
    // Morph 0 to 1 spans the gaps between frames, not the frames: with 5 frames, morph 0.25 to 0.5
    // becomes positions 1 to 2.
    const auto last = static_cast<double>(frames - 1);
    const double p = std::clamp(morph.lower, 0.0, 1.0) * last;
    const double q = std::clamp(morph.upper, 0.0, 1.0) * last;
    // The outward step covers the rounding of the products above, and the clamp then brings the
    // ends back onto existing frames.
    const Enclosure positions =
        interval::clamp(interval::outward(std::min(p, q), std::max(p, q)), 0.0, last);
    const dsp_core::FrameGrid grid = mip.grid();
    const auto frame_value = [&](std::size_t i) {
        return dsp_core::frames::grid_enclosure(grid, i, a, b, mip.frames[i].table->value_bounds);
    };
    std::optional<Enclosure> out;
    for (std::size_t i = 0; i < frames; ++i) {
        const auto index = static_cast<double>(i);
        const double from = std::max(positions.lower, index);
        // Segment i runs from frame i to frame i + 1. Positions 1.5 to 2.5 skip segment 0, take
        // weights 0.5 to 1 in segment 1 and 0 to 0.5 in segment 2.
        const double to = std::min({positions.upper, index + 1.0, last});
        // The negated comparison also skips a segment whose end is NaN.
        if (!(from <= to)) {
            continue;
        }
        Enclosure v = frame_value(i);
        // The last frame has no right neighbour, so its value stands alone; this also serves a
        // level with a single frame.
        if (i + 1 < frames) {
            const Enclosure w = interval::clamp({from - index, to - index}, 0.0, 1.0);
            v = blend(v, frame_value(i + 1), w);
        }
        out = hull(out, v);
    }
    return out;
}

std::optional<Enclosure> MixtureReads::enclosure(const WavetableTemplate& wavetable, double a,
                                                 double b, Enclosure morph, Enclosure frequency,
                                                 double lookup_rate) noexcept {
    if (!std::isfinite(a) || !std::isfinite(b) || !interval::has_finite_bounds(morph) ||
        !interval::has_finite_bounds(frequency)) {
        return std::nullopt;
    }
    const Enclosure f = phase_reconstruction::magnitude_enclosure(frequency);
    const double limit = limit_share * lookup_rate;
    const std::span<const MipLevel> levels = wavetable.levels();
    std::optional<Enclosure> out;
    for (std::size_t j = 0; j < levels.size(); ++j) {
        const bool last = j + 1 == levels.size();
        const auto harmonics = static_cast<double>(levels[j].harmonics);
        // Even the lowest frequency pushes this level's top harmonic past the limit. The last
        // level is exempt because no poorer one could take over.
        if (!last && harmonics * f.lower > limit) {
            continue;
        }
        // The next richer level already serves the whole range, so this one is not reached.
        if (j >= 1 && limit >= static_cast<double>(levels[j - 1].harmonics) * f.upper) {
            continue;
        }
        const Enclosure share{
            j == 0 ? f.lower
                   : std::max(f.lower, limit / static_cast<double>(levels[j - 1].harmonics)),
            last ? f.upper : std::min(f.upper, limit / harmonics)};
        // A share whose lower end lies above its upper end holds no frequency and adds nothing to
        // the hull.
        if (!interval::has_finite_bounds(share) || share.lower > share.upper) {
            continue;
        }
        const std::optional<Enclosure> here = level_enclosure(wavetable, j, a, b, morph);
        // One unreadable level fails the whole read, since a hull of the others would not cover
        // the box.
        if (!here) {
            return std::nullopt;
        }
        Enclosure v = *here;
        const Band band = band_of(wavetable, j, limit);
        // The width test also keeps the division below from dividing by zero.
        if (!last && band.width > 0.0) {
            const std::optional<Enclosure> next = level_enclosure(wavetable, j + 1, a, b, morph);
            if (!next) {
                return std::nullopt;
            }
            // The weight is 0 at the band's start and 1 at its end. A start of 0.08, a width of
            // 0.02 and a share of 0.05 to 0.09 give -1.5 to 0.5, clamped to 0 to 0.5.
            const Enclosure w =
                interval::clamp(interval::div(interval::sub(share, interval::point(band.start)),
                                              interval::point(band.width)),
                                0.0, 1.0);
            v = blend(v, *next, w);
        }
        out = hull(out, v);
    }
    if (!out || !interval::is_finite(*out)) {
        return std::nullopt;
    }
    return out;
}

} // namespace synth_core::wavetable
