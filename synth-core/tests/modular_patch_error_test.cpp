// The modular patch error: the display of each of its nine kinds, the
// diagnostic printing of refused values, and the sentences of the patch
// rules that carry a number.
#include <synth_core/synth/modular/patch/patch_error.hpp>
#include <synth_core/synth/modular/patch/patch_rule.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace modular_patch_error_test {
namespace {

namespace m = synth_core::modular;
using m::NodeId;
using m::NodeParameter;
using m::ParameterId;
using m::ParameterKey;
using m::PatchError;

// Each row pairs an error built by one of the factories with the exact text message() must return,
// so a changed prefix, separator or number form fails here. The texts alone do not prove the kind,
// which is why two kinds are compared after the loop.
TEST(PatchError, EveryKindDisplaysItsSentence) {
    const ParameterKey ratio{NodeId{3}, NodeParameter{ParameterId::Ratio}};
    // A bank member prints its index in parentheses, so index 4 gives PartialLevel(4), while the
    // plain parameter above prints its bare name.
    const ParameterKey partial{NodeId{9}, NodeParameter{ParameterId::PartialLevel, 4}};
    struct Case {
        PatchError error;
        std::string display;
    };
    // An empty reason still leaves the prefix with its trailing space, and 1.0f prints as 1 with
    // no decimal point.
    const std::vector<Case> cases{
        {PatchError::admission(
             synth_core::AdmissionError{synth_core::AdmissionError::UnadmittedPreparation{}}),
         "compiled patch and document have not been admitted to this resource pool"},
        {PatchError::invalid("unsupported schema 47"),
         "invalid modular patch: unsupported schema 47"},
        {PatchError::invalid(""), "invalid modular patch: "},
        {PatchError::invalid_parameter(ratio, 1.0f),
         "invalid parameter ParameterKey { node: NodeId(3), parameter: Ratio }: 1"},
        {PatchError::invalid_parameter(partial, 0.1),
         "invalid parameter ParameterKey { node: NodeId(9), parameter: PartialLevel(4) }: 0.1"},
        {PatchError::json(m::PatchWriteError::IndexedParameterBound),
         "modular patch JSON: indexed parameter exceeds its bound"},
        {PatchError::invalid_tuning("scale has no intervals"),
         "invalid tuning: scale has no intervals"},
        {PatchError::spectral(
             synth_core::SpectralFrameError{synth_core::SpectralFrameError::Shape{"no frames"}}),
         "invalid spectral frame shape: no frames"},
        {PatchError::invalid_sampled_source("sample has no frames"),
         "invalid sampled source: sample has no frames"},
        {PatchError::source_transport(synth_core::SourceTransportError::fractional(7)),
         "fractional source transport InternalPhaseTicks(7) is unsupported by the whole-frame "
         "runtime"},
    };
    for (const Case& c : cases) {
        // The expectation is non-fatal, so later rows still run; the trace tells which row failed.
        SCOPED_TRACE(c.display);
        EXPECT_EQ(c.error.message(), c.display);
    }
    // Float and double arguments choose different overloads and give different kinds. Both would
    // display 1 for this value, so only the kind can tell them apart.
    EXPECT_EQ(PatchError::invalid_parameter(ratio, 1.0f).kind, m::PatchErrorKind::InvalidParameter);
    EXPECT_EQ(PatchError::invalid_parameter(ratio, 1.0).kind,
              m::PatchErrorKind::InvalidParameterWide);
}

TEST(PatchError, RefusedValuesPrintInPlainDecimal) {
    struct Case {
        double value;
        // True narrows the value to float before printing; false passes the double unchanged.
        bool binary32;
        std::string text;
    };
    // Large and small values must spell out their zeros instead of using an exponent. The float
    // nearest 1e20 is really 100000002004087734272, yet its shortest digits are a single 1, padded
    // with zeros. Infinity keeps its sign, but a negated NaN prints the same as a plain one.
    const Case cases[] = {
        {1.0, true, "1"},
        {0.1, true, "0.1"}, // the shortest text of the binary32 value, not of its widening
        {-2.5, true, "-2.5"},
        {1234.5, true, "1234.5"},
        {-0.00125, false, "-0.00125"},
        {1e20, true, "100000000000000000000"},
        {1e-7, true, "0.0000001"},
        {0.1, false, "0.1"},
        {1e21, false, "1000000000000000000000"},
        {std::numeric_limits<double>::quiet_NaN(), true, "NaN"},
        {std::numeric_limits<double>::infinity(), true, "inf"},
        {-std::numeric_limits<double>::infinity(), false, "-inf"},
        {-std::numeric_limits<double>::quiet_NaN(), false, "NaN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string printed = c.binary32 ? m::diagnostic_number(static_cast<float>(c.value))
                                               : m::diagnostic_number(c.value);
        EXPECT_EQ(printed, c.text);
    }
    // The largest double is about 1.8e308: one leading digit and 308 more, with no point, sign or
    // exponent.
    EXPECT_EQ(m::diagnostic_number(std::numeric_limits<double>::max()).size(), 309U);
}

TEST(PatchRule, SentencesThatNameTheSchema) {
    EXPECT_EQ(m::message(m::PatchRule::UnsupportedSchema, 47), "unsupported schema 47");
    EXPECT_EQ(m::message(m::PatchRule::UnsupportedSchema, 0), "unsupported schema 0");
    // The schema passed in is 20, but this sentence names the fixed bound 25 and leaves the
    // argument out.
    EXPECT_EQ(m::message(m::PatchRule::BeforeSchema25, 20),
              "schema before 25 cannot contain wavefolder semantics");
}

} // namespace
} // namespace modular_patch_error_test
