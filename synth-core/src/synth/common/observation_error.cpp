// Display sentences of the observation refusals.
#include <synth_core/synth/common/observation_error.hpp>

#include <base_core/message_table.hpp>

#include <fmt/format.h>

#include <array>

namespace synth_core::output {
namespace {

// The probe kind shows the probe error's own text; its row stays empty.
constexpr std::array<base_core::MessageRow<ObservationErrorKind>, 12> observation_sentences{{
    {ObservationErrorKind::InvalidPolicy,
     "observation policy requires 1..=64 packets and 1..=1000000 interval microseconds"},
    {ObservationErrorKind::SampleRate, "observation sample rate must be 8..=384kHz"},
    {ObservationErrorKind::RateMismatch,
     "observation rate {observation} differs from engine rate {engine}"},
    {ObservationErrorKind::IdentitiesExhausted, "observation request identities are exhausted"},
    {ObservationErrorKind::SourceStopped, "observation source stopped"},
    {ObservationErrorKind::NothingSelected, "no observation selected"},
    {ObservationErrorKind::TrackUnavailable, "selected audio track is unavailable"},
    {ObservationErrorKind::GraphChanged, "audio graph changed to generation {generation}"},
    {ObservationErrorKind::ClockBackwards, "observation source clock moved backwards"},
    {ObservationErrorKind::ClockStarted, "observation source clock already started"},
    {ObservationErrorKind::UnsafeSample,
     "source rendering did not leave a safely observable sample"},
    {ObservationErrorKind::Probe, ""},
}};
// Evaluated at compile time, so a row out of order stops the build.
static_assert(base_core::rows_in_order(observation_sentences));

} // namespace

// `kind` selects both the sentence and the type requested from cause_of: ObservationRates for
// RateMismatch, std::uint64_t for GraphChanged, ProbeError for Probe. An error must therefore
// carry the cause that matches its kind.
std::string ObservationError::message() const {
    const std::string_view text = base_core::sentence_of(kind, observation_sentences);
    // All twelve kinds are listed and there is no default, so a compiler that warns about
    // unhandled enumerators can point out a new one.
    switch (kind) {
    case ObservationErrorKind::RateMismatch: {
        const ObservationRates& rates = base_core::cause_of<ObservationRates>(*this);
        // The format comes from the table at run time, hence fmt::runtime. The argument names must
        // match the placeholders in the row, which the compiler does not check. Rates 44100 and
        // 48000 give "observation rate 44100 differs from engine rate 48000".
        return fmt::format(fmt::runtime(text), fmt::arg("observation", rates.observation),
                           fmt::arg("engine", rates.engine));
    }
    case ObservationErrorKind::GraphChanged:
        return fmt::format(fmt::runtime(text),
                           fmt::arg("generation", base_core::cause_of<std::uint64_t>(*this)));
    case ObservationErrorKind::Probe:
        // The qualification is needed: inside this member, plain `message` would find the member
        // itself and not the free function.
        return synth_core::message(base_core::cause_of<ProbeError>(*this));
    case ObservationErrorKind::InvalidPolicy:
    case ObservationErrorKind::SampleRate:
    case ObservationErrorKind::IdentitiesExhausted:
    case ObservationErrorKind::SourceStopped:
    case ObservationErrorKind::NothingSelected:
    case ObservationErrorKind::TrackUnavailable:
    case ObservationErrorKind::ClockBackwards:
    case ObservationErrorKind::ClockStarted:
    case ObservationErrorKind::UnsafeSample:
        break;
    }
    // Reached by the nine kinds without placeholders; their text is copied as it stands, without
    // formatting.
    return std::string(text);
}

} // namespace synth_core::output
