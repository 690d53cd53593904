// The modular host's instrument updates: node parameters and macros with
// their effective values, the voice envelope, the performance controls, the
// settings edits and whole settings records, each seen in the host and in
// its voices.
#include "modular_test_support.hpp"

#include <synth_core/synth/modular/host/modular_host.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

namespace {
namespace modular_host_updates_test {

namespace m = synth_core::modular;
using namespace modular_test_support;
using synth_core::InstrumentParameters;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
// An id, not a position: updates address the macro as 5, while macro_row() holds it at index 0.
constexpr std::uint32_t macro_id = 5;
constexpr std::size_t oscillator = 0;                                            // node 1
constexpr auto level_position = static_cast<std::size_t>(m::ParameterId::Level); // its level
// Updates name the level by node id and parameter id, whereas the rows and voices are read by
// position. Node id 1 therefore goes with index 0 above, and the two must not be swapped.
const m::ParameterKey level{m::NodeId{1}, {m::ParameterId::Level}};

// The sine patch with one macro (initially 0.2) that adds 0.5 × its value
// to the oscillator's level.
std::unique_ptr<m::ModularHost> host_with_macro() {
    m::ModularPatch patch = oscillator_patch();
    patch.macros.push_back(m::PatchMacro{.id = macro_id,
                                         .name = "brightness",
                                         .value = m::MappingValue::binary32(0.2f),
                                         .routes = {{level, m::MappingValue::binary32(0.5f)}}});
    // Two voices are the fewest that can show whether a change reached more than the first one.
    return m::ModularHost::build(std::make_shared<const m::CompiledPatch>(compile_or_fail(patch)),
                                 2, 48000.0f);
}

// There are no macros here, so the effective level is simply the authored one. The mono variant
// replaces play_mode after compiling and before the patch is shared as const.
std::unique_ptr<m::ModularHost> plain_host(bool mono = false) {
    m::CompiledPatch compiled = compile_or_fail(oscillator_patch());
    if (mono) {
        compiled.play_mode = synth_core::GlideModeRecord::mono_default();
    }
    return m::ModularHost::build(std::make_shared<const m::CompiledPatch>(std::move(compiled)), 2,
                                 48000.0f);
}

// The result tells whether the host accepted the update, not whether anything changed: a parameter
// set to the value it already has also answers true.
bool apply(m::ModularHost& host, const m::InstrumentUpdate& update) {
    return host.apply_update(update);
}

float effective_level(const m::ModularHost& host) {
    // Index 0 is the binary32 alternative. If the row held a binary64 value, std::get would throw
    // and the test would fail instead of comparing a converted number.
    return std::get<0>(host.effective_rows().row(oscillator).value(level_position).value);
}

// The level voice `voice` is heading for.
double voice_level(const m::ModularHost& host, std::size_t voice) {
    // The target is read and not the momentary value, so a change can be checked at once without
    // rendering any frames.
    return host.voices().pool().voices()[voice].nodes[oscillator].controls.target(level_position);
}

TEST(ModularHostUpdates, AMacroTakesItsDefaultForNaNAndStaysWithin0And1) {
    struct Case {
        const char* name;
        float value;
        float stored;
    };
    const Case cases[] = {
        {"NaN is the macro's initial value, not 0", nan, 0.2f},
        {"1.5 is 1", 1.5f, 1.0f},
        {"-3 is 0", -3.0f, 0.0f},
        {"0.5 as it is", 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = host_with_macro();
        // The macro is first moved to 0.7, away from its initial value. Otherwise the NaN case
        // could not tell a return to 0.2 from an update that was ignored.
        ASSERT_TRUE(host->set_macro(macro_id, m::ParameterValue::binary32(0.7f)));
        EXPECT_TRUE(apply(*host, m::InstrumentUpdate{m::MacroUpdate32{macro_id, c.value}}));
        EXPECT_EQ(host->macro_row().value(0), m::ParameterValue::binary32(c.stored));
        // The level follows: its authored 1 plus 0.5 × the macro, summed in
        // binary64.
        const auto expected = static_cast<float>(1.0 + 0.5 * static_cast<double>(c.stored));
        // A macro of 0.2 gives 1 + 0.5 × 0.2 = 1.1, and one of 1 gives 1.5. The sum is rounded to
        // binary32 once, at the end, and exact equality depends on the test doing the same.
        EXPECT_EQ(effective_level(*host), expected);
        // No note is playing. Both idle voices must have the new level all the same, so that the
        // next note starts with it.
        EXPECT_EQ(voice_level(*host, 0), static_cast<double>(expected));
        EXPECT_EQ(voice_level(*host, 1), static_cast<double>(expected));
    }
}

TEST(ModularHostUpdates, RefusedMacrosAndParametersChangeNothing) {
    auto host = host_with_macro();
    // Both are copies taken before the cases run. They stay valid for the whole table because no
    // case is allowed to change the host.
    const m::MacroSelection macros = host->macro_row();
    const m::ParameterRows authored = host->authored_rows();
    struct Case {
        const char* name;
        m::InstrumentUpdate update;
    };
    // Precision must match exactly: a binary64 value is refused on a binary32 patch even where it
    // is representable, as 0.5 is. The last case names an existing node with a parameter that
    // belongs to another kind of node.
    const Case cases[] = {
        {"a binary64 macro on binary32 macros", {m::MacroUpdate64{macro_id, 0.5}}},
        {"a macro the patch has not", {m::MacroUpdate32{macro_id + 1, 0.5f}}},
        {"a binary64 parameter on a binary32 patch", {m::ParameterUpdate64{level, 0.5}}},
        {"a node the patch has not",
         {m::ParameterUpdate32{{m::NodeId{42}, level.parameter}, 0.5f}}},
        {"a parameter the node has not",
         {m::ParameterUpdate32{{m::NodeId{1}, {m::ParameterId::Attack}}, 0.5f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(apply(*host, c.update));
        EXPECT_EQ(host->macro_row(), macros);
        EXPECT_EQ(host->authored_rows(), authored);
    }
}

TEST(ModularHostUpdates, AParameterAtItsCurrentValueTouchesNoVoice) {
    auto host = plain_host();
    ASSERT_TRUE(apply(*host, m::InstrumentUpdate{m::ParameterUpdate32{level, 0.25f}}));
    EXPECT_EQ(effective_level(*host), 0.25f);
    EXPECT_EQ(voice_level(*host, 0), 0.25);
    // A voice marked with another value keeps it when the update brings
    // the value the host already has …
    host->voices().pool().voices()[0].apply_parameter(oscillator, level_position,
                                                      m::ParameterValue::binary32(0.75f));
    ASSERT_EQ(voice_level(*host, 0), 0.75);
    // The voice is written to directly above, so it disagrees with the host on purpose. If this
    // update were passed on, the voice would return to 0.25; its remaining at 0.75 proves that the
    // host compares before it touches the voices.
    EXPECT_TRUE(apply(*host, m::InstrumentUpdate{m::ParameterUpdate32{level, 0.25f}}));
    EXPECT_EQ(voice_level(*host, 0), 0.75);
    // … and takes a changed one.
    EXPECT_TRUE(apply(*host, m::InstrumentUpdate{m::ParameterUpdate32{level, 0.5f}}));
    EXPECT_EQ(voice_level(*host, 0), 0.5);
    EXPECT_EQ(voice_level(*host, 1), 0.5);
    // A value past the parameter's range is resolved by its law first.
    const auto resolved = host->set_parameter(level, m::ParameterValue::binary32(nan));
    // NaN is not refused here: the call returns the value that was actually stored, and that value
    // has to be finite.
    ASSERT_TRUE(resolved.has_value());
    EXPECT_TRUE(std::isfinite(resolved->widened()));
}

TEST(ModularHostUpdates, TuningBecomesOneMasterPitchOffset) {
    struct Case {
        const char* name;
        m::TuningControls controls;
        double offset;
    };
    // Offsets are in semitones. A reference of 880 on a 440 patch is one octave, 12 × log2(880 /
    // 440) = 12, and with the transpose of 12 makes 24; 50 cents are half a semitone. An absent
    // reference leaves the patch's own in place and adds nothing.
    const Case cases[] = {
        {"transpose 12", {std::nullopt, 12.0f, 0.0f}, 12.0},
        {"and reference 880 on a 440 patch", {880.0, 12.0f, 0.0f}, 24.0},
        {"fine 50", {std::nullopt, 0.0f, 50.0f}, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = plain_host();
        // The second case's 24 holds only for a patch tuned to 440, so this is checked before the
        // offsets are.
        ASSERT_EQ(host->patch().reference_hz, 440.0);
        EXPECT_TRUE(apply(*host, m::InstrumentUpdate{m::TuningEdit{c.controls}}));
        // The controls are kept as they were sent, beside the single offset given to the voices,
        // so a snapshot can return the three separate values.
        EXPECT_EQ(host->tuning_controls(), c.controls);
        for (const m::ModularVoice& voice : host->voices().pool().voices()) {
            EXPECT_EQ(voice.pitch_offset_setting, c.offset);
        }
    }
}

TEST(ModularHostUpdates, TheEnvelopeIsSanitisedAndReachesEveryVoice) {
    auto host = plain_host();
    // Each kind of bad value occurs once or more: an attack that is too short, a sustain and a
    // gain that are too large, and NaN for the decay and the velocity amount.
    const m::VoiceSettings requested{{0.1f, nan, 2.0f, 500.0f}, nan, 9.0f};
    EXPECT_TRUE(apply(*host, m::InstrumentUpdate{m::EnvelopeEdit{requested}}));
    const m::VoiceControls kept = host->envelope_controls();
    // Agreement with sanitized() shows that the host applies that rule at its own rate. The
    // literal values below are needed as well, since otherwise a change in the rule would pass
    // unnoticed.
    EXPECT_EQ(kept, m::VoiceControls::of(requested.sanitized(48000.0f)));
    // The attack of 0.1 ms is raised to 0.5, the sustain of 2 lowered to 1 and the gain of 9 to 4.
    // A NaN velocity amount becomes 1, the full amount, and not 0.
    EXPECT_EQ(kept.attack_ms, 0.5f);
    EXPECT_EQ(kept.sustain, 1.0f);
    EXPECT_EQ(kept.velocity_amount, 1.0f);
    EXPECT_EQ(kept.voice_gain, 4.0f);
    for (const m::ModularVoice& voice : host->voices().pool().voices()) {
        EXPECT_EQ(voice.settings, kept);
    }
}

TEST(ModularHostUpdates, SettingsEditsGoThroughTheSettingsRules) {
    struct Case {
        const char* name;
        m::SettingEdit edit;
        bool applied;
    };
    // A setting edited by id is refused when it is out of range, not pulled into it: an attack of
    // 0.4 ms changes nothing, whereas an envelope edit with 0.1 ms is accepted as 0.5.
    const Case cases[] = {
        {"attack 20 ms", {static_cast<std::uint8_t>(m::SettingId::Attack), 20.0}, true},
        {"attack below its range", {static_cast<std::uint8_t>(m::SettingId::Attack), 0.4}, false},
        {"play mode is never set by id",
         {static_cast<std::uint8_t>(m::SettingId::PlayMode), 1.0},
         false},
        {"no such setting", {99, 1.0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = plain_host();
        const m::InstrumentSettings before = host->settings_snapshot();
        EXPECT_EQ(apply(*host, m::InstrumentUpdate{c.edit}), c.applied);
        if (c.applied) {
            EXPECT_EQ(host->envelope_controls().attack_ms, 20.0f);
            // The second voice is read, so an edit that reached just the first voice would fail.
            EXPECT_EQ(host->voices().pool().voices()[1].settings.attack_ms, 20.0f);
        } else {
            EXPECT_EQ(host->settings_snapshot(), before);
        }
    }
    // A mono mode edit applies only to mono voices.
    synth_core::GlideModeRecord gliding = synth_core::GlideModeRecord::mono_default();
    gliding.kind = synth_core::GlideModeKind::Linear;
    gliding.rise = 10.0f;
    gliding.fall = 20.0f;
    // The play mode decides which kind of voices the host has, and an update cannot exchange one
    // kind for the other. The polyphonic host therefore refuses this edit.
    EXPECT_FALSE(apply(*plain_host(), m::InstrumentUpdate{m::MonoModeEdit{gliding}}));
    auto mono = plain_host(true);
    EXPECT_TRUE(apply(*mono, m::InstrumentUpdate{m::MonoModeEdit{gliding}}));
    EXPECT_EQ(mono->settings_snapshot().mode, gliding);
    // The snapshot alone would show that the record was stored. This line shows that the glide law
    // derived from it has reached the running mono voice.
    EXPECT_EQ(mono->voices().mono().config().glide, gliding.glide_law());
}

TEST(ModularHostUpdates, ASettingsRecordMustKeepTheReferenceAndTheTopology) {
    auto host = plain_host();
    const m::InstrumentSettings current = host->settings_snapshot();
    m::InstrumentSettings other_reference = current;
    // The attack is valid and changed on purpose: if the host applied the envelope before it
    // noticed the foreign reference, the snapshot would differ from the old one.
    other_reference.envelope.envelope.attack_ms = 40.0f;
    other_reference.patch_reference = 441.0;
    m::InstrumentSettings other_topology = current;
    ASSERT_TRUE(other_topology.set_mode(synth_core::GlideModeRecord::mono_default()));
    m::InstrumentSettings invalid = current;
    // A whole record gets no repair. The NaN that an envelope edit would replace makes the entire
    // record invalid here.
    invalid.envelope.envelope.attack_ms = nan;
    for (const m::InstrumentSettings& refused : {other_reference, other_topology, invalid}) {
        EXPECT_FALSE(apply(*host, m::InstrumentUpdate{refused}));
        EXPECT_EQ(host->settings_snapshot(), current);
    }
    m::InstrumentSettings accepted = current;
    accepted.envelope.envelope.attack_ms = 40.0f;
    // Envelope and tuning change in one record, and both have to arrive: the snapshot shows them
    // stored, and the voice's offset of -7 shows that the tuning was passed on.
    accepted.tuning.transpose_semitones = -7.0f;
    EXPECT_TRUE(apply(*host, m::InstrumentUpdate{accepted}));
    EXPECT_EQ(host->settings_snapshot(), accepted);
    EXPECT_EQ(host->voices().pool().voices()[0].pitch_offset_setting, -7.0);
}

TEST(ModularHostUpdates, TheSnapshotFillsAbsentGlidePairsWithTheirDefaults) {
    // The snapshot is a value of its own, so it outlives the temporary host it was taken from.
    const m::InstrumentSettings snapshot = plain_host()->settings_snapshot();
    EXPECT_FALSE(snapshot.is_mono());
    EXPECT_EQ(snapshot.patch_reference, 440.0);
    // The host is polyphonic and has no glide in use, yet both the linear and the exponential pair
    // have numbers, so a reader of the snapshot never meets an empty setting.
    EXPECT_EQ(snapshot.get(m::SettingId::LinearGlideRise), 24.0);
    EXPECT_EQ(snapshot.get(m::SettingId::LinearGlideFall), 36.0);
    EXPECT_EQ(snapshot.get(m::SettingId::ExponentialGlideRise), 80.0);
    EXPECT_EQ(snapshot.get(m::SettingId::ExponentialGlideFall), 120.0);
    // The filled-in defaults have to satisfy the record's own rules, or the host would refuse its
    // own snapshot when it is sent back.
    EXPECT_TRUE(snapshot.is_valid());
}

TEST(ModularHostUpdates, OnlyAModularUpdateReachesTheHost) {
    auto host = plain_host();
    const m::InstrumentUpdate controls{m::ControlsUpdate{{nan, 0.5f, 3.0f, 0.25f}}};
    // set_parameters returns nothing, so the effect is read from the host. The controls are
    // sanitised on this way in too: NaN becomes 0 and 3 becomes 1.
    host->set_parameters(InstrumentParameters::modular(controls));
    EXPECT_EQ(host->last_controls(), (synth_core::ExpressionValues{0.0f, 0.5f, 1.0f, 0.25f}));
    // Another kind's block and a block without an update change nothing.
    const m::InstrumentSettings before = host->settings_snapshot();
    host->set_parameters(InstrumentParameters::pluck({}));
    host->set_parameters(InstrumentParameters{});
    EXPECT_EQ(host->settings_snapshot(), before);
    // The controls were moved from their defaults first, so a foreign block that reset them would
    // be noticed.
    EXPECT_EQ(host->last_controls(), (synth_core::ExpressionValues{0.0f, 0.5f, 1.0f, 0.25f}));
}

TEST(ModularHostUpdates, ABlockThatPacksNoUpdateChangesNothing) {
    using synth_core::ModularInstrumentUpdate;
    namespace w = synth_core::update_wire;
    // The block is taken by value and only the copy is damaged, so the intact originals remain for
    // the last two checks of the test.
    const auto with_byte = [](ModularInstrumentUpdate block, std::size_t at, std::uint8_t byte) {
        block.body[at] = std::byte{byte};
        return block;
    };
    const auto with_kind = [](ModularInstrumentUpdate block, std::uint8_t kind) {
        block.kind = static_cast<w::Kind>(kind);
        return block;
    };
    const ModularInstrumentUpdate mode =
        m::packed({m::MonoModeEdit{synth_core::GlideModeRecord{}}});
    const ModularInstrumentUpdate settings = m::packed({m::InstrumentSettings{}});
    // In a settings record the current mode follows the tuning (17 bytes)
    // and the three remembered records and the reference (44 bytes).
    constexpr std::size_t settings_mode = 61;
    struct Case {
        const char* name;
        ModularInstrumentUpdate block;
    };
    // Each case spoils a valid block by a single value just past its range, or far past it. The
    // last one writes two bytes: byte 17, the first after the tuning, is set to 1 so that a
    // remembered mode counts as present, and byte 18 then holds a kind that does not exist.
    const Case cases[] = {
        {"no update", ModularInstrumentUpdate{}},
        {"a kind byte past the last kind", with_kind(mode, 11)},
        {"a kind byte of 255", with_kind(mode, 255)},
        {"a presence byte of 2", with_byte(settings, 0, 2)},
        {"a legato flag of 2", with_byte(mode, 12, 2)},
        {"a glide kind past polyphonic", with_byte(mode, 0, 4)},
        {"a legato velocity past following the note", with_byte(mode, 13, 2)},
        {"a glide application past overlap only", with_byte(mode, 14, 2)},
        {"a priority past the lowest key", with_byte(mode, 15, 3)},
        {"a settings record's mode past polyphonic", with_byte(settings, settings_mode, 9)},
        {"a remembered mode past polyphonic", with_byte(with_byte(settings, 17, 1), 18, 5)},
    };
    // The host is mono so that a decoded mode edit would take effect. A polyphonic host would
    // refuse these edits anyway and hide a block that was unpacked by mistake.
    auto host = plain_host(true);
    const m::InstrumentSettings before = host->settings_snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Decoding is checked first and the host second: the block must fail to unpack as a whole,
        // and the host must then leave its settings as they were.
        EXPECT_FALSE(m::unpacked(c.block).has_value());
        host->set_parameters(InstrumentParameters::modular(c.block));
        EXPECT_EQ(host->settings_snapshot(), before);
    }
    // The same blocks with their bytes intact are updates.
    EXPECT_TRUE(m::unpacked(mode).has_value());
    EXPECT_TRUE(m::unpacked(settings).has_value());
}

TEST(ModularHostUpdates, APackedUpdateActsAsTheUpdateItself) {
    // Every kind through set_parameters leaves the host as apply_update
    // does; a refused one leaves both unchanged.
    const m::InstrumentUpdate updates[] = {
        {m::ParameterUpdate32{level, 0.25f}},
        {m::MacroUpdate32{macro_id, nan}},
        {m::MacroUpdate64{macro_id, 0.5}},
        {m::EnvelopeEdit{{{1.0f, 2.0f, 0.5f, 4.0f}, nan, 9.0f}}},
        {m::ControlsUpdate{{nan, 0.5f, 3.0f, 0.25f}}},
        {m::TuningEdit{{880.0, 12.0f, 0.0f}}},
        {m::SettingEdit{static_cast<std::uint8_t>(m::SettingId::Attack), 20.0}},
        {m::SettingEdit{static_cast<std::uint8_t>(m::SettingId::PlayMode), 1.0}},
        {m::MonoModeEdit{synth_core::GlideModeRecord::mono_default()}},
    };
    // Both hosts live through the whole list, so each update acts on the state left by those
    // before it, and a difference that arose once would remain visible.
    auto packed_host = host_with_macro();
    auto direct_host = host_with_macro();
    for (const m::InstrumentUpdate& update : updates) {
        SCOPED_TRACE(update.value.index());
        // set_parameters gives no answer, so acceptance cannot be compared directly. A refusal,
        // such as the binary64 macro or the mono mode on these polyphonic hosts, shows in the
        // states staying equal.
        packed_host->set_parameters(InstrumentParameters::modular(update));
        (void)apply(*direct_host, update);
        EXPECT_EQ(packed_host->settings_snapshot(), direct_host->settings_snapshot());
        EXPECT_EQ(packed_host->macro_row(), direct_host->macro_row());
        EXPECT_EQ(packed_host->authored_rows(), direct_host->authored_rows());
        EXPECT_EQ(packed_host->effective_rows(), direct_host->effective_rows());
        EXPECT_EQ(packed_host->last_controls(), direct_host->last_controls());
    }
    // A whole record from one host reaches the other through its bytes.
    m::InstrumentSettings settings = direct_host->settings_snapshot();
    // The record comes from the host's own snapshot, so its reference and topology match both
    // hosts and it can be accepted. The changed fine tuning makes sure that there is something to
    // carry over.
    settings.tuning.fine_cents = 25.0f;
    ASSERT_TRUE(apply(*direct_host, m::InstrumentUpdate{settings}));
    packed_host->set_parameters(InstrumentParameters::modular(m::InstrumentUpdate{settings}));
    // The direct host took the record as a value and the other one through its packed form, so
    // equality here means that no field was lost or rounded on the way.
    EXPECT_EQ(packed_host->settings_snapshot(), direct_host->settings_snapshot());
}

} // namespace modular_host_updates_test
} // namespace
