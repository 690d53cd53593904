// The stereo detune's splice search.
#include <fx_core/spatial/detune/splice_search.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace fx_core {
namespace {

// Finds the delay at which a read head can jump with the least audible seam. A template of 32
// points is taken at the current position, and candidate delays are scored by how closely the
// history there resembles it. find_splice() narrows down from a coarse grid to a fine one and
// finally to a parabola between grid points.
constexpr std::size_t template_points = 32;
constexpr double template_seconds = 0.008;
constexpr double silent_template = 1e-8;
constexpr double distance_penalty = 0.002;
constexpr int coarse_steps = 48;
constexpr double fine_divisions = 384.0;
constexpr int fine_reach = 7;
constexpr double flattest_curvature = -1e-9;

// Holds the template and its energy so that they are read once per search. It keeps a reference to
// the search, which must outlive it.
class Scorer {
public:
    explicit Scorer(const SpliceSearch& search) noexcept
        : search_(search), spacing_(search.sample_rate * template_seconds / template_points),
          span_(search.high - search.low) {
        for (std::size_t j = 0; j < template_points; ++j) {
            template_[j] = point(search.template_position + static_cast<double>(j) * spacing_);
            energy_ += template_[j] * template_[j];
        }
    }

    [[nodiscard]] double energy() const noexcept { return energy_; }

    // Equal waveforms score 1 before the penalty. Unlike a plain normalised correlation, a level
    // difference costs too: the same shape at half amplitude gives 2 x 0.5 / (0.25 + 1) = 0.8. The
    // penalty favours delays near the expected one.
    [[nodiscard]] double score(double g) const noexcept {
        double correlation = 0.0;
        double power = 0.0;
        for (std::size_t j = 0; j < template_points; ++j) {
            const double x = point(g + static_cast<double>(j) * spacing_);
            correlation += template_[j] * x;
            power += x * x;
        }
        // A range of no width has no distance to stray over.
        const double penalty =
            span_ > 0.0 ? distance_penalty * std::fabs(g - search_.expected) / span_ : 0.0;
        return 2.0 * correlation / (power + energy_) - penalty;
    }

private:
    [[nodiscard]] double point(double delay) const noexcept {
        const double own = search_.line.read_cubic(delay).value;
        const double other = search_.other.read_cubic(delay).value;
        // A link of 0 compares this channel alone, and 1 the other channel alone.
        return own + (other - own) * search_.link;
    }

    const SpliceSearch& search_;
    double spacing_;
    double span_;
    std::array<double, template_points> template_{};
    double energy_ = 0.0;
};

} // namespace

double find_splice(const SpliceSearch& search) noexcept {
    LUTMORA_INVARIANT(search.low <= search.high, "a splice search range is ordered");
    const Scorer scorer(search);
    // Near silence there is nothing to match, and leaving here also keeps the score's divisor
    // above zero.
    if (scorer.energy() < silent_template) {
        return search.expected;
    }
    const double lo = search.low;
    const double hi = search.high;
    double best = search.expected;
    double best_score = scorer.score(best);
    const auto consider = [&](double g) {
        const double s = scorer.score(g);
        // The strict comparison means a tie keeps the earlier choice, starting with the expected
        // delay.
        if (s > best_score) {
            best = g;
            best_score = s;
        }
    };
    for (int n = 0; n <= coarse_steps; ++n) {
        consider(lo + static_cast<double>(n) * (hi - lo) / coarse_steps);
    }
    // A fine step is an eighth of a coarse one, so seven steps each way fill the gap up to the
    // neighbouring coarse points. For a range of 960 samples the steps are 20 and 2.5.
    const double h = (hi - lo) / fine_divisions;
    const double centre = best;
    for (int n = -fine_reach; n <= fine_reach; ++n) {
        consider(std::clamp(centre + static_cast<double>(n) * h, lo, hi));
    }
    // The parabola needs a score on both sides, so a best too near an end is returned as it is.
    if (best < lo + h || best > hi - h) {
        return best;
    }
    const double before = scorer.score(best - h);
    const double after = scorer.score(best + h);
    const double curvature = before - 2.0 * best_score + after;
    if (curvature < flattest_curvature) {
        // The parabola's peak refines the result by at most half a step. Scores 0.8, 0.9, 0.86
        // have curvature -0.14 and move it by 0.21 h towards the higher neighbour. The curvature
        // check above rules out flat or upward curves, which have no usable peak.
        return best + h * std::clamp((before - after) / (2.0 * curvature), -0.5, 0.5);
    }
    return best;
}

} // namespace fx_core
