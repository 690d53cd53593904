// The utility node: its construction, the vca's response and the frame in
// three numeric forms.
#include <synth_core/synth/modular/nodes/state/utility.hpp>

#include <base_core/invariant.hpp>
#include <base_core/same_bits.hpp>

#include <algorithm>
#include <cmath>

namespace synth_core::modular {
namespace {

// Computes one frame of a utility node, which passes on voice values, mixes four signals, scales
// by a curved gain, does arithmetic, gives a constant or feeds a stereo output. The constructor
// picks the variant from the low byte of the kind code, and the three process functions then hand
// their spans to run, which switches on it. The vca response is the one piece of state that run
// changes, and it is refreshed before the gain is worked out. copy_state_from carries that
// response, or the math operation, between nodes of the same variant.
[[nodiscard]] UtilityVariant variant_of(std::uint8_t tag) noexcept {
    switch (tag) {
    case 0:
        return UtilityVariant::Performance;
    case 16:
        return UtilityVariant::Mixer;
    case 17:
        return UtilityVariant::Vca;
    case 18:
        return UtilityVariant::Math;
    case 31:
        return UtilityVariant::Constant;
    case 32:
        return UtilityVariant::Output;
    default:
        break;
    }
    LUTMORA_INVARIANT(false, "internal error: entered unreachable code: construction bound an "
                             "ordinary utility node");
    return UtilityVariant::Performance;
}

// The kind's inputs, controls and outputs, by variant.
struct Counts {
    std::size_t inputs;
    std::size_t controls;
    std::size_t outputs;
};

// These are minimum sizes, which run checks before it indexes; longer spans are accepted. Math
// needs two inputs even for Absolute, which ignores the second.
[[nodiscard]] constexpr Counts counts_of(UtilityVariant variant) noexcept {
    switch (variant) {
    case UtilityVariant::Performance:
        return {0, 0, VoiceContext<float>::value_count};
    case UtilityVariant::Mixer:
        return {4, 4, 1};
    case UtilityVariant::Vca:
        return {2, 3, 1};
    case UtilityVariant::Math:
        return {2, 2, 1};
    case UtilityVariant::Constant:
        return {0, 1, 1};
    case UtilityVariant::Output:
        return {2, 2, 2};
    }
    return {0, 0, 0};
}

// Add, Subtract and Multiply pass a NaN on, while Minimum and Maximum prefer the operand that is a
// number.
template <typename T>
[[nodiscard]] T operate(MathOperation operation, T a, T b) noexcept {
    switch (operation) {
    case MathOperation::Add:
        return a + b;
    case MathOperation::Subtract:
        return a - b;
    case MathOperation::Multiply:
        return a * b;
    case MathOperation::Minimum:
        // A NaN in a is caught by the test, and a NaN in b makes b < a false so that a is
        // returned. The result is NaN only when both are.
        return std::isnan(a) || b < a ? b : a;
    case MathOperation::Maximum:
        return std::isnan(a) || b > a ? b : a;
    case MathOperation::Absolute:
        return std::fabs(a);
    case MathOperation::Clamp: {
        // std::clamp needs its lower bound not above the upper one, so the sign of b is dropped: a
        // = 0.8 with b = -0.5 gives 0.5.
        const T bound = std::fabs(b);
        return std::clamp(a, -bound, bound);
    }
    }
    return a;
}

} // namespace

// A non-finite, zero or negative k gives the default response. Otherwise k is limited to steepest
// and stored with expm1(k), the divisor run uses to scale the curve to 1 at x = 1.
VcaResponse VcaResponse::init(float k) noexcept {
    if (!std::isfinite(k)) {
        return {};
    }
    const float clamped = std::clamp(k, 0.0f, steepest);
    if (clamped == 0.0f) {
        return {};
    }
    return VcaResponse{std::expm1(static_cast<double>(clamped)), clamped};
}

// Returns whether the stored response changed. The exponential is recomputed only for a new
// clamped k, which keeps a call with a steady control cheap.
bool VcaResponse::update(float new_k) noexcept {
    // Tested before the clamp, because std::clamp would let a NaN through.
    if (!std::isfinite(new_k)) {
        if (k == 0.0f) {
            return false;
        }
        *this = VcaResponse{};
        return true;
    }
    const float clamped = std::clamp(new_k, 0.0f, steepest);
    if (base_core::same_bits(clamped, k)) {
        return false;
    }
    k = clamped;
    // k and cached must change together. The zero stored for a zero k is never a divisor, since
    // run tests k first.
    cached = clamped == 0.0f ? 0.0 : std::expm1(static_cast<double>(clamped));
    return true;
}

// Bits 0 to 7 of the code hold the variant tag and bits 8 to 15 the math operation, so 0x0212 is
// tag 18, Math, with operation 2. Controls are read here only for a vca.
UtilityNode::UtilityNode(std::uint32_t kind_code, std::span<const float> controls) noexcept
    : variant_(variant_of(static_cast<std::uint8_t>(kind_code & 0xFFU))) {
    if (variant_ == UtilityVariant::Math) {
        const auto operation = static_cast<std::uint8_t>((kind_code >> 8U) & 0xFFU);
        // Checked before the cast, so that operate meets only operations it has a case for.
        LUTMORA_INVARIANT(operation <= static_cast<std::uint8_t>(MathOperation::Clamp),
                          "a math node's operation is one of the seven");
        operation_ = static_cast<MathOperation>(operation);
    }
    if (variant_ == UtilityVariant::Vca) {
        LUTMORA_INVARIANT(controls.size() >= 3, "a vca node has its three controls");
        response_ = VcaResponse::init(controls[2]);
    }
}

template <typename Signal, typename Control>
void UtilityNode::run(std::span<const Signal> in, std::span<const Control> controls,
                      const VoiceContext<Signal>& voice, std::span<Signal> out) noexcept {
    const Counts counts = counts_of(variant_);
    LUTMORA_INVARIANT(in.size() >= counts.inputs && controls.size() >= counts.controls &&
                          out.size() >= counts.outputs,
                      "a utility node has its kind's inputs, controls and outputs");
    // Controls are converted to the signal's type first, so the arithmetic runs in that type
    // whichever form the controls came in.
    const auto c = [controls](std::size_t i) {
        return static_cast<Signal>(controls[i]);
    };
    switch (variant_) {
    case UtilityVariant::Performance: {
        const auto values = voice.values();
        std::copy(values.begin(), values.end(), out.begin());
        return;
    }
    case UtilityVariant::Mixer:
        // The grouping fixes the order of the roundings; adding the channels in another order
        // could change the low bits.
        out[0] = ((in[0] * c(0) + in[1] * c(1)) + in[2] * c(2)) + in[3] * c(3);
        return;
    case UtilityVariant::Vca: {
        // The curve control may move between frames, so the response is brought up to date before
        // k and cached are read. It is held in float even when the controls are double.
        response_.update(static_cast<float>(controls[2]));
        Signal x = in[1] + c(1);
        // The negated comparison also catches NaN. Positive infinity closes the vca as well,
        // rather than counting as fully open.
        if (!(x > Signal{0}) || std::isinf(x)) {
            x = Signal{0};
        } else if (x >= Signal{1}) {
            x = Signal{1};
        } else if (response_.k != 0.0f) {
            // Maps 0 to 1 onto 0 to 1 along an exponential. With k = 2 and x = 0.5 the gain is
            // expm1(1) / expm1(2), about 0.269; with k = 0 this step is skipped and x stays
            // linear.
            x = static_cast<Signal>(
                std::expm1(static_cast<double>(x) * static_cast<double>(response_.k)) /
                response_.cached);
        }
        out[0] = (in[0] * x) * c(0);
        return;
    }
    case UtilityVariant::Math:
        out[0] = operate(operation_, in[0], in[1]) * c(0) + c(1);
        return;
    case UtilityVariant::Constant:
        out[0] = c(0);
        return;
    case UtilityVariant::Output:
        // Control 0 is the level and control 1 the balance, which must lie in -1 to 1 for both
        // roots to be real. The squared gains add up to 2: balance 0 gives 1 and 1, balance 1
        // gives 0 and about 1.414.
        out[0] = (c(0) * in[0]) * std::sqrt(Signal{1} - c(1));
        out[1] = (c(0) * in[1]) * std::sqrt(Signal{1} + c(1));
        return;
    }
}

void UtilityNode::process(std::span<const float> inputs, std::span<const float> controls,
                          const VoiceContext<float>& voice, std::span<float> outputs) noexcept {
    run(inputs, controls, voice, outputs);
}

// Signals are double while controls stay float and are widened inside run, unlike
// process_binary64, where both are double.
void UtilityNode::process_binary64_signals(std::span<const double> inputs,
                                           std::span<const float> controls,
                                           const VoiceContext<double>& voice,
                                           std::span<double> outputs) noexcept {
    run(inputs, controls, voice, outputs);
}

void UtilityNode::process_binary64(std::span<const double> inputs, std::span<const double> controls,
                                   const VoiceContext<double>& voice,
                                   std::span<double> outputs) noexcept {
    run(inputs, controls, voice, outputs);
}

// Both nodes must be of the same variant. The whole response is copied, so k and its cached
// exponential stay matched; the variants without state copy nothing.
void UtilityNode::copy_state_from(const UtilityNode& other) noexcept {
    LUTMORA_INVARIANT(other.variant_ == variant_,
                      "internal error: entered unreachable code: checkpoint utility kind");
    switch (variant_) {
    case UtilityVariant::Vca:
        response_ = other.response_;
        break;
    case UtilityVariant::Math:
        operation_ = other.operation_;
        break;
    case UtilityVariant::Performance:
    case UtilityVariant::Mixer:
    case UtilityVariant::Constant:
    case UtilityVariant::Output:
        break;
    }
}

} // namespace synth_core::modular
