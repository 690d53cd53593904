// Building effect graph runtimes for the runtime tests.
#pragma once

#include <fx_core/graph/runtime/effect_graph_runtime.hpp>

#include <gtest/gtest.h>

#include <functional>

namespace fx_core::testing {

// The runtime of `document` at `rate`, with `edit` applied to the prepared
// plan first (the tests use it to give a connection an alignment line).
inline EffectGraphRuntime runtime_of(const EffectGraphDocument& document, float rate = 48000.0F,
                                     const std::function<void(PreparedEffectGraph&)>& edit = {}) {
    auto prepared = prepare(document, rate);
    EXPECT_TRUE(prepared.has_value()) << debug_form(prepared.error());
    if (edit) {
        edit(*prepared);
    }
    auto runtime = EffectGraphRuntime::build(std::move(*prepared));
    EXPECT_TRUE(runtime.has_value());
    return std::move(*runtime);
}

} // namespace fx_core::testing
