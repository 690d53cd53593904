// The drop-down selector every list of choices opens from: a combo box of a
// fixed width whose closed face shows the current choice, its popup filled
// by the caller's list.
#pragma once

#include <quira_kit/components/button.hpp>
#include <quira_kit/host/host.hpp>

#include <functional>
#include <optional>
#include <string_view>

namespace lutmora::views {

struct ComboSpec {
    std::string_view id;   // kebab-case; the registry's id and the toolkit id's source
    std::string_view face; // the closed text, already translated
    float width = 100.0f;
    std::optional<float> max_list_height; // none: the toolkit's default
};

// Shows the combo box at the area's cursor and, while its popup is open,
// runs `list` inside it. Registered as a combo box under `spec.id`,
// labelled and valued with the face. `clicked` when it was opened this
// frame.
quira_kit::ButtonResponse combo_box(quira_kit::Host& host, const ComboSpec& spec,
                                    const std::function<void()>& list);

} // namespace lutmora::views
