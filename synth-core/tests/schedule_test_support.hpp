// A scheduler over an engine of spy instruments, with its submitter and a
// recorder, and a fake of the source programs; none of them allocates while
// a block renders.
#pragma once

#include "engine_test_support.hpp"

#include <synth_core/synth/output/recording/performance_recorder.hpp>
#include <synth_core/synth/schedule/render/budget.hpp>
#include <synth_core/synth/schedule/render/source_programs.hpp>
#include <synth_core/synth/schedule/submit/event_submitter.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace synth_core::testing {

// Source programs that stage a fixed event block, reserve a set of tracks
// and accept or refuse their commit as told, remembering what they saw.
class FakePrograms final : public schedule::SourcePrograms {
public:
    std::vector<schedule::ProgramEvent> block;
    std::array<bool, 256> reserved{};
    bool accepts_commit = true;
    std::uint64_t owned_track = 3;
    std::uint64_t program_generation = 7;

    std::uint64_t legacy_refusals = 0;
    std::uint64_t commits = 0;
    std::uint64_t committed_frames = 0;
    std::uint64_t committed_events = 0;

    [[nodiscard]] std::span<const schedule::ProgramEvent> event_block() const noexcept override {
        return block;
    }
    [[nodiscard]] bool admits_legacy_event(const EventPayload& payload) const noexcept override;
    void refuse_legacy_input() noexcept override { ++legacy_refusals; }
    bool commit_block(std::uint64_t completed_frames, std::uint64_t committed) noexcept override {
        ++commits;
        committed_frames = completed_frames;
        committed_events = committed;
        return accepts_commit;
    }
    [[nodiscard]] std::uint64_t first_owned_track() const noexcept override { return owned_track; }
    [[nodiscard]] std::uint64_t generation() const noexcept override { return program_generation; }
};

// An engine of `tracks` spies at 48 kHz under a scheduler of `capacity`,
// its submitter, and a recorder from frame 0.
struct ScheduledSpies {
    SpyEngine spies;
    std::shared_ptr<schedule::SchedulerShared> shared;
    schedule::EventScheduler scheduler;
    schedule::EventSubmitter submitter;
    std::unique_ptr<output::PerformanceRecorder> recorder;
    std::vector<float> left;
    std::vector<float> right;

    explicit ScheduledSpies(std::size_t tracks = 4, std::uint64_t capacity = 0,
                            SpySource::Options options = {});
    ScheduledSpies(const ScheduledSpies&) = delete;
    ScheduledSpies& operator=(const ScheduledSpies&) = delete;

    // One block of `frames` through render_budgeted with the recorder.
    BlockOutcome render(std::size_t frames = 256, std::uint64_t room = 256,
                        schedule::SourcePrograms* programs = nullptr);

    // Submits one group of note-ons on track 0, one per key, due at `due`.
    schedule::Submission notes(std::uint64_t due, std::initializer_list<std::uint8_t> keys,
                               std::optional<std::uint8_t> gate = std::nullopt);

    // The keys of the note-ons the spies received, in order.
    [[nodiscard]] std::vector<std::uint64_t> keys_played() const;
    // (frame, key) of every recorded note-on, in order; drains the recorder.
    [[nodiscard]] std::vector<std::pair<std::uint64_t, std::uint64_t>> recorded_notes();
};

// Pushes `entry` into the ring as a submitter of its own would, raising the
// pending count first.
void push_raw(schedule::SchedulerShared& shared, const schedule::PendingEntry& entry);

// A pending note-on for track 0 with key `key`.
schedule::PendingEntry raw_note(std::uint64_t sequence, std::uint64_t due, std::uint8_t key,
                                std::uint16_t group_size = 1, std::uint64_t epoch = 0);

} // namespace synth_core::testing
