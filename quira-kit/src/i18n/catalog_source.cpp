// Reading and checking the catalog data files.
#include "i18n/catalog_source.hpp"

#include <quira_kit/i18n/catalog.hpp>
#include <quira_kit/i18n/catalog_format.hpp>

#include <base_core/utf8.hpp>

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

namespace quira_kit::catalog_source {
namespace {

// Turns a catalog file into rows and reports broken rules as sentences. `parse` goes on after a
// bad line, and the rows it keeps carry their line numbers for the later checks to cite.
// `check_english` and `check_translation` both rely on `check_entries`, which compares keyed and
// dialog rows alike through a function that names a row. The helpers append to the caller's
// problem list, so one run can report many problems.
std::string at_line(std::string_view file, std::size_t line) {
    return std::string(file) + ":" + std::to_string(line) + ": ";
}

// Keys are lower-case words, digits and "_", joined by single dots.
bool is_key(std::string_view key) {
    // Refusing a dot at either end and two in a row leaves no empty word: "menu..open" is no key.
    if (key.empty() || key.front() == '.' || key.back() == '.' ||
        key.find("..") != std::string_view::npos) {
        return false;
    }
    return std::ranges::all_of(key, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    });
}

// "@0" to "@68", without leading zeros.
bool read_index(std::string_view digits, std::size_t& index) {
    // Each index has one spelling: "0" and "7" pass, "07" does not.
    if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) {
        return false;
    }
    // `from_chars` stops at the first byte that is no digit, so "12x" parses as 12 with `end` at
    // the x; requiring `end` to reach the end of `digits` refuses it. A value too large for
    // `index` is caught by `error`.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    return error == std::errc() && end == digits.data() + digits.size() &&
           index < dialog_text_count;
}

bool has_control_character(std::string_view text) {
    // The cast keeps UTF-8 bytes from 0x80 up from comparing as negative. A tab is 0x09 and so
    // counts as a control character.
    return std::ranges::any_of(
        text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// A set drops order and repetition, so a translation may move a placeholder or use it twice. The
// views point into `text`.
std::set<std::string_view> names_in(std::string_view text) {
    const std::vector<std::string_view> names = placeholder_names(text);
    return {names.begin(), names.end()};
}

std::string braced(const std::set<std::string_view>& names) {
    if (names.empty()) {
        return "none";
    }
    std::string out;
    for (const std::string_view name : names) {
        // Names a and b give "{a}, {b}", sorted because they come from a set.
        out += (out.empty() ? "{" : ", {") + std::string(name) + "}";
    }
    return out;
}

void check_placeholders(const Source& translation, std::size_t line, std::string_view what,
                        std::string_view english_text, std::string_view text, Problems& problems) {
    const std::set<std::string_view> expected = names_in(english_text);
    const std::set<std::string_view> found = names_in(text);
    if (found != expected) {
        problems.push_back(at_line(translation.file, line) + std::string(what) +
                           " has the placeholders " + braced(found) + " where English has " +
                           braced(expected));
    }
}

// Every English entry once and nothing else, in the English order. The
// order is checked once the entries agree, at the first row out of place.
template <typename Entry, typename Name>
void check_entries(const std::vector<Entry>& english, const std::vector<Entry>& rows,
                   const std::string& file, Name&& name, Problems& problems) {
    std::set<std::string> known;
    for (const Entry& row : english) {
        known.insert(name(row));
    }
    // The list may already hold problems from an earlier call, so the count is compared, not
    // emptiness. A bad key then does not hide the order check of the dialog rows.
    const std::size_t before = problems.size();
    std::set<std::string> seen;
    for (const Entry& row : rows) {
        const std::string entry = name(row);
        if (!known.contains(entry)) {
            problems.push_back(at_line(file, row.line) + entry + " is not in English");
        } else if (!seen.insert(entry).second) {
            problems.push_back(at_line(file, row.line) + entry + " is given twice");
        }
    }
    for (const Entry& row : english) {
        if (!seen.contains(name(row))) {
            problems.push_back(file + ": lacks " + name(row));
        }
    }
    // Past this point `rows` has no unknown, repeated or lacking entry, so it is no longer than
    // `english` and `english[i]` below stays in range.
    if (problems.size() != before) {
        return;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (name(rows[i]) != name(english[i])) {
            problems.push_back(at_line(file, rows[i].line) + name(rows[i]) +
                               " is out of the English order, where " + name(english[i]) +
                               " belongs");
            // One misplaced row shifts those after it, so only the first is reported.
            return;
        }
    }
}

std::string key_name(const KeyedRow& row) {
    return row.key;
}

// Gives the index as it is spelled in the data file, such as "@3", so problems quote what the
// translator sees.
std::string index_name(const DialogRow& row) {
    return "@" + std::to_string(row.index);
}

} // namespace

Parsed parse(std::string_view file, std::string_view content) {
    Parsed parsed;
    parsed.source.file = std::string(file);
    if (!base_core::is_valid_utf8(content)) {
        // Invalid UTF-8 rejects the whole file without reading any rows.
        parsed.problems.push_back(std::string(file) + ": is not valid UTF-8");
        return parsed;
    }
    std::size_t line_number = 0;
    std::size_t at = 0;
    while (at < content.size()) {
        // `find` gives `npos` on a last line without LF, and `min` turns that into the content's
        // size; `at` then passes the end and the loop stops.
        const std::size_t end = std::min(content.find('\n', at), content.size());
        const std::string_view line = content.substr(at, end - at);
        at = end + 1;
        // Counted before any line is skipped, so comments and empty lines keep the numbers in step
        // with the file.
        ++line_number;
        const std::string here = at_line(file, line_number);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.back() == '\r') {
            parsed.problems.push_back(here + "lines end in LF alone, not CR LF");
            continue;
        }
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) {
            parsed.problems.push_back(here + "a row is a key, a tab and the text");
            continue;
        }
        // Only the first tab separates. A second one falls into the text, where the control
        // character test refuses it.
        const std::string_view name = line.substr(0, tab);
        const std::string_view text = line.substr(tab + 1);
        if (text.empty()) {
            parsed.problems.push_back(here + std::string(name) + " has an empty text");
            continue;
        }
        if (has_control_character(text)) {
            parsed.problems.push_back(here + std::string(name) +
                                      " has a tab or another control character in its text");
            continue;
        }
        // "@" is not allowed in a key, so a dialog row and a keyed row cannot be confused.
        if (name.starts_with('@')) {
            std::size_t index = 0;
            if (!read_index(name.substr(1), index)) {
                parsed.problems.push_back(here + "\"" + std::string(name) +
                                          "\" is not a dialog index from @0 to @" +
                                          std::to_string(dialog_text_count - 1));
                continue;
            }
            parsed.source.dialog.push_back(DialogRow{index, std::string(text), line_number});
            continue;
        }
        if (!is_key(name)) {
            parsed.problems.push_back(here + "\"" + std::string(name) +
                                      "\" is not a key (lower-case words joined by dots)");
            continue;
        }
        parsed.source.keyed.push_back(KeyedRow{std::string(name), std::string(text), line_number});
    }
    return parsed;
}

Problems check_english(const Source& english) {
    Problems problems;
    std::set<std::string_view> keys;
    for (const KeyedRow& row : english.keyed) {
        // Nothing exists to compare the English keys with, so only repetition is checked here.
        if (!keys.insert(row.key).second) {
            problems.push_back(at_line(english.file, row.line) + row.key + " is given twice");
        }
    }
    // A reference list with every index in order lets `check_entries` find lacking, repeated and
    // misplaced dialog rows. Its line number 0 is never printed, as only the checked rows' lines
    // are cited.
    std::vector<DialogRow> every_index;
    for (std::size_t i = 0; i < dialog_text_count; ++i) {
        every_index.push_back(DialogRow{i, {}, 0});
    }
    check_entries(every_index, english.dialog, english.file, index_name, problems);
    return problems;
}

Problems check_translation(const Source& english, const Source& translation) {
    Problems problems;
    check_entries(english.keyed, translation.keyed, translation.file, key_name, problems);
    check_entries(english.dialog, translation.dialog, translation.file, index_name, problems);

    // The map holds views into `english`, which outlives it.
    std::map<std::string_view, std::string_view> english_keyed;
    for (const KeyedRow& row : english.keyed) {
        english_keyed.emplace(row.key, row.text);
    }
    for (const KeyedRow& row : translation.keyed) {
        // A key English lacks was already reported by `check_entries`, so it is passed over here.
        if (const auto found = english_keyed.find(row.key); found != english_keyed.end()) {
            check_placeholders(translation, row.line, row.key, found->second, row.text, problems);
        }
    }
    std::map<std::size_t, std::string_view> english_dialog;
    for (const DialogRow& row : english.dialog) {
        english_dialog.emplace(row.index, row.text);
    }
    for (const DialogRow& row : translation.dialog) {
        if (const auto found = english_dialog.find(row.index); found != english_dialog.end()) {
            check_placeholders(translation, row.line, index_name(row), found->second, row.text,
                               problems);
        }
    }
    return problems;
}

} // namespace quira_kit::catalog_source
