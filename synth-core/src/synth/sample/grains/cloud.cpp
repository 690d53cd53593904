// The grain cloud: births, rendering, reset and checkpoint copy.
#include <synth_core/synth/instrument/contract/sample_buffer.hpp>
#include <synth_core/synth/sample/grains/cloud.hpp>
#include <synth_core/synth/sample/region/sample_region.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace synth_core {
namespace grain_cloud_detail {

// Plays a sample as a cloud of short windowed grains held in a fixed set of slots. A tick takes in
// the controls, handles gate and trigger edges, may give birth to one grain, and then sums the
// active grains into a stereo frame while moving each along its region. Births draw their
// variation from a seeded generator, so equal seeds and inputs repeat the same cloud. Window
// values come from a shared table, a memo or direct computation. Reset and checkpoint copy work on
// the same state without touching the slot count.
constexpr double increment_limit = 1e6;
// At a spread of 1 a factor of 1 ± 0.75 stays between 0.25 and 1.75, so an interval or size cannot
// reach 0.
constexpr double spread_depth = 0.75;
constexpr double two_to_minus_32 = 1.0 / 4294967296.0;
constexpr std::size_t wide_group = 8;
constexpr std::size_t narrow_group = 4;
// Below this many active grains a frame computes its window values.
constexpr std::uint64_t memo_threshold = 4;

[[nodiscard]] std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
    // Unsigned addition wraps on overflow, which shows as a sum below its first operand; the
    // counters then stay at the maximum.
    const std::uint64_t sum = a + b;
    return sum < a ? std::numeric_limits<std::uint64_t>::max() : sum;
}

[[nodiscard]] std::uint32_t seeded(std::uint32_t state) noexcept {
    // The xorshift generator would stay at 0 forever from a zero state.
    return state == 0 ? 1u : state;
}

// x brought into [0, period) by the non-negative remainder.
[[nodiscard]] double wrapped(double x, double period) noexcept {
    if (x >= 0.0 && x < period) {
        return x;
    }
    // fmod keeps the sign of x: -0.25 with period 1 gives -0.25, then 0.75.
    double r = std::fmod(x, period);
    if (r < 0.0) {
        r += period;
    }
    // A tiny negative remainder plus the period can round up to the period itself, which lies
    // outside the half-open range.
    return r >= period ? 0.0 : r;
}

// Kahan: sum += amount.
void compensated_add(double& sum, double& compensation, double amount) noexcept {
    // The compensation is what the last addition added too much, taken off the next amount. The
    // steps must not be reassociated, since algebraically the correction is 0 and would vanish.
    const double y = amount - compensation;
    const double t = sum + y;
    compensation = (t - sum) - y;
    sum = t;
}

[[nodiscard]] std::shared_ptr<const PreparedSample>
checked_sample(std::shared_ptr<const PreparedSample> sample) noexcept {
    LUTMORA_INVARIANT(sample != nullptr && sample->frames() > 0, "prepared sample has frames");
    return sample;
}

} // namespace grain_cloud_detail

// Decides whether a birth bound table is wanted and returns its key, or none when the memo alone
// is large enough. Only the unspread case with a positive grain rate can do without, as window
// length and spacing are then fixed.
std::optional<GrainBirthBoundKey> GrainCloud::prepare(std::uint64_t capacity,
                                                      std::span<const float> controls,
                                                      float sample_rate) noexcept {
    const std::array<float, GrainControls::input_count> no_inputs{};
    const GrainControls c = GrainControls::sanitize(GrainControls::from_lanes(no_inputs, controls));
    if (c.timing_spread == 0.0f && c.size_spread == 0.0f && c.grain_rate > 0.0f) {
        const auto layout = GrainStorageLayout::for_capacity(capacity);
        LUTMORA_INVARIANT(layout.has_value(), "compiled grain capacity is valid");
        // The frames that as many births as there are slots take at the grain rate: 64 slots at
        // 100 grains per second and 48000 Hz give 30720.
        const double alive = GrainWindow::output_rate(sample_rate) * static_cast<double>(capacity) /
                             static_cast<double>(c.grain_rate);
        if (static_cast<double>(layout->memo.value_capacity) >= alive) {
            return std::nullopt;
        }
    }
    return GrainWindow::birth_bound_key(c, sample_rate);
}

std::optional<std::uint64_t> GrainCloud::window_frames(const GrainControls& controls,
                                                       float sample_rate) noexcept {
    return GrainWindow::birth_bound_key(controls, sample_rate)
        .transform([](const GrainBirthBoundKey& key) { return key.length; });
}

// The sample is checked before its rate is read, and rate_ratio_ divides by sample_rate_, so the
// members must be initialised in that order. A 44100 Hz sample at 48000 Hz output gives a ratio of
// 0.91875.
GrainCloud::GrainCloud(std::shared_ptr<const PreparedSample> sample,
                       const GrainStorageLayout& layout, std::uint32_t base_seed,
                       GrainBoundSelector selector,
                       std::shared_ptr<const GrainBirthBoundTable> table, float sample_rate)
    : memo_(GrainWindowMemo::make(layout.memo, selector, std::move(table))),
      sample_(grain_cloud_detail::checked_sample(std::move(sample))),
      slots_(GrainSlots::allocate(layout.capacity, layout.slot_bytes)),
      sample_rate_(GrainWindow::output_rate(sample_rate)),
      rate_ratio_(static_cast<double>(sample_->sample_rate()) / sample_rate_),
      base_seed_(base_seed), random_(grain_cloud_detail::seeded(base_seed)) {
    LUTMORA_INVARIANT(slots_.size() == layout.capacity, "consumed grain storage layout");
}

// One xorshift step. The state is never 0, so the result lies strictly between 0 and 1.
double GrainCloud::draw() noexcept {
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    return static_cast<double>(random_) * grain_cloud_detail::two_to_minus_32;
}

void GrainCloud::restart_random(std::uint32_t seed) noexcept {
    // Equal seeds cancel to 0 here, which seeded() turns into 1.
    random_ = grain_cloud_detail::seeded(base_seed_ ^ seed);
}

// Makes one grain from the current controls. All seven random values are drawn before a slot is
// sought, so a dropped birth moves the generator on just as a placed one does. The order of the
// draws fixes the sound of a seed.
GrainCloud::Birth GrainCloud::spawn() noexcept {
    using namespace grain_cloud_detail;
    const GrainControls& c = controls_;
    const auto bipolar = [](double u) {
        return 2.0 * u - 1.0;
    };
    const double timing_factor =
        1.0 + bipolar(draw()) * spread_depth * static_cast<double>(c.timing_spread);
    const double size_ms =
        std::clamp(static_cast<double>(c.size_ms) *
                       (1.0 + bipolar(draw()) * spread_depth * static_cast<double>(c.size_spread)),
                   1.0, 2000.0);
    const double grain_position = std::clamp(
        scan_position_ + bipolar(draw()) * static_cast<double>(c.position_spread), 0.0, 1.0);
    // The spread is in cents: a draw at +1200 cents doubles the speed and one at -1200 halves it.
    const double pitch_ratio =
        std::exp2(bipolar(draw()) * static_cast<double>(c.pitch_spread) / 1200.0);
    // As a draw is above 0 and below 1, a chance of 0 never reverses and a chance of 1 always
    // does.
    const bool reversed = draw() < static_cast<double>(c.reverse_chance);
    const double pan =
        std::clamp(static_cast<double>(c.pan) + bipolar(draw()) * static_cast<double>(c.pan_spread),
                   -1.0, 1.0);
    // The spread is in decibels: 6 gives gains from about 0.5 to 2.
    const double gain = std::pow(10.0, static_cast<double>(c.gain_spread) * bipolar(draw()) / 20.0);

    const auto free = std::find_if(slots_.begin(), slots_.end(),
                                   [](const Grain& grain) { return !grain.active; });
    // With all slots busy the new grain is dropped and sounding ones are left alone. The timing
    // factor is still returned, because it sets the wait until the next birth.
    if (free == slots_.end()) {
        counters_.dropped = saturating_add(counters_.dropped, 1);
        return Birth{timing_factor, false};
    }
    const auto region = SampleRegion::resolve(sample_->frames(), c.start, c.end);
    LUTMORA_INVARIANT(region.has_value(), "prepared sample has frames");
    const double s = static_cast<double>(region->first);
    const double e = static_cast<double>(region->end);
    // The distance from the first to the last frame, 0 for a region of one frame.
    const double span = e - s - 1.0;

    Grain& grain = *free;
    grain.boundary_mode = c.boundary_mode;
    grain.region_start = s;
    grain.position = s + (std::isfinite(grain_position) ? grain_position : 0.0) * span;
    grain.travel = grain.position - s;
    grain.double_extent = 0.0;
    // The extent differs by mode. For a region from 100 to 200 it is the last frame, 199, when
    // clamping, the length, 100, when wrapping, and the span, 99, with a round trip of 198 when
    // reflecting.
    switch (c.boundary_mode) {
    case grain_clamp:
        grain.extent = e - 1.0;
        break;
    case grain_wrap:
        grain.extent = e - s;
        break;
    default:
        grain.extent = span;
        grain.double_extent = 2.0 * span;
        break;
    }
    grain.window = GrainWindow::of(GrainWindow::frames_of(size_ms, sample_rate_), c.window_width,
                                   c.window_skew, c.window_shape);
    // The second argument is the number of frames until the next timed birth: 480 at 48000 Hz, 100
    // grains per second and a factor of 1.
    const GrainMemoEntry entry = memo_.lookup(grain.window, sample_rate_ * timing_factor /
                                                                static_cast<double>(c.grain_rate));
    grain.memo_id = entry.id;
    grain.masked = entry.masked;
    grain.bound = entry.bound;
    grain.age = 0;
    grain.rate_factor = reversed ? -pitch_ratio : pitch_ratio;
    grain.gain = gain;
    // Equal-power panning scaled to 1 at the centre: the squares of both gains add up to 2, and
    // full right gives 0 and about 1.414.
    grain.left_gain = std::sqrt(1.0 - pan);
    grain.right_gain = std::sqrt(1.0 + pan);
    grain.active = true;
    counters_.born = saturating_add(counters_.born, 1);
    counters_.active = saturating_add(counters_.active, 1);
    return Birth{timing_factor, true};
}

// Renders one output frame. The order matters: controls and seed, then edges, scan position,
// births, and the sum last, so a grain born in this frame is already heard in it.
GrainFrame GrainCloud::tick(const GrainControls& raw, bool gate, bool trigger,
                            double rate) noexcept {
    using namespace grain_cloud_detail;
    // The stored set is the sanitized one, so a raw set that sanitizing alters, or one holding
    // NaN, compares unequal and is sanitized again on each tick.
    if (!(raw == controls_)) {
        controls_ = GrainControls::sanitize(raw);
    }
    const GrainControls& c = controls_;
    if (c.seed != last_seed_) {
        last_seed_ = c.seed;
        restart_random(c.seed);
    }

    const bool armed = armed_ || (gate && !previous_gate_);
    const bool trigger_edge = trigger && !previous_trigger_;
    // A pending start counts for one tick only.
    armed_ = false;
    previous_gate_ = gate;
    previous_trigger_ = trigger;

    const auto scan_at = [&] {
        // With no scan offset the position is used as it is, so a position of 1.0 stays at the end
        // instead of wrapping to 0.
        return scan_phase_ == 0.0 ? static_cast<double>(c.position)
                                  : wrapped(static_cast<double>(c.position) + scan_phase_, 1.0);
    };
    // A retriggered start silences the cloud and returns generator, scan and birth clock to their
    // beginning, so each such start sounds alike under the same controls. The cut grains count as
    // killed, not finished.
    if (armed && c.retrigger) {
        counters_.killed = saturating_add(counters_.killed, counters_.active);
        for (Grain& grain : slots_) {
            grain.active = false;
        }
        counters_.active = 0;
        scan_phase_ = 0.0;
        restart_random(last_seed_);
        accumulator_ = 0.0;
        compensation_ = 0.0;
        threshold_ = 1.0;
        scan_position_ = static_cast<double>(c.position);
        scan_set_ = true;
    } else if (!(c.freeze && scan_set_)) {
        scan_position_ = scan_at();
        scan_set_ = true;
    }

    bool overflow = false;
    // A trigger gives birth even with the gate closed, and a gate start does so at once instead of
    // waiting one interval. Both restart the birth clock, so the next timed grain comes a whole
    // interval later.
    if (trigger_edge || (armed && c.grain_rate > 0.0f)) {
        const Birth birth = spawn();
        overflow = !birth.placed;
        accumulator_ = 0.0;
        compensation_ = 0.0;
        threshold_ = birth.timing_factor;
    } else if (gate) {
        // The accumulator counts in births: at 100 grains per second and 48000 Hz it gains 1/480 a
        // frame and reaches a threshold of 1 after about 480 frames. The compensated sum keeps
        // these small steps from drifting.
        compensated_add(accumulator_, compensation_,
                        static_cast<double>(c.grain_rate) / sample_rate_);
        if (accumulator_ >= threshold_) {
            // Subtracting the old threshold keeps the surplus for the next interval, where setting
            // 0 would slow the average rate. It must precede the new threshold below.
            compensated_add(accumulator_, compensation_, -threshold_);
            const Birth birth = spawn();
            overflow = !birth.placed;
            threshold_ = birth.timing_factor;
        }
    }

    if (!c.freeze) {
        // Moved on after the births, so this frame's grains used the scan position from before the
        // step.
        scan_phase_ = wrapped(scan_phase_ + static_cast<double>(c.scan_rate) / sample_rate_, 1.0);
    }
    // A non-finite rate becomes 0: grains stand still but still age and end.
    const double increment = std::isfinite(rate)
                                 ? std::clamp(rate, -increment_limit, increment_limit) * rate_ratio_
                                 : 0.0;
    const GrainSum sum = memo_.has_table() ? render(increment) : render_unbound(increment);
    return GrainFrame{counters_.active, scan_position_, sum.left, sum.right, overflow};
}

// The window gain of a grain at its present age. Bound is a compile-time choice, so a cloud
// without a table skips the per-grain test. A bound grain reads the shared table and computes ages
// beyond its end; other grains are computed directly while few sound, and otherwise go through the
// memo.
template <bool Bound>
double GrainCloud::window_value(Grain& grain, std::uint64_t active) noexcept {
    const GrainWindow& window = grain.window;
    if constexpr (Bound) {
        if (grain.bound) {
            LUTMORA_INVARIANT(memo_.table != nullptr, "birth bound table");
            // The first and last frames of a window are 0, so they need no lookup.
            if (grain.age == 0 || grain.age >= window.length - 1) {
                return 0.0;
            }
            const std::vector<double>& table = memo_.table->values;
            return grain.age < table.size() ? table[grain.age] : window.value(grain.age);
        }
    }
    if (active < grain_cloud_detail::memo_threshold) {
        return window.value(grain.age);
    }
    if (grain.age == 0 || grain.age >= window.length - 1) {
        return 0.0;
    }
    return memo_.value(window, GrainMemoEntry{grain.memo_id, grain.masked, grain.bound}, grain.age);
}

// Moves a grain by one frame's step within its region, then ages it and frees its slot when the
// window is over. A clamped grain holds at the edge and still ages.
void GrainCloud::advance(Grain& grain, double increment) noexcept {
    const double s = grain.region_start;
    switch (grain.boundary_mode) {
    case grain_clamp:
        grain.position = std::clamp(grain.position + increment, s, grain.extent);
        break;
    case grain_wrap: {
        double t = grain.position + increment - s;
        if (t < 0.0 || t >= grain.extent) {
            t = grain_cloud_detail::wrapped(t, grain.extent);
        }
        grain.position = s + t;
        break;
    }
    default:
        // A region of one frame has a round trip of 0, and a remainder by 0 would make the
        // position NaN.
        if (grain.extent == 0.0) {
            grain.position = s;
            break;
        }
        // The travel runs over the way there and back: with start 100 and span 99, a travel of 120
        // is past the turn and gives 100 + (198 - 120) = 178.
        grain.travel = grain_cloud_detail::wrapped(grain.travel + increment, grain.double_extent);
        grain.position = grain.travel <= grain.extent ? s + grain.travel
                                                      : s + (grain.double_extent - grain.travel);
        break;
    }
    grain.age += 1;
    if (grain.age >= grain.window.length) {
        grain.active = false;
        counters_.active -= 1;
        counters_.finished = grain_cloud_detail::saturating_add(counters_.finished, 1);
    }
}

template <bool Bound>
GrainSum GrainCloud::render_frame(double increment) noexcept {
    using namespace grain_cloud_detail;
    // Taken once, since advance() lowers the counter during the loop and the choice between memo
    // and direct computation should be the same for all grains of a frame.
    const std::uint64_t active = counters_.active;
    double left = 0.0;
    double right = 0.0;
    std::array<StereoFrame, wide_group> reads{};
    std::array<double, wide_group> positions{};
    std::array<double, wide_group> rates{};
    const std::size_t count = slots_.size();
    for (std::size_t first = 0; first < count && active > 0; first += wide_group) {
        const std::size_t last = std::min(first + wide_group, count);
        const auto all_active = [&](std::size_t from, std::size_t to) {
            return std::all_of(slots_.begin() + static_cast<std::ptrdiff_t>(from),
                               slots_.begin() + static_cast<std::ptrdiff_t>(to),
                               [](const Grain& grain) { return grain.active; });
        };
        for (std::size_t k = first; k < last; ++k) {
            positions[k - first] = slots_[k].position;
            rates[k - first] = slots_[k].rate_factor * increment;
        }
        // Wide reads need all their lanes active. With slot 5 idle in the first group, slots 0 to
        // 3 are read as four and slots 4, 6 and 7 singly. Lanes of idle slots may hold values from
        // an earlier group, which the sum below skips.
        if (last - first == wide_group && all_active(first, last)) {
            reads = sample_->read_lanes8(positions, rates);
        } else {
            for (std::size_t half = first; half < last; half += narrow_group) {
                const std::size_t end = std::min(half + narrow_group, last);
                const std::size_t lane = half - first;
                if (end - half == narrow_group && all_active(half, end)) {
                    const auto four = sample_->read_lanes4(
                        std::span<const double, narrow_group>(positions.data() + lane,
                                                              narrow_group),
                        std::span<const double, narrow_group>(rates.data() + lane, narrow_group));
                    std::copy(four.begin(), four.end(),
                              reads.begin() + static_cast<std::ptrdiff_t>(lane));
                    continue;
                }
                for (std::size_t k = half; k < end; ++k) {
                    if (slots_[k].active) {
                        reads[k - first] =
                            sample_->read_stereo(positions[k - first], rates[k - first]);
                    }
                }
            }
        }
        for (std::size_t k = first; k < last; ++k) {
            Grain& grain = slots_[k];
            if (!grain.active) {
                continue;
            }
            const double w = window_value<Bound>(grain, active);
            const double scaled = w * grain.gain;
            left += static_cast<double>(reads[k - first].left) * scaled * grain.left_gain;
            right += static_cast<double>(reads[k - first].right) * scaled * grain.right_gain;
            // Advanced only after its read and window value are used, so a new grain is heard at
            // its birth position and age 0.
            advance(grain, rates[k - first]);
        }
    }
    return GrainSum{static_cast<float>(left), static_cast<float>(right)};
}

GrainSum GrainCloud::render(double increment) noexcept {
    return render_frame<true>(increment);
}

GrainSum GrainCloud::render_unbound(double increment) noexcept {
    return render_frame<false>(increment);
}

// Back to the state before the first tick, keeping the controls, seeds and memo. With the previous
// gate cleared, a gate still held counts as a new start on the next tick.
void GrainCloud::reset() noexcept {
    for (Grain& grain : slots_) {
        grain.active = false;
    }
    accumulator_ = 0.0;
    compensation_ = 0.0;
    threshold_ = 1.0;
    scan_phase_ = 0.0;
    scan_position_ = 0.0;
    scan_set_ = false;
    armed_ = false;
    previous_gate_ = false;
    previous_trigger_ = false;
    restart_random(last_seed_);
    counters_ = GrainCounters{};
}

// Copies into the existing slots, so both clouds need the same capacity. The memo goes along
// because the grains refer to its entries by id. The sample itself is not copied, and the grain
// positions only make sense if both clouds play the same one.
void GrainCloud::copy_state_from(const GrainCloud& twin) noexcept {
    LUTMORA_INVARIANT(slots_.size() == twin.slots_.size(),
                      "checkpoint copies between grain clouds of one capacity");
    std::copy(twin.slots_.begin(), twin.slots_.end(), slots_.begin());
    memo_.copy_from(twin.memo_);
    sample_rate_ = twin.sample_rate_;
    rate_ratio_ = twin.rate_ratio_;
    base_seed_ = twin.base_seed_;
    last_seed_ = twin.last_seed_;
    random_ = twin.random_;
    accumulator_ = twin.accumulator_;
    compensation_ = twin.compensation_;
    threshold_ = twin.threshold_;
    scan_phase_ = twin.scan_phase_;
    scan_position_ = twin.scan_position_;
    scan_set_ = twin.scan_set_;
    armed_ = twin.armed_;
    previous_gate_ = twin.previous_gate_;
    previous_trigger_ = twin.previous_trigger_;
    counters_ = twin.counters_;
    controls_ = twin.controls_;
}

} // namespace synth_core
