// The render side of source programs: installs a published program as part
// of a replacement group, keeps its tracks away from every other input,
// emits the program's event block for each block and commits exactly the
// prefix the engine applied. Everything here runs on the render thread and
// allocates nothing; the shared status is how other threads see it.
#pragma once

#include <synth_core/synth/engine/replacement/replacement_request.hpp>
#include <synth_core/synth/schedule/render/source_programs.hpp>
#include <synth_core/synth/source_program/source_program.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>

namespace synth_core {

class SynthEngine;

// 0 fine, 1 event block refused (capacity), 2 cursor refused its applied
// prefix, 3 legacy input refused. A non-zero status sticks until the next
// publication.
enum class ProgramHealth : std::uint8_t {
    Fine = 0,
    EventCapacity = 1,
    CursorCommit = 2,
    LegacyInput = 3
};

// Written by the render thread, read by the publishing side.
struct SourceProgramStatus {
    std::atomic<std::uint64_t> publications{0};
    std::atomic<std::uint64_t> position{0};   // frames the cursor has played
    std::atomic<std::uint64_t> loops{0};      // cycles the cursor has begun
    std::atomic<std::uint64_t> revision{0};   // the cursor's commits and controls
    std::atomic<std::uint64_t> program_id{0}; // the publication in force, 0 for none
    std::atomic<std::uint8_t> running{0};
    std::atomic<std::uint8_t> status{0};

    [[nodiscard]] ProgramHealth health() const noexcept {
        return static_cast<ProgramHealth>(status.load(std::memory_order_acquire));
    }
};

class SourceProgramRuntime final : public schedule::SourcePrograms, public ReplacementProgramOwner {
public:
    static constexpr std::size_t track_count = 256;
    static constexpr std::uint64_t most_events = 256;
    static constexpr std::uint64_t most_touched_tracks = 64;

    // A runtime for the engine whose replacement context is `engine`, with
    // no program and no reserved track.
    SourceProgramRuntime(const PreparationContext* engine,
                         std::shared_ptr<SourceProgramStatus> status) noexcept;

    // --- per block -------------------------------------------------------

    // Emits the program's events of the next `frames` frames, at most
    // min(room, 256). Refused at once while the status is not fine
    // (CursorCommit for 2, ExternalCommand for 3, EventCapacity otherwise);
    // none without a program; EventCapacity for 2^32 frames or more, or
    // when the events do not fit (which sets the status to 1).
    [[nodiscard]] std::expected<std::uint64_t, SourceProgramRefusal>
    prepare_block(std::uint64_t frames, std::uint64_t room) noexcept;

    [[nodiscard]] std::span<const schedule::ProgramEvent> event_block() const noexcept override;
    [[nodiscard]] bool admits_legacy_event(const EventPayload& payload) const noexcept override;
    void refuse_legacy_input() noexcept override;
    // Accepted without a program; refused without a prepared block (the
    // status stays), or when the cursor refuses the prefix (status 2).
    bool commit_block(std::uint64_t completed_frames,
                      std::uint64_t committed_events) noexcept override;
    [[nodiscard]] std::uint64_t first_owned_track() const noexcept override;
    [[nodiscard]] std::uint64_t generation() const noexcept override { return generation_; }

    // --- within a replacement group ---------------------------------------

    [[nodiscard]] bool reserves(std::uint64_t track) const noexcept override {
        return track < track_count && reserved_[track];
    }
    [[nodiscard]] std::expected<void, SourceProgramError>
    preflight_group(ReplacementRequest& request, std::uint64_t frames,
                    const SynthEngine& engine) noexcept override;
    [[nodiscard]] std::expected<void, SourceProgramError>
    admit_group(ReplacementRequest& request, std::uint64_t frames,
                const SynthEngine& engine) noexcept override;
    void commit_group(ReplacementRequest& request, SynthEngine& engine,
                      ReplacementReport& report) noexcept override;

    // --- state -------------------------------------------------------------
    [[nodiscard]] const SourceProgram* program() const noexcept { return program_.get(); }
    [[nodiscard]] bool any_reserved() const noexcept { return any_reserved_; }
    [[nodiscard]] const std::array<bool, track_count>& reserved_tracks() const noexcept {
        return reserved_;
    }
    [[nodiscard]] const std::shared_ptr<SourceProgramStatus>& status() const noexcept {
        return status_;
    }

private:
    // The installed program's tracks together with the group's replaced
    // tracks that still sound, ascending, into touched_; false past 64.
    bool collect_touched(const ReplacementRequest& request, const SynthEngine& engine) noexcept;
    void set_health(ProgramHealth health) noexcept;
    void publish_cursor() noexcept;

    const PreparationContext* engine_;
    std::shared_ptr<SourceProgramStatus> status_;
    std::uint64_t generation_ = 0;
    SourceProgramBox program_;
    bool prepared_ = false;
    std::array<schedule::ProgramEvent, most_events> events_{};
    std::uint64_t event_count_ = 0;
    std::array<bool, track_count> reserved_{};
    bool any_reserved_ = false;
    std::array<std::uint8_t, most_touched_tracks> touched_{};
    std::uint64_t touched_count_ = 0;
};

} // namespace synth_core
