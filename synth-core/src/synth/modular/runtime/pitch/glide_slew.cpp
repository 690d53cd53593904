// The glide slew law and the binary32 mono voices' glide.
#include <synth_core/synth/modular/runtime/pitch/glide_slew.hpp>

#include <cmath>

namespace synth_core::modular {
namespace glide_slew_detail {

// Turns a voice's glide record into settings for a slew limiter and moves the mono pitch with it,
// in semitones relative to 440 Hz. Targets are set per note and step() is called for each new
// value; the record and the overlap of the last note decide whether the pitch slides or jumps. A
// change of law updates the limiter in place, so the glide carries on from where it is.
struct SlewSetting {
    CurveLaw law = CurveLaw::Linear;
    SlewControls controls{};
};

// Polyphonic, invalid and switched-off records all get a linear law with default rates, so the
// limiter is set up with usable controls even when no glide is wanted.
[[nodiscard]] SlewSetting setting_of(const GlideModeRecord& record) noexcept {
    const GlideLaw law = record.glide_law();
    if (record.kind == GlideModeKind::Polyphonic || !law.is_valid() || law.kind == GlideKind::Off) {
        return {CurveLaw::Linear, {SlewLaw::default_rise, SlewLaw::default_fall, 0.0f}};
    }
    const CurveLaw curve = law.kind == GlideKind::Linear ? CurveLaw::Linear : CurveLaw::Exponential;
    return {curve, {law.rise, law.fall, 0.0f}};
}

} // namespace glide_slew_detail

// An invalid law replaces the entire record with the mono default, not just the faulty rates.
GlideModeRecord SlewLaw::sanitised(const GlideModeRecord& record) noexcept {
    return record.glide_law().is_valid() ? record : GlideModeRecord::mono_default();
}

SlewLimiter SlewLaw::prepare(const GlideModeRecord& record, float sample_rate) noexcept {
    const auto setting = glide_slew_detail::setting_of(record);
    return SlewLimiter(setting.law, setting.controls, sample_rate);
}

void SlewLaw::update(SlewLimiter& slew, const GlideModeRecord& record) noexcept {
    const auto setting = glide_slew_detail::setting_of(record);
    slew.update_controls_with_law(setting.law, setting.controls);
}

// Restarts with the limiter's own current controls, so the law's settings survive.
void SlewLaw::restart(SlewLimiter& slew) noexcept {
    slew.restart(slew.controls());
}

bool SlewLaw::off(const GlideModeRecord& record) noexcept {
    return record.glide_law().kind == GlideKind::Off;
}

// True when glide is off, or when it applies to overlapping notes only and this note does not
// overlap the one before.
bool SlewLaw::jumps(const GlideModeRecord& record, bool overlapping) noexcept {
    return off(record) ||
           (record.glide_application == GlideApplication::OverlapOnly && !overlapping);
}

// The limiter is prepared from record_, not from the argument, so record_ must be initialised
// first and the limiter sees the sanitised values.
GlideSlew::GlideSlew(const GlideModeRecord& record, float sample_rate) noexcept
    : record_(SlewLaw::sanitised(record)), slew_(SlewLaw::prepare(record_, sample_rate)) {}

// Checks both values before changing anything: on false the old target, overlap and pitch all
// stay.
bool GlideSlew::set_target(double key_hz, double offset, bool overlapping) noexcept {
    const bool key_ok =
        std::isfinite(key_hz) && key_hz >= lowest_key_hz && key_hz <= highest_key_hz;
    const bool offset_ok = std::isfinite(offset) && std::fabs(offset) <= widest_offset;
    if (!key_ok || !offset_ok) {
        return false;
    }
    // Twelve semitones per octave: 880 Hz gives 12, 220 Hz gives -12, and the offset is added in
    // semitones.
    target_ = offset + 12.0 * std::log2(key_hz / 440.0);
    overlapping_ = overlapping;
    // The first target has no earlier pitch to slide from, so the limiter is put straight onto it.
    if (!initialised_ || SlewLaw::jumps(record_, overlapping)) {
        (void)slew_.step_binary64(SlewStep{.target = target_, .jump = true});
    }
    initialised_ = true;
    return true;
}

// The jump is worked out anew at each step, so a law changed in mid-note takes effect with the
// next value.
double GlideSlew::step() noexcept {
    const bool jump = SlewLaw::jumps(record_, overlapping_);
    return slew_.step_binary64(SlewStep{.target = target_, .jump = jump}).value;
}

// Refuses an invalid law without touching anything. A valid one changes only the kind and the
// rates of the stored record.
bool GlideSlew::set_law(const GlideLaw& law) noexcept {
    if (!law.is_valid()) {
        return false;
    }
    // The record's kind for the law's tag (every tag but off and linear is
    // exponential); the mono settings stay.
    const GlideModeRecord tagged =
        GlideModeRecord::from(VoiceConfig::monophonic(MonoVoiceConfig{.glide = law}));
    // Edited as a copy, which keeps settings such as the glide application, and stored once the
    // limiter has been updated from it.
    GlideModeRecord record = record_;
    record.kind = tagged.kind;
    record.rise = law.rise;
    record.fall = law.fall;
    SlewLaw::update(slew_, record);
    record_ = record;
    return true;
}

// Ends a running glide by moving the limiter to the current target at once.
void GlideSlew::settle() noexcept {
    (void)slew_.step_binary64(SlewStep{.target = target_, .jump = true});
}

} // namespace synth_core::modular
