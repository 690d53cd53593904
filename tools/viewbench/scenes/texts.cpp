// Scene "texts": the kit's texts in the language of --lang, drawn with the
// kit's fonts. Labels: `page-summary` (page.summary with 1, 20 and 57),
// `dialog-N` (dialog texts 0, 6, 14, 19 and 28), `locale-K` (the language
// a locale name reads as, or "none"), `family-F` (one sample line in each
// font family) and, with `--set text=TEXT`, `text-F-S` (that text in each
// family at each baked size; its characters are baked like a caller's
// texts, so a program's own catalog can be looked at with the kit's fonts).
#include "scenes.hpp"

#include <quira_kit/fonts/font_set.hpp>
#include <quira_kit/i18n/active_language.hpp>
#include <quira_kit/i18n/catalog.hpp>
#include <quira_kit/i18n/catalog_format.hpp>

#include <array>
#include <span>
#include <string_view>
#include <vector>

namespace viewbench::scenes {
namespace {

using namespace quira_kit;

// Draws sample texts so that translation, locale reading and fonts can be checked both on screen
// and through the registered widgets. The preparation puts the language and the fonts on the host;
// the frame function then reads both back from it, so it has to run second. All text goes through
// one helper that draws a line and registers it as a label, and a second helper wraps that drawing
// in a font. Without installed fonts the family samples are left out and the rest falls back to
// the current font.
constexpr std::array<std::size_t, 5> shown_dialog_texts{0, 6, 14, 19, 28};

// Each entry becomes part of a widget id, so a repeated locale would register two widgets under
// one id.
constexpr std::array<std::string_view, 13> locales{
    "zh_CN.UTF-8", "zh",    "zh-Hans-TW", "zh_TW",        "zh-HK",   "zh-Hant", "de_DE@euro",
    "C",           "posix", "C.UTF-8",    "en-abcdefghi", "zh-Latn", "xx_YY",
};

constexpr std::string_view family_sample = "关闭 · Close · 閉じる · 닫기 · Закрыть · „Ä“";

// Draws `shown` but registers `text`: the screen can read "locale-style" prefixes such as
// "dialog-6: ..." while the widget's label holds only the text itself. The rectangle is that of
// the last item, so nothing may be submitted between the drawing and the two rectangle calls.
void label(Host& host, std::string id, std::string_view shown, std::string_view text) {
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    WidgetInfo widget;
    widget.id = std::move(id);
    widget.kind = WidgetKind::Label;
    widget.label = std::string(text);
    widget.rect = Rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    host.widgets().add(std::move(widget));
}

// Runs `draw` exactly once, in the picked font or, when there is no font set or no match, in
// whatever font is current. The scale goes back to 1 and not to its earlier value, so calls should
// not be nested, and `draw` must leave the same window current.
void in_font(const FontSet* fonts, FontFamily family, float size, const auto& draw) {
    const FontPick pick = fonts != nullptr ? fonts->pick(family, size) : FontPick{};
    if (pick.font == nullptr) {
        draw();
        return;
    }
    ImGui::PushFont(pick.font);
    ImGui::SetWindowFontScale(pick.scale);
    draw();
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopFont();
}

} // namespace

std::optional<std::string> prepare_texts(Host& host, const Options& options) {
    const std::optional<Language> language = Language::from_code(options.language);
    if (!language) {
        return "the texts scene speaks no language \"" + options.language + "\"";
    }
    set_language(host, *language);
    std::vector<std::string_view> texts;
    // The last --set of the key wins, as the scene reads it.
    for (const auto& [key, value] : options.settings) {
        if (key == "text") {
            // Replaces the earlier entry, so the list holds one text at most and stays empty when
            // the key is absent.
            texts.assign(1, value);
        }
    }
    install_fonts(host, texts);
    return std::nullopt;
}

void texts(SceneContext& context) {
    Host& host = context.host();
    host.set_clear_color(context.dark() ? Color::opaque(14, 15, 20) : Color::opaque(248, 249, 252));
    const Language language = active_language(host).value_or(Language::en);
    const DialogTexts& dialog = dialog_texts(host);
    const FontSet* fonts = installed_fonts(host);

    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(
        ImVec2(static_cast<float>(context.width()), static_cast<float>(context.height())));
    ImGui::Begin("texts", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);

    // Text 14 comes first as a large heading; the loop below skips it, which keeps `dialog-14`
    // from being registered twice.
    in_font(fonts, FontFamily::Emphasis, 22.0f,
            [&] { label(host, "dialog-14", dialog.texts[14], dialog.texts[14]); });
    // These numbers index the dialog texts directly, so that array must reach at least index 28.
    for (const std::size_t index : shown_dialog_texts) {
        if (index != 14) {
            const std::string id = "dialog-" + std::to_string(index);
            label(host, id, id + ": " + std::string(dialog.texts[index]), dialog.texts[index]);
        }
    }
    // The placeholders are filled by name, start 1, end 20 and total 57, so a translation may
    // order them as it likes.
    const std::string summary = catalog_format(kit_catalog(language).lookup("page.summary"),
                                               {{"start", "1"}, {"end", "20"}, {"total", "57"}});
    label(host, "page-summary", "page-summary: " + summary, summary);

    ImGui::Separator();
    for (const std::string_view locale : locales) {
        // A locale that yields no language is still listed, with "none" as its code.
        const std::optional<Language> read = Language::from_locale(locale);
        const std::string_view code = read ? read->code() : "none";
        label(host, "locale-" + std::string(locale), std::string(locale) + ": " + std::string(code),
              code);
    }

    ImGui::Separator();
    if (fonts != nullptr) {
        for (const FamilyFonts& family : fonts->families()) {
            in_font(fonts, family.family, 13.0f, [&] {
                label(host, "family-" + std::string(family.name),
                      std::string(family.name) + ": " + std::string(family_sample), family_sample);
            });
        }
    }
    if (const std::optional<std::string> given = context.setting("text"); given) {
        ImGui::Separator();
        const std::span<const FamilyFonts> families =
            fonts != nullptr ? std::span<const FamilyFonts>(fonts->families())
                             : std::span<const FamilyFonts>{};
        for (const FamilyFonts& family : families) {
            // One line per family and baked size. The id takes the size as a whole number, 13.0
            // giving "-13", so two sizes with the same whole part would share an id.
            for (const float size : baked_font_sizes) {
                in_font(fonts, family.family, size, [&] {
                    label(host,
                          "text-" + std::string(family.name) + "-" +
                              std::to_string(static_cast<int>(size)),
                          *given, *given);
                });
            }
        }
    }
    ImGui::End();

    // Exposes the language the host reports, or English if it has none, and not the raw option.
    context.expose("language", std::string(language.code()));
}

} // namespace viewbench::scenes
