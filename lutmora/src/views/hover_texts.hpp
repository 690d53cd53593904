// The views' hover texts: the kit's, in its form for enabled widgets (the
// tuning drop-down's description) and for disabled ones (why a refused
// entry is refused). Each shows only while its widget is in that state and
// hands the widget's response back unchanged.
#pragma once

#include <quira_kit/components/button.hpp>
#include <quira_kit/host/host.hpp>

#include <string_view>

namespace lutmora::views {

const quira_kit::ButtonResponse& tuning_hover_text(quira_kit::Host& host,
                                                   const quira_kit::ButtonResponse& widget,
                                                   std::string_view text);
const quira_kit::ButtonResponse& disabled_hover_text(quira_kit::Host& host,
                                                     const quira_kit::ButtonResponse& widget,
                                                     std::string_view text);

} // namespace lutmora::views
