// Reading and checking the application catalog's data file.
#include "i18n/catalog_source.hpp"

#include <quira_kit/i18n/catalog_format.hpp>

#include <base_core/data_lines.hpp>
#include <base_core/utf8.hpp>

#include <algorithm>
#include <map>
#include <optional>

namespace lutmora::i18n::catalog_source {
namespace {

// Key, English display and Simplified Chinese text, in this order; `parse` fills a Row by these
// positions.
constexpr std::size_t column_count = 3;

// A column's text with its escapes read; none (and a problem) for an
// unknown escape or a raw control character.
std::optional<std::string> unescape(std::string_view column, const std::string& here,
                                    std::vector<std::string>& problems) {
    std::string text;
    text.reserve(column.size());
    for (std::size_t i = 0; i < column.size(); ++i) {
        const char c = column[i];
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would then be negative,
        // compare below 0x20 and be refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            problems.push_back(here + "a control character stands in a text; write a line "
                                      "break as \\n");
            return std::nullopt;
        }
        if (c != '\\') {
            text += c;
            continue;
        }
        // A backslash at the very end of the column has no next character; the zero used in its
        // place fails the test below, so it is reported like an unknown escape.
        const char next = i + 1 < column.size() ? column[i + 1] : '\0';
        if (next != 'n' && next != '\\') {
            problems.push_back(here + "a backslash starts \\n (a line break) or \\\\ (a "
                                      "backslash) and nothing else");
            return std::nullopt;
        }
        text += next == 'n' ? '\n' : '\\';
        // Steps over the second character of the escape, so that in \\n written with two
        // backslashes the second one is not read again as the start of a line break.
        ++i;
    }
    return text;
}

// Sorting drops the order but keeps repeats, so {b} {a} matches {a} {b}, while {a} {a} does not
// match {a}.
std::vector<std::string_view> sorted_placeholders(std::string_view text) {
    std::vector<std::string_view> names = quira_kit::placeholder_names(text);
    std::ranges::sort(names);
    return names;
}

// Names as a problem message shows them: a and b give "{a}, {b}", and an empty list gives "none".
std::string listed(const std::vector<std::string_view>& names) {
    if (names.empty()) {
        return "none";
    }
    std::string out;
    for (const std::string_view name : names) {
        out += (out.empty() ? "{" : ", {") + std::string(name) + "}";
    }
    return out;
}

// The white space before and after the text proper.
std::pair<std::string_view, std::string_view> ends_of(std::string_view text) {
    const std::string_view inner = base_core::trim_white_space(text);
    // The trimmed view still points into `text`, so the distance between the two starts is the
    // length of the leading white space. For " of " that is 1, and the two ends returned are one
    // space each.
    const auto before = static_cast<std::size_t>(inner.data() - text.data());
    return {text.substr(0, before), text.substr(before + inner.size())};
}

// The rules a display text or a translation meets against its key.
void check_against_key(const Row& row, std::string_view column, std::string_view text,
                       const std::string& here, std::vector<std::string>& problems) {
    // An empty column is allowed and means no separate display or no translation yet, so there is
    // nothing to compare.
    if (text.empty()) {
        return;
    }
    const auto expected = sorted_placeholders(row.key);
    const auto found = sorted_placeholders(text);
    if (found != expected) {
        problems.push_back(here + "the " + std::string(column) + " has the placeholders " +
                           listed(found) + " where the key has " + listed(expected));
    }
    // The pairs compare the white space characters themselves, not just their number: a leading
    // line break does not match a leading space.
    if (ends_of(text) != ends_of(row.key)) {
        problems.push_back(here + "the " + std::string(column) +
                           " must begin and end with the same white space as the key");
    }
}

} // namespace

// A problem in one row does not stop the reading, so a single run reports the problems of the
// whole file. Rows that fail only the comparison with their key are still returned, so a caller
// must look at `problems` before using `rows`.
Parsed parse(std::string_view file, std::string_view content) {
    Parsed parsed;
    base_core::DataLines read = base_core::read_data_lines(file, content);
    parsed.problems = std::move(read.problems);
    std::map<std::string, std::size_t, std::less<>> first_line_of_key;
    for (const auto& [line_number, line] : read.lines) {
        const std::string here = base_core::data_line_prefix(file, line_number);
        std::vector<std::string_view> columns;
        for (std::size_t from = 0;;) {
            const std::size_t tab = line.find('\t', from);
            // After the last tab `tab` is npos and the length becomes very large; substr cuts it
            // to the rest of the line. A key, two tabs and a text thus give three columns, the
            // middle one empty.
            columns.push_back(line.substr(from, tab - from));
            if (tab == std::string_view::npos) {
                break;
            }
            from = tab + 1;
        }
        // This count has to come before the resize below, which would otherwise drop extra columns
        // without a word.
        if (columns.size() > column_count) {
            parsed.problems.push_back(here + "a row has at most three columns: the key, the "
                                             "English display and the Simplified Chinese text");
            continue;
        }
        // Columns left out at the end become empty views, so the three reads below stay in range.
        columns.resize(column_count);
        std::optional<std::string> texts[column_count];
        bool readable = true;
        // The loop goes on after a bad column, so each unreadable column of the row adds its own
        // problem.
        for (std::size_t c = 0; c < column_count; ++c) {
            texts[c] = unescape(columns[c], here, parsed.problems);
            readable = readable && texts[c].has_value();
        }
        if (!readable) {
            continue;
        }
        Row row{std::move(*texts[0]), std::move(*texts[1]), std::move(*texts[2]), line_number};
        if (row.key.empty()) {
            parsed.problems.push_back(here + "a row starts with its key, which is not empty");
            continue;
        }
        // emplace leaves an existing entry alone, so `first` points to the line that gave the key
        // first, and a third use names that line too. The key is recorded before the checks below,
        // so a row that fails them still counts as its first use.
        if (const auto [first, inserted] = first_line_of_key.emplace(row.key, line_number);
            !inserted) {
            parsed.problems.push_back(here + "the key is given already on line " +
                                      std::to_string(first->second));
            continue;
        }
        check_against_key(row, "English display", row.english, here, parsed.problems);
        check_against_key(row, "Simplified Chinese text", row.simplified_chinese, here,
                          parsed.problems);
        // From here on an empty English text cannot occur in a returned row, which is what puts
        // every key into the English table.
        if (row.english.empty()) {
            row.english = row.key;
        }
        parsed.rows.push_back(std::move(row));
    }
    return parsed;
}

} // namespace lutmora::i18n::catalog_source
