// Candidate keys and the candidate order.
#include <fret_core/material/search/candidate.hpp>

#include <bit>

namespace fret_core {
namespace {

// The position of a binary32 value in the IEEE 754 total order.
std::uint32_t total_order_position(float value) noexcept {
    // Sign-magnitude to offset binary: a negative value has all bits flipped
    // (larger magnitudes sort first), a positive one gains the top bit.
    constexpr std::uint32_t sign_bit = 0x8000'0000u;
    const auto bits = std::bit_cast<std::uint32_t>(value);
    return (bits & sign_bit) != 0 ? ~bits : bits | sign_bit;
}

} // namespace

CandidateKey candidate_key(const StringStates& states) noexcept {
    CandidateKey key{};
    for (std::size_t index = 0; index < string_count; ++index) {
        const StringState state = states[index];
        switch (state.tag) {
        case StringState::Tag::Muted:
            key[index] = 0;
            break;
        case StringState::Tag::Open:
            key[index] = 1;
            break;
        case StringState::Tag::Fretted:
            key[index] = static_cast<std::uint8_t>(state.fret + 1);
            break;
        }
    }
    return key;
}

std::strong_ordering MaterialCandidate::compare(const MaterialCandidate& a,
                                                const MaterialCandidate& b) noexcept {
    const std::strong_ordering by_score =
        total_order_position(a.score) <=> total_order_position(b.score);
    if (by_score != std::strong_ordering::equal) {
        return by_score;
    }
    return candidate_key(a.frets) <=> candidate_key(b.frets);
}

} // namespace fret_core
