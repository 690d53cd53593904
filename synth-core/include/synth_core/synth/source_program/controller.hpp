// The publishing side of source programs for one running output: builds a
// program publication (the program, one new instrument per owned track,
// bound to the tracks' current generations), submits it to the engine
// without waiting, and reads back how it went.
#pragma once

#include <synth_core/synth/engine/control/engine_telemetry.hpp>
#include <synth_core/synth/engine/replacement/replacement_mailbox.hpp>
#include <synth_core/synth/engine/replacement/replacement_request.hpp>
#include <synth_core/synth/source_program/runtime.hpp>
#include <synth_core/synth/source_program/source_program.hpp>

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace synth_core {

// One owned track and the instrument it will play.
struct ProgramTrack {
    std::uint64_t track = 0;
    InstrumentBox instrument;
};

// What a program publication is built from.
struct ProgramDescription {
    std::uint64_t publication_id = 0;
    std::uint64_t generation = 0; // the program generation it expects
    float sample_rate = 48000.0f;
    std::vector<ProgramTrack> tracks; // ascending
    std::shared_ptr<const ProgramTimeline> timeline;
    CallbackLimits limits{};
};

// How a submitted publication stands; polling never waits.
struct ProgramReply {
    enum class Kind : std::uint8_t { Pending, Accepted, Returned, GenerationChanged, Error };
    Kind kind = Kind::Pending;
    std::uint64_t program_id = 0;
    // Returned: the publication, unconsumed, to submit again.
    std::unique_ptr<ReplacementRequest> returned;
    std::optional<SourceProgramError> error;
};

class SourceProgramController {
public:
    static constexpr std::uint64_t most_tracks = 64;

    SourceProgramController(ReplacementPublisher publisher,
                            std::shared_ptr<SourceProgramStatus> status, float sample_rate);

    // The install publication of `description`, refused in order with
    // InvalidCallbackLimits, RateMismatch (the rates as whole numbers),
    // DistinctTracks (1 ..= 64 distinct tracks below 256, ascending),
    // OutsideOwnedTracks, TimelineInvalid (no timeline, or its cursor
    // cannot be made), then a member's replacement refusal.
    [[nodiscard]] std::expected<std::unique_ptr<ReplacementRequest>, SourceProgramError>
    build(ProgramDescription description) const;

    // The silent program: a clear publication that stops whatever plays.
    [[nodiscard]] std::unique_ptr<ReplacementRequest> silent(std::uint64_t generation,
                                                             std::uint64_t publication_id) const;

    // Hands `request` to the engine. Refused with OutputStopped once the
    // controller has stopped or the engine side is gone. A publication it
    // displaces comes back through poll as Returned.
    [[nodiscard]] std::expected<void, SourceProgramError>
    submit(std::unique_ptr<ReplacementRequest> request);

    // How the publication `program_id` stands, collecting what the engine
    // handed back; a reply is given once.
    [[nodiscard]] ProgramReply poll(std::uint64_t program_id);

    // The program generation the render side has reached.
    [[nodiscard]] std::uint64_t generation() const noexcept {
        return status_->publications.load(std::memory_order_relaxed);
    }
    [[nodiscard]] bool stopped() const noexcept {
        return stopped_.load(std::memory_order_acquire) != 0;
    }
    void stop() noexcept { stopped_.store(1, std::memory_order_release); }
    [[nodiscard]] const SourceProgramStatus& status() const noexcept { return *status_; }
    [[nodiscard]] const ReplacementPublisher& publisher() const noexcept { return publisher_; }

private:
    void collect();

    ReplacementPublisher publisher_;
    std::shared_ptr<SourceProgramStatus> status_;
    float sample_rate_;
    std::atomic<std::uint8_t> stopped_{0};
    std::vector<std::pair<const ReplacementRequest*, std::uint64_t>> in_flight_;
    std::vector<ProgramReply> replies_;
    std::uint64_t reported_ = 0; // the installed program already answered Accepted
};

} // namespace synth_core
