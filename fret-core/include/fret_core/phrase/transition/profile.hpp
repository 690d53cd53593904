// What one candidate shape is to the planner: its voices, its hand and its
// static cost, computed once per candidate.
#pragma once

#include <fret_core/phrase/alignment/matching.hpp>
#include <fret_core/phrase/plan/weights.hpp>
#include <fret_core/pitch/class/fretting.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace fret_core::phrase {

// Whether a shape's fingering uses a barre.
enum class BarreUse : std::uint8_t {
    No = 0,
    Yes = 1,
    // No fingering could be realized.
    Unknown = 2,
};

// Up to six voices in a fixed array.
class VoiceList {
public:
    void push_back(Voice voice);
    [[nodiscard]] std::span<const Voice> view() const noexcept { return {items_.data(), size_}; }
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
    [[nodiscard]] const Voice& front() const;
    [[nodiscard]] const Voice& back() const;

    friend bool operator==(const VoiceList& a, const VoiceList& b) noexcept;

private:
    std::array<Voice, string_count> items_{};
    std::size_t size_ = 0;
};

struct CandidateProfile {
    // One voice per sounding string, by pitch and then string index.
    VoiceList voices;
    SoundingShape shape;
    // static_span * span + static_fingers * (fingers when realized, else
    // pressed_strings) + static_barre * (1 when realized with a barre).
    std::uint64_t static_cost = 0;
    // A fingering (barres allowed) exists for the shape.
    bool realized = false;
    // That fingering's finger count; meaningful only when `realized`.
    std::uint8_t fingers = 0;
    // Some string is `Fretted`, and then the lowest pressed fret.
    bool hand_present = false;
    std::uint8_t hand_position = 0;
    BarreUse barre = BarreUse::Unknown;
    std::uint8_t pressed_strings = 0;
    // Highest minus lowest pressed fret; 0 when nothing is pressed.
    std::uint8_t span = 0;

    // The profile of `shape`, which must already have passed
    // `fretting::check_sounding_consistency`.
    [[nodiscard]] static CandidateProfile build(const SoundingShape& shape, const Weights& weights);

    friend bool operator==(const CandidateProfile&, const CandidateProfile&) = default;
};

} // namespace fret_core::phrase
