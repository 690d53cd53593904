// The refusal of synthesis storage: what a build under resource limits reports.
#pragma once

#include <dsp_core/memory/storage.hpp>

#include <cstdint>
#include <string>
#include <variant>

namespace synth_core {

// Why synthesis storage was not admitted. Raised by builds under resource
// limits and carried by the preparation and engine construction errors.
struct AdmissionError {
    // The requested storage has no valid layout at all.
    struct Layout {
        dsp_core::StorageLayoutError reason = dsp_core::StorageLayoutError::InvalidShape;
        friend bool operator==(const Layout&, const Layout&) = default;
    };
    // The memory budget's refusal: `required`, `retained`, `limits`.
    using LimitExceeded = dsp_core::LimitExceeded;
    struct UnsupportedInstrument {
        friend bool operator==(const UnsupportedInstrument&,
                               const UnsupportedInstrument&) = default;
    };
    struct UnadmittedAssets {
        friend bool operator==(const UnadmittedAssets&, const UnadmittedAssets&) = default;
    };
    struct UnadmittedPreparation {
        friend bool operator==(const UnadmittedPreparation&,
                               const UnadmittedPreparation&) = default;
    };
    // The instrument factory cannot build instruments of this kind (the
    // instrument description's kind number) in this build.
    struct UnavailableInstrument {
        std::uint32_t kind = 0;
        friend bool operator==(const UnavailableInstrument&,
                               const UnavailableInstrument&) = default;
    };

    std::variant<Layout, LimitExceeded, UnsupportedInstrument, UnadmittedAssets,
                 UnadmittedPreparation, UnavailableInstrument>
        value;

    // A memory budget refusal as the admission error it stands for: a layout
    // refusal as `Layout`, a limit refusal as `LimitExceeded` with its fields.
    [[nodiscard]] static AdmissionError from_storage(const dsp_core::StorageError& error) noexcept;

    friend bool operator==(const AdmissionError&, const AdmissionError&) = default;
};

// The display sentence, e.g. "synthesis memory budget exceeded" or
// "instrument kind 3 is not available in this build".
[[nodiscard]] std::string message(const AdmissionError& error) noexcept;

// The debug form: "Layout(CapacityOverflow)", "LimitExceeded { required: …,
// retained: …, limits: … }", "UnavailableInstrument(3)" or the variant's
// name.
[[nodiscard]] std::string debug_form(const AdmissionError& error) noexcept;

} // namespace synth_core
