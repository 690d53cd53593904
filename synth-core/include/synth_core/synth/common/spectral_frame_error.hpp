// A spectral frame of a modular patch that does not fit its shape or holds a
// bad value.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace synth_core {

struct SpectralFrameError {
    // The frame's shape is wrong; the text says how.
    struct Shape {
        std::string text;
        friend bool operator==(const Shape&, const Shape&) = default;
    };
    // A bad value: the quantity it is, and where.
    struct Value {
        std::string quantity;
        std::uint64_t frame = 0;
        std::uint64_t partial = 0;
        friend bool operator==(const Value&, const Value&) = default;
    };

    std::variant<Shape, Value> value;

    friend bool operator==(const SpectralFrameError&, const SpectralFrameError&) = default;
};

// "invalid spectral frame shape: …" or "invalid spectral … at frame F,
// partial P".
[[nodiscard]] std::string message(const SpectralFrameError& error) noexcept;

// Shape("…") or Value { quantity: "…", frame: F, partial: P }.
[[nodiscard]] std::string debug_form(const SpectralFrameError& error) noexcept;

} // namespace synth_core
