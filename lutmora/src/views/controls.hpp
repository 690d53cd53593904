// Small controls the panels share that the kit does not draw itself: a
// checkbox bound to a flag, a drop-down whose list the caller draws, a
// collapsing section header and the busy spinner. Each registers with the
// host's widget registry like every view widget.
#pragma once

#include <quira_kit/components/button.hpp>
#include <quira_kit/host/host.hpp>

#include <functional>
#include <string_view>

namespace lutmora::views {

// A checkbox at the area's cursor bound to `value`; `changed` when a click
// flipped it. Registered under `widget_id`, else its label. Its box is
// outlined in the theme's border colour (at the area's disabled opacity
// while disabled), so that an unticked box shows on a panel whose surface
// is as dark as the box's fill.
quira_kit::ButtonResponse checkbox(quira_kit::Host& host, std::string_view label, bool& value,
                                   std::string_view widget_id = {});

// The toolkit's last item, a text field, as a response: its rectangle, id,
// visibility and hover, the area's enabled state, and focus while it is
// being typed in.
quira_kit::ButtonResponse last_text_field(quira_kit::Host& host);

// A drop-down `width` points wide showing `closed_text`; while open, `list`
// draws its entries (selectable values that write the choice themselves).
// The selectors' combo box under `widget_id`, which it is registered as.
quira_kit::ButtonResponse drop_down(quira_kit::Host& host, std::string_view widget_id, float width,
                                    std::string_view closed_text,
                                    const std::function<void()>& list);

// A kit text button of `tone` with a leading icon (none: NoIcon),
// registered under `widget_id`; described anew every frame.
[[nodiscard]] quira_kit::Button text_button(std::string_view text, quira_kit::ButtonTone tone,
                                            quira_kit::IconKind leading,
                                            std::string_view widget_id);

// A collapsing section header showing `title` (translated), closed at
// first; the toolkit remembers whether it is open under `memory_id` alone,
// so the state survives a change of language. Registered as a button under
// `widget_id` with the title, selected while open. Returns whether the
// section is open.
bool collapsing_section(quira_kit::Host& host, std::string_view title, std::string_view memory_id,
                        std::string_view widget_id);

// A spinner of the default size (one text line high) at the area's cursor,
// turning once a second; it asks for the next frame while it shows.
void spinner(quira_kit::Host& host);

} // namespace lutmora::views
