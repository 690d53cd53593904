// The catalog data files and their checks. One UTF-8 file per language
// (quira-kit/data/i18n/<code>.tsv), English included; the catalog compiler
// turns them into the compiled-in tables at build time and stops the build
// on any problem, and the tests run the same checks.
//
// A line is a keyed row "key<TAB>text" or a dialog row "@<index><TAB>text";
// empty lines and lines starting with "#" are comments. Texts are taken
// byte for byte (leading and trailing spaces count) and hold no control
// characters; lines end in LF alone.
//
// English is the reference: its keys are unique and its dialog indices run
// 0 to 68 once each. Every translation holds exactly the English keys in
// the English order and every index, no empty text, and in each text the
// placeholder names of its English text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quira_kit::catalog_source {

struct KeyedRow {
    std::string key;
    std::string text;
    std::size_t line = 0;
};

struct DialogRow {
    std::size_t index = 0;
    std::string text;
    std::size_t line = 0;
};

struct Source {
    std::string file; // the name problems are reported under
    std::vector<KeyedRow> keyed;
    std::vector<DialogRow> dialog;
};

// Each problem is one sentence starting with "<file>:<line>: " (or
// "<file>: " for the file as a whole).
using Problems = std::vector<std::string>;

struct Parsed {
    Source source; // the rows that could be read
    Problems problems;
};

[[nodiscard]] Parsed parse(std::string_view file, std::string_view content);

// The rules English alone must meet.
[[nodiscard]] Problems check_english(const Source& english);

// The rules a translation must meet against English.
[[nodiscard]] Problems check_translation(const Source& english, const Source& translation);

} // namespace quira_kit::catalog_source
