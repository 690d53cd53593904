// The resonant body of a guitar: three body resonances added to the dry
// string, then band-limited.
//
// y = lowpass(highpass(mix × r + 0.72 x)), with r the sum of three bandpass
// resonators (110, 205 and 435 Hz divided by the body scale; Q 6.5, 8.5 and
// 7) each scaled to a peak gain of 0.54, 0.30 and 0.18. The highpass (48 Hz,
// Q 0.7) removes rumble below the lowest string; the lowpass (min(0.32 × rate,
// 8500) Hz, Q 0.7) takes the edge off the excitation noise. Trapezoidal
// state-variable filters keep the resonators stable and in tune however the
// body scale moves.
#pragma once

#include <filter_core/svf.hpp>

#include <array>
#include <cstddef>

namespace synth_core {

namespace body_detail {

struct Resonance {
    float cutoff_hz; // at body scale 1
    float q;
    float peak_gain;
};

inline constexpr std::array<Resonance, 3> resonances{{
    {110.0f, 6.5f, 0.54f},
    {205.0f, 8.5f, 0.30f},
    {435.0f, 7.0f, 0.18f},
}};
inline constexpr float dry_gain = 0.72f;

// One filter's coefficients and states as plain values: binary32, or lanes
// of it for several bodies stepped together.
template <typename T>
struct BasicStage {
    T a1;
    T a2;
    T a3;
    T k;
    T ic1eq;
    T ic2eq;

    [[nodiscard, gnu::always_inline]] filter_core::SvfOutputsT<T> step(T x) noexcept {
        return filter_core::svf_step(a1, a2, a3, k, ic1eq, ic2eq, x);
    }
};
using Stage = BasicStage<float>;

// The body's sample: the three resonances, the mix, the highpass, the
// lowpass. The filter objects, a block's copies and lanes of bodies all run
// through it.
template <typename Filter, typename T>
[[nodiscard, gnu::always_inline]] inline T body_sample(Filter& r0, Filter& r1, Filter& r2,
                                                       Filter& highpass, Filter& lowpass, T x,
                                                       T mix) noexcept {
    T r = 0.0f;
    r += (r0.step(x).band * resonances[0].peak_gain) / resonances[0].q;
    r += (r1.step(x).band * resonances[1].peak_gain) / resonances[1].q;
    r += (r2.step(x).band * resonances[2].peak_gain) / resonances[2].q;
    const T m = mix * r + dry_gain * x;
    const T high = highpass.step(m).high;
    return lowpass.step(high).low;
}

} // namespace body_detail

namespace generation {
struct StringLanes;
} // namespace generation

class GuitarBody {
public:
    // The five filters copied into values for the length of a block, so that
    // a loop keeps their states in registers rather than in the body; the
    // same samples as `process`. `store` hands the states back.
    class Run {
    public:
        explicit Run(const GuitarBody& body) noexcept
            : r0_(stage(body.filters_[0])), r1_(stage(body.filters_[1])),
              r2_(stage(body.filters_[2])), highpass_(stage(body.filters_[3])),
              lowpass_(stage(body.filters_[4])) {}

        [[nodiscard]] float process(float x, float mix) noexcept {
            return body_detail::body_sample(r0_, r1_, r2_, highpass_, lowpass_, x, mix);
        }

        void store(GuitarBody& body) const noexcept {
            const body_detail::Stage* stages[] = {&r0_, &r1_, &r2_, &highpass_, &lowpass_};
            for (std::size_t i = 0; i < body.filters_.size(); ++i) {
                body.filters_[i].ic1eq = stages[i]->ic1eq;
                body.filters_[i].ic2eq = stages[i]->ic2eq;
            }
        }

    private:
        static body_detail::Stage stage(const filter_core::Svf32& f) noexcept {
            return body_detail::Stage{f.a1, f.a2, f.a3, f.k, f.ic1eq, f.ic2eq};
        }

        body_detail::Stage r0_;
        body_detail::Stage r1_;
        body_detail::Stage r2_;
        body_detail::Stage highpass_;
        body_detail::Stage lowpass_;
    };

    // The five filters for a sample rate (non-finite → 48000, raised to
    // 8000) and a body scale (the resonance frequencies are divided by it).
    // Cutoffs are limited to 20 Hz … 0.45 × rate, and a scale that makes a
    // cutoff non-finite (0) leaves that resonator at 1000 Hz; callers pass
    // the sanitized scale of a GuitarConfig (0.7 to 1.4).
    [[nodiscard]] static GuitarBody configure(float sample_rate, float body_scale) noexcept;

    // Sets the three resonators' cutoff and Q again for a new body scale; the
    // highpass, the lowpass and every filter state stay.
    void set_scale(float body_scale) noexcept;

    // One sample through the body with `mix` of the resonances.
    [[nodiscard]] float process(float x, float mix) noexcept {
        return body_detail::body_sample(filters_[0], filters_[1], filters_[2], filters_[3],
                                        filters_[4], x, mix);
    }

    // Every filter's two integrator states to zero.
    void clear() noexcept;

    // Resonators 0 to 2, then the highpass (3) and the lowpass (4).
    [[nodiscard]] const filter_core::Svf32& filter(std::size_t index) const noexcept {
        return filters_[index];
    }

private:
    friend struct generation::StringLanes;

    explicit GuitarBody(float sample_rate) noexcept;

    std::array<filter_core::Svf32, 5> filters_;
};

} // namespace synth_core
