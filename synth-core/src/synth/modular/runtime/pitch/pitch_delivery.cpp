// The binary64 voices' pitch: glide distances, frequencies and their cache.
#include <synth_core/synth/modular/runtime/pitch/pitch_delivery.hpp>

#include <synth_core/synth/common/exact_pair.hpp>
#include <synth_core/synth/modular/runtime/pitch/glide_slew.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

namespace synth_core::modular {
namespace pitch_delivery_detail {

// No real input has these bits (a NaN with every bit set).
constexpr std::uint64_t empty_cache_bits = ~std::uint64_t{0};

// A NaN or infinite modulation becomes 0, so it drops out of the pitch sum instead of spoiling it.
[[nodiscard]] double finite_or_zero(double x) noexcept {
    return std::isfinite(x) ? x : 0.0;
}

// Multiplies hz by 2^(semitones/12): 220 Hz with 12 semitones gives 440 Hz.
[[nodiscard]] double octaves_to_hz(double hz, double semitones) noexcept {
    return hz * std::exp2(semitones / 12.0);
}

// Compares bits, not values: a NaN equals itself when its bits match, and +0 and -0 count as
// different, which at worst costs the cache a recomputation.
[[nodiscard]] bool same_bits(double a, double b) noexcept {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

} // namespace pitch_delivery_detail

// A record that is not mono yields no glide state. Only the constructor calls this, so whether a
// voice can glide is fixed for its lifetime and set_glide_law cannot add a glide later.
std::optional<PitchDelivery::Glide> PitchDelivery::glide_for(const GlideModeRecord& record,
                                                             float sample_rate) noexcept {
    if (!record.is_mono()) {
        return std::nullopt;
    }
    // The slew is prepared from the sanitised record that is also stored, so both start from the
    // same values.
    const GlideModeRecord law = SlewLaw::sanitised(record);
    return Glide{.record = law, .slew = SlewLaw::prepare(law, sample_rate)};
}

PitchDelivery::PitchDelivery(const GlideModeRecord& record, float sample_rate) noexcept
    : glide_(glide_for(record, sample_rate)) {
    empty_cache();
}

// Both keys take the reserved bits, so the next frequency() misses and computes; the 0.0 result is
// never handed out.
void PitchDelivery::empty_cache() noexcept {
    cached_base_ = std::bit_cast<double>(pitch_delivery_detail::empty_cache_bits);
    cached_semitones_ = cached_base_;
    cached_hz_ = 0.0;
}

// Starts a note: it bounds the inputs, measures the glide from the pitch sounding now to the new
// one, and only then stores the new base and offset. frequency() afterwards walks that distance.
NotePitch PitchDelivery::note_pitch(std::uint8_t key, bool overlapping, double key_hz,
                                    double offset) noexcept {
    using namespace pitch_delivery_detail;
    // An unusable key frequency is replaced by the reference, not clamped to the nearer limit.
    const double f = std::isfinite(key_hz) && key_hz >= lowest_hz && key_hz <= highest_hz
                         ? key_hz
                         : reference_hz;
    const double e =
        std::isfinite(offset) ? std::clamp(offset, -widest_offset, widest_offset) : 0.0;
    double slew_value = 0.0;
    if (glide_) {
        Glide& g = *glide_;
        // The pitch sounding now, without the modulation given to frequency(). A settled voice
        // sits at its old base and offset, so this must run before base_hz_ and offset_ are
        // overwritten below; a gliding one sits at its start frequency plus the distance covered
        // so far, so a new note continues from mid-glide.
        const double m = g.settled ? octaves_to_hz(base_hz_, offset_)
                                   : octaves_to_hz(g.glide_base_hz, g.position);
        g.overlapping = overlapping;
        const double r = octaves_to_hz(f, e);
        // The first note after construction or reset() has no earlier pitch to leave, so it starts
        // at its own pitch even when glides apply to every note.
        const bool glides = g.initialised && !SlewLaw::off(g.record) &&
                            (overlapping || g.record.glide_application == GlideApplication::Always);
        if (glides) {
            g.glide_base_hz = m;
            // The distance in semitones from m to r. Within a factor of two the difference r - m
            // is exact in binary64, and log1p keeps small intervals accurate where the ratio would
            // round close to 1. From 440 to 880 Hz this gives 12; from 440 to 1760 Hz the other
            // branch gives 12·log2(4) = 24.
            g.distance = (r >= m / 2.0 && r <= 2.0 * m)
                             ? 12.0 * std::log1p((r - m) / m) / std::numbers::ln2
                             : 12.0 * std::log2(r / m);
            g.settled = g.distance == 0.0;
        } else {
            g.glide_base_hz = r;
            g.distance = 0.0;
            g.settled = true;
        }
        // The position counts from 0 at glide_base_hz towards the distance, so the slew has to
        // restart with it.
        g.position = 0.0;
        SlewLaw::restart(g.slew);
        g.initialised = true;
        slew_value = g.slew.value();
    }
    base_hz_ = f;
    offset_ = e;
    key_pitch_ = static_cast<double>(std::min(key, highest_key)) + e;
    return {key_pitch_, slew_value};
}

// Each call advances the glide by one slew step, so it must run once per sample; a second call for
// the same sample would speed the glide up. The sum of semitones then goes through the cache.
double PitchDelivery::frequency(double a, double b) noexcept {
    using namespace pitch_delivery_detail;
    a = finite_or_zero(a);
    b = finite_or_zero(b);
    bool gliding = false;
    if (glide_) {
        Glide& g = *glide_;
        const bool jump = SlewLaw::jumps(g.record, g.overlapping);
        g.position = g.slew.step_binary64(SlewStep{.target = g.distance, .jump = jump}).value;
        if (SlewLaw::off(g.record)) {
            g.settled = true;
        } else {
            // A record set in mid-glide can limit glides to overlapping notes; a detached note
            // then counts as settled at once, though its position has not reached the distance.
            const bool detached =
                g.record.glide_application == GlideApplication::OverlapOnly && !g.overlapping;
            // The comparison is exact: the glide is over only when the slew's value equals its
            // target.
            g.settled = detached || g.position == g.distance;
        }
        gliding = !g.settled;
    }
    // A settled voice adds a, the note's offset and b to the note's base. A gliding one starts at
    // the glide's base and leaves the offset out, since the distance was measured to a target that
    // already includes it. From 220 to 440 Hz, a position of 6 gives 220·2^(6/12), about 311 Hz.
    double base = base_hz_;
    double x = a;
    double y = offset_;
    if (gliding) {
        base = glide_->glide_base_hz;
        x = glide_->position;
        y = a;
    }
    const double semitones =
        (x == 0.0 && y == 0.0 && b == 0.0) ? (x + y) + b : exact::compensated_sum(x, y, b);
    if (same_bits(base, cached_base_) && same_bits(semitones, cached_semitones_)) {
        return cached_hz_;
    }
    cached_base_ = base;
    cached_semitones_ = semitones;
    // A zero or non-finite sum returns the base itself without exp2; the clamp then bounds either
    // result.
    const double hz =
        (semitones == 0.0 || !std::isfinite(semitones)) ? base : octaves_to_hz(base, semitones);
    cached_hz_ = std::clamp(hz, lowest_hz, highest_hz);
    return cached_hz_;
}

// A refused record leaves everything as it was. An accepted one changes the law of a running glide
// but keeps its position and distance, so the pitch goes on from where it is.
bool PitchDelivery::set_glide_law(const GlideModeRecord& record) noexcept {
    if (!glide_ || !record.is_mono() || !record.glide_law().is_valid()) {
        return false;
    }
    SlewLaw::update(glide_->slew, record);
    glide_->record = record;
    return true;
}

bool PitchDelivery::set_glide_law(const GlideLaw& law) noexcept {
    if (!glide_ || !law.is_valid()) {
        return false;
    }
    // The record's kind for the law's tag, as the binary32 glide takes it.
    const GlideModeRecord tagged =
        GlideModeRecord::from(VoiceConfig::monophonic(MonoVoiceConfig{.glide = law}));
    // Only kind, rise and fall change; the rest of the stored record, such as when glides apply,
    // is kept.
    GlideModeRecord record = glide_->record;
    record.kind = tagged.kind;
    record.rise = law.rise;
    record.fall = law.fall;
    return set_glide_law(record);
}

// Both sides must agree on having a glide, because the glide is assigned through the optional
// without creating one. The cache comes along, so its keys and result stay matched.
void PitchDelivery::copy_from(const PitchDelivery& other) noexcept {
    LUTMORA_INVARIANT(glide_.has_value() == other.glide_.has_value(),
                      "one pitch topology owns the cold checkpoint shapes");
    base_hz_ = other.base_hz_;
    offset_ = other.offset_;
    key_pitch_ = other.key_pitch_;
    cached_base_ = other.cached_base_;
    cached_semitones_ = other.cached_semitones_;
    cached_hz_ = other.cached_hz_;
    if (glide_) {
        *glide_ = *other.glide_;
    }
}

// Returns to the reference pitch but keeps the glide's record. Clearing initialised makes the next
// note start without a glide.
void PitchDelivery::reset() noexcept {
    base_hz_ = reference_hz;
    offset_ = 0.0;
    key_pitch_ = reference_key;
    empty_cache();
    if (glide_) {
        Glide& g = *glide_;
        g.glide_base_hz = reference_hz;
        g.position = 0.0;
        g.distance = 0.0;
        g.overlapping = false;
        g.initialised = false;
        g.settled = true;
        SlewLaw::restart(g.slew);
    }
}

double PitchDelivery::glide_position() const noexcept {
    return glide_ ? glide_->position : 0.0;
}

double PitchDelivery::glide_distance() const noexcept {
    return glide_ ? glide_->distance : 0.0;
}

// A voice without a glide counts as settled.
bool PitchDelivery::glide_settled() const noexcept {
    return !glide_ || glide_->settled;
}

} // namespace synth_core::modular
