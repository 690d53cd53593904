// Sentences of the audio session.
#include "infra/audio/session/session_refusal.hpp"

#include <base_core/message_table.hpp>

#include <array>

namespace lutmora_engine {
namespace {

// A new enumerator needs a row here and a larger size: more rows than the size do not compile,
// while fewer leave value-initialised rows at the end.
constexpr std::array<base_core::MessageRow<SessionRefusal>, 9> session_sentences{{
    {SessionRefusal::IdentityExhausted, "Audio request identity is exhausted"},
    {SessionRefusal::BusyAudition, "Audio is busy; try the audition again"},
    {SessionRefusal::BusyDevices, "Audio is busy; try refreshing devices again"},
    {SessionRefusal::DiscoveryStopped, "Audio device discovery stopped before returning a result"},
    {SessionRefusal::ProgramsUnavailable, "Audio source programs are unavailable"},
    {SessionRefusal::ControllerStopped, "The audio source controller has stopped"},
    {SessionRefusal::PublicationTimedOut, "Audio publication timed out; its stream must close"},
    {SessionRefusal::PublicationExhausted, "Audio publication identity is exhausted"},
    {SessionRefusal::RateNotNegotiated,
     "The output device did not negotiate the requested WAV sample rate"},
}};
// Checks the row order while compiling, so a misplaced row stops the build and never reaches a
// user as the wrong sentence.
static_assert(base_core::rows_in_order(session_sentences));

} // namespace

// Returns an owned string, which `refuse` wraps as the error of the session's `std::expected`
// results.
std::string session_refusal_text(SessionRefusal refusal) {
    return std::string(base_core::sentence_of(refusal, session_sentences));
}

} // namespace lutmora_engine
