// Semantic Versioning 2.0.0 versions: the strict grammar and the precedence
// the updater orders releases and pending installs by.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace update_kit {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release; // dot-separated identifiers after "-"
    std::vector<std::string> build;       // dot-separated identifiers after "+"

    // The canonical text: "1.4.0", "1.4.0-beta.1+exp.sha.5114f85".
    [[nodiscard]] std::string text() const;

    // Major, minor and patch as numbers; then the pre-release by semantic
    // versioning precedence (none ranks above any); then the build metadata
    // as a final tie-break (none ranks below any).
    friend std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b);
    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// Reads `text` as exactly one version: three numeric parts without leading
// zeros (each fitting 64 bits), an optional pre-release and optional build
// metadata of non-empty [0-9A-Za-z-] identifiers, numeric pre-release
// identifiers without leading zeros; nothing before or after. None when
// `text` is anything else ("1.4", " 1.4.0", "1.04.0", "1.4.0-").
[[nodiscard]] std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

} // namespace update_kit
