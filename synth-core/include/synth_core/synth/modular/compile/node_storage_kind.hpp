// The kind word of a compiled node: the patch kind's tag and its payload
// packed into eight bytes, as node storage rows, catalogs and construction
// read it. A node's storage row carries a copy, and building node storage
// compares the two with `NodeStorageKind::eq`.
//
//   byte 0     kind: the patch kind tag (0 to 37)
//   byte 1     a: the count byte (members, sections, grains) or the waveform,
//              shape, mode or operation of the kind
//   bytes 2-3  b: the extra byte (unison waveform, function mode, spectral
//              interpolation) and a fourth byte, 0; a comb resonator keeps
//              its minimum frequency in Hz there as one 16-bit number (b16)
//   bytes 4-7  c: the sub-code, the identity of the asset the node reads
#pragma once

#include <synth_core/synth/modular/patch/node_kind.hpp>

#include <cstdint>

namespace synth_core::modular {

struct NodeStorageKind {
    std::uint8_t kind = 0;
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    std::uint8_t fourth = 0;
    std::uint32_t c = 0;

    // The kind word of a node kind with its payload.
    [[nodiscard]] static NodeStorageKind of(const ModularNodeKind& kind) noexcept;

    // Bytes 2 and 3 read as one 16-bit number (the comb's minimum frequency).
    [[nodiscard]] constexpr std::uint16_t b16() const noexcept {
        return static_cast<std::uint16_t>(b | (fourth << 8U));
    }
    // The eight bytes as one word, byte 0 lowest.
    [[nodiscard]] constexpr std::uint64_t word() const noexcept {
        return std::uint64_t{kind} | (std::uint64_t{a} << 8U) | (std::uint64_t{b16()} << 16U) |
               (std::uint64_t{c} << 32U);
    }
    // The tag of byte 0; a byte above 37 is a program fault.
    [[nodiscard]] NodeKindTag tag() const noexcept;

    // Equal kinds, and equal in the payload fields the kind gives meaning:
    // `a` for the kinds with one payload byte (1, 2, 8, 10, 12, 14, 18, 20,
    // 21, 23, 24, 25, 28, 29), `b16` then `a` for the comb resonator (5), `a`
    // and `b` for unison and the function generator (6, 34), `a`, `c` and
    // `b` for the spectral morph (35), `a` and `c` for the granular node
    // (37), `c` for the wavetable and the sample player (9, 36); nothing more
    // for every other kind.
    [[nodiscard]] static bool eq(const NodeStorageKind& left,
                                 const NodeStorageKind& right) noexcept;

    // Field by field, every byte.
    friend constexpr bool operator==(const NodeStorageKind&, const NodeStorageKind&) = default;
};

} // namespace synth_core::modular
