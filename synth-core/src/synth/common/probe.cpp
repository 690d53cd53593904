// The condensed probe records, and the display and debug forms of the
// probe refusal.
#include <synth_core/synth/common/probe.hpp>

#include "synth/common/debug_text.hpp"

#include <array>
#include <cstring>
#include <type_traits>

namespace synth_core {
namespace {

using debug_text::VariantRow;

// In kind order; the address text surrounds the address.
constexpr std::array<VariantRow, 6> probe_rows{{
    {"Unsupported", "instrument does not support modular probes"},
    {"EmptySelection", "select at least one graph signal or parameter"},
    {"AddressUnavailable", "graph probe address "},
    {"VoiceNotAudible", "selected voice is not audible"},
    {"NoteNotRendered", "selected note has not rendered yet"},
    {"ActivationsExhausted", "voice activation identities are exhausted"},
}};

// Unlike a variant index, a kind is a plain enum value that could lie outside the table. Such a
// value falls back to the first row, Unsupported, so the index never leaves the array.
const VariantRow& row_of(ProbeError::Kind kind) noexcept {
    const auto index = static_cast<std::size_t>(kind);
    return index < probe_rows.size() ? probe_rows[index] : probe_rows.front();
}

// Converts whichever number type is held to binary32, which may round: 16777217 becomes 16777216.
[[nodiscard]] float narrowed(const ProbeNumber& number) noexcept {
    return std::visit([](auto value) { return static_cast<float>(value); }, number);
}

} // namespace

// bytes() copies the object as it lies in memory, so these assertions pin the record's size and
// field offsets. Moving or resizing a field breaks the build instead of silently changing the
// bytes.
static_assert(sizeof(CondensedObservation) == CondensedObservation::size);
static_assert(offsetof(CondensedObservation, authored) == 4);
static_assert(offsetof(CondensedObservation, effective_present) == 8);
static_assert(offsetof(CondensedObservation, effective) == 12);
static_assert(offsetof(CondensedObservation, current) == 16);
// Copying the object with memcpy is only defined for a trivially copyable type.
static_assert(std::is_trivially_copyable_v<CondensedObservation>);

// Absent returns the default record, ignoring any values in the observation. Otherwise `state`
// tells whether an authored value exists, and `current` is filled in either case.
CondensedObservation CondensedObservation::of(const ProbeObservation& observation) noexcept {
    CondensedObservation condensed;
    if (observation.kind == ProbeObservation::Kind::Absent) {
        return condensed;
    }
    condensed.state = observation.authored ? authored_present : no_authored;
    if (observation.authored) {
        condensed.authored = narrowed(*observation.authored);
    }
    if (observation.effective) {
        // The flag separates a missing effective value from one that is really 0.
        condensed.effective_present = 1;
        condensed.effective = narrowed(*observation.effective);
    }
    condensed.current = static_cast<float>(observation.current);
    return condensed;
}

// The numbers appear in the host's byte order, as memcpy does no conversion.
std::array<std::byte, CondensedObservation::size> CondensedObservation::bytes() const noexcept {
    std::array<std::byte, size> out{};
    std::memcpy(out.data(), this, size);
    return out;
}

// Copies the voice, naming word and quality, and condenses the observations one by one; slot i of
// the result comes from slot i of the source.
CondensedProbeResult CondensedProbeResult::of(const ProbeResult& result) noexcept {
    CondensedProbeResult condensed{result.voice, {}, result.naming_word, result.quality};
    for (std::size_t i = 0; i < PROBE_POINTS; ++i) {
        condensed.observations[i] = CondensedObservation::of(result.observations[i]);
    }
    return condensed;
}

// Only AddressUnavailable shows a payload. Its row text ends in a space and the rest follows the
// number: address 12 gives "graph probe address 12 is unavailable".
std::string message(const ProbeError& error) noexcept {
    const VariantRow& row = row_of(error.kind);
    if (error.kind == ProbeError::Kind::AddressUnavailable) {
        return fmt::format("{}{} is unavailable", row.text, static_cast<unsigned>(error.address));
    }
    return std::string(row.text);
}

// Address 12 gives AddressUnavailable(12); the other kinds print only their name.
std::string debug_form(const ProbeError& error) noexcept {
    const VariantRow& row = row_of(error.kind);
    if (error.kind == ProbeError::Kind::AddressUnavailable) {
        return fmt::format("{}({})", row.name, static_cast<unsigned>(error.address));
    }
    return std::string(row.name);
}

} // namespace synth_core
