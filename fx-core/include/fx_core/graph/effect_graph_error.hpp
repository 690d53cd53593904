// Why an effect graph document, its preparation or its storage was refused.
#pragma once

#include <dsp_core/memory/storage.hpp>

#include <string>
#include <string_view>
#include <variant>

namespace fx_core {

// The refusal of effect graph compilation, preparation, storage accounting
// and an engine's effect setup. Variants in their numbered order.
struct EffectGraphError {
    // A refusal of the synthesis memory budget, or a buffer the runtime
    // could not allocate; displayed as the storage error it carries.
    struct Storage {
        dsp_core::StorageError error;
        friend bool operator==(const Storage&, const Storage&) = default;
    };
    // A size that cannot be laid out at all.
    struct Layout {
        dsp_core::StorageLayoutError reason = dsp_core::StorageLayoutError::InvalidShape;
        friend bool operator==(const Layout&, const Layout&) = default;
    };
    // A rule of the document is broken; the reason names which.
    struct Invalid {
        std::string reason;
        friend bool operator==(const Invalid&, const Invalid&) = default;
    };
    // Too many nodes or connections, or too much history.
    struct Limit {
        friend bool operator==(const Limit&, const Limit&) = default;
    };
    struct UnsupportedSchema {
        friend bool operator==(const UnsupportedSchema&, const UnsupportedSchema&) = default;
    };
    // A sample rate that is not finite or lies outside 8000 ..= 384000 Hz.
    struct SampleRate {
        friend bool operator==(const SampleRate&, const SampleRate&) = default;
    };
    struct UnequalStereoLengths {
        friend bool operator==(const UnequalStereoLengths&, const UnequalStereoLengths&) = default;
    };

    std::variant<Storage, Layout, Invalid, Limit, UnsupportedSchema, SampleRate,
                 UnequalStereoLengths>
        value;

    [[nodiscard]] static EffectGraphError invalid(std::string_view reason) {
        return EffectGraphError{Invalid{std::string(reason)}};
    }
    [[nodiscard]] static EffectGraphError layout(dsp_core::StorageLayoutError reason) noexcept {
        return EffectGraphError{Layout{reason}};
    }

    friend bool operator==(const EffectGraphError&, const EffectGraphError&) = default;
};

// The display sentence: Storage and Layout as the storage error they carry,
// "invalid effect graph: " and the reason, or the variant's fixed sentence.
[[nodiscard]] std::string message(const EffectGraphError& error) noexcept;

// The variant name, with its payload in parentheses where it has one:
// Invalid("…") with the reason quoted, Layout(InvalidShape), Storage(…).
[[nodiscard]] std::string debug_form(const EffectGraphError& error) noexcept;

} // namespace fx_core
