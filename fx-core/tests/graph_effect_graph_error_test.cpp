// The effect graph refusal's display and debug forms.
#include <fx_core/graph/effect_graph_error.hpp>

#include <fx_core/graph/buses/effect_buses.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {
namespace graph_effect_graph_error_test {

using dsp_core::StorageError;
using dsp_core::StorageLayoutError;
using fx_core::EffectGraphError;

// An error inside `Storage` shows the sentence of the error it wraps. A capacity overflow
// therefore reads the same whether it came through `Storage` or `Layout`, and the debug form alone
// tells them apart: "Storage(Layout(CapacityOverflow))" against "Layout(CapacityOverflow)".
TEST(EffectGraphError, EveryVariantDisplaysItsSentence) {
    struct Case {
        EffectGraphError error;
        std::string message;
        std::string debug;
    };
    // The limit error is built from empty braces, which is why its debug form prints zero for all
    // sizes and limits. That form nests the names of the fields at every level, so renaming or
    // reordering them changes this text.
    const Case cases[] = {
        {{EffectGraphError::Storage{StorageError::from_limit({})}},
         "synthesis memory budget exceeded",
         "Storage(LimitExceeded { required: StorageSize { bytes: 0, allocations: 0 }, retained: "
         "StorageSize { bytes: 0, allocations: 0 }, limits: ResourceLimits { maximum_bytes: 0, "
         "maximum_allocations: 0 } })"},
        {{EffectGraphError::Storage{
             StorageError::from_layout(StorageLayoutError::CapacityOverflow)}},
         "synthesis storage exceeds an addressable allocation layout",
         "Storage(Layout(CapacityOverflow))"},
        {EffectGraphError::layout(StorageLayoutError::InvalidShape),
         "synthesis storage does not match a valid construction shape", "Layout(InvalidShape)"},
        {EffectGraphError::layout(StorageLayoutError::CapacityOverflow),
         "synthesis storage exceeds an addressable allocation layout", "Layout(CapacityOverflow)"},
        {EffectGraphError::invalid("graph contains a cycle"),
         "invalid effect graph: graph contains a cycle", "Invalid(\"graph contains a cycle\")"},
        {{EffectGraphError::Limit{}},
         "effect graph exceeds its document/node/connection/history limit",
         "Limit"},
        {{EffectGraphError::UnsupportedSchema{}},
         "unsupported effect graph schema",
         "UnsupportedSchema"},
        {{EffectGraphError::SampleRate{}},
         "effect graph sample rate must be finite8..=384kHz",
         "SampleRate"},
        {{EffectGraphError::UnequalStereoLengths{}},
         "effect block has unequal stereo lengths",
         "UnequalStereoLengths"},
    };
    for (const Case& c : cases) {
        // The debug text labels the case because two pairs of cases share or nearly share their
        // sentences, while no two debug forms are equal.
        SCOPED_TRACE(c.debug);
        EXPECT_EQ(fx_core::message(c.error), c.message);
        EXPECT_EQ(fx_core::debug_form(c.error), c.debug);
    }
}

// The reason is free text, so it must survive both forms unchanged in meaning. An empty one still
// leaves the prefix with its closing space in the sentence, and an empty pair of quotes in the
// debug form.
TEST(EffectGraphError, InvalidCarriesItsReason) {
    struct Case {
        std::string reason;
        std::string message;
        std::string debug;
    };
    const Case cases[] = {
        {"duplicate effect bus", "invalid effect graph: duplicate effect bus",
         "Invalid(\"duplicate effect bus\")"},
        // The debug form escapes quotes and backslashes; the display form
        // shows the reason as it is.
        {R"(node "a\b")", R"(invalid effect graph: node "a\b")", R"(Invalid("node \"a\\b\""))"},
        {"", "invalid effect graph: ", "Invalid(\"\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // Built from the alternative directly and then compared with the result of `invalid`, so
        // both ways of making the error must agree, reason included.
        const EffectGraphError error{EffectGraphError::Invalid{c.reason}};
        EXPECT_EQ(fx_core::message(error), c.message);
        EXPECT_EQ(fx_core::debug_form(error), c.debug);
        EXPECT_EQ(EffectGraphError::invalid(c.reason), error);
    }
}

} // namespace graph_effect_graph_error_test
} // namespace
