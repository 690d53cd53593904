// The application catalog's data file (lutmora/data/i18n/app_catalog.tsv):
// reading its rows and checking them. The catalog compiler turns the file
// into the compiled-in tables at build time and stops the build on any
// problem.
//
// One row per interface text, in catalog order, with up to three columns
// separated by a tab: the key (the English text the code writes), the
// English display (empty: the key itself) and the Simplified Chinese text
// (empty: not translated yet); empty columns at the end may be left out.
// Texts are taken byte for byte; "\n" stands for a line break and "\\" for a
// backslash. Empty lines and lines starting with "#" are comments; lines end
// in LF alone.
//
// Every key is given once. The English display and the Chinese text keep
// their key's placeholder names, each as often as the key has it (the order
// may change), and the white space at both ends of the key, which joins
// them to neighbouring text and which an editor trims easily.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lutmora::i18n::catalog_source {

struct Row {
    std::string key;
    std::string english;            // the display text, the key where the column is empty
    std::string simplified_chinese; // empty while not translated
    std::size_t line = 0;
};

// Each problem is one sentence starting with "<file>:<line>: " (or "<file>: "
// for the file as a whole).
struct Parsed {
    std::vector<Row> rows; // the rows that could be read, in file order
    std::vector<std::string> problems;
};

[[nodiscard]] Parsed parse(std::string_view file, std::string_view content);

} // namespace lutmora::i18n::catalog_source
