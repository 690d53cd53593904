// Language codes and the locale reader.
#include <quira_kit/i18n/language.hpp>

#include <base_core/utf8.hpp>

#include <string>
#include <vector>

namespace quira_kit {
namespace {

// Translates languages to and from bytes, codes and locale names. `languages` and `codes` are
// parallel tables in index order, and the conversions hold only while both keep that order.
// `from_locale` cuts a locale name into lower-case subtags, looks the first up in `primaries`, and
// leaves the choice between the Chinese scripts to `chinese`. A name that fits no language gives
// an empty optional, so the fallback is the caller's decision.
constexpr std::array<Language, Language::count> languages{
    Language::en, Language::zh_cn, Language::zh_hant, Language::ja, Language::ko,
    Language::de, Language::fr,    Language::es,      Language::pt, Language::ru,
};

// These strings are also the data files' names and the value `set_language` persists, so changing
// one affects both.
constexpr std::array<std::string_view, Language::count> codes{
    "en", "zh-CN", "zh-Hant", "ja", "ko", "de", "fr", "es", "pt", "ru",
};

// The languages a two-letter primary subtag names directly (Chinese needs
// its region or script).
struct PrimaryRow {
    std::string_view subtag;
    Language language;
};
constexpr std::array<PrimaryRow, 8> primaries{{
    {"en", Language::en},
    {"ja", Language::ja},
    {"ko", Language::ko},
    {"de", Language::de},
    {"fr", Language::fr},
    {"es", Language::es},
    {"pt", Language::pt},
    {"ru", Language::ru},
}};

// A BCP 47 subtag is 1 to 8 ASCII letters or digits.
constexpr std::size_t max_subtag_length = 8;
// Extended language subtags ("zh-cmn-…") that may stand before the region
// or script; at most three are skipped.
constexpr std::size_t max_extended_subtags = 3;

bool is_ascii_letter(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// True for an empty text, so callers test the length first.
bool all_letters(std::string_view text) noexcept {
    for (const char c : text) {
        if (!is_ascii_letter(c)) {
            return false;
        }
    }
    return true;
}

bool is_subtag(std::string_view text) noexcept {
    if (text.empty() || text.size() > max_subtag_length) {
        return false;
    }
    for (const char c : text) {
        if (!is_ascii_letter(c) && !is_ascii_digit(c)) {
            return false;
        }
    }
    return true;
}

// What follows "zh": the first subtag after at most three extended language
// subtags decides between the two scripts.
std::optional<Language> chinese(std::span<const std::string> rest) {
    std::size_t at = 0;
    // Only three-letter subtags are skipped: "zh-cmn-TW" passes over "cmn" and is decided by "tw".
    while (at < rest.size() && at < max_extended_subtags && rest[at].size() == 3 &&
           all_letters(rest[at])) {
        ++at;
    }
    if (at == rest.size()) {
        return Language::zh_cn;
    }
    const std::string_view decider = rest[at];
    // A two-character subtag is taken as a region: "zh_HK" gives the traditional script, "zh_SG"
    // the simplified one.
    if (decider.size() == 2) {
        const bool traditional = decider == "tw" || decider == "hk" || decider == "mo";
        return traditional ? Language::zh_hant : Language::zh_cn;
    }
    if (decider.size() == 4) {
        if (decider == "hans") {
            return Language::zh_cn;
        }
        if (decider == "hant") {
            return Language::zh_hant;
        }
        if (all_letters(decider)) {
            return std::nullopt; // a script the kit has no texts in
        }
        // Four characters with a digit among them cannot name a script, so the subtag is treated
        // like plain "zh".
        return Language::zh_cn;
    }
    return Language::zh_cn;
}

} // namespace

std::span<const Language, Language::count> Language::all() noexcept {
    return languages;
}

std::optional<Language> Language::from_byte(std::uint8_t byte) noexcept {
    // Refusing bytes from `count` up keeps `index()` within the tables.
    if (byte >= count) {
        return std::nullopt;
    }
    return Language(byte);
}

std::optional<Language> Language::from_code(std::string_view code) noexcept {
    for (std::size_t i = 0; i < count; ++i) {
        // The match is exact, letter case included: "zh-cn" is not found. Loosely written names go
        // through `from_locale`.
        if (codes[i] == code) {
            return languages[i];
        }
    }
    return std::nullopt;
}

std::string_view Language::code() const noexcept {
    return codes[index()];
}

std::optional<Language> Language::from_locale(std::string_view locale) {
    std::string_view name = base_core::trim_white_space(locale);
    // Drops the encoding and the modifier: "de_DE.UTF-8@euro" becomes "de_DE", and "C.UTF-8"
    // becomes "C" for the test below.
    name = name.substr(0, name.find_first_of(".@"));
    name = base_core::trim_white_space(name);
    if (base_core::ascii_iequals(name, "C") || base_core::ascii_iequals(name, "posix")) {
        return std::nullopt;
    }

    // Starting with one empty subtag makes `front()` valid for an empty name too, which
    // `is_subtag` then refuses.
    std::vector<std::string> subtags(1);
    for (const char c : name) {
        if (c == '_' || c == '-') {
            subtags.emplace_back();
        } else {
            subtags.back() += base_core::ascii_lower(c);
        }
    }
    // All subtags must be well formed, even those ignored later, so "en--US" gives nothing
    // although "en" is known.
    for (const std::string& subtag : subtags) {
        if (!is_subtag(subtag)) {
            return std::nullopt;
        }
    }

    const std::string_view primary = subtags.front();
    if (primary.size() != 2) {
        return std::nullopt;
    }
    if (primary == "zh") {
        return chinese(std::span(subtags).subspan(1));
    }
    for (const PrimaryRow& row : primaries) {
        if (row.subtag == primary) {
            return row.language;
        }
    }
    return std::nullopt;
}

} // namespace quira_kit
