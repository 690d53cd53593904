// Pretty and compact JSON text.
#include <lutmora_engine/infra/json/writer.hpp>

#include <lutmora_engine/infra/json/number_text.hpp>

#include <base_core/invariant.hpp>

#include <cmath>
#include <fmt/format.h>

namespace lutmora_engine::json {
namespace {

// Two spaces per level of nesting in the pretty layout.
constexpr std::size_t indent_width = 2;

} // namespace

void append_string(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\t':
            out += "\\t";
            continue;
        case '\b':
            out += "\\b";
            continue;
        case '\f':
            out += "\\f";
            continue;
        default:
            break;
        }
        if (static_cast<unsigned char>(c) < 0x20) {
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
            continue;
        }
        out += c;
    }
    out += '"';
}

void TextWriter::new_line(std::size_t depth) {
    if (layout_ == Layout::Compact) {
        return;
    }
    out_ += '\n';
    out_.append(depth * indent_width, ' ');
}

// Runs ahead of each value and settles what must precede it. At the top level it admits a single
// value. In an object the comma and line break were already written by key, so only the pending
// name is cleared. In an array they are written here.
void TextWriter::before_value() {
    if (open_.empty()) {
        LUTMORA_INVARIANT(values_ == 0, "a JSON text writer writes exactly one value");
        ++values_;
        return;
    }
    Open& container = open_.back();
    if (container.object) {
        LUTMORA_INVARIANT(container.awaiting_value, "an object member's value follows its name");
        container.awaiting_value = false;
        return;
    }
    if (container.members > 0) {
        out_ += ',';
    }
    // The enclosing array is already on the stack, so an element directly inside the outermost
    // array has depth 1 and gets two spaces.
    new_line(open_.size());
    ++container.members;
}

void TextWriter::open(bool object) {
    // Must precede the push, because the separator and the member count belong to the parent
    // container.
    before_value();
    out_ += object ? '{' : '[';
    open_.push_back(Open{.object = object});
}

void TextWriter::close(bool object) {
    LUTMORA_INVARIANT(!open_.empty() && open_.back().object == object,
                      "a JSON container is closed by its own kind");
    LUTMORA_INVARIANT(!open_.back().awaiting_value, "an object member's value follows its name");
    // Copied out because pop_back destroys the entry. The pop then makes the stack size the
    // parent's depth, which is where the closing bracket lines up.
    const std::size_t members = open_.back().members;
    open_.pop_back();
    // An empty container stays on one line as [] or {}, even in the pretty layout.
    if (members > 0) {
        new_line(open_.size());
    }
    out_ += object ? '}' : ']';
}

void TextWriter::null() {
    before_value();
    out_ += "null";
}

void TextWriter::boolean(bool value) {
    before_value();
    out_ += value ? "true" : "false";
}

void TextWriter::unsigned_integer(std::uint64_t value) {
    before_value();
    out_ += fmt::format("{}", value);
}

void TextWriter::signed_integer(std::int64_t value) {
    before_value();
    out_ += fmt::format("{}", value);
}

void TextWriter::binary32(float value) {
    before_value();
    // JSON has no NaN or infinity, so null takes the value's place. The separator is already
    // written by then.
    if (!std::isfinite(value)) {
        out_ += "null";
        return;
    }
    append_binary32(out_, value);
}

void TextWriter::binary64(double value) {
    before_value();
    if (!std::isfinite(value)) {
        out_ += "null";
        return;
    }
    append_binary64(out_, value);
}

void TextWriter::string(std::string_view text) {
    before_value();
    append_string(out_, text);
}

void TextWriter::begin_array() {
    open(false);
}

void TextWriter::end_array() {
    close(false);
}

void TextWriter::begin_object() {
    open(true);
}

// Writes the comma, line break and name, then marks the member as waiting. Until one value
// follows, a second name or the closing brace fails its invariant.
void TextWriter::key(std::string_view name) {
    LUTMORA_INVARIANT(!open_.empty() && open_.back().object, "a member name is inside an object");
    Open& container = open_.back();
    LUTMORA_INVARIANT(!container.awaiting_value, "an object member's value follows its name");
    if (container.members > 0) {
        out_ += ',';
    }
    new_line(open_.size());
    append_string(out_, name);
    out_ += layout_ == Layout::Pretty ? ": " : ":";
    container.awaiting_value = true;
    ++container.members;
}

void TextWriter::end_object() {
    close(true);
}

} // namespace lutmora_engine::json
