// A body-text label in a colour the caller chooses (a heading, a hint, a
// count whose colour carries its meaning), registered as a label under its
// widget id, else its text.
#pragma once

#include <quira_kit/components/button.hpp>
#include <quira_kit/host/color.hpp>
#include <quira_kit/host/host.hpp>

#include <string_view>

namespace lutmora::views {

quira_kit::ButtonResponse coloured_label(quira_kit::Host& host, std::string_view text,
                                         quira_kit::Color colour, std::string_view widget_id = {});

} // namespace lutmora::views
