// The About dialog on its sheet, its result across discarded passes, the
// copied summary and the redacted location.
#include <quira_kit/dialogs/about.hpp>

#include <quira_kit/animation/dialog_memory.hpp>
#include <quira_kit/animation/kit_entries.hpp>
#include <quira_kit/components/card/frame.hpp>
#include <quira_kit/host/host.hpp>
#include <quira_kit/i18n/active_language.hpp>
#include <quira_kit/theme/theme.hpp>
#include <quira_kit/theme/visuals.hpp>

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace quira_kit {
namespace {

#if defined(__linux__)
// Shows the About dialog on a sheet and reports the user's choice, and builds the plain-text
// summary and shortened home paths. The show method draws the body and footer through callbacks,
// reduces their outcomes and the sheet's closing to one result by a fixed priority, and passes it
// through settle_dialog_result together with the host's word on whether this pass will be
// discarded. The platform line is put together at compile time from the two constants chosen here.
constexpr std::string_view build_system = "Linux";
#else
constexpr std::string_view build_system = "Unknown system";
#endif
#if defined(__x86_64__)
constexpr std::string_view build_processor = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view build_processor = "aarch64";
#else
constexpr std::string_view build_processor = "unknown processor";
#endif

// The 4 counts the separator's bytes: two spaces and a middle dot that takes two bytes in UTF-8.
// "Linux" and "x86_64" thus need 5 + 4 + 6 = 15. Another separator needs another count in both
// places. There is no terminating zero, so the text must be read with its size.
constexpr std::array<char, build_system.size() + 4 + build_processor.size()> platform_chars = [] {
    std::array<char, build_system.size() + 4 + build_processor.size()> chars{};
    std::size_t at = 0;
    for (const char c : build_system) {
        chars[at++] = c;
    }
    for (const char c : std::string_view(" \u00B7 ")) {
        chars[at++] = c;
    }
    for (const char c : build_processor) {
        chars[at++] = c;
    }
    return chars;
}();

constexpr std::array<std::string_view, 2> home_prefixes{"/home/", "/Users/"};

} // namespace

std::string_view about_platform_text() noexcept {
    return std::string_view(platform_chars.data(), platform_chars.size());
}

// NaN and infinity give the default width; any finite width below the minimum, negative ones
// included, is raised to it.
float about_sheet_width(float width) noexcept {
    return std::isfinite(width) ? std::max(width, about_min_width) : about_default_width;
}

// The two codes have the same type, and settle_decision takes them in the opposite order. A mix-up
// would still compile.
std::uint8_t settle_dialog_result(Host& host, Id key, std::uint8_t nothing, std::uint8_t code) {
    return settle_decision(host.memory(), key, host.will_discard(), code, nothing);
}

std::string diagnostics_text(const AboutDialog& about, const DialogTexts& texts) {
    std::string text;
    const auto line = [&](std::string_view label, std::string_view value) {
        text += label;
        text += ": ";
        text += value;
        text += '\n';
    };
    text += about.product_name;
    text += " v";
    text += about.version;
    text += '\n';
    line(texts[DialogText::Build], texts[DialogText::OfficialDirectRelease]);
    line(texts[DialogText::Platform], about_platform_text());
    for (const AboutFact& fact : about.facts) {
        line(fact.label, fact.value);
    }
    if (about.location) {
        line(about.location->label, about.location->path);
    }
    // Removes the final newline and any blanks at the end of the last value, so the copied text
    // ends in a visible character.
    const std::size_t end = text.find_last_not_of(" \t\r\n");
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

// The search for the next slash starts behind the prefix, so it finds the end of the user's
// directory name: "/home/user/logs" becomes "~/logs". A path with neither prefix is returned
// unchanged.
std::string redact_home_path(std::string_view path) {
    for (const std::string_view prefix : home_prefixes) {
        if (!path.starts_with(prefix)) {
            continue;
        }
        const std::size_t rest = path.find('/', prefix.size());
        if (rest == std::string_view::npos) {
            break;
        }
        return "~" + std::string(path.substr(rest));
    }
    return std::string(path);
}

AboutResult AboutDialog::show(Host& host, const Extra& extra) const {
    const DialogTexts& texts = dialog_texts(host);
    const Theme theme = Theme::current(host);
    DialogSheet sheet;
    sheet.id = id;
    sheet.max_width = about_sheet_width(width);
    sheet.close_on_scrim = true;
    sheet.close_on_escape = true;
    sheet.instant = false;
    sheet.show_close_button = true;
    sheet.close_label = texts[DialogText::Close];
    // The footer callback writes this by reference while the sheet is shown, so it is read only
    // after sheet.show returns.
    AboutResult footer_result = AboutResult::Nothing;
    const DialogSheetResult shown = sheet.show(
        host, [&](Host& h) { return about_body(h, theme, *this, texts, extra); },
        [&](Host& h) {
            // The footer row stays at least 28 high even if the style's widgets are lower.
            const float height = std::max(current_style(h)->spacing.interact_size.y, 28.0f);
            region(ImGui::GetContentRegionAvail().x, height,
                   [&] { about_footer(h, theme, *this, texts, footer_result); });
        });

    AboutResult result = AboutResult::Nothing;
    // The body's choices come first, then the footer's, and closing comes last. A choice that also
    // closes the sheet is therefore reported as that choice and not as Dismissed.
    if (shown.flags.first) {
        result = AboutResult::CopyInfo;
    } else if (shown.flags.second) {
        result = AboutResult::OpenFolder;
    } else if (footer_result != AboutResult::Nothing) {
        result = footer_result;
    } else if (shown.closed) {
        result = AboutResult::Dismissed;
    }
    // This runs in every pass, even when the result is Nothing. The key includes the dialog's id,
    // so dialogs with different ids keep separate decisions.
    return static_cast<AboutResult>(settle_dialog_result(
        host, entry_id(KitEntry::Decision, Id::of(id)),
        static_cast<std::uint8_t>(AboutResult::Nothing), static_cast<std::uint8_t>(result)));
}

} // namespace quira_kit
