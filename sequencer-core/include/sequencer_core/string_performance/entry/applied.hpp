// The ordered commands a compiled performance applies, string by string, and
// the frame timeline they are played from.
#pragma once

#include <rhythm_core/timeline/frame_timeline.hpp>

#include <cstdint>

namespace sequencer_core {

// Nothing has no effect; an attack starts a note (pitch, detune, velocity),
// a release lets one go (pitch), a choke damps the whole string.
enum class AppliedAction : std::uint8_t { Nothing = 0, Attack = 1, Release = 2, Choke = 3 };

// An applied command without its frame: what a timeline emits. Fields a
// command's action does not use are zero.
struct AppliedPayload {
    AppliedAction action = AppliedAction::Nothing;
    std::uint8_t pitch = 0;
    float detune_cents = 0.0f;
    float velocity = 0.0f;
    std::uint8_t string = 0;

    friend bool operator==(const AppliedPayload&, const AppliedPayload&) = default;
};
static_assert(sizeof(AppliedPayload) == 16, "an applied payload is 16 bytes");

struct AppliedCommand {
    AppliedAction action = AppliedAction::Nothing;
    std::uint8_t pitch = 0;
    float detune_cents = 0.0f;
    float velocity = 0.0f;
    std::uint8_t string = 0;
    std::uint64_t frame = 0;

    [[nodiscard]] static constexpr AppliedCommand attack(std::uint8_t string, std::uint8_t pitch,
                                                         float detune_cents, float velocity,
                                                         std::uint64_t frame) noexcept {
        return {AppliedAction::Attack, pitch, detune_cents, velocity, string, frame};
    }
    [[nodiscard]] static constexpr AppliedCommand release(std::uint8_t string, std::uint8_t pitch,
                                                          std::uint64_t frame) noexcept {
        return {AppliedAction::Release, pitch, 0.0f, 0.0f, string, frame};
    }
    [[nodiscard]] static constexpr AppliedCommand choke(std::uint8_t string,
                                                        std::uint64_t frame) noexcept {
        return {AppliedAction::Choke, 0, 0.0f, 0.0f, string, frame};
    }

    // The same command `frames` earlier.
    [[nodiscard]] constexpr AppliedCommand moved_back(std::uint64_t frames) const noexcept {
        AppliedCommand moved = *this;
        moved.frame -= frames;
        return moved;
    }

    friend bool operator==(const AppliedCommand&, const AppliedCommand&) = default;
};

[[nodiscard]] constexpr std::uint64_t frame_of(const AppliedCommand& command) noexcept {
    return command.frame;
}

[[nodiscard]] constexpr AppliedPayload payload_of(const AppliedCommand& command) noexcept {
    return {command.action, command.pitch, command.detune_cents, command.velocity, command.string};
}

using CompileTimeline = rhythm_core::FrameTimeline<AppliedCommand, AppliedPayload>;

} // namespace sequencer_core
