// A horizontal rule across the area.
#pragma once

#include <quira_kit/theme/theme.hpp>

namespace quira_kit {

class Host;

// Allocates the whole available width (at least 1 pixel) by `thickness`,
// no click sense, filled square-cornered with the theme's border colour.
void divider(Host& host, const Theme& theme, float thickness);

} // namespace quira_kit
