// Modular probes and observations of an instrument, and their refusal.
//
// A probe names one voice and up to eight points of its running graph: a
// node's output or one of its parameters, by the node's id. The answer
// carries, per point, what the voice runs with and, for a parameter, the
// values the instrument holds for it. The condensed answer narrows every
// value to binary32 in a fixed 20-byte record per point.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace synth_core {

// The points one probe reads.
inline constexpr std::size_t PROBE_POINTS = 8;

// Which voice a probe reads: the first sounding voice in voice order, the
// sounding voice at a position, or the sounding voice holding a note
// identity.
struct ProbeVoiceSelector {
    enum class Kind : std::uint8_t { FirstSounding = 0, Position = 1, NoteIdentity = 2 };

    Kind kind = Kind::FirstSounding;
    std::uint8_t position = 0; // Position
    std::uint64_t note_id = 0; // NoteIdentity

    [[nodiscard]] static constexpr ProbeVoiceSelector first_sounding() noexcept { return {}; }
    [[nodiscard]] static constexpr ProbeVoiceSelector at(std::uint8_t index) noexcept {
        return {Kind::Position, index, 0};
    }
    [[nodiscard]] static constexpr ProbeVoiceSelector holding(std::uint64_t id) noexcept {
        return {Kind::NoteIdentity, 0, id};
    }

    friend bool operator==(const ProbeVoiceSelector&, const ProbeVoiceSelector&) = default;
};

// One point of the graph: output `output` of node `node`, the parameter
// `parameter` (with its bank member `member`) of node `node`, or nothing.
// Node ids and parameter identities are the patch's own numbers.
struct ProbePoint {
    enum class Kind : std::uint8_t { Empty = 0, NodeOutput = 1, Parameter = 2 };

    Kind kind = Kind::Empty;
    std::uint8_t output = 0;    // NodeOutput
    std::uint8_t parameter = 0; // Parameter: the identity
    std::uint8_t member = 0;    // Parameter: the member of a bank
    std::uint32_t node = 0;

    [[nodiscard]] static constexpr ProbePoint empty() noexcept { return {}; }
    [[nodiscard]] static constexpr ProbePoint node_output(std::uint32_t node_id,
                                                          std::uint8_t index) noexcept {
        return {Kind::NodeOutput, index, 0, 0, node_id};
    }
    [[nodiscard]] static constexpr ProbePoint
    node_parameter(std::uint32_t node_id, std::uint8_t identity,
                   std::uint8_t bank_member = 0) noexcept {
        return {Kind::Parameter, 0, identity, bank_member, node_id};
    }

    friend bool operator==(const ProbePoint&, const ProbePoint&) = default;
};

// What a probe or an observation asks of an instrument's graph.
struct ProbeRequest {
    ProbeVoiceSelector voice{};
    std::array<ProbePoint, PROBE_POINTS> points{};

    friend bool operator==(const ProbeRequest&, const ProbeRequest&) = default;
};

// A parameter value in the precision the instrument keeps it.
using ProbeNumber = std::variant<float, double>;

// What one point read, in point order.
struct ProbeObservation {
    enum class Kind : std::uint8_t { NodeOutput = 0, Parameter = 1, Absent = 2 };

    Kind kind = Kind::Absent;
    std::optional<ProbeNumber> authored{};  // parameters only
    std::optional<ProbeNumber> effective{}; // parameters only
    // The node's output sample, or the parameter's current smoothed value.
    double current = 0.0;
    // The value came from the voice's binary64 storage.
    bool wide = false;

    friend bool operator==(const ProbeObservation&, const ProbeObservation&) = default;
};

// The voice a probe read: the note identity it holds (when it holds one)
// and its position among the instrument's voices.
struct ProbedVoice {
    bool identified = false;
    std::uint64_t note_id = 0;
    std::uint8_t position = 0;

    friend bool operator==(const ProbedVoice&, const ProbedVoice&) = default;
};

// The answer to an observation: the voice, the eight points, the word that
// names the voice's note to the engine, and the patch's quality index.
struct ProbeResult {
    ProbedVoice voice{};
    std::array<ProbeObservation, PROBE_POINTS> observations{};
    std::uint64_t naming_word = 0;
    std::uint8_t quality = 0;

    friend bool operator==(const ProbeResult&, const ProbeResult&) = default;
};

// One point of a condensed answer: 20 bytes in the machine's byte order,
// the state byte at 0 (2 an absent point, 1 an authored value present, 0
// none), the authored value at 4, the effective-present byte at 8, the
// effective value at 12 and the current value at 16, every value narrowed
// to binary32; the bytes between are 0. A value not present is 0.
struct CondensedObservation {
    static constexpr std::uint8_t absent_point = 2;
    static constexpr std::uint8_t authored_present = 1;
    static constexpr std::uint8_t no_authored = 0;
    static constexpr std::size_t size = 20;

    std::uint8_t state = absent_point;
    std::array<std::uint8_t, 3> reserved_state{};
    float authored = 0.0f;
    std::uint8_t effective_present = 0;
    std::array<std::uint8_t, 3> reserved_effective{};
    float effective = 0.0f;
    float current = 0.0f;

    [[nodiscard]] static CondensedObservation of(const ProbeObservation& observation) noexcept;
    [[nodiscard]] std::array<std::byte, size> bytes() const noexcept;

    friend bool operator==(const CondensedObservation&, const CondensedObservation&) = default;
};

// The answer to a probe: an observation's answer with every point condensed.
struct CondensedProbeResult {
    ProbedVoice voice{};
    std::array<CondensedObservation, PROBE_POINTS> observations{};
    std::uint64_t naming_word = 0;
    std::uint8_t quality = 0;

    [[nodiscard]] static CondensedProbeResult of(const ProbeResult& result) noexcept;

    friend bool operator==(const CondensedProbeResult&, const CondensedProbeResult&) = default;
};

// Why a probe or an observation was refused.
struct ProbeError {
    enum class Kind : std::uint8_t {
        Unsupported,
        EmptySelection,
        AddressUnavailable, // carries `address`
        VoiceNotAudible,
        NoteNotRendered,
        ActivationsExhausted,
    };
    Kind kind = Kind::Unsupported;
    std::uint8_t address = 0;

    friend bool operator==(const ProbeError&, const ProbeError&) = default;
};

// "instrument does not support modular probes", "graph probe address 7 is
// unavailable", …
[[nodiscard]] std::string message(const ProbeError& error) noexcept;

// The kind's name; AddressUnavailable(7) with its address.
[[nodiscard]] std::string debug_form(const ProbeError& error) noexcept;

} // namespace synth_core
