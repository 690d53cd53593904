// Building, submitting and following program publications.
#include <synth_core/synth/source_program/controller.hpp>

#include <algorithm>
#include <cmath>

namespace synth_core {
namespace {

std::unexpected<SourceProgramError> refuse(SourceProgramErrorKind kind) {
    return std::unexpected(SourceProgramError::of(kind));
}

// Rounds to the nearest whole hertz, so 44100.2 and 44100.4 both become 44100 and count as the
// same rate. NaN or infinity becomes -1, which matches no real rate.
std::int64_t whole_rate(float rate) noexcept {
    return std::isfinite(rate) ? static_cast<std::int64_t>(std::lround(rate)) : -1;
}

// Turns a finished request into the caller's reply. It takes ownership: unless the request is
// moved into the reply, it is freed on return. A missing outcome counts as accepted, just like a
// successful one.
ProgramReply reply_for(std::uint64_t program_id, std::unique_ptr<ReplacementRequest> request) {
    ProgramReply reply;
    reply.program_id = program_id;
    const auto& outcome = request->program_outcome;
    if (!outcome || outcome->has_value()) {
        reply.kind = ProgramReply::Kind::Accepted;
        return reply;
    }
    const SourceProgramError& error = outcome->error();
    switch (error.kind) {
    case SourceProgramErrorKind::Superseded:
        reply.kind = ProgramReply::Kind::Returned;
        // It goes out again as a new publication.
        request->program_outcome = std::expected<void, SourceProgramError>(
            std::unexpected(SourceProgramError::of(SourceProgramErrorKind::NotEnabled)));
        // Member outcomes are cleared along with the program's, so the resubmitted request carries
        // no results from its first trip.
        for (ReplacementMember& member : request->members()) {
            member.outcome.reset();
        }
        reply.returned = std::move(request);
        return reply;
    // Kept apart from the other errors because the description itself may be fine: the caller can
    // build again against the current generation. The request is not handed back, since its
    // expected generation is fixed inside it.
    case SourceProgramErrorKind::GenerationDiffers:
        reply.kind = ProgramReply::Kind::GenerationChanged;
        reply.error = error;
        return reply;
    default:
        reply.kind = ProgramReply::Kind::Error;
        reply.error = error;
        return reply;
    }
}

} // namespace

SourceProgramController::SourceProgramController(ReplacementPublisher publisher,
                                                 std::shared_ptr<SourceProgramStatus> status,
                                                 float sample_rate)
    : publisher_(std::move(publisher)), status_(std::move(status)), sample_rate_(sample_rate) {}

// Runs the checks that need no instrument first and returns the first failure, so instruments are
// prepared only for a description that has passed them all. Nothing is submitted or tracked here;
// the caller passes the result to submit.
std::expected<std::unique_ptr<ReplacementRequest>, SourceProgramError>
SourceProgramController::build(ProgramDescription description) const {
    if (!description.limits.publishable()) {
        return refuse(SourceProgramErrorKind::InvalidCallbackLimits);
    }
    if (whole_rate(description.sample_rate) != whole_rate(sample_rate_)) {
        return refuse(SourceProgramErrorKind::RateMismatch);
    }
    auto& tracks = description.tracks;
    if (tracks.empty() || tracks.size() > most_tracks) {
        return refuse(SourceProgramErrorKind::DistinctTracks);
    }
    std::vector<std::uint8_t> owned;
    owned.reserve(tracks.size());
    for (const ProgramTrack& t : tracks) {
        // Tracks must be strictly ascending, which also rules out duplicates: with 0, 3, 3 the
        // second 3 fails because 3 <= 3. The 255 limit is tested before the cast below, which
        // would otherwise wrap 256 to 0.
        if (t.track > 255 || t.instrument == nullptr ||
            (!owned.empty() && t.track <= owned.back())) {
            return refuse(SourceProgramErrorKind::DistinctTracks);
        }
        owned.push_back(static_cast<std::uint8_t>(t.track));
    }
    if (description.timeline == nullptr) {
        return refuse(SourceProgramErrorKind::TimelineInvalid);
    }
    if (!SourceProgram::commands_within(*description.timeline, owned)) {
        return refuse(SourceProgramErrorKind::OutsideOwnedTracks);
    }
    auto cursor = SourceCursor::create(description.timeline, description.limits);
    if (!cursor) {
        return std::unexpected(cursor.error());
    }
    std::vector<ReplacementMember> members;
    members.reserve(tracks.size());
    // Members are made in the same order as the owned tracks; preflight_group later compares the
    // two lists index by index. If one instrument fails, the members prepared so far are destroyed
    // on return.
    for (ProgramTrack& t : tracks) {
        auto source = InstrumentFactory::prepare_instrument(publisher_.context, 0, t.track, {},
                                                            std::move(t.instrument));
        if (!source) {
            return std::unexpected(SourceProgramError::from(std::move(source.error())));
        }
        members.push_back(ReplacementPreparation::member(
            std::move(*source), publisher_.telemetry->generation(t.track)));
    }
    SourceProgramBox program(new SourceProgram());
    program->kind = PublicationKind::Install;
    program->publication_id = description.publication_id;
    // Compared with the runtime's generation at preflight. If another publication was committed in
    // between, the request is refused there instead of replacing a program the caller did not know
    // about.
    program->expected_generation = description.generation;
    program->engine = publisher_.context.get();
    // Sized here so that commit_group only has to fill in the slots by index. This must stay
    // before the next line, which moves the owned list away and with it the count.
    program->track_generations.assign(owned.size(), 0);
    program->tracks = std::move(owned);
    program->cursor.emplace(std::move(*cursor));
    // The outcome starts as an error and not as empty, because reply_for reads an empty outcome as
    // accepted.
    return std::make_unique<ReplacementRequest>(
        std::move(members),
        std::expected<void, SourceProgramError>(
            std::unexpected(SourceProgramError::of(SourceProgramErrorKind::NotEnabled))),
        std::move(program));
}

// A Clear carries no members and no cursor, and preflight_group refuses one that does. Committing
// it leaves the runtime without a program.
std::unique_ptr<ReplacementRequest>
SourceProgramController::silent(std::uint64_t generation, std::uint64_t publication_id) const {
    SourceProgramBox program(new SourceProgram());
    program->kind = PublicationKind::Clear;
    program->publication_id = publication_id;
    program->expected_generation = generation;
    program->engine = publisher_.context.get();
    return ReplacementRequest::for_program(std::move(program));
}

std::expected<void, SourceProgramError>
SourceProgramController::submit(std::unique_ptr<ReplacementRequest> request) {
    if (stopped()) {
        return refuse(SourceProgramErrorKind::OutputStopped);
    }
    // Requests the engine is done with still hold old-tail reservations
    // until they are collected; a group needing more than are free would
    // be refused.
    collect();
    // Both are read before the request is moved away. The pointer serves only as an identity to
    // compare with later and is not dereferenced; a request without a program is tracked under id
    // 0.
    const ReplacementRequest* key = request.get();
    const std::uint64_t id = request->program() ? request->program()->publication_id : 0;
    auto submitted = publisher_.submitter->submit(std::move(request));
    if (!submitted) {
        return refuse(SourceProgramErrorKind::OutputStopped);
    }
    in_flight_.emplace_back(key, id);
    // The submitter may give back an earlier request that the new one pushed out. It leaves the
    // in-flight list at once and its reply is queued for poll.
    if (std::unique_ptr<ReplacementRequest> displaced = std::move(*submitted)) {
        const auto it = std::find_if(in_flight_.begin(), in_flight_.end(), [&](const auto& entry) {
            return entry.first == displaced.get();
        });
        std::uint64_t displaced_id = 0;
        if (it != in_flight_.end()) {
            displaced_id = it->second;
            in_flight_.erase(it);
        }
        replies_.push_back(reply_for(displaced_id, std::move(displaced)));
    }
    return {};
}

void SourceProgramController::collect() {
    // The callback owns each request it is given, so one that is not moved into a reply is freed
    // when the callback returns.
    publisher_.submitter->reclaim([this](std::unique_ptr<ReplacementRequest> request) {
        const auto it = std::find_if(in_flight_.begin(), in_flight_.end(), [&](const auto& entry) {
            return entry.first == request.get();
        });
        if (it == in_flight_.end()) {
            return; // a plain replacement group, not a program's
        }
        const std::uint64_t id = it->second;
        in_flight_.erase(it);
        // poll has already answered for this id, so a second reply would sit in the queue.
        if (id != reported_) {
            replies_.push_back(reply_for(id, std::move(request)));
        }
    });
}

// Collects first, so a request that has just come back is seen in this call. A queued reply is
// removed as it is returned, so it is delivered once; with nothing to report, the reply keeps its
// default kind.
ProgramReply SourceProgramController::poll(std::uint64_t program_id) {
    collect();
    const auto replied = std::find_if(replies_.begin(), replies_.end(), [&](const ProgramReply& r) {
        return r.program_id == program_id;
    });
    if (replied != replies_.end()) {
        ProgramReply reply = std::move(*replied);
        replies_.erase(replied);
        return reply;
    }
    ProgramReply reply;
    reply.program_id = program_id;
    const bool in_flight =
        std::any_of(in_flight_.begin(), in_flight_.end(),
                    [&](const auto& entry) { return entry.second == program_id; });
    if (in_flight && program_id != reported_ &&
        status_->program_id.load(std::memory_order_relaxed) == program_id) {
        // Installed; its request comes back only once the replaced
        // instruments have rung out, and is then freed without a reply.
        reported_ = program_id;
        reply.kind = ProgramReply::Kind::Accepted;
    }
    return reply;
}

} // namespace synth_core
