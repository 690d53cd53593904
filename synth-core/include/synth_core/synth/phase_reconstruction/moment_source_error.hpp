// What a Moment20 source reports when a sample cannot be rendered within its
// guarantees: the integration's error, where the return or the bound met a
// value that is not finite, or an arithmetic environment it cannot trust.
//
// Messages are the sentences shown to users and written to logs, numbers in
// their shortest plain decimal form ("moving wavetable integration DepthLimit
// at interval 5, [0.25, 0.5] after 812 candidates"); debug forms show the
// structure ("Return(PhaseReturnFailure { stage: Halfband2, lane: 3 })").
#pragma once

#include <synth_core/synth/phase_reconstruction/decimation_stage.hpp>
#include <synth_core/synth/phase_reconstruction/mixture_types.hpp>

#include <cstdint>
#include <string>
#include <variant>

namespace synth_core::phase_reconstruction {

struct PhaseMixtureIntegrationError {
    PhaseMixtureFailure failure = PhaseMixtureFailure::InvalidInterval;
    std::uint64_t interval_index = 0; // the dense interval being integrated
    double begin = 0.0;               // the panel, as fractions of that interval
    double end = 0.0;
    PhaseMixtureWork work;

    friend bool operator==(const PhaseMixtureIntegrationError&,
                           const PhaseMixtureIntegrationError&) = default;
};

// "moving wavetable integration <failure> at interval <i>, [<begin>, <end>]
// after <candidate panels> candidates".
[[nodiscard]] std::string message(const PhaseMixtureIntegrationError& error);
[[nodiscard]] std::string debug_form(const PhaseMixtureIntegrationError& error);

// Where the bounded return of a sample failed.
struct ReturnStage {
    struct Prefilter {
        std::uint64_t interval_index = 0;
        friend bool operator==(const Prefilter&, const Prefilter&) = default;
    };
    struct Return {
        PhaseReturnFailure failure;
        friend bool operator==(const Return&, const Return&) = default;
    };
    struct Output {
        friend bool operator==(const Output&, const Output&) = default;
    };

    std::variant<Prefilter, Return, Output> value;

    friend bool operator==(const ReturnStage&, const ReturnStage&) = default;
};

// "Prefilter { interval_index: 12 }", "Return(PhaseReturnFailure { … })", "Output".
[[nodiscard]] std::string debug_form(const ReturnStage& stage);

struct MomentSourceError {
    struct UnsupportedArithmetic {
        friend bool operator==(const UnsupportedArithmetic&,
                               const UnsupportedArithmetic&) = default;
    };
    struct LookupRateMismatch {
        double expected = 0.0; // Hz
        double actual = 0.0;   // Hz
        friend bool operator==(const LookupRateMismatch&, const LookupRateMismatch&) = default;
    };
    struct Integration {
        PhaseMixtureIntegrationError error;
        friend bool operator==(const Integration&, const Integration&) = default;
    };
    struct Prefilter {
        std::uint64_t interval_index = 0;
        PhaseMixtureWork work;
        friend bool operator==(const Prefilter&, const Prefilter&) = default;
    };
    struct Return {
        PhaseReturnFailure failure;
        PhaseMixtureWork work;
        friend bool operator==(const Return&, const Return&) = default;
    };
    struct Bounds {
        ReturnStage failure;
        PhaseMixtureWork work;
        friend bool operator==(const Bounds&, const Bounds&) = default;
    };

    std::variant<UnsupportedArithmetic, LookupRateMismatch, Integration, Prefilter, Return, Bounds>
        value;

    friend bool operator==(const MomentSourceError&, const MomentSourceError&) = default;
};

// "moment source requires supported IEEE rounding and underflow controls",
// "moment source requires lookup rate 1411200 Hz, received 1536000 Hz", the
// integration error's message, "nonfinite moment prefilter output at dense
// interval 5", "nonfinite phase return at Halfband2, lane 3", "nonfinite
// moment source bound at " and the stage's debug form.
[[nodiscard]] std::string message(const MomentSourceError& error);
// The variant's name, its fields in braces or its payload in parentheses.
[[nodiscard]] std::string debug_form(const MomentSourceError& error);

} // namespace synth_core::phase_reconstruction
