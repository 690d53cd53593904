// The acceptance test of an instrument-level parameter value, and the texts
// of the source transport refusals.
#include <synth_core/synth/common/parameter_descriptor.hpp>
#include <synth_core/synth/common/source_transport_error.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace common_parameter_descriptor_test {
namespace {

using synth_core::ParameterDescriptor;
using synth_core::ParameterScale;

// Checks which values a parameter descriptor accepts and which sentences the source transport
// errors give. A value must be finite and inside the range, and a choice must also be whole.
// Unless full_precision is set, the value is judged after rounding to binary32, so one that equals
// the limit in binary64 can still be refused.
TEST(ParameterDescriptor, ValidateValue) {
    const ParameterDescriptor choice{
        .label = "Glide law", .minimum = 0.0, .maximum = 2.0, .scale = ParameterScale::Choice};
    // 0.1 in binary64 is the range's end; its binary32 rounding lies above it.
    const ParameterDescriptor binary32{.label = "Tenth", .minimum = 0.0, .maximum = 0.1};
    // The copy keeps the range and differs in the flag alone, so the two opposite answers for 0.1
    // can come from nothing else.
    ParameterDescriptor binary64 = binary32;
    binary64.full_precision = true;
    struct Case {
        std::string name;
        // A reference, so the descriptors must outlive the table.
        const ParameterDescriptor& descriptor;
        double value;
        bool accepted;
    };
    // The row with -1e-300 needs the binary64 descriptor: in binary32 the value would round to
    // -0.0, which compares equal to the minimum 0.0 and would pass.
    const Case cases[] = {
        {"a choice of 2.0", choice, 2.0, true},
        {"a choice of 2.5", choice, 2.5, false},
        {"a choice of -0.0", choice, -0.0, true},
        {"a choice above its range", choice, 3.0, false},
        {"NaN", choice, std::numeric_limits<double>::quiet_NaN(), false},
        {"infinity", binary64, std::numeric_limits<double>::infinity(), false},
        {"binary32 rounding outside the range", binary32, 0.1, false},
        {"binary64 descriptor", binary64, 0.1, true},
        {"binary32 inside the range", binary32, 0.05, true},
        {"below the range", binary64, -1e-300, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.descriptor.validate_value(c.value), c.accepted);
    }
}

TEST(ParameterDescriptor, ReferenceFrequencyIsComparedInBinary64) {
    const ParameterDescriptor& reference = synth_core::reference_frequency_descriptor;
    EXPECT_EQ(reference.label, "Reference frequency");
    EXPECT_EQ(reference.unit, "Hz");
    EXPECT_EQ(reference.default_value, 440.0);
    // In binary32 this value becomes about 9.99999997e-7, so a range that begins at 1e-6 takes it
    // only when the comparison is made in binary64.
    EXPECT_TRUE(reference.validate_value(1e-6));
    EXPECT_TRUE(reference.validate_value(1e6));
    EXPECT_FALSE(reference.validate_value(1e-7));
    EXPECT_FALSE(reference.validate_value(1e6 + 1.0));
}

TEST(SourceTransportError, EveryKindDisplaysItsSentence) {
    using synth_core::SourceTransportError;
    using Kind = synth_core::SourceTransportErrorKind;
    EXPECT_EQ(SourceTransportError::of(Kind::TickOverflow).message(),
              "source transport tick arithmetic overflow");
    EXPECT_EQ(SourceTransportError::of(Kind::EpochPrecedesInput).message(),
              "source transport epoch precedes an aligned input");
    // This error carries a tick count that its sentence prints; the kinds made with of() have
    // fixed texts.
    EXPECT_EQ(SourceTransportError::fractional(3).message(),
              "fractional source transport InternalPhaseTicks(3) is unsupported by the "
              "whole-frame runtime");
    EXPECT_EQ(SourceTransportError::of(Kind::CapacityExceeded).message(),
              "source transport exceeds the whole-frame runtime capacity");
}

} // namespace
} // namespace common_parameter_descriptor_test
