// The instrument-level settings of a modular instrument: the twenty
// descriptors, reading a setting, setting one by id with what the change
// remembers, the play mode and tuning edits, the edits updates carry, and
// rebasing an edit onto the settings now in force.
#include <synth_core/synth/modular/host/settings/instrument_settings.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace modular_instrument_settings_test {
namespace {

namespace m = synth_core::modular;
using m::InstrumentSettings;
using m::SettingId;
using synth_core::ExponentialGlidePair;
using synth_core::GlideModeKind;
using synth_core::GlideModeRecord;
using synth_core::LinearGlidePair;

// Starts from the mono defaults, so priority, legato and every other field not named here keep
// their default values. Nothing is checked, which lets the tests build records that is_valid or
// set_mode must refuse, such as an exponential rise of 0.
[[nodiscard]] GlideModeRecord mono(GlideModeKind kind, float rise, float fall) {
    GlideModeRecord record = GlideModeRecord::mono_default();
    record.kind = kind;
    record.rise = rise;
    record.fall = fall;
    return record;
}

// Writes the mode field directly instead of calling set_mode, so no change is recorded in the
// remembered part and each test sees exactly what its own first edit remembers.
[[nodiscard]] InstrumentSettings mono_settings(GlideModeKind kind, float rise, float fall) {
    InstrumentSettings settings;
    settings.mode = mono(kind, rise, fall);
    return settings;
}

TEST(SettingDescriptors, TheTwentyRows) {
    const auto rows = m::setting_descriptors();
    EXPECT_EQ(rows[0].label, "Attack");
    EXPECT_EQ(rows[0].unit, "ms");
    // The default is the binary32 0.7 widened to binary64, about 0.69999999, so comparing it with
    // a plain 0.7 would fail.
    EXPECT_EQ(rows[2].default_value, static_cast<double>(0.7f));
    EXPECT_EQ(rows[6].label, "Play mode");
    EXPECT_TRUE(rows[6].selects_topology);
    EXPECT_EQ(rows[6].choices[1].label, "Monophonic");
    EXPECT_EQ(rows[11].choices[2].label, "Exponential time constant");
    EXPECT_EQ(rows[12].unit, "st/s");
    EXPECT_EQ(rows[17].unit, "cent");
    EXPECT_EQ(rows[19].label, "Reference frequency");
    // Both flags are tied to a single id each: another row that turned on full precision or
    // topology selection would fail here, with its label in the trace.
    for (const m::SettingDescriptor& row : rows) {
        SCOPED_TRACE(std::string(row.label));
        // Only the reference frequency keeps all of its binary64 digits. That is why later tests
        // compare 261.6 exactly, while a sustain of 0.7 comes back as 0.7f.
        EXPECT_EQ(row.full_precision, row.id == 19);
        EXPECT_EQ(row.selects_topology, row.id == 6);
    }
    EXPECT_EQ(m::setting_id(19), SettingId::ReferenceFrequency);
    // The ids run from 0 to 19, so 20 is the first number without a setting, and it gives an empty
    // result rather than an unchecked enum value.
    EXPECT_EQ(m::setting_id(20), std::nullopt);
}

TEST(InstrumentSettings, ReadsTheActiveRecordThenTheRememberedThenTheDefaults) {
    InstrumentSettings settings;
    ASSERT_TRUE(settings.is_valid());
    // The settings start polyphonic with nothing remembered, so the mono, glide and reference
    // values below all come from the last step of the lookup, the defaults.
    EXPECT_EQ(settings.get(SettingId::PlayMode), 0.0);
    EXPECT_EQ(settings.get(SettingId::Legato), 1.0);
    EXPECT_EQ(settings.get(SettingId::GlideApplication), 1.0);
    EXPECT_EQ(settings.get(SettingId::GlideLaw), 0.0);
    EXPECT_EQ(settings.get(SettingId::LinearGlideRise), 24.0);
    EXPECT_EQ(settings.get(SettingId::LinearGlideFall), 36.0);
    EXPECT_EQ(settings.get(SettingId::ExponentialGlideRise), 80.0);
    EXPECT_EQ(settings.get(SettingId::ExponentialGlideFall), 120.0);
    EXPECT_EQ(settings.get(SettingId::ReferenceFrequency), 440.0);
    EXPECT_EQ(settings.get(SettingId::VoiceGain), 0.5);

    // The remembered parts are written directly while the play mode stays polyphonic. The stored
    // mode is linear, so it answers for the glide law and the linear pair (10, 20); the
    // exponential pair has to come from its own slot.
    settings.remembered.stored_mode = mono(GlideModeKind::Linear, 10.0f, 20.0f);
    settings.remembered.exponential_pair = ExponentialGlidePair{5.0f, 6.0f};
    settings.remembered.stored_reference = 432.0;
    EXPECT_EQ(settings.get(SettingId::GlideLaw), 1.0);
    EXPECT_EQ(settings.get(SettingId::LinearGlideRise), 10.0);
    EXPECT_EQ(settings.get(SettingId::ExponentialGlideFall), 6.0);
    EXPECT_EQ(settings.get(SettingId::ReferenceFrequency), 432.0);
    // An active reference wins over the remembered one: 415 is read although 432 is still stored.
    // Its presence alone makes the override setting read 1; there is no separate flag to keep in
    // step.
    settings.tuning.reference_hz = 415.0;
    EXPECT_EQ(settings.get(SettingId::OverrideReference), 1.0);
    EXPECT_EQ(settings.get(SettingId::ReferenceFrequency), 415.0);
}

// Each case spoils one field of otherwise valid defaults, so a wrong answer points at that field.
// Remembered values are checked as strictly as active ones, because a later edit can bring them
// into force.
TEST(InstrumentSettings, Validity) {
    struct Case {
        std::string name;
        // A plain function pointer is enough because none of the lambdas captures anything; a case
        // that needed a capture would not convert to this type.
        void (*change)(InstrumentSettings&);
        bool valid;
    };
    const Case cases[] = {
        {"defaults", [](InstrumentSettings&) {}, true},
        {"a NaN patch reference",
         [](InstrumentSettings& s) {
             s.patch_reference = std::numeric_limits<double>::quiet_NaN();
         },
         false},
        {"an invalid remembered mode",
         [](InstrumentSettings& s) {
             // An exponential glide needs a rise above 0, and this holds for the remembered mode
             // even though the settings themselves are polyphonic.
             s.remembered.stored_mode = mono(GlideModeKind::Exponential, 0.0f, 1.0f);
         },
         false},
        {"an invalid remembered linear pair",
         [](InstrumentSettings& s) {
             s.remembered.linear_pair = LinearGlidePair{-1.0f, 1.0f};
         },
         false},
        {"an invalid remembered reference",
         [](InstrumentSettings& s) { s.remembered.stored_reference = 2e6; }, false},
        {"an attack below its range",
         [](InstrumentSettings& s) { s.envelope.envelope.attack_ms = 0.4f; }, false},
        {"a mono mode with an exponential glide of 0 ms",
         [](InstrumentSettings& s) { s.mode = mono(GlideModeKind::Exponential, 0.0f, 100.0f); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstrumentSettings settings;
        c.change(settings);
        EXPECT_EQ(settings.is_valid(), c.valid);
    }
}

TEST(InstrumentSettings, SetRefusesWhatTheDescriptorRefuses) {
    InstrumentSettings settings;
    const InstrumentSettings before = settings;
    // An attack of 0.4 ms is refused outright by set, whereas an envelope edit, tested in
    // EditsByKind, raises a low attack to the minimum of 0.5 ms.
    EXPECT_FALSE(settings.set(SettingId::Attack, 0.4));
    EXPECT_FALSE(settings.set(SettingId::ReferenceFrequency, 1e-7));
    EXPECT_FALSE(settings.set(SettingId::NotePriority, 7.0));
    // A choice setting takes only the exact number of one of its choices, so 0.5 is refused rather
    // than rounded to polyphonic or monophonic.
    EXPECT_FALSE(settings.set(SettingId::PlayMode, 0.5));
    // The whole record is compared, remembered parts included, so a refused set may not leave even
    // a partial trace.
    EXPECT_EQ(settings, before);
    // The value in force: nothing changes and the answer is the validity.
    EXPECT_TRUE(settings.set(SettingId::Attack, 5.0));
    EXPECT_EQ(settings, before);
    InstrumentSettings broken;
    broken.remembered.linear_pair = LinearGlidePair{-1.0f, 1.0f};
    const InstrumentSettings broken_before = broken;
    // The attack of 5 is already in force, so this false can only come from the invalid remembered
    // pair.
    EXPECT_FALSE(broken.set(SettingId::Attack, 5.0));
    EXPECT_EQ(broken, broken_before);
    // 0.7 in binary64 is taken although the binary32 default differs.
    EXPECT_TRUE(settings.set(SettingId::Sustain, 0.7));
    EXPECT_EQ(settings.envelope.envelope.sustain, 0.7f);
}

TEST(InstrumentSettings, TheReferenceOverrideRemembersItsFrequency) {
    InstrumentSettings settings;
    // With no override in force the frequency goes to the remembered slot alone, and
    // tuning.reference_hz stays empty. Reading the setting still returns 261.6, because the lookup
    // falls back to that slot.
    ASSERT_TRUE(settings.set(SettingId::ReferenceFrequency, 261.6));
    EXPECT_FALSE(settings.tuning.reference_hz.has_value());
    EXPECT_EQ(settings.remembered.stored_reference, 261.6);
    EXPECT_EQ(settings.get(SettingId::ReferenceFrequency), 261.6);
    // Switching the override on takes the remembered frequency, so the user's 261.6 comes into
    // force and not the default of 440.
    ASSERT_TRUE(settings.set(SettingId::OverrideReference, 1.0));
    EXPECT_EQ(settings.tuning.reference_hz, 261.6);
    ASSERT_TRUE(settings.set(SettingId::ReferenceFrequency, 300.0));
    // Switching the override off empties the tuning field but first saves its value: the
    // remembered frequency ends as 300, not the older 261.6.
    ASSERT_TRUE(settings.set(SettingId::OverrideReference, 0.0));
    EXPECT_FALSE(settings.tuning.reference_hz.has_value());
    EXPECT_EQ(settings.remembered.stored_reference, 300.0);
}

TEST(InstrumentSettings, TheGlideLawRemembersItsPairs) {
    InstrumentSettings settings = mono_settings(GlideModeKind::Linear, 10.0f, 20.0f);
    // Leaving the linear law saves its pair (10, 20). No exponential pair has been remembered yet,
    // so the new law starts from the defaults of 80 and 120.
    ASSERT_TRUE(settings.set(SettingId::GlideLaw, 2.0));
    EXPECT_EQ(settings.remembered.linear_pair, (LinearGlidePair{10.0f, 20.0f}));
    EXPECT_EQ(settings.mode.kind, GlideModeKind::Exponential);
    EXPECT_EQ(settings.mode.rise, 80.0f);
    EXPECT_EQ(settings.mode.fall, 120.0f);
    // Back to linear takes the remembered pair.
    ASSERT_TRUE(settings.set(SettingId::GlideLaw, 1.0));
    EXPECT_EQ(settings.mode, mono(GlideModeKind::Linear, 10.0f, 20.0f));
    // The exponential pair is remembered on leaving that law even though it held only default
    // values.
    EXPECT_EQ(settings.remembered.exponential_pair, (ExponentialGlidePair{80.0f, 120.0f}));
    // Off has no rise or fall.
    ASSERT_TRUE(settings.set(SettingId::GlideLaw, 0.0));
    EXPECT_EQ(settings.mode, mono(GlideModeKind::Off, 0.0f, 0.0f));

    // A linear rise while the glide is exponential changes only the pair.
    InstrumentSettings exponential = mono_settings(GlideModeKind::Exponential, 50.0f, 60.0f);
    // Only the rise is given, so the other half of the new pair is filled from the default fall of
    // 36, giving (12, 36).
    ASSERT_TRUE(exponential.set(SettingId::LinearGlideRise, 12.0));
    EXPECT_EQ(exponential.mode, mono(GlideModeKind::Exponential, 50.0f, 60.0f));
    EXPECT_EQ(exponential.remembered.linear_pair, (LinearGlidePair{12.0f, 36.0f}));
    // The exponential law is the one in force, so this edit lands in the active mode and not in a
    // remembered pair.
    ASSERT_TRUE(exponential.set(SettingId::ExponentialGlideFall, 70.0));
    EXPECT_EQ(exponential.mode.fall, 70.0f);
}

TEST(InstrumentSettings, MonoOptionsWhilePolyphonicGoToTheRememberedMode) {
    InstrumentSettings settings;
    // The settings are polyphonic and no mode is stored yet, so the edit has to create the stored
    // mode before it can set its priority. Choice 2 is the lowest key.
    ASSERT_TRUE(settings.set(SettingId::NotePriority, 2.0));
    ASSERT_TRUE(settings.remembered.stored_mode.has_value());
    EXPECT_EQ(settings.remembered.stored_mode->priority, synth_core::VoicePriority::LowestKey);
    EXPECT_FALSE(settings.is_mono());
    // Going mono takes the remembered mode; going back remembers it.
    ASSERT_TRUE(settings.set(SettingId::PlayMode, 1.0));
    EXPECT_TRUE(settings.is_mono());
    EXPECT_EQ(settings.mode.priority, synth_core::VoicePriority::LowestKey);
    // Now that the mode is mono, legato changes the active record. The last check finds it in the
    // stored mode, which shows that going polyphonic saves the mode as last edited.
    ASSERT_TRUE(settings.set(SettingId::Legato, 0.0));
    ASSERT_TRUE(settings.set(SettingId::PlayMode, 0.0));
    EXPECT_FALSE(settings.is_mono());
    EXPECT_FALSE(settings.remembered.stored_mode->legato);
}

TEST(InstrumentSettings, SetModeAndSetTuning) {
    InstrumentSettings settings = mono_settings(GlideModeKind::Linear, 10.0f, 20.0f);
    // The two refused modes must leave the linear glide in place, since the accepted change after
    // them still remembers the pair (10, 20).
    EXPECT_FALSE(settings.set_mode(mono(GlideModeKind::Exponential, 0.001f, 5.0f)));
    EXPECT_FALSE(settings.set_mode(mono(GlideModeKind::Linear, -1.0f, 5.0f)));
    ASSERT_TRUE(settings.set_mode(mono(GlideModeKind::Off, 0.0f, 0.0f)));
    EXPECT_EQ(settings.remembered.linear_pair, (LinearGlidePair{10.0f, 20.0f}));
    // Going polyphonic stores the whole mono record that was in force, here the one with its glide
    // off, while the linear pair keeps its own slot.
    ASSERT_TRUE(settings.set_mode(GlideModeRecord::polyphonic()));
    EXPECT_EQ(settings.remembered.stored_mode, mono(GlideModeKind::Off, 0.0f, 0.0f));

    // The transpose reaches 96 semitones at most, and set_tuning refuses 96.5 instead of clamping
    // it; a tuning edit clamps.
    EXPECT_FALSE(settings.set_tuning({.transpose_semitones = 96.5f}));
    ASSERT_TRUE(settings.set_tuning({.reference_hz = 432.0, .transpose_semitones = 2.0f}));
    // set_tuning replaces the whole tuning, so leaving out the reference removes the override and
    // moves 432 to the remembered slot. The transpose is given again for the same reason.
    ASSERT_TRUE(settings.set_tuning({.transpose_semitones = 2.0f}));
    EXPECT_EQ(settings.remembered.stored_reference, 432.0);
    EXPECT_EQ(settings.get(SettingId::MasterTranspose), 2.0);
}

TEST(InstrumentSettings, EditsByKind) {
    InstrumentSettings settings;
    // All edits act on the same settings object in turn, so the later checks build on the envelope
    // and tuning left by the earlier ones.
    const auto apply = [&settings](m::SettingsEdit edit) {
        return settings.apply_edit(edit, 48000.0f);
    };
    // Id 6 is the play mode, which selects the topology. InstrumentSettings::set accepts it, but
    // an edit carried by an update may not change the topology. Id 20 is refused because no such
    // setting exists.
    EXPECT_FALSE(apply({m::SettingEdit{6, 1.0}}));
    EXPECT_FALSE(apply({m::SettingEdit{20, 1.0}}));
    EXPECT_TRUE(apply({m::SettingEdit{0, 20.0}}));
    EXPECT_EQ(settings.envelope.envelope.attack_ms, 20.0f);

    // An envelope through the envelope's control laws.
    m::VoiceSettings envelope;
    // Out-of-range values are brought into range here, not refused: attack 0.1 becomes 0.5, decay
    // 1e6 becomes 20000, release 1 becomes 2 and gain 9 becomes 4. A NaN velocity amount ends as
    // 1, so it never reaches the settings.
    envelope.envelope = {.attack_ms = 0.1f, .decay_ms = 1e6f, .sustain = 0.5f, .release_ms = 1.0f};
    envelope.velocity_amount = std::numeric_limits<float>::quiet_NaN();
    envelope.gain = 9.0f;
    ASSERT_TRUE(apply({m::EnvelopeEdit{envelope}}));
    EXPECT_EQ(settings.envelope.envelope,
              (m::VoiceEnvelope{
                  .attack_ms = 0.5f, .decay_ms = 20000.0f, .sustain = 0.5f, .release_ms = 2.0f}));
    EXPECT_EQ(settings.envelope.velocity_amount, 1.0f);
    EXPECT_EQ(settings.envelope.gain, 4.0f);

    // Tuning controls are resolved against the current ones.
    ASSERT_TRUE(apply({m::TuningEdit{{.transpose_semitones = 100.0f}}}));
    EXPECT_EQ(settings.tuning.transpose_semitones, 96.0f);

    // A mono mode only while mono.
    EXPECT_FALSE(apply({m::MonoModeEdit{mono(GlideModeKind::Off, 0.0f, 0.0f)}}));

    // A whole record: valid, the same patch reference, the same topology.
    InstrumentSettings other = settings;
    other.envelope.gain = 1.0f;
    // Both refused records are copies of the accepted one with a single field changed, so each
    // refusal is due to the patch reference or the play mode alone.
    InstrumentSettings moved = other;
    moved.patch_reference = 432.0;
    InstrumentSettings mono_record = other;
    mono_record.mode = mono(GlideModeKind::Off, 0.0f, 0.0f);
    EXPECT_FALSE(apply({moved}));
    EXPECT_FALSE(apply({mono_record}));
    EXPECT_TRUE(apply({other}));
    EXPECT_EQ(settings, other);
}

// A rebase is a three-way merge: a part that differs between `from` and `to` counts as edited and
// is taken from `to`, and the rest is taken from `current`. Here the attack of 30 comes from the
// edit and the release of 900 from the current settings.
TEST(InstrumentSettings, RebaseKeepsWhatTheEditTouched) {
    const InstrumentSettings from;
    InstrumentSettings to = from;
    ASSERT_TRUE(to.set(SettingId::Attack, 30.0));
    InstrumentSettings current = from;
    ASSERT_TRUE(current.set(SettingId::Release, 900.0));
    const InstrumentSettings rebased = InstrumentSettings::rebase(from, current, to);
    EXPECT_EQ(rebased.get(SettingId::Attack), 30.0);
    EXPECT_EQ(rebased.get(SettingId::Release), 900.0);

    // A play-mode edit keeps its mono settings; the current transpose comes
    // back.
    InstrumentSettings to_mono = from;
    ASSERT_TRUE(to_mono.set(SettingId::PlayMode, 1.0));
    InstrumentSettings current_tuned = from;
    ASSERT_TRUE(current_tuned.set(SettingId::MasterTranspose, 5.0));
    // While polyphonic this priority goes to the stored mode of the current settings. The rebased
    // result still reads priority 0, because the edit's mono mode is taken whole and not merged
    // option by option.
    ASSERT_TRUE(current_tuned.set(SettingId::NotePriority, 1.0));
    const InstrumentSettings rebased_mono =
        InstrumentSettings::rebase(from, current_tuned, to_mono);
    EXPECT_TRUE(rebased_mono.is_mono());
    EXPECT_EQ(rebased_mono.get(SettingId::MasterTranspose), 5.0);
    EXPECT_EQ(rebased_mono.get(SettingId::NotePriority), 0.0);

    // The remembered parts the edit did not change come from the current
    // settings.
    InstrumentSettings current_remembering = from;
    ASSERT_TRUE(current_remembering.set(SettingId::ReferenceFrequency, 300.0));
    // `to` is the attack edit from the start of the test. It never touched the remembered
    // reference, so the 300 set in the current settings survives beside the edited attack.
    const InstrumentSettings rebased_memory =
        InstrumentSettings::rebase(from, current_remembering, to);
    EXPECT_EQ(rebased_memory.remembered.stored_reference, 300.0);
    EXPECT_EQ(rebased_memory.get(SettingId::Attack), 30.0);
}

} // namespace
} // namespace modular_instrument_settings_test
