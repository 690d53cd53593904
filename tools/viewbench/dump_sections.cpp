// The dump's sections: widgets, viewport commands, repaint, clipboard,
// exposed memory, paint records and the theme in force.
#include "dump.hpp"

#include <quira_kit/fonts/font_set.hpp>
#include <quira_kit/host/painter.hpp>
#include <quira_kit/theme/theme.hpp>

#include <imgui_internal.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace viewbench {
namespace {

using namespace quira_kit;

// Turns what a finished run left in the host and the record into the JSON dump. write_dump walks
// the table in order, asks each row whether the options want it and stores the writer's result
// under the row's key. The writers do not call one another and share only the small helpers for
// rectangles, colours and lists of floats, so one can change without touching the rest. Paint is
// the one section that depends on an option.
bool always(const Options&) {
    return true;
}
bool with_paint(const Options& options) {
    return options.paint;
}

// Gives a corner and a size: from (10, 20) to (110, 50) becomes x 10, y 20, w 100, h 30. The paint
// section's clip is written differently, as two corners.
Json rect_json(const Rect& rect) {
    return Json{{"x", float_json(rect.min.x)},
                {"y", float_json(rect.min.y)},
                {"w", float_json(rect.width())},
                {"h", float_json(rect.height())}};
}

Json colour_json(Color colour) {
    return Json::array({colour.r, colour.g, colour.b, colour.a});
}

Json widgets(const DumpSource& source) {
    Json list = Json::array();
    for (const WidgetInfo& widget : source.host.widgets().last_frame()) {
        Json entry{{"id", widget.id},
                   {"kind", name_of(widget.kind)},
                   {"label", widget.label},
                   {"enabled", widget.enabled}};
        // The key is left out when the widget has no such state, so a reader can tell "not
        // selectable" from false.
        if (widget.selected) {
            entry["selected"] = *widget.selected;
        }
        if (widget.value) {
            // The value may hold one of several types; visiting it writes the one it holds as that
            // type instead of turning it into text.
            std::visit([&](const auto& value) { entry["value"] = value; }, *widget.value);
        }
        entry["rect"] = rect_json(widget.rect);
        list.push_back(std::move(entry));
    }
    return list;
}

Json command_json(const ViewportCommand& command) {
    // One overload per command and no generic fallback, so a command type added to the variant
    // stops the build here until it gets its own text.
    struct Write {
        Json operator()(viewport_command::Close) const { return Json{{"command", "close"}}; }
        Json operator()(viewport_command::CancelClose) const {
            return Json{{"command", "cancel-close"}};
        }
        Json operator()(viewport_command::Minimize) const { return Json{{"command", "minimize"}}; }
        Json operator()(viewport_command::SetMaximized set) const {
            return Json{{"command", "set-maximized"}, {"maximized", set.maximized}};
        }
        Json operator()(viewport_command::BeginDrag drag) const {
            return Json{{"command", "begin-drag"}, {"press", {drag.press.x, drag.press.y}}};
        }
        Json operator()(viewport_command::BeginResize resize) const {
            // Written as the enumerator's number, so reordering the enum changes the dump's
            // meaning for its readers.
            return Json{{"command", "begin-resize"},
                        {"direction", static_cast<int>(resize.direction)}};
        }
    };
    return std::visit(Write{}, command);
}

Json viewport(const DumpSource& source) {
    Json commands = Json::array();
    for (const BenchRecord::Command& sent : source.record.commands) {
        Json entry = command_json(sent.command);
        entry["frame"] = sent.frame;
        commands.push_back(std::move(entry));
    }
    return Json{{"commands", std::move(commands)}};
}

Json repaint(const DumpSource& source) {
    const RepaintRequest& request = source.record.repaint;
    // A request without a delay gives null, which differs from a delay of 0.
    return Json{{"now", request.now},
                {"after_s", request.after_s ? Json(*request.after_s) : Json(nullptr)}};
}

Json clipboard(const DumpSource& source) {
    const std::string text = source.host.clipboard_text();
    // Null stands for empty text, so an empty clipboard and one holding an empty string look the
    // same in the dump.
    return text.empty() ? Json(nullptr) : Json(text);
}

Json memory(const DumpSource& source) {
    return source.record.memory;
}

// Every interface action the scene queued in the run, in order.
Json actions(const DumpSource& source) {
    // In an --app run the entry first appears when an action is recorded, so a run without actions
    // has none. An empty array is written then, and readers find an array either way.
    const auto found = source.record.recorded.find("actions");
    return found == source.record.recorded.end() ? Json::array() : found->second;
}

Json floats_json(const std::vector<float>& values) {
    Json list = Json::array();
    for (const float value : values) {
        list.push_back(float_json(value));
    }
    return list;
}

Json paint(const DumpSource& source) {
    Json list = Json::array();
    for (const PaintRecord& record : source.host.paint_records()) {
        Json entry{{"owner", record.owner},
                   {"op", name_of(record.op)},
                   {"geometry", floats_json(record.geometry)},
                   {"width", float_json(record.width)},
                   {"colour", colour_json(record.colour)}};
        // From here on keys are added only for the operations that use them; a reader must look at
        // "op" before expecting one.
        if (record.op == PaintOp::FillRect || record.op == PaintOp::StrokeRect) {
            // The order is clockwise from the top left, and readers depend on it because the array
            // carries no names.
            entry["radii"] = floats_json({record.radii.top_left, record.radii.top_right,
                                          record.radii.bottom_right, record.radii.bottom_left});
        }
        if (record.op == PaintOp::StrokeRect) {
            entry["align"] = name_of(record.align);
        }
        if (record.op == PaintOp::Polyline) {
            entry["closed"] = record.closed;
        }
        if (record.op == PaintOp::Text) {
            entry["text"] = record.text;
            entry["font"] = record.font;
        }
        if (record.op == PaintOp::Mesh) {
            Json colours = Json::array();
            for (const Color colour : record.vertex_colours) {
                colours.push_back(colour_json(colour));
            }
            entry["vertex_colours"] = std::move(colours);
            entry["indices"] = record.indices;
        }
        if (record.clip) {
            // Two corners, minimum then maximum: a clip from (10, 20) to (110, 50) is [10, 20,
            // 110, 50], not a width and height. The key is absent when nothing clips the record.
            entry["clip"] = floats_json(
                {record.clip->min.x, record.clip->min.y, record.clip->max.x, record.clip->max.y});
        }
        list.push_back(std::move(entry));
    }
    return list;
}

std::string code_point_name(char32_t point) {
    // Room enough for the longest result: "U+", eight hex digits and the terminator make 11 bytes.
    // Short values are padded to four digits, so 0x41 gives U+0041, while 0x1F600 gives U+1F600.
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(point));
    return name;
}

// Each family's fonts and sizes, the CJK font's file, and the characters of
// the last frame's labels that the default font of the proportional family
// (ImGui's own font when the kit's are not installed) cannot show.
Json fonts(const DumpSource& source) {
    // Null when the kit's fonts are not installed; "families" is then an empty array and
    // "cjk_source" is null.
    const FontSet* set = installed_fonts(source.host);
    Json families = Json::array();
    if (set != nullptr) {
        for (const FamilyFonts& family : set->families()) {
            Json sizes = Json::array();
            for (const BakedFont& baked : family.baked) {
                sizes.push_back(float_json(baked.size));
            }
            families.push_back(Json{
                {"name", family.name}, {"fonts", family.sources}, {"sizes", std::move(sizes)}});
        }
    }
    const ImFontAtlas& atlas = *source.host.context()->IO.Fonts;
    // The atlas may hold no font at all, and indexing it then would be out of bounds.
    const ImFont* fallback = atlas.Fonts.empty() ? nullptr : atlas.Fonts[0];
    Json missing = Json::array();
    for (const WidgetInfo& widget : source.host.widgets().last_frame()) {
        // Asks the installed set first, then ImGui's first font. With neither there is nothing to
        // check against, so no widget is listed.
        const std::vector<char32_t> lacking = set != nullptr ? set->missing_glyphs(widget.label)
                                              : fallback != nullptr
                                                  ? missing_glyphs(*fallback, widget.label)
                                                  : std::vector<char32_t>{};
        // Only widgets with something lacking are listed, so an empty array is the normal result.
        if (lacking.empty()) {
            continue;
        }
        Json points = Json::array();
        for (const char32_t point : lacking) {
            points.push_back(code_point_name(point));
        }
        missing.push_back(
            Json{{"id", widget.id}, {"label", widget.label}, {"code_points", points}});
    }
    return Json{{"families", std::move(families)},
                {"cjk_source", set != nullptr && !set->cjk_source().empty()
                                   ? Json(set->cjk_source())
                                   : Json(nullptr)},
                {"missing_glyphs", std::move(missing)}};
}

// The fourteen slots as RGBA, then the three flags, of `Theme::current`.
Json theme(const DumpSource& source) {
    const Theme current = Theme::current(source.host);
    Json out = Json::object();
    for (const ThemeSlot& slot : theme_slots) {
        // Each slot holds a pointer to a member of Theme, which is applied to the current theme
        // here. A slot added to the table therefore reaches the dump with no change to this
        // function.
        out[std::string(slot.name)] = colour_json(current.*slot.colour);
    }
    out["reduced_motion"] = current.reduced_motion;
    out["dark"] = current.dark;
    out["comfortable"] = current.comfortable;
    return out;
}

// A plain array, so adding a section never means editing a count.
constexpr DumpSection sections[] = {
    {"widgets", always, widgets},     {"viewport", always, viewport}, {"repaint", always, repaint},
    {"clipboard", always, clipboard}, {"memory", always, memory},     {"actions", always, actions},
    {"paint", with_paint, paint},     {"fonts", always, fonts},       {"theme", always, theme},
};

} // namespace

// The span points at a constant with static lifetime, so callers may keep it.
std::span<const DumpSection> dump_sections() {
    return sections;
}

Json write_dump(const DumpSource& source) {
    Json dump = Json::object();
    for (const DumpSection& section : dump_sections()) {
        // An unwanted section leaves no key at all, not a null: without --paint the dump has no
        // "paint".
        if (section.wanted(source.options)) {
            dump[std::string(section.key)] = section.write(source);
        }
    }
    return dump;
}

} // namespace viewbench
