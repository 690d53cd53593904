// The placeholder formatter: the template is split into segments first and
// written out second, so a value can never be taken for template text.
#include <quira_kit/i18n/catalog_format.hpp>

#include <cstdint>

namespace quira_kit {
namespace {

// Fills `{name}` placeholders in a template. `split` cuts the text into segments that view the
// template and hands them to a callback in order; `catalog_format` writes them out with the
// argument values, and `placeholder_names` collects the names. Because both go through `split`,
// they agree on what counts as a placeholder. Malformed braces are kept as literal text and raise
// no error.
struct Segment {
    enum class Kind : std::uint8_t { Literal, Placeholder };
    Kind kind;
    std::string_view text; // the literal bytes, or the placeholder's name
};

bool is_name_start(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_name_part(char c) noexcept {
    return is_name_start(c) || (c >= '0' && c <= '9');
}

// An empty text is no name, so "{}" stays literal, and so does "{1x}" because a digit cannot come
// first.
bool is_name(std::string_view text) noexcept {
    if (text.empty() || !is_name_start(text.front())) {
        return false;
    }
    for (const char c : text.substr(1)) {
        if (!is_name_part(c)) {
            return false;
        }
    }
    return true;
}

// Calls `emit(Segment)` for each segment of `text`, in order.
template <typename Emit>
void split(std::string_view text, Emit&& emit) {
    constexpr std::string_view braces = "{}";
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        const bool doubled = at + 1 < text.size() && text[at + 1] == c;
        if (c == '{') {
            if (doubled) {
                // "{{" gives one literal brace: one byte is emitted and two are skipped.
                emit(Segment{Segment::Kind::Literal, text.substr(at, 1)});
                at += 2;
                continue;
            }
            const std::size_t next = text.find_first_of(braces, at + 1);
            // With no brace of either kind left, the open one is never closed, so the rest is
            // literal.
            if (next == std::string_view::npos) {
                emit(Segment{Segment::Kind::Literal, text.substr(at)});
                return;
            }
            if (text[next] == '{') {
                // A second "{" before any "}" makes the first one literal: "{a{b}" gives the
                // literal "{a" and then the placeholder b.
                emit(Segment{Segment::Kind::Literal, text.substr(at, next - at)});
                at = next;
                continue;
            }
            const std::string_view name = text.substr(at + 1, next - at - 1);
            if (is_name(name)) {
                emit(Segment{Segment::Kind::Placeholder, name});
            } else {
                emit(Segment{Segment::Kind::Literal, text.substr(at, next - at + 1)});
            }
            at = next + 1;
        } else if (c == '}') {
            emit(Segment{Segment::Kind::Literal, text.substr(at, 1)});
            at += doubled ? 2 : 1;
        } else {
            // The byte at `at` is not a brace here, so `end` lies beyond it and the loop always
            // advances.
            const std::size_t next = text.find_first_of(braces, at);
            const std::size_t end = next == std::string_view::npos ? text.size() : next;
            emit(Segment{Segment::Kind::Literal, text.substr(at, end - at)});
            at = end;
        }
    }
}

} // namespace

std::string catalog_format(std::string_view text, std::span<const FormatArg> args) {
    std::string out;
    out.reserve(text.size());
    split(text, [&](const Segment& segment) {
        if (segment.kind == Segment::Kind::Literal) {
            out += segment.text;
            return;
        }
        // If two arguments share a name, the first one is used.
        for (const FormatArg& arg : args) {
            if (arg.name == segment.text) {
                out += arg.value;
                return;
            }
        }
        // A placeholder without an argument is written back with its braces, so it stays visible
        // in the result.
        out += '{';
        out += segment.text;
        out += '}';
    });
    return out;
}

// Repeated names are kept in text order, and the views point into `text`, which must outlive them.
std::vector<std::string_view> placeholder_names(std::string_view text) {
    std::vector<std::string_view> names;
    split(text, [&](const Segment& segment) {
        if (segment.kind == Segment::Kind::Placeholder) {
            names.push_back(segment.text);
        }
    });
    return names;
}

} // namespace quira_kit
