// Drag fields over 16-bit integers. The field reads as a double; what the
// drag writes is first brought into the integer type's own range (0 to
// 65535, or -32768 to 32767) and rounded, before the caller's range (the
// export tail's 0 to 5000, say) applies.
#pragma once

#include <quira_kit/components/button.hpp>
#include <quira_kit/host/host.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace lutmora::views {

struct DragSettings {
    float speed = 1.0f; // value per point of drag
    std::optional<double> min;
    std::optional<double> max;
    std::string_view suffix; // shown after the value, translated (" ms tail")
};

// What a drag's double becomes in the field: the type's range first, then
// the nearest integer.
[[nodiscard]] std::uint16_t u16_from_drag(double value) noexcept;
[[nodiscard]] std::int16_t i16_from_drag(double value) noexcept;

// The drag field at the area's cursor, as wide as the area's item width;
// `changed` when the field took a new value. Registered under `widget_id`
// as a slider with the field's value. `prefix` (translated, "Octave ") is
// shown before the value.
quira_kit::ButtonResponse drag_u16(quira_kit::Host& host, std::string_view widget_id,
                                   std::uint16_t& field, const DragSettings& settings,
                                   std::string_view prefix = {});
quira_kit::ButtonResponse drag_i16(quira_kit::Host& host, std::string_view widget_id,
                                   std::int16_t& field, const DragSettings& settings);

} // namespace lutmora::views
