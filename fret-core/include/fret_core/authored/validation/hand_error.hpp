// Why an authored hand does not fit a shape, and the texts that say so.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fret_core {

// The most barres one authored hand may carry.
inline constexpr std::size_t max_authored_barres = 32;

enum class AuthoredHandErrorKind : std::uint8_t {
    InvalidShapeFret,
    FingerOnOpenString,
    TooManyBarres,
    InvalidNeckRange,
    InvalidBarreRange,
    InvalidBarreFret,
    DuplicateBarre,
    BarreOverOpen,
    BarreAboveSoundingFret,
    InconsistentShift,
};

// One failure with its fields; fields a kind does not carry stay 0. `string`
// is a string number 1..6; `barre`, `first` and `second` index the barre list
// from 0.
struct AuthoredHandError {
    AuthoredHandErrorKind kind = AuthoredHandErrorKind::InvalidNeckRange;
    std::uint8_t string = 0;
    std::uint8_t fret = 0;
    std::uint64_t barre = 0;
    std::uint64_t first = 0;
    std::uint64_t second = 0;

    [[nodiscard]] static AuthoredHandError invalid_shape_fret(std::uint8_t string,
                                                              std::uint8_t fret) noexcept;
    [[nodiscard]] static AuthoredHandError finger_on_open_string(std::uint8_t string) noexcept;
    [[nodiscard]] static AuthoredHandError too_many_barres() noexcept;
    [[nodiscard]] static AuthoredHandError invalid_neck_range() noexcept;
    [[nodiscard]] static AuthoredHandError invalid_barre_range(std::uint64_t barre) noexcept;
    [[nodiscard]] static AuthoredHandError invalid_barre_fret(std::uint64_t barre) noexcept;
    [[nodiscard]] static AuthoredHandError duplicate_barre(std::uint64_t first,
                                                           std::uint64_t second) noexcept;
    [[nodiscard]] static AuthoredHandError barre_over_open(std::uint64_t barre,
                                                           std::uint8_t string) noexcept;
    [[nodiscard]] static AuthoredHandError barre_above_sounding_fret(std::uint64_t barre,
                                                                     std::uint8_t string) noexcept;
    [[nodiscard]] static AuthoredHandError inconsistent_shift(std::uint8_t string) noexcept;

    friend bool operator==(const AuthoredHandError&, const AuthoredHandError&) = default;
};

// The variant name alone for kinds without fields, otherwise the name and its
// fields, such as "BarreOverOpen { barre: 0, string: 3 }" (barres from 0).
[[nodiscard]] std::string text_form(const AuthoredHandError& error);

// The interface sentence before placeholders are filled, for example
// "Barre {number} crosses open string {string}. Shorten or remove the barre."
[[nodiscard]] std::string_view interface_template(AuthoredHandErrorKind kind) noexcept;

// The interface sentence filled in English: `{number}` is the barre counted
// from 1, `{limit}` 32, `{last}` the caller's highest playable fret, and
// `{string}` and `{fret}` the error's fields.
[[nodiscard]] std::string message(const AuthoredHandError& error, std::uint8_t last);

} // namespace fret_core
