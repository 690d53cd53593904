// The one state and adapter of six small node kinds:
//   performance  outputs 0 to 7: the voice context's eight values;
//   mixer        ((in0 c0 + in1 c1) + in2 c2) + in3 c3;
//   vca          (in0 × response(in1 + bias)) × gain, the response mapping
//                x in 0 … 1 onto 0 … 1 as expm1(x k) / expm1(k), linear for
//                k = 0 (control 2, 0 … 8); x of 0 or less, infinite or NaN
//                gives 0, 1 or more gives 1;
//   math         op(a, b) × scale + offset, op one of add, subtract,
//                multiply, minimum and maximum (b when a is NaN), absolute,
//                clamp (a within ±|b|);
//   constant     control 0;
//   output       left (gain in0) √(1 − balance), right (gain in1)
//                √(1 + balance): balance 0 passes both at unity, ±1 silences
//                one side and raises the other by √2.
// Three numeric forms run the same rules: binary32 throughout, binary64
// signals with binary32 controls, binary64 signals and controls. The vca's
// expm1(k) is cached and computed again only when k changes its bits; k is
// always the binary32 value of control 2. No restart touches the state.
#pragma once

#include <synth_core/synth/modular/nodes/state/voice_context.hpp>
#include <synth_core/synth/modular/patch/enumerations.hpp>

#include <cstdint>
#include <span>

namespace synth_core::modular {

enum class UtilityVariant : std::uint8_t {
    Performance = 0,
    Mixer = 1,
    Vca = 2,
    Math = 3,
    Constant = 4,
    Output = 5,
};

// The vca's response constant k and its cached expm1(k).
struct VcaResponse {
    static constexpr float steepest = 8.0f;

    double cached = 0.0; // expm1(k), 0 for k = 0
    float k = 0.0f;

    // k not finite gives (0, 0); otherwise k clamped to 0 … 8, and (0, 0)
    // for k = 0, else (expm1(k), k).
    [[nodiscard]] static VcaResponse init(float k) noexcept;
    // A k that is not finite stores 0 (a change when the stored k was not
    // 0); any other is clamped to 0 … 8 and, when its bits differ from the
    // stored k, stored with expm1(k) computed again. Whether it changed.
    bool update(float k) noexcept;

    friend constexpr bool operator==(const VcaResponse&, const VcaResponse&) = default;
};

class UtilityNode {
public:
    // From the node's kind code (the kind word's first four bytes: the tag
    // in byte 0, the math operation in byte 1): tags 0 performance, 16
    // mixer, 17 vca (its response from control 2), 18 math, 31 constant, 32
    // output. Any other tag is the program fault "internal error: entered
    // unreachable code: construction bound an ordinary utility node".
    UtilityNode(std::uint32_t kind_code, std::span<const float> controls) noexcept;

    // One frame in each form; the compiled node guarantees the kind's input,
    // control and output counts.
    void process(std::span<const float> inputs, std::span<const float> controls,
                 const VoiceContext<float>& voice, std::span<float> outputs) noexcept;
    void process_binary64_signals(std::span<const double> inputs, std::span<const float> controls,
                                  const VoiceContext<double>& voice,
                                  std::span<double> outputs) noexcept;
    void process_binary64(std::span<const double> inputs, std::span<const double> controls,
                          const VoiceContext<double>& voice, std::span<double> outputs) noexcept;

    // A checkpoint twin's run-time state: a vca's cached response, a math
    // node's operation; the other utility kinds carry nothing. Another
    // utility kind is the program fault "internal error: entered
    // unreachable code: checkpoint utility kind".
    void copy_state_from(const UtilityNode& other) noexcept;

    [[nodiscard]] UtilityVariant variant() const noexcept { return variant_; }
    [[nodiscard]] MathOperation operation() const noexcept { return operation_; }
    [[nodiscard]] const VcaResponse& response() const noexcept { return response_; }

    friend constexpr bool operator==(const UtilityNode&, const UtilityNode&) = default;

private:
    template <typename Signal, typename Control>
    void run(std::span<const Signal> inputs, std::span<const Control> controls,
             const VoiceContext<Signal>& voice, std::span<Signal> outputs) noexcept;

    UtilityVariant variant_ = UtilityVariant::Performance;
    MathOperation operation_ = MathOperation::Add;
    VcaResponse response_{};
};

} // namespace synth_core::modular
