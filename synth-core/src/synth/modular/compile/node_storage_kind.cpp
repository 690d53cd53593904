// Packing a node kind into its kind word, and the word's equality.
#include <synth_core/synth/modular/compile/node_storage_kind.hpp>

#include <base_core/invariant.hpp>

#include <type_traits>
#include <utility>

namespace synth_core::modular {
namespace {

using K = ModularNodeKind;

// Packs a node kind into a small word of a kind byte and a few payload fields, and compares two
// such words. `of` takes the kind byte from the variant's index and fills the fields that this
// kind uses; `eq` then looks up by kind which of those fields count. The packing branches and the
// case numbers in compared_fields must therefore be changed together.
template <typename Enum>
[[nodiscard]] constexpr std::uint8_t byte_of(Enum value) noexcept {
    return static_cast<std::uint8_t>(std::to_underlying(value));
}

// What `eq` compares beyond the tag, by kind.
enum class Compared : std::uint8_t { Nothing, A, B16ThenA, AAndB, ACAndB, AAndC, C };

// The case numbers are variant indices, which `tag` reads as node kind tags. Kind 5, for example,
// is the comb resonator, whose frequency spans two bytes. A kind that falls to the default is
// equal to another of its kind whatever its payload, so a new payload field needs a case here.
[[nodiscard]] constexpr Compared compared_fields(std::uint8_t kind) noexcept {
    switch (kind) {
    case 1:
    case 2:
    case 8:
    case 10:
    case 12:
    case 14:
    case 18:
    case 20:
    case 21:
    case 23:
    case 24:
    case 25:
    case 28:
    case 29:
        return Compared::A;
    case 5:
        return Compared::B16ThenA;
    case 6:
    case 34:
        return Compared::AAndB;
    case 35:
        return Compared::ACAndB;
    case 37:
        return Compared::AAndC;
    case 9:
    case 36:
        return Compared::C;
    default:
        return Compared::Nothing;
    }
}

} // namespace

NodeStorageKind NodeStorageKind::of(const ModularNodeKind& kind) noexcept {
    NodeStorageKind word;
    // `tag` casts this index straight to NodeKindTag, so the variant's alternatives must stand in
    // the same order as the tags.
    word.kind = static_cast<std::uint8_t>(kind.value.index());
    std::visit(
        [&word](const auto& payload) {
            using P = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<P, K::Oscillator> ||
                          std::is_same_v<P, K::SyncOscillator>) {
                word.a = byte_of(payload.waveform);
            } else if constexpr (std::is_same_v<P, K::CombResonator>) {
                word.a = byte_of(payload.mode);
                // The frequency is split over two bytes, low byte in `b` and high byte in
                // `fourth`: 300 Hz is 0x012C, stored as 0x2C and 0x01. Only sixteen bits fit.
                word.b = static_cast<std::uint8_t>(payload.minimum_frequency_hz & 0xFFU);
                word.fourth = static_cast<std::uint8_t>(payload.minimum_frequency_hz >> 8U);
            } else if constexpr (std::is_same_v<P, K::Unison>) {
                word.a = payload.oscillators;
                word.b = byte_of(payload.waveform);
            } else if constexpr (std::is_same_v<P, K::Additive>) {
                word.a = payload.partials;
            } else if constexpr (std::is_same_v<P, K::Wavetable>) {
                word.c = std::to_underlying(payload.bank);
            } else if constexpr (std::is_same_v<P, K::Lfo>) {
                word.a = byte_of(payload.shape);
            } else if constexpr (std::is_same_v<P, K::Filter> ||
                                 std::is_same_v<P, K::LadderFilter> || std::is_same_v<P, K::Slew>) {
                word.a = byte_of(payload.mode);
            } else if constexpr (std::is_same_v<P, K::Math>) {
                word.a = byte_of(payload.operation);
            } else if constexpr (std::is_same_v<P, K::ColoredNoise> ||
                                 std::is_same_v<P, K::PhysicalNoise>) {
                word.a = payload.sections;
            } else if constexpr (std::is_same_v<P, K::SampleHoldBank> ||
                                 std::is_same_v<P, K::TriggerDelay> ||
                                 std::is_same_v<P, K::SequentialSwitch>) {
                // Counts such as this one go into `a` because ports_of reads `a` as the member
                // count when it sizes a node's inputs and outputs.
                word.a = payload.channels;
            } else if constexpr (std::is_same_v<P, K::ControlSequencer>) {
                word.a = payload.steps;
            } else if constexpr (std::is_same_v<P, K::FunctionGenerator>) {
                word.a = payload.segments;
                word.b = byte_of(payload.mode);
            } else if constexpr (std::is_same_v<P, K::SpectralMorph>) {
                word.a = payload.partials;
                word.b = byte_of(payload.interpolation);
                word.c = std::to_underlying(payload.bank);
            } else if constexpr (std::is_same_v<P, K::SamplePlayer>) {
                word.c = std::to_underlying(payload.sample);
            } else if constexpr (std::is_same_v<P, K::Granular>) {
                word.a = payload.grains;
                word.c = std::to_underlying(payload.sample);
            }
        },
        kind.value);
    return word;
}

NodeKindTag NodeStorageKind::tag() const noexcept {
    // The check keeps the cast within the tags, which also index tables such as the port rows.
    LUTMORA_INVARIANT(kind < node_kind_count, "a kind word names a node kind tag");
    return static_cast<NodeKindTag>(kind);
}

bool NodeStorageKind::eq(const NodeStorageKind& left, const NodeStorageKind& right) noexcept {
    if (left.kind != right.kind) {
        return false;
    }
    // The kinds are equal by now, so the left word's kind selects the comparison for both. Fields
    // outside the selection are ignored even if they differ.
    switch (compared_fields(left.kind)) {
    case Compared::Nothing:
        return true;
    case Compared::A:
        return left.a == right.a;
    case Compared::B16ThenA:
        return left.b16() == right.b16() && left.a == right.a;
    case Compared::AAndB:
        return left.a == right.a && left.b == right.b;
    case Compared::ACAndB:
        return left.a == right.a && left.c == right.c && left.b == right.b;
    case Compared::AAndC:
        return left.a == right.a && left.c == right.c;
    case Compared::C:
        return left.c == right.c;
    }
    // Each Compared value returns inside the switch; this line only gives the function a result on
    // the path after it.
    return false;
}

} // namespace synth_core::modular
