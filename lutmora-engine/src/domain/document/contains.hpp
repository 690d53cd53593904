// Membership in a short list (pitch classes, intervals), which the domain
// checks ask everywhere.
#pragma once

#include <algorithm>

namespace lutmora_engine::detail {

template <typename Range, typename Value>
[[nodiscard]] bool contains(const Range& range, const Value& value) {
    return std::ranges::find(range, value) != std::ranges::end(range);
}

} // namespace lutmora_engine::detail
