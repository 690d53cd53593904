// The effect graph refusal's display and debug forms.
#include <fx_core/graph/effect_buses.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using fx_core::EffectGraphError;

TEST(EffectGraphError, DisplayAndDebugFormsCarryTheReason) {
    struct Case {
        std::string reason;
        std::string message;
        std::string debug;
    };
    const Case cases[] = {
        {fx_core::effect_buses_unavailable,
         "invalid effect graph: effect buses are not available in this build",
         "Invalid(\"effect buses are not available in this build\")"},
        {"no such node", "invalid effect graph: no such node", "Invalid(\"no such node\")"},
        // The debug form escapes quotes and backslashes; the display form
        // shows the reason as it is.
        {R"(node "a\b")", R"(invalid effect graph: node "a\b")", R"(Invalid("node \"a\\b\""))"},
        {"", "invalid effect graph: ", "Invalid(\"\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const EffectGraphError error{EffectGraphError::Invalid{c.reason}};
        EXPECT_EQ(fx_core::message(error), c.message);
        EXPECT_EQ(fx_core::debug_form(error), c.debug);
    }
}

} // namespace
