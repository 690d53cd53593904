// The mono glides of a modular voice ride on the slew law of the slew node:
// a linear glide moves at its rise or fall in semitones per second, an
// exponential one with its rise or fall as a time constant in ms. A glide
// that is off, or a law that is not valid, slews linearly at 24 up and 36
// down (an invalid law itself becomes the default mono mode: off, legato,
// keep the initial velocity, glide only overlapping notes, last-note
// priority).
//
// `GlideSlew` is the glide of binary32 mono voices: its target is the note
// in semitones from 440 Hz, `step` moves toward it once per graph sample.
#pragma once

#include <synth_core/synth/modular/nodes/laws/slew_limiter.hpp>
#include <synth_core/synth/voice/config/glide_mode_record.hpp>

#include <cstdint>

namespace synth_core::modular {

struct SlewLaw {
    static constexpr float default_rise = 24.0f; // semitones per second
    static constexpr float default_fall = 36.0f;

    // The record a voice glides by: `record` when its glide law is valid,
    // else the default mono mode.
    [[nodiscard]] static GlideModeRecord sanitised(const GlideModeRecord& record) noexcept;
    // A slew for the record's glide at `sample_rate`, at 0.
    [[nodiscard]] static SlewLimiter prepare(const GlideModeRecord& record,
                                             float sample_rate) noexcept;
    // New coefficients for the record's glide, the slew's value kept.
    static void update(SlewLimiter& slew, const GlideModeRecord& record) noexcept;
    // The slew at 0, its compensation cleared.
    static void restart(SlewLimiter& slew) noexcept;

    // Whether the record glides at all, and whether a note of it jumps
    // instead (off, or overlap-only and not overlapping).
    [[nodiscard]] static bool off(const GlideModeRecord& record) noexcept;
    [[nodiscard]] static bool jumps(const GlideModeRecord& record, bool overlapping) noexcept;
};

class GlideSlew {
public:
    static constexpr double lowest_key_hz = 1e-6;
    static constexpr double highest_key_hz = 1e6;
    static constexpr double widest_offset = 96.0; // semitones

    GlideSlew(const GlideModeRecord& record, float sample_rate) noexcept;

    // A new note: the key frequency finite within 1e-6 ..= 1e6 Hz and the
    // offset finite within ±96 semitones, else refused (false, nothing
    // changes). The slew jumps to it for the first note, with the glide
    // off, or for a detached note when only overlapping notes glide.
    bool set_target(double key_hz, double offset, bool overlapping) noexcept;
    // One graph sample toward the target; the value in semitones from 440 Hz.
    double step() noexcept;
    // The value at the target at once, the glide's motion over (a voice
    // reset).
    void settle() noexcept;
    // A new glide law for the slew, its value kept: refused (false, nothing
    // changes) when the law is not valid. An off law prepares the linear
    // slew at 24 up and 36 down, which a jump does not use until a law
    // glides again.
    bool set_law(const GlideLaw& law) noexcept;

    [[nodiscard]] double target() const noexcept { return target_; }
    [[nodiscard]] double value() const noexcept { return slew_.value(); }
    [[nodiscard]] const GlideModeRecord& record() const noexcept { return record_; }
    [[nodiscard]] const SlewLimiter& slew() const noexcept { return slew_; }

private:
    GlideModeRecord record_;
    SlewLimiter slew_;
    double target_ = 0.0;
    bool initialised_ = false;
    bool overlapping_ = false;
};

} // namespace synth_core::modular
