// The updater's own texts: the thirteen texts of the Software Update dialog
// and its menu entry, in the kit's ten languages, chosen by the kit's
// active language.
#pragma once

#include <quira_kit/host/host.hpp>

#include <string_view>

namespace update_kit {

// Every text is static: borrowed, never freed.
struct UpdateTexts {
    std::string_view title; // also the menu entry's label
    std::string_view automatic_label;
    std::string_view check_label;
    std::string_view checking_label;
    std::string_view up_to_date_text;
    std::string_view new_version_label;
    std::string_view download_label;
    std::string_view downloading_label;
    std::string_view show_installer_label;
    std::string_view install_label;
    std::string_view preparing_label;
    std::string_view ready_text;      // the title of the done callout
    std::string_view incomplete_text; // the title of the incomplete and error callouts
};

// The set of the kit's active language: English when none is set. Reads
// the language and nothing else; allocates nothing.
[[nodiscard]] UpdateTexts update_texts(const quira_kit::Host& host) noexcept;

} // namespace update_kit
