// The catalog compiler, run by the build: reads the ten data files, checks
// them, and writes the C++ source of the compiled-in tables. Any problem is
// printed and stops the build.
//
//   quira-kit-catalog-compiler OUTPUT.cpp DATA_DIRECTORY
#include "i18n/catalog_source.hpp"

#include <quira_kit/i18n/language.hpp>

#include <base_core/utf8.hpp>

#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace quira_kit;
using namespace quira_kit::catalog_source;

// Works in stages from `main`: each language's file is read and parsed into a `Source` at that
// language's index, English is checked alone, and the translations are compared with it only if
// nothing has failed so far. `generate` runs once the problem list is empty and relies on both the
// order of the sources and the checked order of their rows. The exit code is 2 for a wrong
// argument count and 1 for problems or a failed write.
std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A C++ string literal of UTF-8 text (checked free of control characters).
std::string literal(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // A quote or backslash would end or alter the literal, so `a"b` is written as `a\"b`.
        // Other bytes, UTF-8 sequences included, pass unchanged.
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

std::string identifier(Language language) {
    std::string name;
    for (const char c : language.code()) {
        // "zh-CN" becomes "zh_cn". The result must match the constant in `Language`, because
        // `generate` also writes it after "Language::".
        name += c == '-' ? '_' : base_core::ascii_lower(c);
    }
    return name;
}

// `sources` must hold one entry per language, placed by `Language::index()`, and must have passed
// the checks.
std::string generate(const std::vector<Source>& sources) {
    std::ostringstream out;
    out << "// Written by quira-kit-catalog-compiler from quira-kit/data/i18n: edit those files.\n"
           "#include \"i18n/kit_catalog_data.hpp\"\n\n"
           "namespace quira_kit::kit_catalog_data {\n"
           "namespace {\n\n";
    for (const Language language : Language::all()) {
        const Source& source = sources[language.index()];
        out << "constexpr CatalogRow " << identifier(language) << "_rows[] = {\n";
        for (const KeyedRow& row : source.keyed) {
            out << "    {" << literal(row.key) << ", " << literal(row.text) << "},\n";
        }
        out << "};\n\n";
    }
    // The row arrays stay local to the generated file, while the tables after them are visible
    // outside it because the included header declares them `extern`.
    out << "} // namespace\n\n"
           "const std::array<CatalogTable, Language::count> keyed_tables{{\n";
    for (const Language language : Language::all()) {
        out << "    " << identifier(language) << "_rows,\n";
    }
    out << "}};\n\n"
           "const std::array<DialogTexts, Language::count> dialog_tables{{\n";
    for (const Language language : Language::all()) {
        out << "    {{{\n";
        for (const DialogRow& row : sources[language.index()].dialog) {
            // The row's index is not written: a text's position in the array is its index, which
            // is why the dialog rows must already be in order.
            out << "        " << literal(row.text) << ",\n";
        }
        out << "    }}},\n";
    }
    out << "}};\n\n"
           "const std::array<CatalogTranslation, Language::count - 1> translations{{\n";
    // English comes first and is skipped, as `translations` has one element fewer than there are
    // languages.
    for (const Language language : Language::all().subspan(1)) {
        out << "    {" << identifier(language) << "_rows, Language::" << identifier(language)
            << "},\n";
    }
    out << "}};\n\n"
           "} // namespace quira_kit::kit_catalog_data\n";
    return out.str();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: quira-kit-catalog-compiler OUTPUT.cpp DATA_DIRECTORY\n";
        return 2;
    }
    const std::string output = argv[1];
    const std::string directory = argv[2];

    std::vector<Source> sources;
    Problems problems;
    for (const Language language : Language::all()) {
        const std::string name = std::string(language.code()) + ".tsv";
        const std::optional<std::string> content = read_file(directory + "/" + name);
        if (!content) {
            problems.push_back(name + ": cannot be read");
            // An empty source holds the place, so later languages still land at their own index.
            sources.emplace_back();
            continue;
        }
        Parsed parsed = parse(name, *content);
        problems.insert(problems.end(), parsed.problems.begin(), parsed.problems.end());
        sources.push_back(std::move(parsed.source));
    }
    // Translations are measured against English, so English has to be sound before any comparison
    // means something.
    if (problems.empty()) {
        problems = check_english(sources.front());
    }
    if (problems.empty()) {
        for (const Source& translation : std::span(sources).subspan(1)) {
            const Problems found = check_translation(sources.front(), translation);
            problems.insert(problems.end(), found.begin(), found.end());
        }
    }
    if (!problems.empty()) {
        for (const std::string& problem : problems) {
            std::cerr << "quira-kit catalogs: " << problem << '\n';
        }
        return 1;
    }

    // The output is truncated only after the checks have passed, so a run stopped by bad data
    // leaves an existing file as it was.
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << generate(sources);
    // Closing flushes the buffer, so the test below also notices a write that fails only at that
    // point.
    out.close();
    if (!out) {
        std::cerr << "quira-kit catalogs: cannot write " << output << '\n';
        return 1;
    }
    return 0;
}
