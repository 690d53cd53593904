// The modal piano voice's mode passes in their two builds (see
// modal_mode_passes.hpp).
#include "modal_mode_passes.hpp"

#include <dsp_core/cpu/features.hpp>

#include <cmath>

namespace synth_core::modal_mode_passes {
namespace {
namespace mode_pass_body {

// The two strings of a mode, each mostly on its own side.
constexpr float near_side = 0.64f;
// The two shares add up to 1, so when both strings are at the same x each side gets exactly the
// mode's amplitude times x.
constexpr float far_side = 0.36f;

// Order matters within a mode: the envelopes decay first, the amplitude then moves toward their
// sum by the share `contact`, and the terms use that new amplitude. With an amplitude of 0, a sum
// of 0.5 and a contact of 0.1, the amplitude becomes 0.05, so a strike rises smoothly. Slots of
// `out` from `count` on are not written and must not be summed.
[[gnu::always_inline]] inline void
advance(std::size_t count, ModeValues& __restrict prompt, ModeValues& __restrict aftersound,
        const ModeValues& __restrict prompt_decay, const ModeValues& __restrict aftersound_decay,
        ModeValues& __restrict amplitude, float contact, const RotatorValues& __restrict xa_in,
        const RotatorValues& __restrict xb_in, Passes& __restrict out) noexcept {
    for (std::size_t i = 0; i < count; ++i) {
        prompt[i] *= prompt_decay[i];
        aftersound[i] *= aftersound_decay[i];
        out.envelope[i] = prompt[i] + aftersound[i];
        amplitude[i] += (out.envelope[i] - amplitude[i]) * contact;
        const auto xa = static_cast<float>(xa_in[i]);
        const auto xb = static_cast<float>(xb_in[i]);
        out.left_terms[i] = amplitude[i] * (near_side * xa + far_side * xb);
        out.right_terms[i] = amplitude[i] * (far_side * xa + near_side * xb);
    }
    // The bitwise OR has no early exit, which leaves a loop the compiler can vectorize. A NaN
    // compares false and so does not count as loud.
    unsigned loud = 0;
    for (std::size_t i = 0; i < count; ++i) {
        loud |= static_cast<unsigned>(std::fabs(out.envelope[i]) >= silent_level) |
                static_cast<unsigned>(std::fabs(amplitude[i]) >= silent_level);
    }
    out.loud = loud != 0;
}

// Turns each (x, y) by its angle; both new values come from the old pair, so neither may be stored
// before the other is computed. The last factor is one Newton step toward length 1: a squared
// length of 1.0002 gives 0.9999. Without it rounding would slowly change the level of a long note.
[[gnu::always_inline]] inline void rotate_body(std::size_t count, RotatorValues& __restrict xs,
                                               RotatorValues& __restrict ys,
                                               const RotatorValues& __restrict sin,
                                               const RotatorValues& __restrict cos) noexcept {
    for (std::size_t i = 0; i < count; ++i) {
        const double x = xs[i] * cos[i] + ys[i] * sin[i];
        const double y = ys[i] * cos[i] - xs[i] * sin[i];
        const double renormalise = (3.0 - (x * x + y * y)) * 0.5;
        xs[i] = x * renormalise;
        ys[i] = y * renormalise;
    }
}

// Both passes over one voice's arrays: the mode pass first (it reads the
// rotators' x before they turn), then each string's rotators.
#define LUTMORA_MODE_PASS_ARRAYS                                                                   \
    std::size_t count, ModeValues &__restrict prompt, ModeValues &__restrict aftersound,           \
        const ModeValues &__restrict prompt_decay, const ModeValues &__restrict aftersound_decay,  \
        ModeValues &__restrict amplitude, float contact, RotatorValues &__restrict ax,             \
        RotatorValues &__restrict ay, const RotatorValues &__restrict as,                          \
        const RotatorValues &__restrict ac, RotatorValues &__restrict bx,                          \
        RotatorValues &__restrict by, const RotatorValues &__restrict bs,                          \
        const RotatorValues &__restrict bc, Passes &__restrict out
// Unqualified `advance` finds the helper in this inner namespace, not the public function of that
// name. The last call has no semicolon; the user of the macro supplies it.
#define LUTMORA_MODE_PASS_BODY                                                                     \
    advance(count, prompt, aftersound, prompt_decay, aftersound_decay, amplitude, contact, ax, bx, \
            out);                                                                                  \
    rotate_body(count, ax, ay, as, ac);                                                            \
    rotate_body(count, bx, by, bs, bc)
// Unpacks the struct into separate references, because __restrict on parameters is what tells the
// compiler that the arrays do not overlap. `m` is expanded many times, so it should be a plain
// name.
#define LUTMORA_MODE_PASS_CALL(form, m, out)                                                       \
    form((m).count, *(m).prompt, *(m).aftersound, *(m).prompt_decay, *(m).aftersound_decay,        \
         *(m).amplitude, (m).contact, *(m).a.x, *(m).a.y, *(m).a.sin, *(m).a.cos, *(m).b.x,        \
         *(m).b.y, *(m).b.sin, *(m).b.cos, out)

} // namespace mode_pass_body
} // namespace

#if defined(__GNUC__) && !defined(__clang__)
// The element-wise passes need an epilogue for a mode count that is not a
// multiple of the vector width, which -O2's own cost model never pays for.
#define LUTMORA_MODE_PASSES __attribute__((optimize("tree-vectorize", "vect-cost-model=cheap")))
// The target adds avx2 and does not name fma, so this build asks for no fused multiply-add that
// would round differently from the baseline.
#define LUTMORA_MODE_PASSES_AVX2                                                                   \
    __attribute__((target("avx2"), optimize("tree-vectorize", "vect-cost-model=cheap")))
#else
#define LUTMORA_MODE_PASSES
// Compilers on this branch get no vectorizer options, only the instruction set.
#define LUTMORA_MODE_PASSES_AVX2 __attribute__((target("avx2")))
#endif

namespace {
namespace mode_pass_body {

// The helpers are forced inline, so their loops are compiled under this function's own attributes;
// as ordinary calls they would be built once, for one instruction set.
LUTMORA_MODE_PASSES void baseline_arrays(LUTMORA_MODE_PASS_ARRAYS) noexcept {
    LUTMORA_MODE_PASS_BODY;
}

#if defined(__x86_64__)
// May run only on a processor with AVX2, since its instructions are illegal elsewhere.
LUTMORA_MODE_PASSES_AVX2 void avx2_arrays(LUTMORA_MODE_PASS_ARRAYS) noexcept {
    LUTMORA_MODE_PASS_BODY;
}
#endif

} // namespace mode_pass_body
} // namespace

void advance_baseline(const Modes& m, Passes& out) noexcept {
    LUTMORA_MODE_PASS_CALL(mode_pass_body::baseline_arrays, m, out);
}

#if defined(__x86_64__)
bool avx2_usable() noexcept {
    return dsp_core::cpu::features().avx2;
}

// The caller checks avx2_usable() first; nothing here does.
void advance_avx2(const Modes& m, Passes& out) noexcept {
    LUTMORA_MODE_PASS_CALL(mode_pass_body::avx2_arrays, m, out);
}
#else
bool avx2_usable() noexcept {
    return false;
}
// Keeps the name callable on other processors, where both forms give the baseline's result.
void advance_avx2(const Modes& m, Passes& out) noexcept {
    advance_baseline(m, out);
}
#endif

#undef LUTMORA_MODE_PASSES
#undef LUTMORA_MODE_PASSES_AVX2
#undef LUTMORA_MODE_PASS_ARRAYS
#undef LUTMORA_MODE_PASS_BODY
#undef LUTMORA_MODE_PASS_CALL

void advance(const Modes& m, Passes& out) noexcept {
    // Asked once, on the first call, and kept: a function-local static is initialised under the
    // language's own thread guard, and later calls only branch on it.
    static const bool wide = avx2_usable();
    if (wide) {
        advance_avx2(m, out);
    } else {
        advance_baseline(m, out);
    }
}

} // namespace synth_core::modal_mode_passes
