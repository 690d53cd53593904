// The application catalog compiler, run by the build: reads the data file,
// checks it, and writes the C++ source of the compiled-in tables. Any
// problem is printed and stops the build.
//
//   lutmora-catalog-compiler OUTPUT.cpp app_catalog.tsv
#include "i18n/catalog_source.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

using lutmora::i18n::catalog_source::Row;

// A C++ string literal of UTF-8 text whose only control character is the
// line break (the parser refuses the others).
std::string literal(std::string_view text) {
    // Non-ASCII bytes are copied as they are, so the generated source holds raw UTF-8. A line
    // break becomes the two characters \n, which keeps each literal on one source line.
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        // A quote would end the generated literal early and a backslash would start an escape, so
        // both get a backslash in front: the text a"b is written as "a\"b".
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// Writes one column as a table: `text` points to the Row member to pair with the key. Rows where
// that member is empty are left out, which is how untranslated rows stay out of the Chinese table.
void write_table(std::ostringstream& out, std::string_view name, const std::vector<Row>& rows,
                 std::string Row::*text) {
    // The array's size is written ahead of its rows, so they are counted first. This test and the
    // one in the loop below must agree: too small a count would not compile, too large a one would
    // leave blank rows at the end.
    std::size_t count = 0;
    for (const Row& row : rows) {
        count += (row.*text).empty() ? 0 : 1;
    }
    out << "constexpr std::array<CatalogRow, " << count << "> " << name << "{{\n";
    for (const Row& row : rows) {
        if (!(row.*text).empty()) {
            out << "    {" << literal(row.key) << ", " << literal(row.*text) << "},\n";
        }
    }
    out << "}};\n\n";
}

std::string generate(const std::string& input, const std::vector<Row>& rows) {
    std::ostringstream out;
    out << "// Written by lutmora-catalog-compiler from "
        << std::filesystem::path(input).filename().string() << ": edit that file.\n"
        << "#include \"i18n/app_catalog.hpp\"\n\n"
           "#include <array>\n\n"
           "namespace lutmora::i18n {\n"
           "namespace {\n\n"
           "using quira_kit::CatalogRow;\n\n";
    // The parser has already put the key into each empty English column, so this table gets every
    // row; the Chinese one may be shorter but keeps the same order.
    write_table(out, "english_rows", rows, &Row::english);
    write_table(out, "simplified_chinese_rows", rows, &Row::simplified_chinese);
    out << "} // namespace\n\n"
           "quira_kit::CatalogTable app_catalog_english() noexcept {\n"
           "    return english_rows;\n"
           "}\n\n"
           "quira_kit::CatalogTable app_catalog_simplified_chinese() noexcept {\n"
           "    return simplified_chinese_rows;\n"
           "}\n\n"
           "} // namespace lutmora::i18n\n";
    return out.str();
}

} // namespace

// Exit status 2 means wrong arguments, 1 a file or catalog problem, and 0 a table written in full.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: lutmora-catalog-compiler OUTPUT.cpp app_catalog.tsv\n";
        return 2;
    }
    const std::string output = argv[1];
    const std::string input = argv[2];
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::cerr << "lutmora catalog: cannot read " << input << '\n';
        return 1;
    }
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto parsed = lutmora::i18n::catalog_source::parse(input, content);
    if (!parsed.problems.empty()) {
        for (const std::string& problem : parsed.problems) {
            std::cerr << "lutmora catalog: " << problem << '\n';
        }
        return 1;
    }

    // Opening truncates the file, so it waits until the catalog has passed its checks; after a
    // reported problem an earlier output is still intact.
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << generate(input, parsed.rows);
    // Closing flushes what is still buffered, so the test below also catches a write that fails
    // only at the end, such as on a full disk.
    out.close();
    if (!out) {
        std::cerr << "lutmora catalog: cannot write " << output << '\n';
        return 1;
    }
    return 0;
}
