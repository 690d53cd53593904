// Controls of one line, left to right, each centred on the line's height so
// a label sits level with the field beside it; the line wraps when asked.
#pragma once

#include <quira_kit/components/row_layout.hpp>
#include <quira_kit/host/geometry.hpp>
#include <quira_kit/host/host.hpp>

#include <functional>
#include <string_view>

namespace lutmora::views {

// The row under `id` with the area's item spacing; returns its rectangle.
quira_kit::Rect control_row(quira_kit::Host& host, std::string_view id, bool wraps,
                            const std::function<void(quira_kit::RowLayout&)>& items);

} // namespace lutmora::views
