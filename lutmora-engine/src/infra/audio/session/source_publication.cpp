// Source publication: building, submitting and waiting for programs.
#include "infra/audio/session/source_publication.hpp"

#include "infra/audio/session/session_refusal.hpp"

#include <synth_core/synth/factory/instrument_factory.hpp>

#include <base_core/invariant.hpp>

#include <limits>
#include <thread>
#include <vector>

namespace lutmora_engine {
namespace {

using synth_core::ProgramReply;

// Compares for equality, not order: a counter that has moved at all makes the request stale.
bool stale(std::uint64_t request_id, const std::atomic<std::uint64_t>& counter) {
    return request_id != counter.load();
}

// Silences the output of a request that became stale: nothing published.
std::expected<std::optional<std::uint64_t>, std::string>
silence_for_stale(synth_core::SourceProgramController& controller, std::uint64_t& publications,
                  const std::atomic<bool>& shutdown) {
    // Two outcomes stay apart for the caller: an empty optional means the output is now silent, an
    // error means that the silence itself was not taken.
    if (auto silenced = SourcePublication::publish_silence(controller, publications, shutdown);
        !silenced) {
        return std::unexpected(std::move(silenced.error()));
    }
    return std::nullopt;
}

// One new instrument per string track, each on the engine's track of the
// same index.
std::expected<std::vector<synth_core::ProgramTrack>, std::string>
string_tracks(const PreparedPerformance& performance) {
    std::vector<synth_core::ProgramTrack> tracks;
    const auto& described = performance.engine_description.tracks;
    tracks.reserve(described.size());
    for (std::size_t i = 0; i < described.size(); ++i) {
        // Built for the rate the performance was rendered at. The first failure ends the loop, and
        // the instruments built so far are destroyed with the vector.
        auto instrument = synth_core::InstrumentFactory::build(
            described[i].instrument, static_cast<float>(performance.sample_rate));
        if (!instrument) {
            return std::unexpected(synth_core::message(instrument.error()));
        }
        // The index ties the instrument to the engine's track, so the order of the description's
        // tracks must be the order the engine was opened with.
        tracks.push_back(synth_core::ProgramTrack{i, std::move(*instrument)});
    }
    return tracks;
}

} // namespace

// Increments before returning: a counter at 0 gives 1, which leaves 0 free to mean no program in
// ProgramView. At the largest value it refuses and leaves the counter alone, so ids never wrap
// round to used ones.
std::expected<std::uint64_t, std::string> SourcePublication::next_id(std::uint64_t& publications) {
    if (publications == std::numeric_limits<std::uint64_t>::max()) {
        return refuse(SessionRefusal::PublicationExhausted);
    }
    return ++publications;
}

std::expected<void, std::string>
SourcePublication::check_deadline(const synth_core::SourceProgramController& controller,
                                  Clock::time_point deadline) {
    // Asked before the clock, so a stopped controller is reported as stopped even when the
    // deadline has passed too.
    if (controller.stopped()) {
        return refuse(SessionRefusal::ControllerStopped);
    }
    if (Clock::now() >= deadline) {
        return refuse(SessionRefusal::PublicationTimedOut);
    }
    return {};
}

// Takes ownership of the program; a false from the controller is reported as its having stopped.
std::expected<void, std::string>
SourcePublication::submit(synth_core::SourceProgramController& controller,
                          std::unique_ptr<synth_core::ReplacementRequest> program) {
    if (!controller.submit(std::move(program))) {
        return refuse(SessionRefusal::ControllerStopped);
    }
    return {};
}

ProgramReply SourcePublication::poll_reply(synth_core::SourceProgramController& controller,
                                           std::uint64_t program_id) {
    return controller.poll(program_id);
}

std::expected<void, std::string>
SourcePublication::silence_output(audio_core::AudioOutput& output, std::uint64_t& publications,
                                  const std::atomic<bool>& shutdown) {
    // The shared pointer is held for the whole wait, which keeps the controller alive while it is
    // polled.
    const std::shared_ptr<synth_core::SourceProgramController> controller =
        output.source_programs();
    if (!controller) {
        return refuse(SessionRefusal::ProgramsUnavailable);
    }
    return publish_silence(*controller, publications, shutdown);
}

std::expected<void, std::string>
SourcePublication::publish_silence(synth_core::SourceProgramController& controller,
                                   std::uint64_t& publications, const std::atomic<bool>& shutdown) {
    const Clock::time_point start = Clock::now();
    // The deadline of this poll: shorter once the session shuts down.
    const auto deadline = [&] {
        // Both limits count from `start`, and the flag is read anew at each call. If shutdown
        // comes 300 ms into the wait, the deadline becomes start + 200 ms, already past, and the
        // next check ends the wait.
        return shutdown.load() ? start + shutdown_silence_limit : start + acceptance_timeout;
    };
    // With the clock just started, this mainly finds a stopped controller before an id is spent on
    // it.
    if (auto open = check_deadline(controller, deadline()); !open) {
        return open;
    }
    while (true) {
        const auto id = next_id(publications);
        if (!id) {
            return std::unexpected(id.error());
        }
        // The generation is read again in each round; a silent program made for the previous one
        // would only be turned down again.
        if (auto sent = submit(controller, controller.silent(controller.generation(), *id));
            !sent) {
            return sent;
        }
        // A `break` inside the switch leaves only the switch, so this flag is what ends the
        // polling loop and leads back to a new id.
        bool start_over = false;
        while (!start_over) {
            if (auto open = check_deadline(controller, deadline()); !open) {
                return open;
            }
            ProgramReply reply = poll_reply(controller, *id);
            switch (reply.kind) {
            case ProgramReply::Kind::Pending:
                std::this_thread::sleep_for(poll_interval);
                break;
            case ProgramReply::Kind::Returned:
                // The reply hands back ownership of the unconsumed program. It is sent again under
                // the same id, so the polling goes on unchanged.
                if (auto sent = submit(controller, std::move(reply.returned)); !sent) {
                    return sent;
                }
                break;
            case ProgramReply::Kind::GenerationChanged:
                // Without this check, a generation that kept changing could carry the wait past
                // its deadline through round after round.
                if (auto open = check_deadline(controller, deadline()); !open) {
                    return open;
                }
                start_over = true;
                break;
            case ProgramReply::Kind::Accepted:
                return {};
            case ProgramReply::Kind::Error:
                LUTMORA_INVARIANT(reply.error.has_value(),
                                  "a refused program reply carries its error");
                return std::unexpected(reply.error->message());
            }
        }
    }
}

std::expected<std::optional<std::uint64_t>, std::string> SourcePublication::publish_performance(
    audio_core::AudioOutput& output, const PreparedPerformance& performance,
    std::uint64_t request_id, const std::atomic<std::uint64_t>& request_counter,
    const std::atomic<bool>& shutdown, std::uint64_t& publications) {
    const std::shared_ptr<synth_core::SourceProgramController> controller =
        output.source_programs();
    if (!controller) {
        return refuse(SessionRefusal::ProgramsUnavailable);
    }
    // The instruments are built before an id is drawn, so a failed build uses up no id and leaves
    // the output as it was.
    auto tracks = string_tracks(performance);
    if (!tracks) {
        return std::unexpected(std::move(tracks.error()));
    }
    const auto id = next_id(publications);
    if (!id) {
        return std::unexpected(id.error());
    }
    synth_core::ProgramDescription description;
    description.publication_id = *id;
    description.generation = controller->generation();
    description.sample_rate = static_cast<float>(performance.sample_rate);
    description.tracks = std::move(*tracks);
    // The program gets a timeline object of its own, since the caller keeps the performance and
    // reads its timeline in playback_progress.
    description.timeline =
        std::make_shared<const synth_core::ProgramTimeline>(performance.frame_timeline);
    // The same limits that session_build_options gives the engine; the two must stay in step,
    // which the shared constant ensures.
    description.limits = published_program_limits;
    auto program = controller->build(std::move(description));
    if (!program) {
        return std::unexpected(program.error().message());
    }
    // Building takes time, and the counter may have moved meanwhile. Stopping here keeps the stale
    // program from reaching the engine, while the silence ends whatever was still playing.
    if (stale(request_id, request_counter)) {
        return silence_for_stale(*controller, publications, shutdown);
    }
    if (auto sent = submit(*controller, std::move(*program)); !sent) {
        return std::unexpected(std::move(sent.error()));
    }
    // Counts from the submission, so the time spent on instruments is not taken from the engine's
    // 2 s. A silence for a stale request starts a clock of its own.
    const Clock::time_point deadline = Clock::now() + acceptance_timeout;
    while (true) {
        if (auto open = check_deadline(*controller, deadline); !open) {
            return std::unexpected(std::move(open.error()));
        }
        // Asked before the reply is read: a request that went stale is silenced even if its
        // program has just been accepted. The silent program has a later id and replaces it.
        if (stale(request_id, request_counter)) {
            return silence_for_stale(*controller, publications, shutdown);
        }
        ProgramReply reply = poll_reply(*controller, *id);
        switch (reply.kind) {
        case ProgramReply::Kind::Returned:
            if (auto sent = submit(*controller, std::move(reply.returned)); !sent) {
                return std::unexpected(std::move(sent.error()));
            }
            std::this_thread::sleep_for(poll_interval);
            break;
        case ProgramReply::Kind::Pending:
            std::this_thread::sleep_for(poll_interval);
            break;
        case ProgramReply::Kind::Accepted:
            // The worker keeps this id, and playback_progress compares it with the program in
            // force to tell whether this performance is still the one playing.
            return reply.program_id;
        // A changed generation ends the publication here, where publish_silence would start over;
        // the worker answers the error by closing the output.
        case ProgramReply::Kind::GenerationChanged:
        case ProgramReply::Kind::Error:
            LUTMORA_INVARIANT(reply.error.has_value(), "a refused program reply carries its error");
            return std::unexpected(reply.error->message());
        }
    }
}

} // namespace lutmora_engine
