// Replacement requests: building a group, refusing it as a whole, and
// submitting it to the engine's mailbox.
#include <synth_core/synth/engine/effects/effect_controls.hpp>
#include <synth_core/synth/engine/replacement/replacement_mailbox.hpp>
#include <synth_core/synth/engine/replacement/replacement_request.hpp>

#include <algorithm>
#include <array>

namespace synth_core {

// Builds requests of two shapes and carries their answers back to the requester. prepare makes a
// group of members with no program outcome, while for_program makes a request with a program and
// no members. submit publishes a request to the mailbox and marks the one it displaced as
// superseded. Answers are written into the request itself, by refuse, by submit or by the engine's
// commit.
ReplacementRequest::ReplacementRequest(
    std::vector<ReplacementMember> members,
    std::optional<std::expected<void, SourceProgramError>> outcome,
    SourceProgramBox program) noexcept
    : program_outcome(std::move(outcome)), members_(std::move(members)),
      program_(std::move(program)) {}

ReplacementRequest::~ReplacementRequest() = default;

// The outcome starts as NotEnabled, so a program request reads as refused until something writes
// another answer.
std::unique_ptr<ReplacementRequest> ReplacementRequest::for_program(SourceProgramBox program) {
    return std::make_unique<ReplacementRequest>(
        std::vector<ReplacementMember>{},
        std::expected<void, SourceProgramError>(
            std::unexpected(SourceProgramError::of(SourceProgramErrorKind::NotEnabled))),
        std::move(program));
}

void ReplacementRequest::refuse(const ReplacementError& error,
                                std::optional<SourceProgramError> program_error) noexcept {
    for (ReplacementMember& member : members_) {
        member.outcome = std::unexpected(error);
    }
    // Only a request created with a program outcome gets one. The specific program error wins;
    // without it, the group's error is translated.
    if (program_outcome) {
        program_outcome = std::unexpected(program_error ? std::move(*program_error)
                                                        : SourceProgramError::from(error));
    }
}

ReplacementMember ReplacementPreparation::member(PreparedSource source,
                                                 std::optional<std::uint64_t> expected_generation) {
    // The track and the kind are read out before source is moved into the member below.
    const std::uint64_t track = source.track;
    const MemberKind kind =
        source.work_model ? MemberKind::InstrumentWithWorkModel : MemberKind::Instrument;
    return ReplacementMember{expected_generation,
                             track,
                             kind,
                             std::move(source),
                             std::nullopt,
                             std::nullopt,
                             false,
                             0,
                             0,
                             std::nullopt};
}

std::expected<std::unique_ptr<ReplacementRequest>, ReplacementError>
ReplacementPreparation::prepare(const PreparationContext& context,
                                std::vector<ReplacementMember> members) {
    const std::uint64_t count = members.size();
    // A group has from 1 to tail_capacity members: with a capacity of 4, both 0 and 5 are refused.
    if (count == 0 || count > context.tail_capacity) {
        return std::unexpected(
            ReplacementError{ReplacementError::GroupSize{count, context.tail_capacity}});
    }
    // Compares each member with those before it. For tracks 2, 5, 2 the search at i = 2 finds the
    // first member and refuses track 2. The commit depends on this, as it picks old-tail slots for
    // each member separately.
    for (std::size_t i = 1; i < members.size(); ++i) {
        const std::uint64_t track = members[i].track;
        const auto earlier = members.begin() + static_cast<std::ptrdiff_t>(i);
        if (std::find_if(members.begin(), earlier, [track](const ReplacementMember& m) {
                return m.track == track;
            }) != earlier) {
            return std::unexpected(ReplacementError{ReplacementError::RepeatedTrack{track}});
        }
    }
    return std::make_unique<ReplacementRequest>(std::move(members), std::nullopt, nullptr);
}

// On success the caller gets the displaced request, or null when none was waiting; on failure the
// error side hands a request back.
std::expected<std::unique_ptr<ReplacementRequest>, std::unique_ptr<ReplacementRequest>>
ReplacementSubmitter::submit(std::unique_ptr<ReplacementRequest> request) noexcept {
    auto published = publisher_.publish(std::move(request));
    if (!published) {
        return std::unexpected(std::move(published.error()));
    }
    std::unique_ptr<ReplacementRequest> displaced = std::move(*published);
    if (displaced) {
        for (ReplacementMember& member : displaced->members()) {
            // An outcome that is already there is kept; only unanswered members become superseded.
            if (!member.outcome) {
                member.outcome = std::unexpected(ReplacementError{ReplacementError::Superseded{}});
            }
        }
        if (displaced->program_outcome) {
            displaced->program_outcome =
                std::unexpected(SourceProgramError::of(SourceProgramErrorKind::Superseded));
        }
    }
    return displaced;
}

} // namespace synth_core
