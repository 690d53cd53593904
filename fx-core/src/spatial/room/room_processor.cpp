// The room's frame, coefficient refresh and lifecycle.
#include <fx_core/spatial/room/room_processor.hpp>

#include <base_core/same_bits.hpp>

#include <base_core/turn.hpp>

#include <fx_core/history/subnormal.hpp>
#include <fx_core/spatial/crossfaded_reads.hpp>
#include <fx_core/spatial/delay_time.hpp>
#include <fx_core/spatial/mid_side_width.hpp>
#include <fx_core/spatial/room/network_lanes.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace fx_core {
namespace {

using base_core::same_bits;

// The room's parameter block, in the room_reverb descriptor order.
namespace room_processor_slot {
// These positions index block_ directly in both kinds of room. acoustic_route lists its sources in
// this same order, so moving a slot means moving its entry there too.
enum Slot : std::size_t {
    Mix = 0,
    PredelayMs = 1,
    DecaySeconds = 2,
    RoomSize = 3,
    Diffusion = 4,
    Balance = 5,
    HighRatio = 6,
    CrossoverHz = 7,
    LowCutHz = 8,
    HighCutHz = 9,
    Width = 10,
    LfoRateHz = 11,
    ModDepthMs = 12,
};
} // namespace room_processor_slot

// The acoustic_room descriptor slots.
enum AcousticSlot : std::size_t {
    // Thirteen of these slots are routed into the shared block. The other five, the reflection
    // width, the two bass values and the two duck values, reach the extension through
    // acoustic_settings.
    AcousticMix = 0,
    MidDecay = 1,
    AcousticPredelay = 2,
    AcousticSize = 3,
    ReflectionWidth = 4,
    AcousticBalance = 5,
    AcousticDiffusion = 6,
    TailWidth = 7,
    AcousticRate = 8,
    AcousticDepth = 9,
    BassRatio = 10,
    BassCrossover = 11,
    TrebleRatio = 12,
    TrebleCrossover = 13,
    AcousticLowCut = 14,
    AcousticHighCut = 15,
    DuckDb = 16,
    DuckRecoveryMs = 17,
};

// Where each slot of the block comes from in the acoustic values.
constexpr std::array<std::size_t, RoomProcessor::room_parameter_count> acoustic_route{
    AcousticMix,     AcousticPredelay, MidDecay,        AcousticSize,   AcousticDiffusion,
    AcousticBalance, TrebleRatio,      TrebleCrossover, AcousticLowCut, AcousticHighCut,
    TailWidth,       AcousticRate,     AcousticDepth};

using base_core::two_pi;
// The natural logarithm of 1000: a gain of exp(-ln_thousand * t / decay) has dropped by 60 dB once
// t equals the decay time.
constexpr double ln_thousand = 6.907755278982137;
constexpr double hadamard_scale = room::detail::network_feedback_scale;
constexpr double injection_gain = 0.67;
constexpr double second_lfo_ratio = 1.317;
// The fastest slide of the room's predelay, in frames per frame.
constexpr double predelay_slide = 0.45;
// The room's size slides so that its longest line moves by at most a
// quarter frame per frame.
constexpr double size_slide_frames = 0.25;
constexpr double acoustic_early_gain = 0.89;

// The network's per-line arithmetic in AVX2 lanes where the processor has
// them; both forms give the same bits.
const bool room_network_in_lanes = room::detail::network_lanes_avx2_available();

// The late right sum's sign of each line.
constexpr std::array<double, room_network_lines> right_signs{1, -1, 1, -1, -1, 1, -1, 1};

// One row per channel, in milliseconds at a room size of 1. The size scales them when they are
// read, so the 27.3 ms tap sits at 13.65 ms for a size of 0.5.
constexpr std::array<std::array<double, 4>, 2> early_tap_ms{
    {{3.7, 8.6, 16.1, 27.3}, {4.9, 10.1, 19.8, 31.7}}};
constexpr std::array<double, 4> early_tap_gains{0.57, -0.29, 0.22, 0.15};
constexpr std::array<double, 3> diffuser_gains{0.71, -0.67, 0.64};

// `current` moved towards `target` by at most `step`.
double slide(double current, double target, double step) noexcept {
    const double distance = target - current;
    // Landing exactly on the target avoids overshoot: with a step of 0.45, going from 10 to 10.3
    // returns 10.3, while going from 10 to 12 returns 10.45.
    if (std::fabs(distance) <= step) {
        return target;
    }
    return current + (distance > 0.0 ? step : -step);
}

// The value is narrowed to float before the flush, so a double that only becomes subnormal in the
// cast is caught as well.
void store(HistoryBuffer& line, double value) noexcept {
    line.write(flush_subnormal(static_cast<float>(value)));
}

float store_state(double value) noexcept {
    return flush_subnormal(static_cast<float>(value));
}

std::uint64_t fade_length(float sample_rate) noexcept {
    return static_cast<std::uint64_t>(std::round(RoomProcessor::crossfade_seconds * sample_rate));
}

// Reorders the acoustic values into the plain room's layout, for instance block[2], the decay,
// from values[1]. The rest of the processor can then read one set of slots for both kinds of room.
std::array<double, RoomProcessor::room_parameter_count>
routed(RoomProcessor::AcousticValues values) noexcept {
    std::array<double, RoomProcessor::room_parameter_count> block{};
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = values[acoustic_route[i]];
    }
    return block;
}

// The values are passed by position, so their order has to follow that of AcousticSettings.
AcousticSettings acoustic_settings(RoomProcessor::AcousticValues values) noexcept {
    return {values[ReflectionWidth], values[BassRatio], values[BassCrossover], values[DuckDb],
            values[DuckRecoveryMs]};
}

} // namespace

// Both factories end here. The initialisers of samples_per_ms_ and refresh_period_ read the member
// sample_rate_, so it has to be declared ahead of them. The refresh period is half a millisecond
// in whole frames: 24 at 48 kHz, 22 at 44.1 kHz.
RoomProcessor::RoomProcessor(RoomLines lines, float sample_rate, bool acoustic,
                             const std::array<double, room_parameter_count>& block,
                             const AcousticSettings& settings) noexcept
    : lines_(std::move(lines)), sample_rate_(sample_rate), samples_per_ms_(sample_rate_ / 1000.0),
      acoustic_(acoustic), predelay_fade_(fade_length(sample_rate)),
      size_fade_(fade_length(sample_rate)),
      refresh_period_(static_cast<std::uint64_t>(std::floor(sample_rate_ / 2000.0))), block_(block),
      extension_(sample_rate, settings) {
    for (std::size_t i = 0; i < diffuser_frames_.size(); ++i) {
        diffuser_frames_[i] = RoomTimes::diffuser_ms[i] * samples_per_ms_;
    }
    network_frames_ = TapTimes::to_samples(RoomTimes::network_ms, sample_rate_);
    // An acoustic room keeps these ones, because refresh returns before it reaches the per-line
    // gains; its decay is applied by the extension's line filters instead. A plain room overwrites
    // them in the refresh below.
    plain_gain_.fill(1.0F);
    // NaN bits match no ordinary input, which forces the first refresh to compute everything.
    computed_from_.fill(std::numeric_limits<double>::quiet_NaN());
    // This has to come before refresh, which derives the decay gains from size_.
    settle();
    refresh();
    refresh_counter_ = refresh_period_;
}

RoomProcessor RoomProcessor::new_room(RoomLines lines, float sample_rate,
                                      RoomValues values) noexcept {
    std::array<double, room_parameter_count> block{};
    std::ranges::copy(values, block.begin());
    return {std::move(lines), sample_rate, false, block, AcousticSettings{}};
}

RoomProcessor RoomProcessor::new_acoustic(RoomLines lines, float sample_rate,
                                          AcousticValues values) noexcept {
    return {std::move(lines), sample_rate, true, routed(values), acoustic_settings(values)};
}

// Only stores the values. Mix, balance, width and modulation are read from block_ on the next
// frame, predelay and size are approached by move, and filter and decay coefficients wait for the
// next periodic refresh.
void RoomProcessor::update(RoomValues values) noexcept {
    LUTMORA_INVARIANT(!acoustic_, "plain room");
    std::ranges::copy(values, block_.begin());
}

void RoomProcessor::update(AcousticValues values) noexcept {
    LUTMORA_INVARIANT(acoustic_, "acoustic room");
    block_ = routed(values);
    extension_.set_duck(acoustic_settings(values));
}

// Jumps both the plain room's sliding values and the acoustic room's fades to the block's targets,
// so neither kind starts with a glide. block_ must already hold the wanted values.
void RoomProcessor::settle() noexcept {
    predelay_frames_ = block_[room_processor_slot::PredelayMs] * samples_per_ms_;
    size_ = block_[room_processor_slot::RoomSize];
    predelay_fade_.settle(predelay_frames_);
    size_fade_.settle(size_);
}

// Advances predelay and size by one frame. An acoustic room crossfades between an old and a new
// delay, while a plain room slides one delay, which bends the pitch slightly: at 48 kHz a change
// from 10 to 20 ms is 480 frames and takes 1067 frames at 0.45 per frame.
RoomProcessor::Motion RoomProcessor::move() noexcept {
    const double predelay = block_[room_processor_slot::PredelayMs] * samples_per_ms_;
    if (acoustic_) {
        Motion motion{predelay_fade_.step(predelay),
                      size_fade_.step(block_[room_processor_slot::RoomSize])};
        // Kept in the members as well, because refresh takes the size from size_ and not from the
        // motion.
        predelay_frames_ = motion.predelay.current;
        size_ = motion.size.current;
        return motion;
    }
    predelay_frames_ = slide(predelay_frames_, predelay, predelay_slide);
    size_ = slide(size_, block_[room_processor_slot::RoomSize],
                  size_slide_frames / (samples_per_ms_ * RoomTimes::network_ms.back()));
    // With equal ends and a weight of 1, the plain room's motion has the same form as a finished
    // crossfade, so channel needs no separate case for it.
    return {{predelay_frames_, predelay_frames_, 1.0}, {size_, size_, 1.0}};
}

void RoomProcessor::refresh() noexcept {
    const AcousticSettings& acoustic = extension_.settings();
    // Each value the coefficients below depend on must be listed here, or a change to it would go
    // unnoticed. The two bass values are constants in a plain room, so they never trigger a
    // recomputation there. A sliding size does so at each refresh.
    const std::array<double, 8> inputs{
        block_[room_processor_slot::DecaySeconds], size_,
        block_[room_processor_slot::HighRatio],    block_[room_processor_slot::CrossoverHz],
        block_[room_processor_slot::LowCutHz],     block_[room_processor_slot::HighCutHz],
        acoustic_ ? acoustic.bass_ratio : 1.0,     acoustic_ ? acoustic.bass_crossover_hz : 0.0};
    if (std::ranges::equal(inputs, computed_from_,
                           [](double a, double b) { return !!same_bits(a, b); })) {
        return;
    }
    computed_from_ = inputs;
    const auto fs = static_cast<float>(sample_rate_);
    // One-pole coefficient 1 - exp(-2 pi f / fs): 100 Hz at 48 kHz gives about 0.013. A cut of 0
    // Hz gives exactly 0, which channel takes as switched off.
    low_cut_ = 1.0F - std::exp(-2.0F * std::numbers::pi_v<float> *
                               static_cast<float>(block_[room_processor_slot::LowCutHz]) / fs);
    high_cut_ =
        exact_cutoff_coefficient(static_cast<float>(block_[room_processor_slot::HighCutHz]), fs);
    crossover_ =
        exact_cutoff_coefficient(static_cast<float>(block_[room_processor_slot::CrossoverHz]), fs);
    // The extension designs its own line filters from the size and decay, so the plain gains are
    // left alone.
    if (acoustic_) {
        extension_.design_decay(
            RoomTimes::network_ms, size_, block_[room_processor_slot::DecaySeconds],
            block_[room_processor_slot::HighRatio], block_[room_processor_slot::CrossoverHz]);
        return;
    }
    // Each line loses the share of 60 dB that its own delay takes of the decay time. For 50 ms,
    // size 1 and a 2 s decay, x is -0.173 and a is 0.841; a high ratio of 0.5 doubles the exponent
    // and makes b 0.708.
    for (std::size_t i = 0; i < room_network_lines; ++i) {
        const double x = -ln_thousand * RoomTimes::network_ms[i] * size_ * 0.001 /
                         block_[room_processor_slot::DecaySeconds];
        const double a = std::exp(x);
        const double b = std::exp(x / block_[room_processor_slot::HighRatio]);
        // The pair is stored as b and the excess a - b, here 0.708 and 0.133, so that the two
        // together give back a.
        damped_gain_[i] = static_cast<float>(a - b);
        plain_gain_[i] = static_cast<float>(b);
    }
}

// Runs one input through the low cut, predelay, early taps and three diffusers. It returns the
// early sum and the diffused signal that feeds the network. Each delay line is read before this
// frame's sample is stored in it, and the delays count on that order.
std::array<double, 2> RoomProcessor::channel(std::size_t c, float input,
                                             const Motion& motion) noexcept {
    double x = input;
    float& low = low_cut_state_[c];
    if (low_cut_ != 0.0F) {
        low = store_state(low + low_cut_ * (x - low));
        x -= low;
    } else {
        // A cut switched off keeps no state that could hold off silence.
        low = 0.0F;
    }

    HistoryBuffer& predelay = lines_.predelay[c];
    // x is handed to the read because it is not in the line yet; the store follows below.
    const double p = crossfaded(motion.predelay,
                                [&](double delay) { return predelay.read_blend(x, delay).value; });
    store(predelay, x);

    HistoryBuffer& early_line = lines_.early[c];
    double early = 0.0;
    for (std::size_t k = 0; k < early_tap_gains.size(); ++k) {
        early += early_tap_gains[k] *
                 crossfaded_scaled(early_line, motion.size, early_tap_ms[c][k], samples_per_ms_);
    }
    store(early_line, p);

    const double diffusion = block_[room_processor_slot::Diffusion];
    double v = p;
    for (std::size_t k = 0; k < diffuser_gains.size(); ++k) {
        // The left channel owns stages 0 to 2 and the right channel stages 3 to 5.
        HistoryBuffer& stage = lines_.diffusers[3 * c + k];
        const double g = diffuser_gains[k] * diffusion;
        const double a = stage.read_linear(diffuser_frames_[3 * c + k]);
        // An allpass step: with g = 0.71, a = 0.5 and v = 1, w is 1.355 and the output 0.5 - 0.71
        // * 1.355 = -0.462. What is stored is w, not the output.
        const double w = flush_subnormal(v + g * a);
        store(stage, w);
        v = a - g * w;
    }
    // A diffusion of 0 returns p itself, bypassing the delay that the stages would still add with
    // g at 0.
    return {early, p + (v - p) * diffusion};
}

double RoomProcessor::network_read(std::size_t line, const Crossfade<double>& size,
                                   double offset) noexcept {
    const HistoryBuffer& buffer = lines_.network[line];
    const double base = network_frames_[line];
    if (!acoustic_) {
        return buffer.read_linear(size.current * base + offset);
    }
    // Both ends of a size fade are read at whole frames, each with the same modulation offset, and
    // blended before the line's filter runs. The filter therefore sees one signal during a fade.
    const double read = crossfaded(size, [&](double scale) {
        return static_cast<double>(
            buffer.ago(static_cast<std::uint64_t>(std::round(scale * base + offset))));
    });
    return extension_.filter_line(line, read);
}

// Produces one frame: move the delays, refresh coefficients when due, form early and diffused
// signals, read the eight network lines, feed the mix back into them, then balance, filter and
// blend with the input. The network reads must be complete before the mix step, which is given
// both the lines and the reads.
std::array<float, 2> RoomProcessor::process(float left, float right) noexcept {
    const Motion motion = move();
    // Comes after move, so the decay gains are worked out for the size this frame uses.
    if (refresh_counter_ == 0) {
        refresh();
        refresh_counter_ = refresh_period_;
    }
    --refresh_counter_;

    std::array<double, 2> modelled{};
    if (acoustic_) {
        // The modelled reflections read the early lines before channel stores this frame in them,
        // so they see the same history as the early taps.
        for (std::size_t c = 0; c < 2; ++c) {
            modelled[c] =
                AcousticRoomExtension::early_pair(lines_.early[c], c, motion.size, samples_per_ms_);
        }
    }
    const auto [early_left, diffused_left] = channel(0, left, motion);
    const auto [early_right, diffused_right] = channel(1, right, motion);

    // The phases are sampled before they advance, so the first frame after a reset uses phase 0. A
    // single subtraction is enough to wrap them as long as a step stays below one turn.
    const double one = phase_one_;
    const double two = phase_two_;
    const double step = block_[room_processor_slot::LfoRateHz] / sample_rate_;
    phase_one_ += step;
    if (phase_one_ >= 1.0) {
        phase_one_ -= 1.0;
    }
    phase_two_ += second_lfo_ratio * step;
    if (phase_two_ >= 1.0) {
        phase_two_ -= 1.0;
    }
    // The depth in frames: 0.5 ms at 48 kHz swings each line by up to 24 frames either way.
    const double excursion = block_[room_processor_slot::ModDepthMs] * samples_per_ms_;
    const double s1 = std::sin(two_pi * one);
    const double c1 = std::cos(two_pi * one);
    const double s2 = std::sin(two_pi * two);
    const double c2 = std::cos(two_pi * two);
    // Each oscillator drives four lines a quarter turn apart, as sin, -cos, -sin and cos. The four
    // offsets cancel out, so the modulation leaves the average delay of the group unchanged.
    const std::array<double, room_network_lines> offsets{
        excursion * s1, -excursion * c1, -excursion * s1, excursion * c1,
        excursion * s2, -excursion * c2, -excursion * s2, excursion * c2};

    room::detail::NetworkValues reads{};
    if (acoustic_) {
        for (std::size_t i = 0; i < room_network_lines; ++i) {
            reads[i] = network_read(i, motion.size, offsets[i]);
        }
    } else if (room_network_in_lanes) {
        room::detail::network_reads_avx2(lines_.network, motion.size.current, network_frames_,
                                         offsets, reads);
    } else {
        room::detail::network_reads_portable(lines_.network, motion.size.current, network_frames_,
                                             offsets, reads);
    }
    std::array<double, 2> late{};
    // The outputs are tapped from the raw reads, before the feedback gains. The right signs add up
    // to zero, so whatever is equal in all eight lines reaches the left sum and cancels in the
    // right.
    for (std::size_t i = 0; i < room_network_lines; ++i) {
        late[0] += reads[i];
        late[1] += right_signs[i] * reads[i];
    }
    const double sum = (diffused_left + diffused_right) * hadamard_scale * injection_gain;
    const double difference = (diffused_left - diffused_right) * hadamard_scale * injection_gain;
    const room::detail::NetworkMix network{damping_state_, plain_gain_, damped_gain_,
                                           crossover_,     sum,         difference};
    if (room_network_in_lanes) {
        room::detail::network_mix_avx2(lines_.network, reads, network);
    } else {
        room::detail::network_mix_portable(lines_.network, reads, network);
    }
    late = {late[0] * hadamard_scale, late[1] * hadamard_scale};

    std::array<double, 2> early{early_left, early_right};
    if (acoustic_) {
        // Reflections and tail get separate widths here, which is only possible before the balance
        // joins them. A plain room has one width and applies it to the finished wet signal further
        // down.
        early = widened({acoustic_early_gain * early[0] + modelled[0],
                         acoustic_early_gain * early[1] + modelled[1]},
                        extension_.reflection_width());
        late = widened(late, block_[room_processor_slot::Width]);
    }
    const double balance = block_[room_processor_slot::Balance];
    std::array<double, 2> wet{};
    for (std::size_t c = 0; c < 2; ++c) {
        float& high = high_cut_state_[c];
        // A balance of 1 leaves only the late sound, 0 only the early sound.
        const double mixed = balance * late[c] + (1.0 - balance) * early[c];
        high = store_state(high + (mixed - high) * high_cut_);
        wet[c] = high;
    }
    if (acoustic_) {
        // The dry input is passed along with the wet pair, which is still unmixed at this point.
        wet = extension_.duck({left, right}, wet);
    }

    const double mix = block_[room_processor_slot::Mix];
    // Tested only after all lines and filters have advanced, so raising the mix later brings in a
    // tail that has kept running. The input is returned unchanged.
    if (mix == 0.0) {
        return {left, right};
    }
    if (!acoustic_) {
        wet = widened(wet, block_[room_processor_slot::Width]);
    }
    return {static_cast<float>(left * (1.0 - mix) + wet[0] * mix),
            static_cast<float>(right * (1.0 - mix) + wet[1] * mix)};
}

// Clears the sound and the oscillator phases but keeps the parameters, and jumps predelay and size
// to their targets.
void RoomProcessor::reset() noexcept {
    lines_.reset();
    phase_one_ = 0.0;
    phase_two_ = 0.0;
    low_cut_state_.fill(0.0F);
    high_cut_state_.fill(0.0F);
    damping_state_.fill(0.0F);
    settle();
    extension_.reset();
    // settle may have changed size_, so the next frame has to refresh before it uses the gains.
    refresh_counter_ = 0;
}

// The filter states are compared with exact zero, which they can reach because store_state flushes
// the last subnormal remainders. Phases and fades are left out, since they make no sound from
// empty lines.
bool RoomProcessor::is_silent() const noexcept {
    const auto zero = [](const auto& states) {
        return std::ranges::all_of(states, [](float s) { return s == 0.0F; });
    };
    return lines_.are_empty() && zero(low_cut_state_) && zero(high_cut_state_) &&
           zero(damping_state_) && extension_.is_silent();
}

} // namespace fx_core
