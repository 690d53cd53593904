// Scene "ascii": every printable ASCII character, space to tilde, in each
// font family at the sizes the kit and the program draw text at, from the
// smallest (8.5, the board's finger labels) to the baked 13 and 22, most
// of them scaled from a baked size. Thin glyphs (the underscore,
// the apostrophe, the full stop) show whether a scaled size keeps their
// ink. Labels `ascii-F-S` (F the family's name, S the size in tenths of a
// point), each the whole range; the fonts are installed before the first
// frame with no CJK font, so only the compiled-in faces draw.
#include "scenes.hpp"

#include <quira_kit/fonts/font_set.hpp>
#include <quira_kit/host/painter.hpp>

#include <imgui.h>

#include <array>
#include <cfloat>
#include <memory>
#include <string>
#include <string_view>

namespace viewbench::scenes {
namespace {

using namespace quira_kit;

constexpr std::array<float, 8> ascii_sizes{8.5f, 9.5f, 10.5f, 11.5f, 12.5f, 13.0f, 16.0f, 22.0f};

std::string printable_ascii() {
    std::string text;
    for (char c = ' '; c <= '~'; ++c) {
        text.push_back(c);
    }
    return text;
}

} // namespace

std::optional<std::string> prepare_ascii(Host& host, const Options& /*options*/) {
    install_fonts(host, std::make_shared<const CjkFont>(), {});
    return std::nullopt;
}

void ascii(SceneContext& context) {
    Host& host = context.host();
    host.set_clear_color(context.dark() ? Color::opaque(14, 15, 20) : Color::opaque(248, 249, 252));
    const Color ink = context.dark() ? Color::opaque(236, 238, 244) : Color::opaque(20, 22, 28);
    const FontSet* fonts = installed_fonts(host);
    if (fonts == nullptr) {
        return;
    }
    const std::string text = printable_ascii();
    const Painter painter = host.background_painter();
    float y = 8.0f;
    for (const FamilyFonts& family : fonts->families()) {
        for (const float size : ascii_sizes) {
            const FontPick pick = fonts->pick(family.family, size);
            const ImVec2 at(8.0f, y);
            painter.text(at, pick.font, size, ink, text);
            const ImVec2 extent = pick.font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(),
                                                           text.data() + text.size());
            WidgetInfo widget;
            widget.id = "ascii-" + std::string(family.name) + "-" +
                        std::to_string(static_cast<int>(size * 10.0f));
            widget.kind = WidgetKind::Label;
            widget.label = text;
            widget.rect = Rect::from_size(at, extent);
            host.widgets().add(std::move(widget));
            y += size + 6.0f;
        }
        y += 8.0f;
    }
}

} // namespace viewbench::scenes
