// Calling a step of a background service whose failure changes nothing the
// caller could act on.
#pragma once

#include <functional>

namespace lutmora_engine::worker {

// Calls `step` unless it is empty, swallowing an exception it throws.
inline void call_swallowing(const std::function<void()>& step) noexcept {
    if (!step) {
        return;
    }
    try {
        step();
    } catch (...) { // NOLINT(bugprone-empty-catch): the caller carries on the same either way
    }
}

} // namespace lutmora_engine::worker
