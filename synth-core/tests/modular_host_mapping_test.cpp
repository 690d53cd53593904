// The modular host's mapping continuations: what the preflight refuses and
// with which error, what the install changes (patches, voice records,
// authored controls, settings, memory amounts), that it never allocates,
// and that a sounding voice plays on across it.
#include "modular_test_support.hpp"

#include <synth_core/synth/common/mapping_continuation.hpp>
#include <synth_core/synth/modular/host/modular_host.hpp>
#include <synth_core/synth/modular/host/settings/settings_change.hpp>
#include <synth_core/synth/modular/parameters/control_law.hpp>
#include <synth_core/synth/modular/runtime/voice/mapping_update.hpp>

#include <dsp_core/memory/resources.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace {
namespace modular_host_mapping_test {

namespace m = synth_core::modular;
using namespace modular_test_support;
using synth_core::MappingContinuation;
using synth_core::MappingContinuationError;
using E = MappingContinuationError;

// The same rate builds the hosts and goes, as a bit pattern, into the continuations, so the two
// agree unless a case changes one.
constexpr float host_rate = 48000.0f;
constexpr std::uint32_t macro_id = 5;
// Voices and parameter rows are addressed by position, while updates name a node by id. The
// oscillator is position 0 but node id 1, so the two must not be mixed.
constexpr std::size_t oscillator = 0; // node 1
constexpr auto level_position = static_cast<std::size_t>(m::ParameterId::Level);
const m::ParameterKey level{m::NodeId{1}, {m::ParameterId::Level}};

// The sine patch with one binary32 macro reaching the oscillator's level.
m::ModularPatch sine_document() {
    m::ModularPatch patch = oscillator_patch();
    // The route adds 0.5 times the macro's value to the level, so at 0.2 it contributes 0.1 on top
    // of the authored level.
    patch.macros.push_back(m::PatchMacro{.id = macro_id,
                                         .name = "brightness",
                                         .value = m::MappingValue::binary32(0.2f),
                                         .routes = {{level, m::MappingValue::binary32(0.5f)}}});
    return patch;
}

// Two calls with the same document give equal patches at different addresses. Several tests rely
// on this, because the host recognises its patch by handle and not by content.
std::shared_ptr<const m::CompiledPatch> compiled(const m::ModularPatch& document,
                                                 bool mono = false) {
    m::CompiledPatch patch = compile_or_fail(document);
    if (mono) {
        // The play mode is set on the compiled patch, so the document stays the same for mono and
        // polyphonic hosts.
        patch.play_mode = synth_core::GlideModeRecord::mono_default();
    }
    return std::make_shared<const m::CompiledPatch>(std::move(patch));
}

// A host over a sine patch, its patch, and the budget it was built under
// (none for an unbudgeted host).
struct Hosted {
    // Members are destroyed in reverse order, so the host goes first, then this handle to its
    // patch, then the budget handle.
    std::optional<dsp_core::MemoryBudget> budget;
    std::shared_ptr<const m::CompiledPatch> source;
    std::unique_ptr<m::ModularHost> host;
};

// The defaults describe the plainest host: four pool voices, no budget and no staged storage.
struct Options {
    bool budgeted = false;
    bool staged = false;
    bool mono = false;
    std::uint64_t voices = 4;
};

Hosted setup_of(Options options) {
    Hosted setup;
    setup.source = compiled(sine_document(), options.mono);
    if (options.budgeted) {
        // The limits are 64 MiB (64 shifted left by 20 is 67,108,864 bytes) and 4096 allocations.
        // That has to cover the host together with a continuation's claim, which is reserved while
        // the old storage is still counted.
        setup.budget.emplace(dsp_core::ResourceLimits{64u << 20, 4096});
        auto built = m::ModularHost::build_with_budget(setup.source, options.voices, *setup.budget,
                                                       options.staged, host_rate);
        // A fatal assertion cannot be used in a function that returns a value. If the build fails,
        // the test is marked as failed and the host stays null.
        EXPECT_TRUE(built.has_value());
        if (built) {
            setup.host = std::move(*built);
        }
        return setup;
    }
    setup.host = m::ModularHost::build(setup.source, options.voices, host_rate);
    // Without a budget the staged storage is added after the build, whereas the budgeted build
    // takes it as an argument.
    if (options.staged) {
        EXPECT_TRUE(setup.host->admit_layout());
    }
    return setup;
}

// In mono mode the holder has a single voice and the pool must not be asked for its size.
std::size_t voices_of(const m::ModularHost& host) {
    return host.voices().mode() == m::ModularVoiceHolder::Mode::Mono
               ? 1
               : host.voices().pool().voices().size();
}

// The minimum is taken for each member separately, so the result can mix both inputs: {100, 3} and
// {80, 5} give {80, 3}.
dsp_core::StorageSize smaller(dsp_core::StorageSize a, dsp_core::StorageSize b) {
    return {std::min(a.bytes, b.bytes), std::min(a.allocations, b.allocations)};
}
// The products are not checked for overflow, which is fine for the small amounts that
// continuation_for passes in.
dsp_core::StorageSize times(std::uint64_t n, dsp_core::StorageSize a) {
    return {n * a.bytes, n * a.allocations};
}

// A continuation for `setup`'s host leading to `target` (a fresh compile
// of the same document unless given): one record per voice per copy, the
// host's copies, its rate, and under a budget the claims. The edited
// storage costs `growth` more than the old.
MappingContinuation continuation_for(const Hosted& setup,
                                     std::shared_ptr<const m::CompiledPatch> target = nullptr,
                                     dsp_core::StorageSize growth = {64, 1}) {
    // The default target is compiled for polyphonic play, so a mono host needs a target of its
    // own.
    if (target == nullptr) {
        target = compiled(sine_document());
    }
    const m::ModularHost& host = *setup.host;
    // The staged twin has voices of its own, so it counts as a second copy and needs its own
    // records and patch handle.
    const std::uint64_t copies = host.has_staged_storage() ? 2 : 1;
    MappingContinuation mapping;
    mapping.stride = voices_of(host);
    mapping.storage = std::make_shared<std::vector<m::VoiceMappingUpdate>>();
    // A four-voice host needs 4 records, or 8 with a twin. They start out holding the target,
    // which the install exchanges for the patch each voice was using.
    for (std::uint64_t i = 0; i < copies * mapping.stride; ++i) {
        mapping.storage->push_back(m::VoiceMappingUpdate{target, {}});
    }
    // The second slot belongs to the twin and stays null on a host that has none.
    mapping.patches = {target, copies == 2 ? target : nullptr};
    mapping.source_patch = setup.source;
    mapping.target_patch = target;
    // The rate is carried as the bits of the float, so it can be compared exactly.
    mapping.prepared_rate = std::bit_cast<std::uint32_t>(host_rate);
    mapping.with_twin = copies == 2;
    if (setup.budget) {
        const dsp_core::StorageSize live = host.live_reservation()->size();
        if (host.staged_reservation()) {
            // The old amount is taken out of both reservations, so it may not exceed either one.
            // The member-wise minimum is the largest amount that fits both.
            mapping.old_amount = smaller(live, host.staged_reservation()->size());
        } else {
            // Without a staged reservation the live one pays for whatever copies exist, so one
            // copy's share is the quotient. With a single copy that is the whole live reservation.
            mapping.old_amount = {live.bytes / copies, live.allocations / copies};
        }
        // With an old amount of 1000 bytes and the default growth the new amount is 1064 bytes and
        // one more allocation. Two copies then claim 2128 bytes.
        mapping.new_amount = {mapping.old_amount.bytes + growth.bytes,
                              mapping.old_amount.allocations + growth.allocations};
        const dsp_core::StorageSize claim = times(copies, mapping.new_amount);
        mapping.claim = setup.budget->reserve(claim.bytes, claim.allocations).value();
        mapping.claim_budget = *setup.budget;
        // The retired claims must be present but empty: the install moves the old amounts into
        // them, so the memory goes back to the budget when the continuation is dropped and not
        // during the install.
        mapping.retired_claim = setup.budget->reserve(0, 0).value();
        mapping.retired_staged_claim = setup.budget->reserve(0, 0).value();
    }
    return mapping;
}

// The list is replaced as a whole, so a second call discards the updates of the first.
void set_updates(MappingContinuation& mapping, std::vector<m::InstrumentUpdate> updates) {
    mapping.control_updates =
        std::make_shared<const std::vector<m::InstrumentUpdate>>(std::move(updates));
}

float level_maximum(const m::CompiledPatch& patch) {
    return m::descriptor_of(patch, oscillator, level_position).maximum;
}

// The level voice `voice` is heading for.
double voice_level(const m::ModularHost& host, std::size_t voice) {
    // This reads the target of the control and not its current value, so no audio has to be
    // rendered before a change shows. It looks in the pool and therefore suits polyphonic hosts.
    return host.voices().pool().voices()[voice].nodes[oscillator].controls.target(level_position);
}

// Success gives variant_npos, which equals none of the error indices, so a case that is wrongly
// accepted cannot match its expected kind.
std::size_t kind_of(const std::expected<void, E>& result) {
    return result.has_value() ? std::variant_npos : result.error().value.index();
}

// Rendering moves the host forward by this many frames, so successive calls return successive
// stretches of sound. The right channel is rendered and dropped.
std::vector<float> listen(m::ModularHost& host, std::size_t frames) {
    std::vector<float> left(frames, 0.0f);
    std::vector<float> right(frames, 0.0f);
    host.render(std::span<float>(left), std::span<float>(right));
    return left;
}

TEST(ModularHostMapping, AnInstallRunsTheEditedPatchAndASecondIsRefused) {
    Hosted setup = setup_of({});
    m::ModularHost& host = *setup.host;
    MappingContinuation mapping = continuation_for(setup);
    const auto target = mapping.target_patch;
    // The authored level becomes 0.25. With the macro's 0.5 × 0.2 on top, the effective level is
    // 0.35.
    set_updates(mapping, {m::InstrumentUpdate{m::ParameterUpdate32{level, 0.25f}}});

    ASSERT_TRUE(host.preflight_mapping(mapping).has_value());
    ASSERT_TRUE(host.install_mapping(mapping).has_value());
    EXPECT_TRUE(mapping.consumed);
    // Addresses are compared because the target equals the source in content, so comparing values
    // would pass even without an install.
    EXPECT_EQ(&host.patch(), target.get());
    // The continuation holds what was replaced: the host's patch, and in
    // every record the patch its voice had.
    EXPECT_EQ(mapping.patches[0], setup.source);
    // Patches are exchanged, not overwritten, so the old handles leave with the continuation and
    // the install itself releases none of them.
    for (const m::VoiceMappingUpdate& record : *mapping.storage) {
        EXPECT_EQ(record.patch, setup.source);
    }
    for (const m::ModularVoice& voice : host.voices().pool().voices()) {
        EXPECT_EQ(voice.patch, target);
    }
    // The authored update arrived, through the macro's contribution (0.5 ×
    // its 0.2) to the effective value and into every voice.
    const float effective = static_cast<float>(0.25 + 0.5 * static_cast<double>(0.2f));
    // The expected value is summed in double and narrowed to float once. Rounding at another point
    // could miss it in the last bit, and the comparison is exact.
    EXPECT_EQ(std::get<0>(host.effective_rows().row(oscillator).value(level_position).value),
              effective);
    // Index 3 is the last of the four voices.
    EXPECT_EQ(voice_level(host, 3), static_cast<double>(effective));

    // The first install consumed the continuation, so a repeat is refused as coming from a wrong
    // source and cannot swap the old patch back in.
    const auto again = host.install_mapping(mapping);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), E{E::WrongSource{}});
    EXPECT_EQ(message(again.error()),
              "mapping continuation belongs to a different installed source");
    EXPECT_EQ(&host.patch(), target.get());
}

TEST(ModularHostMapping, ThePreflightRefusesWhatDoesNotFitAndChangesNothing) {
    struct Case {
        const char* name;
        std::function<void(MappingContinuation&, const Hosted&)> change;
        std::size_t kind;
    };
    // These are positions in the error variant, as kind_of returns them. Reordering the variant's
    // alternatives means changing them too.
    constexpr std::size_t wrong_source = 3;
    constexpr std::size_t incompatible_runtime = 4;
    constexpr std::size_t invalid_controls = 5;
    // The list is captured by value, since the returned function is run later from the case table,
    // after the argument is gone.
    const auto updates = [](std::vector<m::InstrumentUpdate> list) {
        return [list](MappingContinuation& mapping, const Hosted&) {
            set_updates(mapping, list);
        };
    };
    const Case
        cases
            [] =
                {
                    {"already consumed",
                     [](MappingContinuation& c, const Hosted&) { c.consumed = true; },
                     wrong_source},
                    {"prepared at 44100 for a 48000 host",
                     [](MappingContinuation& c, const Hosted&) {
                         // Both rates are valid in themselves. The refusal comes from the
                         // continuation's bits differing from those of the host's rate.
                         c.prepared_rate = std::bit_cast<std::uint32_t>(44100.0f);
                     },
                     wrong_source},
                    {"a twin the host has not",
                     [](MappingContinuation& c, const Hosted&) { c.with_twin = true; },
                     wrong_source},
                    {"a record short",
                     [](MappingContinuation& c, const Hosted&) { c.storage->pop_back(); },
                     wrong_source},
                    {"a stride other than the voice count, the records matching it",
                     [](MappingContinuation& c, const Hosted&) {
                         // Stride and records shrink together, to 3 and 3, so the continuation
                         // agrees with itself. What remains wrong is the comparison with the
                         // host's 4 voices.
                         c.stride -= 1;
                         c.storage->pop_back();
                     },
                     wrong_source},
                    {"prepared against another patch",
                     [](MappingContinuation& c, const Hosted&) {
                         // The new compile equals the host's patch in content but is another
                         // object, so this row pins down that the source is matched by identity.
                         c.source_patch = compiled(sine_document());
                     },
                     wrong_source},
                    {"the host's handle is not the target",
                     [](MappingContinuation& c, const Hosted&) {
                         c.patches[0] = compiled(sine_document());
                     },
                     wrong_source},
                    {"no handle for the host",
                     [](MappingContinuation& c, const Hosted&) { c.patches[0] = nullptr; },
                     wrong_source},
                    {"a target with another node",
                     [](MappingContinuation& c, const Hosted&) {
                         m::ModularPatch document = sine_document();
                         document.nodes.push_back(
                             node(10, m::ModularNodeKind{m::ModularNodeKind::Oscillator{
                                          m::OscillatorShape::Sine}}));
                         // The wider patch is put into the target, the host's handle and each
                         // record. With those in agreement, the extra node is what is left to
                         // refuse.
                         auto wider = compiled(document);
                         c.target_patch = wider;
                         c.patches[0] = wider;
                         for (m::VoiceMappingUpdate& record : *c.storage) {
                             record.patch = wider;
                         }
                     },
                     wrong_source},
                    {"a record for another patch than the target",
                     [](MappingContinuation& c, const Hosted&) {
                         // Changing the last record catches a check that stops after the first
                         // ones.
                         c.storage->back().patch = compiled(sine_document());
                     },
                     wrong_source},
                    {"a parameter 1 above its maximum",
                     [](MappingContinuation& c, const Hosted& s) {
                         // The limit is read from the compiled patch, so the row stays one above
                         // the maximum if the descriptor changes.
                         set_updates(c, {m::InstrumentUpdate{m::ParameterUpdate32{
                                            level, level_maximum(*s.source) + 1.0f}}});
                     },
                     invalid_controls},
                    {"a parameter that is not finite",
                     updates({m::InstrumentUpdate{
                         m::ParameterUpdate32{level, std::numeric_limits<float>::quiet_NaN()}}}),
                     invalid_controls},
                    {"a node the target has not",
                     updates({m::InstrumentUpdate{
                         m::ParameterUpdate32{{m::NodeId{42}, level.parameter}, 0.5f}}}),
                     invalid_controls},
                    {"a binary64 parameter on a binary32 patch",
                     updates({m::InstrumentUpdate{m::ParameterUpdate64{level, 0.5}}}),
                     invalid_controls},
                    {"a binary64 macro on binary32 macros",
                     updates({m::InstrumentUpdate{m::MacroUpdate64{macro_id, 0.5}}}),
                     invalid_controls},
                    {"a macro above 1",
                     updates({m::InstrumentUpdate{m::MacroUpdate32{macro_id, 1.5f}}}),
                     invalid_controls},
                    {"a macro the target has not",
                     updates({m::InstrumentUpdate{m::MacroUpdate32{macro_id + 1, 0.5f}}}),
                     invalid_controls},
                    {"an update of another kind, after a valid one",
                     updates({m::InstrumentUpdate{m::MacroUpdate32{macro_id, 0.5f}},
                              m::InstrumentUpdate{m::ControlsUpdate{}}}),
                     invalid_controls},
                    {"a settings change to mono on a polyphonic host",
                     [](MappingContinuation& c, const Hosted& s) {
                         // Both sides start from the host's own settings, so the play mode is the
                         // one difference the change asks for.
                         m::SettingsChange change{s.host->settings_snapshot(),
                                                  s.host->settings_snapshot()};
                         change.to.mode = synth_core::GlideModeRecord::mono_default();
                         c.settings_change = std::make_shared<const m::SettingsChange>(change);
                     },
                     invalid_controls},
                    {"a settings change to another reference frequency",
                     [](MappingContinuation& c, const Hosted& s) {
                         m::SettingsChange change{s.host->settings_snapshot(),
                                                  s.host->settings_snapshot()};
                         // As with the mode above, a single field differs. The reference frequency
                         // belongs to what a mapping continuation may not change.
                         change.to.patch_reference = 432.0;
                         c.settings_change = std::make_shared<const m::SettingsChange>(change);
                     },
                     invalid_controls},
                    {"a claim for a host without a budget",
                     [](MappingContinuation& c, const Hosted&) {
                         // The continuation keeps a copy of the budget handle, since this local
                         // one ends with the lambda. The claim and its budget match, so the
                         // refusal is due to the host having no budget.
                         const dsp_core::MemoryBudget other(dsp_core::ResourceLimits{1024, 16});
                         c.claim = other.reserve(64, 1).value();
                         c.claim_budget = other;
                     },
                     incompatible_runtime},
                };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row starts from a continuation that would be accepted and spoils it afterwards, on
        // a new host.
        Hosted setup = setup_of({});
        MappingContinuation mapping = continuation_for(setup);
        c.change(mapping, setup);
        // The flag is saved after the change because the first row sets it itself. The later check
        // is that a refusal leaves it as it was.
        const bool consumed = mapping.consumed;
        // This is a copy and not a reference, so it keeps the values from before the attempts.
        const m::ParameterRows effective = setup.host->effective_rows();
        const auto checked = setup.host->preflight_mapping(mapping);
        EXPECT_EQ(kind_of(checked), c.kind);
        // The install is tried despite the failed preflight: it has to refuse by itself, with the
        // same kind of error and before it changes anything.
        const auto installed = setup.host->install_mapping(mapping);
        EXPECT_EQ(kind_of(installed), c.kind);
        EXPECT_EQ(setup.host->patch(), *setup.source);
        EXPECT_EQ(&setup.host->patch(), setup.source.get());
        EXPECT_EQ(setup.host->effective_rows(), effective);
        EXPECT_EQ(mapping.consumed, consumed);
    }
}

TEST(ModularHostMapping, ControlUpdatesAreAcceptedUpToTheirBounds) {
    struct Case {
        const char* name;
        m::InstrumentUpdate update;
    };
    // The bounds are inclusive, so the maximum is accepted here while one above it is refused in
    // the test before.
    const float maximum = level_maximum(*compiled(sine_document()));
    const Case cases[] = {
        {"a parameter at its maximum", {m::ParameterUpdate32{level, maximum}}},
        {"a macro at 1", {m::MacroUpdate32{macro_id, 1.0f}}},
        {"a macro at 0", {m::MacroUpdate32{macro_id, 0.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hosted setup = setup_of({});
        MappingContinuation mapping = continuation_for(setup);
        set_updates(mapping, {c.update});
        EXPECT_TRUE(setup.host->preflight_mapping(mapping).has_value());
        EXPECT_TRUE(setup.host->install_mapping(mapping).has_value());
    }
    // On a patch whose parameters and macros are binary64, binary64 updates
    // are as welcome.
    m::ModularPatch document = binary64_patch();
    // The macro's value and its route are given as binary64 to match the patch. The refusal test
    // shows that updates of the other width are turned away.
    document.macros.push_back(m::PatchMacro{.id = macro_id,
                                            .name = "brightness",
                                            .value = m::MappingValue::binary64(0.2),
                                            .routes = {{level, m::MappingValue::binary64(0.5)}}});
    document.mapping_precision = m::NumericPrecision::Binary64;
    for (m::Cable& wire : document.cables) {
        // A scale of 1 and an offset of 0 leave the cable's signal unchanged. They are written
        // again so that the cables carry binary64 values like the rest of the mapping.
        wire.scale = m::MappingValue::binary64(1.0);
        wire.offset = m::MappingValue::binary64(0.0);
    }
    Hosted setup;
    setup.source = compiled(document);
    // This host is put together by hand because setup_of knows the sine document only.
    // continuation_for reads the voice count from the host, so two voices give two records.
    setup.host = m::ModularHost::build(setup.source, 2, host_rate);
    // The target is passed explicitly, since the default would compile the sine document, which
    // does not fit this host.
    MappingContinuation mapping = continuation_for(setup, compiled(document));
    set_updates(mapping, {m::InstrumentUpdate{m::ParameterUpdate64{level, 0.125}},
                          m::InstrumentUpdate{m::MacroUpdate64{macro_id, 0.75}}});
    ASSERT_TRUE(setup.host->macro_row().is_binary64());
    ASSERT_TRUE(setup.host->install_mapping(mapping).has_value());
    EXPECT_EQ(setup.host->macro_row().value(0), m::ParameterValue::binary64(0.75));
}

TEST(ModularHostMapping, ASettingsChangeIsRebasedOntoTheHostsSettings) {
    Hosted setup = setup_of({});
    m::ModularHost& host = *setup.host;
    // The edit changed the transpose; since it was prepared the host's fine
    // tuning moved, which the install keeps.
    m::SettingsChange change{host.settings_snapshot(), host.settings_snapshot()};
    // The change now says that the transpose goes to 2 and everything else stays as it was in the
    // first snapshot.
    change.to.tuning.transpose_semitones = 2.0f;
    m::InstrumentSettings moved = host.settings_snapshot();
    moved.tuning.fine_cents = 10.0f;
    // The fine tuning must move after the change was captured and before the install, otherwise
    // there would be nothing to rebase.
    ASSERT_TRUE(host.apply_settings(moved));

    MappingContinuation mapping = continuation_for(setup);
    mapping.settings_change = std::make_shared<const m::SettingsChange>(change);
    ASSERT_TRUE(host.install_mapping(mapping).has_value());
    // Assigning the change's target settings as a whole would restore the earlier fine tuning.
    // Applying just the difference gives the transpose of 2 and keeps the 10 cents.
    EXPECT_EQ(host.tuning_controls().transpose_semitones, 2.0f);
    EXPECT_EQ(host.tuning_controls().fine_cents, 10.0f);
}

TEST(ModularHostMapping, AnOpenStagedAttemptRefusesUntilItIsCommittedOrAbandoned) {
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "committed" : "abandoned");
        Hosted setup = setup_of({.staged = true});
        m::ModularHost& host = *setup.host;
        // A sounding note gives the staged attempt a voice to work on.
        host.note_on(69, 0.0f, 1.0f);
        MappingContinuation mapping = continuation_for(setup);
        ASSERT_TRUE(mapping.with_twin);
        // The continuation is accepted before the attempt begins, which ties the refusal below to
        // the open attempt and not to the continuation.
        ASSERT_TRUE(host.preflight_mapping(mapping).has_value());

        synth_core::StagedView* view = host.staged_view();
        ASSERT_NE(view, nullptr);
        view->begin(host.transport(), 4);
        ASSERT_TRUE(view->step().has_value());
        // The refusal is temporary and does not use up the continuation. The same object is
        // checked and installed once the attempt is closed.
        EXPECT_EQ(host.preflight_mapping(mapping).error(), E{E::IncompatibleRuntime{}});
        if (commit) {
            view->commit();
        } else {
            view->abort();
        }
        // Committing and abandoning both close the attempt, so either is enough to let the mapping
        // in.
        EXPECT_TRUE(host.preflight_mapping(mapping).has_value());
        ASSERT_TRUE(host.install_mapping(mapping).has_value());
        // The twin took its records and the second patch.
        EXPECT_EQ(host.staged_storage()->twin.patch, mapping.target_patch);
        // The twin has a slot of its own for the replaced patch, just as the live copy has the
        // first one.
        EXPECT_EQ(mapping.patches[1], setup.source);
        // With a twin the loop covers 8 records, so it shows that the voices of both copies handed
        // over their old patch.
        for (const m::VoiceMappingUpdate& record : *mapping.storage) {
            EXPECT_EQ(record.patch, setup.source);
        }
    }
}

TEST(ModularHostMapping, TheMemoryAmountsMoveBetweenTheReservationsOfOneBudget) {
    for (const bool staged : {false, true}) {
        SCOPED_TRACE(staged ? "with a staged reservation" : "without one");
        Hosted setup = setup_of({.budgeted = true, .staged = staged});
        m::ModularHost& host = *setup.host;
        ASSERT_TRUE(host.live_reservation().has_value());
        ASSERT_EQ(host.staged_reservation().has_value(), staged);
        // This is the total before the continuation's claim is added, the base for the final sum.
        const dsp_core::StorageSize built = setup.budget->used();
        const dsp_core::StorageSize live = host.live_reservation()->size();
        const dsp_core::StorageSize staged_size =
            staged ? host.staged_reservation()->size() : dsp_core::StorageSize{};

        // The optional lets the test destroy the continuation at a chosen moment, while the host
        // and the budget live on.
        std::optional<MappingContinuation> mapping = continuation_for(setup);
        const dsp_core::StorageSize old_amount = mapping->old_amount;
        const dsp_core::StorageSize new_amount = mapping->new_amount;
        // The claim is already counted here. Unstaged, with an old amount of 1000 and a new one of
        // 1064 bytes, the total is 2064 and must stay there through the install.
        const dsp_core::StorageSize with_claim = setup.budget->used();
        ASSERT_TRUE(host.install_mapping(*mapping).has_value());
        // The budget's total does not move during the install.
        EXPECT_EQ(setup.budget->used(), with_claim);
        // The claim was handed over in full to the host's reservations, so dropping the
        // continuation cannot give back memory the host now uses.
        EXPECT_EQ(mapping->claim->size(), dsp_core::StorageSize{});
        if (staged) {
            EXPECT_EQ(mapping->retired_claim->size(), old_amount);
            EXPECT_EQ(mapping->retired_staged_claim->size(), old_amount);
            // A staged host's reservations may hold more than the mapping storage, so the expected
            // size swaps the old amount for the new and keeps the rest.
            EXPECT_EQ(host.live_reservation()->size().bytes,
                      live.bytes - old_amount.bytes + new_amount.bytes);
            EXPECT_EQ(host.staged_reservation()->size().bytes,
                      staged_size.bytes - old_amount.bytes + new_amount.bytes);
        } else {
            EXPECT_EQ(mapping->retired_claim->size(), old_amount);
            EXPECT_EQ(mapping->retired_staged_claim->size(), dsp_core::StorageSize{});
            // Here the old amount was the entire live reservation, so the new amount is all that
            // remains in it.
            EXPECT_EQ(host.live_reservation()->size(), new_amount);
        }
        // Dropped on the control side, the retired amounts go back: the
        // budget then holds the new storage in place of the old.
        const std::uint64_t copies = staged ? 2 : 1;
        // Destroying the continuation releases the retired claims. In the example above the total
        // falls from 2064 to 1064 bytes.
        mapping.reset();
        EXPECT_EQ(setup.budget->used().bytes,
                  built.bytes - copies * old_amount.bytes + copies * new_amount.bytes);
        EXPECT_EQ(setup.budget->used().allocations, built.allocations -
                                                        copies * old_amount.allocations +
                                                        copies * new_amount.allocations);
        // With the host gone as well, the budget must read zero. Anything left would be an amount
        // lost or counted twice while it moved between reservations.
        setup.host.reset();
        EXPECT_EQ(setup.budget->used(), dsp_core::StorageSize{});
    }
}

TEST(ModularHostMapping, TheCreditPreflightRefusesClaimsThatDoNotAddUp) {
    struct Case {
        const char* name;
        std::function<void(MappingContinuation&, const Hosted&)> change;
        E error;
    };
    // Whole errors are compared here and not their kinds, because a resource error also carries
    // which layout rule was broken.
    const E runtime{E::IncompatibleRuntime{}};
    const E shape{E::Resource{synth_core::AdmissionError::from_storage(
        dsp_core::StorageError::from_layout(dsp_core::StorageLayoutError::InvalidShape))}};
    const E overflow{E::Resource{synth_core::AdmissionError::from_storage(
        dsp_core::StorageError::from_layout(dsp_core::StorageLayoutError::CapacityOverflow))}};
    // Each row changes one part of a budgeted continuation for an unstaged host, so one copy is
    // counted and the product check cannot overflow.
    const Case cases[] = {
        {"no claim", [](MappingContinuation& c, const Hosted&) { c.claim.reset(); }, runtime},
        {"no retired claim", [](MappingContinuation& c, const Hosted&) { c.retired_claim.reset(); },
         runtime},
        {"a retired claim that holds something",
         [](MappingContinuation& c, const Hosted& s) {
             // One byte without an allocation is enough: a retired claim has to be empty in both
             // members.
             c.retired_claim = s.budget->reserve(1, 0).value();
         },
         runtime},
        {"a claim of another budget",
         [](MappingContinuation& c, const Hosted&) {
             // The claim has the right size, so what differs is the budget it was reserved from.
             const dsp_core::MemoryBudget other(dsp_core::ResourceLimits{64u << 20, 4096});
             c.claim = other.reserve(c.new_amount.bytes, c.new_amount.allocations).value();
         },
         runtime},
        {"a claim short of the new amount",
         [](MappingContinuation& c, const Hosted&) { c.new_amount.bytes += 1; }, runtime},
        {"an old amount past the live reservation",
         [](MappingContinuation& c, const Hosted& s) {
             // The excess is a single byte, which puts the row right at the limit. The old amount
             // could not be taken out of the live reservation without going below zero.
             c.old_amount = s.host->live_reservation()->size();
             c.old_amount.bytes += 1;
         },
         shape},
        {"a new amount that overflows",
         [](MappingContinuation& c, const Hosted&) {
             // With one copy the product is the amount itself and does not overflow. It merely
             // differs from what the claim holds, hence the runtime error and not the overflow
             // one.
             c.new_amount.bytes = std::numeric_limits<std::uint64_t>::max();
         },
         runtime},
        {"an old amount past every reservation",
         [](MappingContinuation& c, const Hosted&) {
             c.old_amount.bytes = std::numeric_limits<std::uint64_t>::max();
         },
         shape},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hosted setup = setup_of({.budgeted = true});
        MappingContinuation mapping = continuation_for(setup);
        c.change(mapping, setup);
        // The size is read after the change and before the install, so the later comparison shows
        // that a refused install moved no memory.
        const dsp_core::StorageSize live = setup.host->live_reservation()->size();
        const auto installed = setup.host->install_mapping(mapping);
        ASSERT_FALSE(installed.has_value());
        EXPECT_EQ(installed.error(), c.error);
        EXPECT_EQ(setup.host->live_reservation()->size(), live);
        EXPECT_EQ(&setup.host->patch(), setup.source.get());
    }
    // Twice the largest amount overflows the claim's product.
    Hosted setup = setup_of({.budgeted = true, .staged = true});
    // A staged host has two copies, so the largest 64-bit value is doubled and no longer fits.
    // This is reported before the claim is compared with it.
    MappingContinuation mapping = continuation_for(setup);
    mapping.new_amount.bytes = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(setup.host->preflight_mapping(mapping).error(), overflow);
}

TEST(ModularHostMapping, ASoundingVoicePlaysOnUnbrokenAcrossTheInstall) {
    // Two hosts play the same note; one takes a continuation to an equal
    // patch halfway. Its samples stay those of the host that took none.
    struct Case {
        // The mono row matters because the voice is then held outside the pool, on a path of its
        // own.
        const char* name;
        bool staged;
        bool mono;
    };
    const Case cases[] = {
        {"a pool", false, false},
        {"a pool with its twin", true, false},
        {"a mono voice with its twin", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The hosts are built alike and given the same note, so a difference in their samples can
        // only come from the install.
        Hosted edited = setup_of({.budgeted = true, .staged = c.staged, .mono = c.mono});
        Hosted kept = setup_of({.budgeted = true, .staged = c.staged, .mono = c.mono});
        for (Hosted* s : {&edited, &kept}) {
            s->host->note_on(69, 0.0f, 1.0f);
        }
        // The first 480 frames (10 ms at 48 kHz) must agree before the install, or the comparison
        // after it would prove nothing.
        EXPECT_EQ(listen(*edited.host, 480), listen(*kept.host, 480));
        // The target has to be compiled with the same play mode as the host, so the mono flag is
        // passed along.
        MappingContinuation mapping = continuation_for(edited, compiled(sine_document(), c.mono));
        ASSERT_EQ(mapping.stride, c.mono ? 1u : 4u);
        ASSERT_TRUE(edited.host->install_mapping(mapping).has_value());
        EXPECT_EQ(edited.host->active_voice_count(), 1u);
        // The samples are kept because a second call would render the next stretch of sound.
        const std::vector<float> after = listen(*edited.host, 480);
        EXPECT_EQ(after, listen(*kept.host, 480));
        // Two silent hosts would also compare equal, so the note has to be heard after the
        // install.
        EXPECT_NE(after, std::vector<float>(480, 0.0f));
    }
}

TEST(ModularHostMapping, TheInstallAllocatesNothing) {
    Hosted setup = setup_of({.budgeted = true, .staged = true});
    m::ModularHost& host = *setup.host;
    host.note_on(69, 0.0f, 1.0f);
    (void)listen(host, 64);
    // The records, claims, updates and settings are allocated here, ahead of the counted part. The
    // install then has nothing left to do but exchange and assign.
    MappingContinuation mapping = continuation_for(setup);
    set_updates(mapping, {m::InstrumentUpdate{m::ParameterUpdate32{level, 0.5f}},
                          m::InstrumentUpdate{m::MacroUpdate32{macro_id, 0.75f}}});
    m::SettingsChange change{host.settings_snapshot(), host.settings_snapshot()};
    change.to.tuning.transpose_semitones = -3.0f;
    mapping.settings_change = std::make_shared<const m::SettingsChange>(change);
    bool installed = false;
    // The preflight is counted together with the install, so neither may touch the heap, even with
    // updates, a settings change, a budget and a twin involved.
    const std::uint64_t allocations = base_core::testing::allocations_in([&] {
        installed = host.preflight_mapping(mapping).has_value();
        installed = installed && host.install_mapping(mapping).has_value();
    });
    // A refusal could also finish without allocating, so the count means something only if the
    // install went through.
    EXPECT_TRUE(installed);
    EXPECT_EQ(allocations, 0u);
}

TEST(ModularHostMappingDeathTest, ABrokenPreflightedStepIsAProgramFault) {
    // The step is called directly, without the preflight that would have refused the null handle,
    // so it ends the program with a message. The block runs in a child process and builds its own
    // host there, which leaves the test process untouched.
    EXPECT_DEATH(
        {
            Hosted setup = setup_of({});
            MappingContinuation mapping = continuation_for(setup);
            mapping.patches[0] = nullptr;
            setup.host->install_copy(mapping);
        },
        "preflighted mapping host");
    // Three records are left for the four voices of copy 0. The lookup must stop there, as pairing
    // voices with records would run past the end of the storage.
    EXPECT_DEATH(
        {
            Hosted setup = setup_of({});
            MappingContinuation mapping = continuation_for(setup);
            mapping.storage->pop_back();
            (void)setup.host->mapping_targets(mapping, 0);
        },
        "mapping storage holds a record for every voice of the copy");
}

} // namespace modular_host_mapping_test
} // namespace
