// The views' two hover texts over the kit's.
#include "views/hover_texts.hpp"

#include <quira_kit/components/popup_menu.hpp>

namespace lutmora::views {

const quira_kit::ButtonResponse& tuning_hover_text(quira_kit::Host& host,
                                                   const quira_kit::ButtonResponse& widget,
                                                   std::string_view text) {
    // The response goes back by reference to the caller's own object, so a temporary passed in is
    // valid only until the end of the full expression.
    quira_kit::hover_text(host, widget, text);
    return widget;
}

const quira_kit::ButtonResponse& disabled_hover_text(quira_kit::Host& host,
                                                     const quira_kit::ButtonResponse& widget,
                                                     std::string_view text) {
    // The qualification is needed: this wrapper shares the name, and an unqualified call would
    // find it too.
    quira_kit::disabled_hover_text(host, widget, text);
    return widget;
}

} // namespace lutmora::views
