// The semantic version grammar, read by hand, and its precedence.
#include "support/semantic_version.hpp"

#include <algorithm>
#include <charconv>

namespace update_kit {
namespace {

bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

bool is_identifier_character(char c) noexcept {
    return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

bool is_numeric(std::string_view identifier) noexcept {
    return !identifier.empty() && std::all_of(identifier.begin(), identifier.end(), is_digit);
}

bool has_leading_zero(std::string_view digits) noexcept {
    return digits.size() > 1 && digits.front() == '0';
}

// A numeric part: "0" or digits without a leading zero, within 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view digits) {
    if (!is_numeric(digits) || has_leading_zero(digits)) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

// Dot-separated non-empty identifiers; a numeric one may not have a leading
// zero where `numeric_without_leading_zero` says so (the pre-release).
std::optional<std::vector<std::string>> parse_identifiers(std::string_view text,
                                                          bool numeric_without_leading_zero) {
    std::vector<std::string> identifiers;
    while (true) {
        const std::size_t dot = text.find('.');
        const std::string_view identifier = text.substr(0, dot);
        if (identifier.empty() ||
            !std::all_of(identifier.begin(), identifier.end(), is_identifier_character)) {
            return std::nullopt;
        }
        if (numeric_without_leading_zero && is_numeric(identifier) &&
            has_leading_zero(identifier)) {
            return std::nullopt;
        }
        identifiers.emplace_back(identifier);
        if (dot == std::string_view::npos) {
            return identifiers;
        }
        text.remove_prefix(dot + 1);
    }
}

std::strong_ordering compare_text(std::string_view a, std::string_view b) noexcept {
    return a.compare(b) <=> 0;
}

// Numeric identifiers compare by value (any length: fewer significant digits
// is smaller), then by text so that "01" and "1" stay apart; numeric ones
// rank below alphanumeric ones; alphanumeric ones compare in ASCII order.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) noexcept {
    const bool a_numeric = is_numeric(a);
    const bool b_numeric = is_numeric(b);
    if (a_numeric && b_numeric) {
        const std::string_view a_value = a.substr(std::min(a.find_first_not_of('0'), a.size()));
        const std::string_view b_value = b.substr(std::min(b.find_first_not_of('0'), b.size()));
        if (const auto by_length = a_value.size() <=> b_value.size(); by_length != 0) {
            return by_length;
        }
        if (const auto by_value = compare_text(a_value, b_value); by_value != 0) {
            return by_value;
        }
        return compare_text(a, b);
    }
    if (a_numeric != b_numeric) {
        return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return compare_text(a, b);
}

// Identifier by identifier; when one list is a prefix of the other, the
// shorter ranks lower.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) noexcept {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (const auto order = compare_identifier(a[i], b[i]); order != 0) {
            return order;
        }
    }
    return a.size() <=> b.size();
}

void append_identifiers(std::string& text, char lead, const std::vector<std::string>& list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        text += i == 0 ? lead : '.';
        text += list[i];
    }
}

} // namespace

std::string SemanticVersion::text() const {
    std::string text =
        std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
    append_identifiers(text, '-', pre_release);
    append_identifiers(text, '+', build);
    return text;
}

std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b) {
    if (const auto order = a.major <=> b.major; order != 0) {
        return order;
    }
    if (const auto order = a.minor <=> b.minor; order != 0) {
        return order;
    }
    if (const auto order = a.patch <=> b.patch; order != 0) {
        return order;
    }
    // A release ranks above its pre-releases.
    if (a.pre_release.empty() != b.pre_release.empty()) {
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    if (const auto order = compare_identifiers(a.pre_release, b.pre_release); order != 0) {
        return order;
    }
    // Build metadata does not take part in precedence; as a tie-break, none
    // ranks below any, so the order stays total and agrees with equality.
    if (a.build.empty() != b.build.empty()) {
        return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return compare_identifiers(a.build, b.build);
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    SemanticVersion version;
    const std::size_t plus = text.find('+');
    if (plus != std::string_view::npos) {
        auto build = parse_identifiers(text.substr(plus + 1), false);
        if (!build) {
            return std::nullopt;
        }
        version.build = std::move(*build);
        text = text.substr(0, plus);
    }
    const std::size_t minus = text.find('-');
    if (minus != std::string_view::npos) {
        auto pre_release = parse_identifiers(text.substr(minus + 1), true);
        if (!pre_release) {
            return std::nullopt;
        }
        version.pre_release = std::move(*pre_release);
        text = text.substr(0, minus);
    }
    std::uint64_t* const parts[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) {
            return std::nullopt;
        }
        const auto number = parse_number(text.substr(0, dot));
        if (!number) {
            return std::nullopt;
        }
        *parts[i] = *number;
        text = i < 2 ? text.substr(dot + 1) : std::string_view();
    }
    return version;
}

} // namespace update_kit
