// Display sentences of the observation refusals.
#include <synth_core/synth/common/observation_error.hpp>

#include <base_core/message_table.hpp>

#include <fmt/format.h>

#include <array>

namespace synth_core::output {
namespace {

using Kind = ObservationErrorKind;

// The probe kind shows the probe error's own text; its row stays empty.
constexpr std::array<base_core::MessageRow<Kind>, 12> observation_sentences{{
    {Kind::InvalidPolicy,
     "observation policy requires 1..=64 packets and 1..=1000000 interval microseconds"},
    {Kind::SampleRate, "observation sample rate must be 8..=384kHz"},
    {Kind::RateMismatch, "observation rate {observation} differs from engine rate {engine}"},
    {Kind::IdentitiesExhausted, "observation request identities are exhausted"},
    {Kind::SourceStopped, "observation source stopped"},
    {Kind::NothingSelected, "no observation selected"},
    {Kind::TrackUnavailable, "selected audio track is unavailable"},
    {Kind::GraphChanged, "audio graph changed to generation {generation}"},
    {Kind::ClockBackwards, "observation source clock moved backwards"},
    {Kind::ClockStarted, "observation source clock already started"},
    {Kind::UnsafeSample, "source rendering did not leave a safely observable sample"},
    {Kind::Probe, ""},
}};
static_assert(base_core::rows_in_order(observation_sentences));

} // namespace

std::string ObservationError::message() const {
    const std::string_view text = base_core::sentence_of(kind, observation_sentences);
    switch (kind) {
    case Kind::RateMismatch: {
        const ObservationRates& rates = base_core::cause_of<ObservationRates>(*this);
        return fmt::format(fmt::runtime(text), fmt::arg("observation", rates.observation),
                           fmt::arg("engine", rates.engine));
    }
    case Kind::GraphChanged:
        return fmt::format(fmt::runtime(text),
                           fmt::arg("generation", base_core::cause_of<std::uint64_t>(*this)));
    case Kind::Probe:
        return synth_core::message(base_core::cause_of<ProbeError>(*this));
    case Kind::InvalidPolicy:
    case Kind::SampleRate:
    case Kind::IdentitiesExhausted:
    case Kind::SourceStopped:
    case Kind::NothingSelected:
    case Kind::TrackUnavailable:
    case Kind::ClockBackwards:
    case Kind::ClockStarted:
    case Kind::UnsafeSample:
        break;
    }
    return std::string(text);
}

} // namespace synth_core::output
