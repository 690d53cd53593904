// Why an observation was refused or could not be taken, and the sentences
// that say so. The record is plain data: it travels inside observation
// packets through a ring. It is the output's (namespace `output`), and sits
// on the ground floor because the engine's probe answers with it too.
#pragma once

#include <synth_core/synth/common/probe.hpp>

#include <cstdint>
#include <string>
#include <variant>

namespace synth_core::output {

// In display order, 0 to 11.
enum class ObservationErrorKind : std::uint8_t {
    InvalidPolicy,       // packets outside 1..=64 or interval outside 1..=1000000 µs
    SampleRate,          // outside 8000 ..= 384000
    RateMismatch,        // carries both rates
    IdentitiesExhausted, // request identities would wrap
    SourceStopped,
    NothingSelected,
    TrackUnavailable, // the selected track index is past the engine's tracks
    GraphChanged,     // carries the track's generation
    ClockBackwards,   // the publication frame moved back
    ClockStarted,
    UnsafeSample, // the block did not complete
    Probe,        // carries the instrument's ProbeError
};

struct ObservationRates {
    std::uint32_t observation = 0;
    std::uint32_t engine = 0;
    friend bool operator==(const ObservationRates&, const ObservationRates&) = default;
};

struct ObservationError {
    using Cause = std::variant<std::monostate, ObservationRates, std::uint64_t, ProbeError>;

    ObservationErrorKind kind = ObservationErrorKind::InvalidPolicy;
    Cause cause{};

    [[nodiscard]] static ObservationError of(ObservationErrorKind kind) { return {kind, {}}; }
    [[nodiscard]] static ObservationError rate_mismatch(std::uint32_t observation,
                                                        std::uint32_t engine) {
        return {ObservationErrorKind::RateMismatch, ObservationRates{observation, engine}};
    }
    [[nodiscard]] static ObservationError graph_changed(std::uint64_t generation) {
        return {ObservationErrorKind::GraphChanged, generation};
    }
    [[nodiscard]] static ObservationError probe(ProbeError error) {
        return {ObservationErrorKind::Probe, error};
    }

    // "observation rate 44100 differs from engine rate 48000", "audio graph
    // changed to generation 3", a probe error's own text, … A kind without
    // its cause is a program fault.
    [[nodiscard]] std::string message() const;

    friend bool operator==(const ObservationError&, const ObservationError&) = default;
};

} // namespace synth_core::output
