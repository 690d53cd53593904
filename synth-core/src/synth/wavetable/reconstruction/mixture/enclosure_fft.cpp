// The enclosure FFT.
#include "synth/wavetable/reconstruction/mixture/enclosure_fft.hpp"

#include <base_core/invariant.hpp>
#include <dsp_core/enclosure/interval.hpp>
#include <dsp_core/trig/sin_cos_turns.hpp>

#include <bit>
#include <utility>

namespace synth_core::wavetable {

namespace {

namespace interval = dsp_core::interval;
using detail::sub_exact_zero;
using dsp_core::ComplexBox;
using dsp_core::Enclosure;

// Both ends must equal v, so a box that merely contains 1 or -1 is not taken for the exact value
// and goes through the rounded product instead.
bool is_point(Enclosure e, double v) noexcept {
    return e.lower == v && e.upper == v;
}

// w v, exact for the quarter turns 1, i, -1, -i.
ComplexBox rotate(const ComplexBox& w, const ComplexBox& v) noexcept {
    // The quarter turns are picked out by exact comparison: they only swap and negate the parts of
    // v, so no product is formed and no rounding widens the box.
    if (interval::is_exact_zero(w.im)) {
        if (is_point(w.re, 1.0)) {
            return v;
        }
        if (is_point(w.re, -1.0)) {
            return {interval::neg(v.re), interval::neg(v.im)};
        }
    }
    if (interval::is_exact_zero(w.re)) {
        if (is_point(w.im, 1.0)) {
            // i (a + bi) = -b + ai, so the parts trade places and the new real part changes sign.
            return {interval::neg(v.im), v.re};
        }
        if (is_point(w.im, -1.0)) {
            return {v.im, interval::neg(v.re)};
        }
    }
    // The general product (a + bi)(c + di) = (ac - bd) + (ad + bc)i; a zero part of w or v drops
    // its terms without widening the others.
    return {
        sub_exact_zero(interval::mul_exact_zero(w.re, v.re), interval::mul_exact_zero(w.im, v.im)),
        interval::add_exact_zero(interval::mul_exact_zero(w.re, v.im),
                                 interval::mul_exact_zero(w.im, v.re))};
}

} // namespace

// The zero cases return before interval::sub can round outward. With both operands exactly zero
// the first test wins and a comes back.
Enclosure detail::sub_exact_zero(Enclosure a, Enclosure b) noexcept {
    if (interval::is_exact_zero(b)) {
        return a;
    }
    if (interval::is_exact_zero(a)) {
        return interval::neg(b);
    }
    return interval::sub(a, b);
}

// Half a turn of twiddles is enough, because each butterfly uses w for the upper output and -w for
// the lower. For largest = 8 the table holds the turns 0, 1/8, 1/4 and 3/8.
EnclosureFft::EnclosureFft(std::size_t largest) : largest_(largest) {
    LUTMORA_INVARIANT(largest >= 2 && std::has_single_bit(largest),
                      "an enclosure FFT has a power-of-two size");
    twiddles_.resize(largest / 2);
    const auto size = static_cast<double>(largest);
    for (std::size_t v = 0; v < twiddles_.size(); ++v) {
        const double turns = static_cast<double>(v) / size; // exact: a power-of-two divisor
        const std::optional<dsp_core::trig::SinCos> sc =
            dsp_core::trig::sin_cos_turns(turns, turns);
        LUTMORA_INVARIANT(sc.has_value(), "the rigorous sine and cosine serve a finite turn");
        twiddles_[v] = {sc->cosine, sc->sine};
    }
}

// One table serves every allowed length, since the stages step through it with a stride. The
// reordering has to come first: the butterflies expect bit-reversed input and leave the output in
// natural order.
void EnclosureFft::inverse(std::span<ComplexBox> data) const noexcept {
    const std::size_t n = data.size();
    LUTMORA_INVARIANT(n >= 2 && n <= largest_ && std::has_single_bit(n),
                      "an enclosure FFT transforms a power-of-two length within its plan");
    // The bit-reversal permutation, j running as i's reversed counter.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        // Adds one to j from its top bit downwards: set bits are cleared as the carry moves right,
        // then the first clear bit is set. For n = 8, j runs 4, 2, 6, 1, 5, 3, 7.
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        // Each pair is met twice, once from either side; swapping only when i < j keeps the second
        // meeting from undoing the first.
        if (i < j) {
            std::swap(data[i], data[j]);
        }
    }
    for (std::size_t length = 2; length <= n; length *= 2) {
        const std::size_t half = length / 2;
        // Turns k/length into an index of the full table: with largest = 16 and length = 4 the
        // stride is 4, so k = 1 reads entry 4, a quarter turn.
        const std::size_t stride = largest_ / length;
        for (std::size_t start = 0; start < n; start += length) {
            for (std::size_t k = 0; k < half; ++k) {
                ComplexBox& top = data[start + k];
                ComplexBox& bottom = data[start + k + half];
                const ComplexBox t = rotate(twiddles_[k * stride], bottom);
                // bottom is written first because both outputs need the old top; the old bottom is
                // already held in t.
                bottom = {sub_exact_zero(top.re, t.re), sub_exact_zero(top.im, t.im)};
                top = {interval::add_exact_zero(top.re, t.re),
                       interval::add_exact_zero(top.im, t.im)};
            }
        }
    }
}

} // namespace synth_core::wavetable
