// The utility node: its six kinds in the three numeric forms, the vca's
// response cache, and the construction fault for a kind it does not serve.
#include <synth_core/synth/modular/nodes/state/utility.hpp>
#include <synth_core/synth/modular/patch/node_kind.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace modular_utility_node_test {
namespace {

namespace m = synth_core::modular;
using m::NodeKindTag;
using m::UtilityNode;

// NaN and infinity enter through the inputs here, and as the response constant in the cache test.
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();

// The operation sits above the tag, from bit 8 up, so operation 2 adds 0x200. Kinds without an
// operation leave those bits at zero.
[[nodiscard]] std::uint32_t code(NodeKindTag tag, std::uint8_t operation = 0) {
    return static_cast<std::uint32_t>(tag) | (std::uint32_t{operation} << 8U);
}

[[nodiscard]] std::uint32_t math(m::MathOperation operation) {
    return code(NodeKindTag::Math, static_cast<std::uint8_t>(operation));
}

// One frame of each form over the same values: binary32, binary64 signals
// with binary32 controls, and binary64 throughout.
struct Forms {
    std::vector<float> narrow;
    std::vector<double> signals;
    std::vector<double> wide;
};

// Runs one frame in each form on a node of its own, so a vca response cached by one form cannot
// serve the next. All three nodes are constructed from the binary32 controls; only the last form
// then reads binary64 controls while processing.
[[nodiscard]] Forms run(std::uint32_t kind_code, const std::vector<float>& inputs,
                        const std::vector<float>& controls, std::size_t outputs) {
    // These eight values are exact in binary32, so narrowing loses nothing and the performance
    // case can expect the same numbers in each form.
    const m::VoiceContext<double> voice64{440.0, 60.5, 1.0, 0.75, {0.25, 0.5, 0.125, 1.0}};
    const m::VoiceContext<float> voice32 = m::narrowed(voice64);
    const std::vector<double> inputs64(inputs.begin(), inputs.end());
    const std::vector<double> controls64(controls.begin(), controls.end());
    Forms forms{std::vector<float>(outputs), std::vector<double>(outputs),
                std::vector<double>(outputs)};
    UtilityNode narrow(kind_code, controls);
    narrow.process(inputs, controls, voice32, forms.narrow);
    UtilityNode signals(kind_code, controls);
    signals.process_binary64_signals(inputs64, controls, voice64, forms.signals);
    UtilityNode wide(kind_code, controls);
    wide.process_binary64(inputs64, controls64, voice64, forms.wide);
    return forms;
}

TEST(UtilityNode, RunsEachKindInEveryForm) {
    // The output cases use it for a hard-panned side, whose weight is √(1 + 1).
    const double root2 = std::sqrt(2.0);
    struct Case {
        std::string name;
        std::uint32_t kind_code;
        // The vca reads its signal, then its control; math reads a, then b; the output reads left,
        // then right.
        std::vector<float> inputs;
        // The vca has gain, bias and the response constant k. Math has a scale and an offset
        // applied to its result: (2 + 3) × 2 + 1 = 11. The output has gain, then balance.
        std::vector<float> controls;
        // Written in binary64 and rounded for the binary32 form. The size also tells `run` how
        // many outputs to provide.
        std::vector<double> outputs;
    };
    // Worked cases: the mixer gives 1 × 1 + 2 × 0.5 - 3 × 1 + 4 × 0.5 = 1. The vca with bias gives
    // 2 × 1.5 × (0.25 + 0.25) = 1.5. Its control sum is held between 0 and 1, so 1.5 counts as 1,
    // yet an infinite sum gives silence and not full gain. Clamp uses the magnitude of b as a
    // symmetric range, so b = -2 limits a to between -2 and 2.
    const Case cases[] = {
        {"performance copies its eight values",
         code(NodeKindTag::Performance),
         {},
         {},
         {440.0, 60.5, 1.0, 0.75, 0.25, 0.5, 0.125, 1.0}},
        {"mixer", code(NodeKindTag::Mixer), {1, 2, 3, 4}, {1, 0.5f, -1, 0.5f}, {1.0}},
        {"vca at control 0.5, linear: half gain",
         code(NodeKindTag::Vca),
         {1, 0.5f},
         {1, 0, 0},
         {0.5}},
        {"vca with the bias adding to the control",
         code(NodeKindTag::Vca),
         {2, 0.25f},
         {1.5f, 0.25f, 0},
         {1.5}},
        {"vca at full control, whatever k", code(NodeKindTag::Vca), {1, 1.5f}, {2, 0, 8}, {2.0}},
        {"vca with an infinite control sum: none",
         code(NodeKindTag::Vca),
         {1, inf_f},
         {1, 0, 8},
         {0.0}},
        {"vca with a NaN control: none", code(NodeKindTag::Vca), {1, nan_f}, {1, 0, 0}, {0.0}},
        {"vca below its range: none", code(NodeKindTag::Vca), {1, -0.5f}, {1, 0, 0}, {0.0}},
        {"math add", math(m::MathOperation::Add), {2, 3}, {2, 1}, {11.0}},
        {"math subtract", math(m::MathOperation::Subtract), {2, 3}, {1, 0}, {-1.0}},
        {"math multiply", math(m::MathOperation::Multiply), {2, 3}, {1, 0.5f}, {6.5}},
        {"math minimum of a NaN a is b",
         math(m::MathOperation::Minimum),
         {nan_f, 3},
         {1, 0},
         {3.0}},
        {"math minimum", math(m::MathOperation::Minimum), {2, 3}, {1, 0}, {2.0}},
        {"math maximum of a NaN a is b",
         math(m::MathOperation::Maximum),
         {nan_f, -3},
         {1, 0},
         {-3.0}},
        {"math maximum", math(m::MathOperation::Maximum), {2, 3}, {1, 0}, {3.0}},
        {"math absolute ignores b", math(m::MathOperation::Absolute), {-2, 9}, {1, 0}, {2.0}},
        {"math clamp of 5 by -2 is 2", math(m::MathOperation::Clamp), {5, -2}, {1, 0}, {2.0}},
        {"math clamp from below", math(m::MathOperation::Clamp), {-5, 2}, {1, 0}, {-2.0}},
        {"constant", code(NodeKindTag::Constant), {}, {-12.5f}, {-12.5}},
        {"output centred passes both",
         code(NodeKindTag::Output),
         {0.5f, -0.25f},
         {1, 0},
         {0.5, -0.25}},
        {"output at balance -1: left × √2 × gain, right silent",
         code(NodeKindTag::Output),
         {0.5f, 0.75f},
         {2, -1},
         {1.0 * root2, 0.0}},
        {"output at balance 1",
         code(NodeKindTag::Output),
         {0.5f, 0.5f},
         {1, 1},
         {0.0, 0.5 * root2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Forms forms = run(c.kind_code, c.inputs, c.controls, c.outputs.size());
        for (std::size_t i = 0; i < c.outputs.size(); ++i) {
            SCOPED_TRACE(i);
            // The binary32 result must match the expected value rounded to float exactly; the two
            // binary64 forms may differ by a few units in the last place.
            EXPECT_EQ(forms.narrow[i], static_cast<float>(c.outputs[i]));
            EXPECT_DOUBLE_EQ(forms.signals[i], c.outputs[i]);
            EXPECT_DOUBLE_EQ(forms.wide[i], c.outputs[i]);
        }
    }
}

TEST(UtilityNode, TheVcaResponseCurvesWithK) {
    // The curve is expm1(k × x) / expm1(k). With k = 8 and x = 0.5 that is about 53.6 / 2980 =
    // 0.018, against 0.5 for the linear response. At k = 0 the quotient would be 0 / 0, which is
    // why the linear case is separate.
    const double expected = std::expm1(4.0) / std::expm1(8.0);
    const Forms forms = run(code(NodeKindTag::Vca), {1, 0.5f}, {1, 0, 8}, 1);
    EXPECT_EQ(forms.narrow[0], static_cast<float>(expected));
    EXPECT_EQ(forms.signals[0], expected);
    EXPECT_EQ(forms.wide[0], expected);
    // The response constant is the binary32 control 2, also with binary64
    // controls.
    UtilityNode vca(code(NodeKindTag::Vca), std::vector<float>{1, 0, 0});
    std::array<double, 1> out{};
    const m::VoiceContext<double> voice{};
    // The node was built with k = 0, so this frame has to renew the cached response itself. It
    // brings 0.1 as a double, which binary32 cannot hold exactly, so the narrowing shows in the
    // stored constant.
    vca.process_binary64(std::array<double, 2>{1.0, 0.5}, std::array<double, 3>{1.0, 0.0, 0.1},
                         voice, out);
    EXPECT_EQ(vca.response().k, 0.1f);
    // The expected gain uses 0.1f widened again; the double 0.1 would give slightly different
    // digits, and the comparison below is exact.
    const auto k = static_cast<double>(0.1f);
    EXPECT_EQ(out[0], std::expm1(0.5 * k) / std::expm1(k));
}

TEST(VcaResponse, CachesExpm1OfItsConstant) {
    struct Case {
        float k;
        float stored;
    };
    // NaN, infinity and negative constants become 0, the linear response; 9 is limited to 8; 2.5
    // is already in range and stays.
    const Case cases[] = {{nan_f, 0.0f}, {inf_f, 0.0f}, {0.0f, 0.0f},
                          {-1.0f, 0.0f}, {9.0f, 8.0f},  {2.5f, 2.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.k);
        const m::VcaResponse response = m::VcaResponse::init(c.k);
        EXPECT_EQ(response.k, c.stored);
        // The cache belongs to the stored constant, not the requested one: a request of 9 caches
        // expm1(8).
        EXPECT_EQ(response.cached,
                  c.stored == 0.0f ? 0.0 : std::expm1(static_cast<double>(c.stored)));
    }
    m::VcaResponse response = m::VcaResponse::init(3.0f);
    // `update` returns whether the stored constant changed, so an unchanged control costs no new
    // expm1.
    EXPECT_FALSE(response.update(3.0f)) << "the same bits";
    EXPECT_TRUE(response.update(4.0f));
    EXPECT_EQ(response.cached, std::expm1(4.0));
    EXPECT_TRUE(response.update(nan_f)) << "a NaN stores 0 over a k that was not 0";
    EXPECT_EQ(response, m::VcaResponse{});
    // A second NaN again becomes 0, which is already stored. Comparing the raw NaN would report a
    // change on each call, since NaN equals nothing.
    EXPECT_FALSE(response.update(nan_f));
    EXPECT_TRUE(response.update(20.0f));
    EXPECT_EQ(response.k, 8.0f);
}

TEST(UtilityNode, KnowsItsKindAndOperation) {
    // The performance kind takes no controls, so an empty list is enough.
    EXPECT_EQ(UtilityNode(code(NodeKindTag::Performance), {}).variant(),
              m::UtilityVariant::Performance);
    const UtilityNode clamp(math(m::MathOperation::Clamp), std::vector<float>{1, 0});
    EXPECT_EQ(clamp.variant(), m::UtilityVariant::Math);
    // Read back from the bits above the tag.
    EXPECT_EQ(clamp.operation(), m::MathOperation::Clamp);
    // Construction fills the cache, so the response is ready before the first frame.
    EXPECT_EQ(UtilityNode(code(NodeKindTag::Vca), std::vector<float>{1, 0, 8}).response(),
              m::VcaResponse::init(8.0f));
}

TEST(UtilityNodeDeathTest, RefusesAKindItDoesNotServe) {
    // An oscillator is a real node kind, but not one of the six served here. The constructor ends
    // the program, so no node with an unusable variant can come out of it.
    EXPECT_DEATH(UtilityNode(code(NodeKindTag::Oscillator), {}),
                 "internal error: entered unreachable code: construction bound an ordinary "
                 "utility node");
}

} // namespace
} // namespace modular_utility_node_test
