// Display and debug forms of the track replacement error.
#include <synth_core/synth/common/replacement_error.hpp>

#include "synth/common/debug_text.hpp"

#include <base_core/overloaded.hpp>

#include <array>

namespace synth_core {
namespace {

using debug_text::VariantRow;
using E = ReplacementError;

// In variant order; variants with fields form their text from the fields,
// Mapping and Admission from the error they carry.
constexpr std::array<VariantRow, 20> replacement_rows{{
    {"EffectControls", ""},
    {"IncompatibleEffects", "source publication has incompatible effects or recording owners"},
    {"SourceProgramRefused", "source program publication or ownership preflight refused the group"},
    {"Mapping", ""},
    {"Admission", ""},
    {"BackgroundWorkers", "replacement background voice workers could not be prepared"},
    {"InvalidParameters", "invalid replacement latency reservation or tail capacity"},
    {"EnabledTooLate", "track replacement must be enabled before rendering, sounding notes or "
                       "publishing telemetry"},
    {"MissingTrack", ""},
    {"LatencyAboveCeiling", ""},
    {"WrongEngine", "replacement belongs to another engine stream"},
    {"StaleGeneration", ""},
    {"GenerationExhausted", "track replacement generation is exhausted"},
    {"MpeInputUnsupported", "prepared instrument does not support this track's MPE input"},
    {"MissingWorkModel", "prepared instrument has no graph work model under the active budget"},
    {"NoFreeTailSlot", "no reserved old-tail slot is available"},
    {"Superseded", "a newer pending replacement superseded this request"},
    {"GroupSize", ""},
    {"RepeatedTrack", ""},
    {"IncompatibleRetainedState", "source publication has incompatible retained effect state"},
}};
// Both functions index the table by variant position. The check catches a missing row but not a
// swapped one, so a new alternative needs its row at the matching place.
static_assert(replacement_rows.size() == std::variant_size_v<decltype(E::value)>);

} // namespace

// Eight alternatives have typed handlers, and these are the rows with empty text: three pass on
// the carried error's message and five format their fields. The other twelve reach the generic
// handler. A new alternative without a typed handler also lands there and compiles, so with an
// empty row text it would display nothing.
std::string message(const ReplacementError& error) noexcept {
    return std::visit(base_core::Overloaded{
                          [](const E::EffectControls& e) { return message(e.error); },
                          [](const E::Mapping& e) { return message(e.error); },
                          [](const E::Admission& e) { return message(e.error); },
                          [](const E::MissingTrack& e) {
                              return fmt::format("track {} does not exist", e.track);
                          },
                          [](const E::LatencyAboveCeiling& e) {
                              // Latency first, then the reservation: 512 against 256 gives
                              // "instrument latency 512 exceeds reserved native ceiling 256".
                              return fmt::format(
                                  "instrument latency {} exceeds reserved native ceiling {}",
                                  e.latency, e.reservation);
                          },
                          [](const E::StaleGeneration& e) {
                              // The expected generation comes first in the text, and debug_form()
                              // keeps the same order.
                              return fmt::format("track generation differs: expected {}, actual {}",
                                                 e.expected, e.actual);
                          },
                          [](const E::GroupSize& e) {
                              // The upper limit is taken from the error, not written into the
                              // sentence: count 9 with capacity 8 gives "replacement group has 9
                              // tracks; expected 1..=8".
                              return fmt::format("replacement group has {} tracks; expected 1..={}",
                                                 e.count, e.capacity);
                          },
                          [](const E::RepeatedTrack& e) {
                              return fmt::format("replacement group repeats track {}", e.track);
                          },
                          [&error](const auto&) {
                              // The handler ignores the alternative's type, so it captures the
                              // whole error to find the row through the variant index.
                              return std::string(replacement_rows[error.value.index()].text);
                          },
                      },
                      error.value);
}

// Every alternative starts with its table name. The same eight as in message() append a payload: a
// nested debug form for the three carried errors, bare numbers for the rest.
std::string debug_form(const ReplacementError& error) noexcept {
    // Taken once before the visit; the view refers to a string literal, so each lambda can hold
    // its own copy cheaply.
    const std::string_view name = replacement_rows[error.value.index()].name;
    return std::visit(
        base_core::Overloaded{
            [name](const E::EffectControls& e) {
                return fmt::format("{}({})", name, debug_form(e.error));
            },
            [name](const E::Mapping& e) {
                return fmt::format("{}({})", name, debug_form(e.error));
            },
            [name](const E::Admission& e) {
                return fmt::format("{}({})", name, debug_form(e.error));
            },
            [name](const E::MissingTrack& e) { return fmt::format("{}({})", name, e.track); },
            [name](const E::LatencyAboveCeiling& e) {
                // The fields are printed without names, so position tells them apart:
                // LatencyAboveCeiling(512, 256) is latency, then reservation.
                return fmt::format("{}({}, {})", name, e.latency, e.reservation);
            },
            [name](const E::StaleGeneration& e) {
                return fmt::format("{}({}, {})", name, e.expected, e.actual);
            },
            [name](const E::GroupSize& e) {
                // Count, then capacity: GroupSize(9, 8).
                return fmt::format("{}({}, {})", name, e.count, e.capacity);
            },
            [name](const E::RepeatedTrack& e) { return fmt::format("{}({})", name, e.track); },
            [name](const auto&) { return std::string(name); },
        },
        error.value);
}

} // namespace synth_core
