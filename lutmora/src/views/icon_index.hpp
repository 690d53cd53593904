// The kit's icons by their index in its icon table, for the views that name
// icons by number.
#pragma once

#include <quira_kit/icons/icon.hpp>

namespace lutmora::views {

[[nodiscard]] constexpr quira_kit::IconKind icon(int index) noexcept {
    return static_cast<quira_kit::IconKind>(index);
}

} // namespace lutmora::views
