// The kit's ten interface languages: one byte each, with its code, and the
// reading of a locale name or language tag as one of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quira_kit {

class Language {
public:
    static const Language en;      // English
    static const Language zh_cn;   // Simplified Chinese
    static const Language zh_hant; // Traditional Chinese
    static const Language ja;      // Japanese
    static const Language ko;      // Korean
    static const Language de;      // German
    static const Language fr;      // French
    static const Language es;      // Spanish
    static const Language pt;      // Portuguese
    static const Language ru;      // Russian

    static constexpr std::size_t count = 10;
    // Where an optional language is kept in one byte, this byte means none.
    static constexpr std::uint8_t none_byte = 10;

    // Every language, in byte order.
    [[nodiscard]] static std::span<const Language, count> all() noexcept;

    // The language of a byte below `count`; none for any other byte.
    [[nodiscard]] static std::optional<Language> from_byte(std::uint8_t byte) noexcept;
    // The language whose code is exactly `code` ("zh-CN", not "zh_CN").
    [[nodiscard]] static std::optional<Language> from_code(std::string_view code) noexcept;
    // The language a POSIX locale ("zh_CN.UTF-8", "de_DE@euro") or a language
    // tag ("zh-Hant-TW") names. Encoding and modifier are ignored; "C",
    // "POSIX", malformed tags and languages the kit does not speak give none.
    // Chinese is Simplified unless the region (TW, HK, MO) or the script
    // (Hant) says Traditional; another script (zh-Latn) gives none.
    [[nodiscard]] static std::optional<Language> from_locale(std::string_view locale);

    [[nodiscard]] constexpr std::uint8_t byte() const noexcept { return byte_; }
    [[nodiscard]] constexpr std::size_t index() const noexcept { return byte_; }
    // "en", "zh-CN", "zh-Hant", "ja", "ko", "de", "fr", "es", "pt", "ru".
    [[nodiscard]] std::string_view code() const noexcept;

    friend constexpr bool operator==(Language, Language) = default;

private:
    constexpr explicit Language(std::uint8_t byte) noexcept : byte_(byte) {}
    std::uint8_t byte_;
};

inline constexpr Language Language::en{0};
inline constexpr Language Language::zh_cn{1};
inline constexpr Language Language::zh_hant{2};
inline constexpr Language Language::ja{3};
inline constexpr Language Language::ko{4};
inline constexpr Language Language::de{5};
inline constexpr Language Language::fr{6};
inline constexpr Language Language::es{7};
inline constexpr Language Language::pt{8};
inline constexpr Language Language::ru{9};

} // namespace quira_kit
