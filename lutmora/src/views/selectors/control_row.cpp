// Rows of controls centred on their line.
#include "views/selectors/control_row.hpp"

#include <quira_kit/host/id.hpp>
#include <quira_kit/theme/visuals.hpp>

namespace lutmora::views {

// Passes the caller's items to the kit's row layout with vertical centring switched on and the
// spacing of the style in force at the call, so a changed style shows on the next draw.
quira_kit::Rect control_row(quira_kit::Host& host, std::string_view id, bool wraps,
                            const std::function<void(quira_kit::RowLayout&)>& items) {
    quira_kit::RowStyle style;
    style.wraps = wraps;
    style.spacing = quira_kit::current_style(host)->spacing.item_spacing;
    style.centre_items = true;
    return quira_kit::row_layout(host, quira_kit::Id::of(id), style, items);
}

} // namespace lutmora::views
