// The modular host's identified-note entry: the velocity byte of a note
// start decides whether the key's mapped frequency is checked, and each
// kind reaches the voices.
#include "modular_test_support.hpp"

#include <synth_core/synth/modular/host/modular_host.hpp>
#include <synth_core/synth/modular/patch/patch_error.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <variant>

namespace {
namespace modular_host_events_test {

namespace m = synth_core::modular;
using namespace modular_test_support;
using synth_core::TrackNoteEvent;
using synth_core::TrackNoteKind;

// A mapped frequency of 0 Hz marks a key as unmapped here. host_with_gap writes that 0 for key 60
// and leaves key 69 as compiled.
constexpr std::uint8_t unmapped_key = 60;
constexpr std::uint8_t mapped_key = 69;
// Notes that a case tries to start use id 20 instead, so the held note and the new one can be
// looked up separately.
constexpr std::uint64_t held_id = 9;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// The sine patch with key 60 (and, when asked, key 127) unmapped.
std::unique_ptr<m::ModularHost> host_with_gap(bool unmap_top = false) {
    m::CompiledPatch compiled = compile_or_fail(oscillator_patch());
    // The table is edited while the compiled patch is still a local value, because the host is
    // built from a shared pointer to const.
    compiled.key_frequencies[unmapped_key] = 0.0;
    if (unmap_top) {
        compiled.key_frequencies[127] = 0.0;
    }
    // Four voices leave room for note 20 beside the held note, so one case can expect both to be
    // held.
    return m::ModularHost::build(std::make_shared<const m::CompiledPatch>(std::move(compiled)), 4,
                                 48000.0f);
}

// Fields not set here keep the defaults of TrackNoteEvent.
TrackNoteEvent start(std::uint64_t id, std::uint8_t key, float velocity,
                     TrackNoteKind kind = TrackNoteKind::IdentifiedNoteOn) {
    TrackNoteEvent event;
    event.kind = static_cast<std::uint8_t>(kind);
    event.note_id = id;
    event.key = key;
    event.velocity = velocity;
    return event;
}

// A voice in its release tail still sounds but does not count as held. That is how the tests tell
// a release from a refused event.
bool held(const m::ModularHost& host, std::uint64_t id) {
    for (const m::ModularVoice& voice : host.voices().pool().voices()) {
        if (voice.sounding() && !voice.released()) {
            // The pool is asked for note ids by position, so the voice's address is turned back
            // into its index.
            const auto index =
                static_cast<std::size_t>(&voice - host.voices().pool().voices().data());
            if (host.voices().pool().note_id(index) == std::optional<std::uint64_t>{id}) {
                return true;
            }
        }
    }
    return false;
}

TEST(ModularHostEvents, TheVelocityByteDecidesTheFrequencyCheck) {
    struct Case {
        const char* name;
        TrackNoteEvent event;
        bool unmap_top;
        bool accepted;
        bool still_held; // the note started before on a mapped key
        bool started;    // the event's own note sounds
    };
    // The release rows name key 60 although the note was started on key 69, so the id selects the
    // note to release. Key 130 is limited to 127 rather than wrapped: dropping its top bit would
    // give key 2, which is mapped, and the refusal would not happen.
    const Case cases[] = {
        {"0.001 is byte 0: a release, forwarded on a 0 Hz key",
         start(held_id, unmapped_key, 0.001f), false, true, false, false},
        {"0.5 on a 0 Hz key is refused", start(20, unmapped_key, 0.5f), false, false, true, false},
        {"NaN counts as 0", start(held_id, unmapped_key, nan), false, true, false, false},
        {"infinity counts as 0", start(held_id, unmapped_key, infinity), false, true, false, false},
        {"2 is byte 127 and checked", start(20, unmapped_key, 2.0f), false, false, true, false},
        {"2 on a mapped key starts", start(20, mapped_key, 2.0f), false, true, true, true},
        {"0.004 is byte 1 and checked", start(20, unmapped_key, 0.004f), false, false, true, false},
        {"key 130 is checked at key 127", start(20, 130, 0.5f), true, false, true, false},
        {"key 130 on a mapped key 127 starts", start(20, 130, 0.5f), false, true, true, true},
        {"a start with a record is checked the same",
         start(20, unmapped_key, 0.5f, TrackNoteKind::IdentifiedNoteOnWithRecord), false, false,
         true, false},
        {"a start with a record on a mapped key starts",
         start(20, mapped_key, 0.5f, TrackNoteKind::IdentifiedNoteOnWithRecord), false, true, true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host for each case keeps a voice left by one row from satisfying the next.
        auto host = host_with_gap(c.unmap_top);
        ASSERT_TRUE(host->handle_event(start(held_id, mapped_key, 1.0f)));
        ASSERT_TRUE(held(*host, held_id));
        EXPECT_EQ(host->handle_event(c.event), c.accepted);
        // A refused event must also leave the note that was already sounding untouched.
        EXPECT_EQ(held(*host, held_id), c.still_held);
        EXPECT_EQ(held(*host, 20), c.started);
    }
}

TEST(ModularHostEvents, EveryKindReachesTheVoices) {
    auto host = host_with_gap();
    ASSERT_TRUE(host->identified_event(start(held_id, mapped_key, 1.0f)));
    EXPECT_TRUE(host->identified_note_present(held_id));
    TrackNoteEvent expression;
    expression.kind = static_cast<std::uint8_t>(TrackNoteKind::NoteExpression);
    expression.note_id = held_id;
    EXPECT_TRUE(host->identified_event(expression));
    TrackNoteEvent release;
    release.kind = static_cast<std::uint8_t>(TrackNoteKind::IdentifiedNoteOff);
    release.note_id = held_id;
    EXPECT_TRUE(host->identified_event(release));
    // The release marks the voice as released without silencing it, which is why the voice count
    // at the end is still 1.
    EXPECT_FALSE(held(*host, held_id));
    // Kind 6 answers true whatever the voices make of it.
    TrackNoteEvent byte;
    byte.kind = static_cast<std::uint8_t>(TrackNoteKind::IdentifiedByte);
    byte.value = 200;
    EXPECT_TRUE(host->identified_event(byte));
    // Plain note kinds are not identified events.
    EXPECT_FALSE(host->identified_event(TrackNoteEvent::note_on(mapped_key, 0.0f, 1.0f)));
    EXPECT_EQ(host->active_voice_count(), 1u); // the released note still sounds
}

TEST(ModularHostEvents, AnInvalidPatchErrorCopiesItsMessage) {
    // The comparison runs inside the counted lambda as well, so it too has to do without the heap.
    const std::uint64_t allocations = base_core::testing::allocations_in([] {
        const m::PatchError empty = m::PatchError::invalid("");
        EXPECT_EQ(std::get<std::string>(empty.cause), "");
    });
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(m::PatchError::invalid("").message(), "invalid modular patch: ");
    // Forty characters exceed the inline buffer of the common standard library strings, so this
    // text takes the path that stores its characters on the heap.
    const std::string text(40, 'x');
    const m::PatchError long_text = m::PatchError::invalid(text);
    EXPECT_EQ(std::get<std::string>(long_text.cause), text);
    EXPECT_EQ(long_text.message(), "invalid modular patch: " + text);
}

} // namespace modular_host_events_test
} // namespace
