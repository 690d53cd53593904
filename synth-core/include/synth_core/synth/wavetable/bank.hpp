// The point read of a wavetable: a bank of single-cycle tables read at a
// phase and a morph position by four-point Catmull-Rom interpolation within
// a table and linear interpolation between neighbouring tables.
//
// A bank holds at least one table, each of a power-of-two length (one cycle,
// indices wrap by masking). The mip banks of a validated wavetable template
// give each of its levels a bank of its frames resynthesised from the
// level's truncated series, with the level's harmonic limit.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

namespace synth_core::wavetable {

class WavetableTemplate;

enum class WavetableBankError : std::uint8_t {
    NoTables,
    TableLength,
};

// "a wavetable bank needs a table", "a wavetable table's length is not a
// power of two".
[[nodiscard]] std::string_view message(WavetableBankError error) noexcept;

class WavetableBank {
public:
    // The bank of `tables`: refused without a table or with a table whose
    // length is not a power of two (an empty one included).
    [[nodiscard]] static std::expected<WavetableBank, WavetableBankError>
    create(std::vector<std::vector<float>> tables);

    [[nodiscard]] std::span<const std::vector<float>> tables() const noexcept { return tables_; }

    // The value at `phase` (cycles) and `morph` (0 … 1 across the tables;
    // clamped, 0 when not finite). The morph picks tables i and i + 1 at
    // p = morph (count - 1) in binary32; each is read at the phase reduced
    // into [0, 1) (a phase that is not finite reads at 0) by Catmull-Rom over
    // samples k - 1 … k + 2 (indices masked), and the two reads are mixed by
    // p - i. Allocates nothing.
    [[nodiscard]] float read_morph(double phase, float morph) const noexcept;

private:
    explicit WavetableBank(std::vector<std::vector<float>> tables) : tables_(std::move(tables)) {}

    std::vector<std::vector<float>> tables_;
};

// One mip level's bank and the largest harmonic it holds.
struct LevelBank {
    WavetableBank bank;
    std::uint64_t harmonic_limit = 0;
};

// Per level of the template, richest first (the harmonic limits H_0 > H_1 >
// … > 1, each level's about half the one before): its frames resynthesised
// from the level's series (harmonics 1 … H_l; the frames' mean is not part
// of the series) at the power of two not below the frame length, each
// sample the series there rounded to binary32 (from the midpoint of an
// enclosure of it). The point read of a
// source takes the first level whose limit keeps its frequency below 0.45 ×
// its rate and fades towards the next one. Allocates and spreads the
// transforms over the worker threads: build it with the patch's prepared
// resources, before rendering; the banks never change afterwards.
[[nodiscard]] std::vector<LevelBank> mip_banks(const WavetableTemplate& t);

} // namespace synth_core::wavetable
