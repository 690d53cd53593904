// The four musical-constraint fixtures and their receipt.
#include "service/acceptance/support/musical_constraints.hpp"

#include "service/acceptance/render/fixture.hpp"
#include "service/acceptance/support/fixtures.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/model/history.hpp>
#include <lutmora_engine/infra/audio/runtime/performance/prepared_performance.hpp>
#include <lutmora_engine/infra/project/intent_json.hpp>
#include <lutmora_engine/infra/settings/sound_settings.hpp>

#include <synth_core/synth/playback/note_sequence.hpp>

#include <algorithm>
#include <optional>

namespace lutmora_engine::acceptance {
namespace {

using json_value::Array;
using json_value::Object;
using json_value::Value;

// Runs four guitar fixtures through the search, the model and the project file, and gathers what
// they prove into one receipt. Each fixture builds a fresh model, sets tuning, chord and intent
// before searching, and then checks the document before saving it. Three of them also render
// audio. A fixture fills its part of the shared `Receipt` only after its last check and render, so
// the constant claims in the result are reached only when everything before them held.
constexpr std::string_view constraints_scope =
    "Offline search, model, project roundtrip and scheduled PCM; no physical guitar or "
    "subjective listening.";

// Search options: first, last, span, barre, open first.
constexpr SearchOptions open_options{0, 0, 4, true, true};
// The fret window 2 to 4 covers the fretted notes of `drone_frets` (2, 4, 4, 3). The two open
// strings lie outside that window and are asked for by pins in the intent.
constexpr SearchOptions drone_options{2, 4, 4, true, true};
// The same values as `fixture_search_options`: frets 0 to 24, so the rootless voicing may land
// anywhere on the neck.
constexpr SearchOptions rootless_options{0, 24, 4, true, true};

// Serves both as the realization demanded of two searches and as the position at which the custom
// tuning's pitches are read back.
constexpr Frets all_open{StringFret::open(), StringFret::open(), StringFret::open(),
                         StringFret::open(), StringFret::open(), StringFret::open()};
// With open strings at 40, 45, 50, 55, 59 and 64 this sounds 42, 49, 54, 58, 59 and 64: an F#7
// with an added B on string 4 and E4 on top.
constexpr Frets drone_frets{StringFret::fretted(2), StringFret::fretted(4), StringFret::fretted(4),
                            StringFret::fretted(3), StringFret::open(),     StringFret::open()};

constexpr std::string_view rootless_shape_name = "Rootless Cmaj7";

// Open pitches are plain numbers for all strings, so unlike `midi_value` this has no null case.
Value pitches_value(const OpenPitches& pitches) {
    Array values;
    for (const std::uint8_t pitch : pitches) {
        values.push_back(Value::unsigned_integer(pitch));
    }
    return Value::array(std::move(values));
}

// One object per fixture, handed by reference through all four. They stay apart so that each can
// be moved into the result under its own key.
struct Receipt {
    Object open_d;
    Object drone;
    Object rootless;
    Object custom;
};

// Open D spells a D major chord (D A D F# A D), so a search restricted to fret 0 must be able to
// give all six strings open. The tuning is set first because the candidates depend on it.
Outcome<void> open_d_fixture(const std::string& output_dir, Receipt& receipt) {
    Model model;
    if (auto tuned = with_message(model.set_tuning("Open D", std::nullopt, 0)); !tuned) {
        return tuned;
    }
    if (auto entered = with_message(model.set_chord_symbol("D")); !entered) {
        return entered;
    }
    auto search = search_and_choose(model, open_options, all_open);
    if (!search) {
        return std::unexpected(std::move(search.error()));
    }
    if (auto saved = save_and_reopen(output_dir, "open-d", model.document()); !saved) {
        return saved;
    }
    // True by construction: `search_and_choose` was given `all_open` and refuses when no candidate
    // equals it.
    receipt.open_d.insert("allOpen", Value::boolean(true));
    receipt.open_d.insert("search", std::move(*search));
    return {};
}

// Asks for a chord that does not contain the drone's note. The pins have to carry that note
// through the search as it stands, and the search must return exactly `drone_frets`.
Outcome<void> drone_fixture(const std::string& output_dir, Receipt& receipt) {
    Model model;
    if (auto entered = with_message(model.set_chord_symbol("F#7")); !entered) {
        return entered;
    }
    VoicingIntent intent;
    // Strings 4 and 5 are both held open. In standard tuning string 5 gives the melody note 64,
    // and string 4 gives 59, which is not in F#7.
    intent.fixed[drone_string] = StringFret::open();
    intent.fixed[drone_string + 1] = StringFret::open();
    intent.top_midi = drone_melody_midi;
    // All six strings must sound, so the search can't meet the intent by muting one of them.
    intent.min_strings = 6;
    if (auto set = with_message(model.set_draft_intent(intent)); !set) {
        return set;
    }
    auto search = search_and_choose(model, drone_options, drone_frets);
    if (!search) {
        return std::unexpected(std::move(search.error()));
    }
    const Document& document = model.document();
    // Checked before anything is written, so a failure here leaves neither a project file nor a
    // render for this fixture.
    if (auto held = check_pinned_drone(document, drone_frets); !held) {
        return held;
    }
    if (auto saved = save_and_reopen(output_dir, "pinned-open-drone", document); !saved) {
        return saved;
    }
    auto render =
        render_fixture(output_dir, "pinned-open-drone", document, false, PlayingStyle::Together);
    if (!render) {
        return std::unexpected(std::move(render.error()));
    }
    receipt.drone.insert("exactMelodyMidi", Value::unsigned_integer(drone_melody_midi));
    receipt.drone.insert("nonchordString", Value::unsigned_integer(drone_string));
    // The pitch class is read from the document's own account of its open strings, so the receipt
    // shows what was analysed and not a constant.
    receipt.drone.insert("pitchClass",
                         note_name_value(document.open_string_roles()[drone_string].pitch_class));
    receipt.drone.insert("render", std::move(*render));
    receipt.drone.insert("search", std::move(*search));
    return {};
}

Outcome<void> rootless_fixture(const std::string& output_dir, Receipt& receipt) {
    Model model;
    if (auto entered = with_message(model.set_chord_symbol("Cmaj7")); !entered) {
        return entered;
    }
    VoicingIntent intent;
    // Interval 0 is the root itself. Cmaj7 without its C leaves E, G and B, which three strings
    // can just hold.
    intent.omitted_intervals = {0};
    intent.min_strings = 3;
    if (auto set = with_message(model.set_draft_intent(intent)); !set) {
        return set;
    }
    auto search = search_and_choose(model, rootless_options, std::nullopt);
    if (!search) {
        return std::unexpected(std::move(search.error()));
    }
    // Run before the shape is stored, so what enters the library is already known to be realized
    // and free of C.
    if (auto rootless = check_rootless_draft(model.document()); !rootless) {
        return rootless;
    }
    auto id = with_message(model.save_personal_shape(rootless_shape_name));
    if (!id) {
        return std::unexpected(std::move(id.error()));
    }
    // Taken as copies because the recall below writes to the draft; references into the document
    // could end up comparing the draft with itself.
    const Shape saved_shape = model.document().draft;
    const VoicingIntent saved_intent = model.document().draft_intent;
    if (auto recalled = with_message(model.use_personal_shape(*id, false)); !recalled) {
        return recalled;
    }
    const Document& document = model.document();
    const VoicingIntent& recalled = document.draft_intent;
    // The shape must match as a whole. From the intent, the omitted intervals and the limits on
    // top and bass are compared, since these are what make the voicing rootless and fix its outer
    // notes.
    const bool kept = document.draft == saved_shape &&
                      recalled.omitted_intervals == saved_intent.omitted_intervals &&
                      recalled.top == saved_intent.top &&
                      recalled.top_midi == saved_intent.top_midi &&
                      recalled.bass == saved_intent.bass;
    if (!kept) {
        return fail(recall_lost_intent_text);
    }
    if (auto saved = save_and_reopen(output_dir, "rootless-personal-shape", document); !saved) {
        return saved;
    }
    auto render = render_fixture(output_dir, "rootless", document, false, PlayingStyle::Together);
    if (!render) {
        return std::unexpected(std::move(render.error()));
    }
    // C is written as a constant because the symbol is fixed to Cmaj7 and `check_rootless_draft`
    // has already shown that no C sounds.
    receipt.rootless.insert("omittedRoot", note_name_value(harmony_core::PitchClass::C));
    receipt.rootless.insert("personalRecallPreservedIntent", Value::boolean(true));
    receipt.rootless.insert("render", std::move(*render));
    receipt.rootless.insert("search", std::move(*search));
    return {};
}

// The strings do not rise in pitch here: string 0 is at 64 and string 1 at 40, with strings 2 and
// 3 both at 55. Code that sorted strings by pitch or merged equal pitches would fail one of the
// checks below.
Outcome<void> custom_fixture(const std::string& output_dir, Receipt& receipt) {
    Model model;
    if (auto tuned = with_message(model.set_custom_tuning(custom_open_pitches, 0)); !tuned) {
        return tuned;
    }
    if (auto entered = with_message(model.set_chord_symbol("Em")); !entered) {
        return entered;
    }
    VoicingIntent intent;
    // With every string pinned open, only one realization can satisfy the intent, and it is the
    // `all_open` that the search must return.
    intent.fixed.fill(StringFret::open());
    intent.top_midi = drone_melody_midi;
    // The lowest open pitch is 40, on string 1 and not on string 0; 40 % 12 = 4, which is E, so
    // this bass agrees with the pins.
    intent.bass = harmony_core::PitchClass::E;
    intent.min_strings = 6;
    if (auto set = with_message(model.set_draft_intent(intent)); !set) {
        return set;
    }
    auto search = search_and_choose(model, open_options, all_open);
    if (!search) {
        return std::unexpected(std::move(search.error()));
    }
    const Document& document = model.document();
    if (auto pitches = check_custom_pitches(document, custom_open_pitches); !pitches) {
        return pitches;
    }
    // The document's pitches and the compiled performance are checked separately, because a
    // register could be right in the first and still change on the way to the second.
    if (auto schedule = check_custom_schedule(document, custom_open_pitches); !schedule) {
        return schedule;
    }
    if (auto saved = save_and_reopen(output_dir, "custom-absolute-tuning", document); !saved) {
        return saved;
    }
    auto render = render_fixture(output_dir, "custom-absolute-tuning", document, false,
                                 PlayingStyle::Together);
    if (!render) {
        return std::unexpected(std::move(render.error()));
    }
    receipt.custom.insert("openMidi", pitches_value(custom_open_pitches));
    // Read from the document, whereas `openMidi` is the constant that was put in. After
    // `check_custom_pitches` the two lists are equal, and the receipt shows both.
    receipt.custom.insert("realizedMidi", midi_value(document.sounding_pitches(all_open)));
    receipt.custom.insert("reentrant", Value::boolean(true));
    receipt.custom.insert("render", std::move(*render));
    receipt.custom.insert("search", std::move(*search));
    // These are string numbers, not pitches: strings 2 and 3 share pitch 55 in
    // `custom_open_pitches`.
    receipt.custom.insert("unisonStrings", Value::array(Array{Value::unsigned_integer(2),
                                                              Value::unsigned_integer(3)}));
    return {};
}

} // namespace

// Needs both halves: the open string is analysed as foreign to the chord, and the frets' highest
// note is the melody.
Outcome<void> check_pinned_drone(const Document& document, const Frets& frets) {
    const bool outside_chord =
        document.open_string_roles()[drone_string].chord_tone == ChordToneRole::NotChordTone;
    // Starts empty, so if all strings are muted it stays empty, compares unequal to 64 and fails.
    // For 42, 49, 54, 58, 59, 64 it ends at 64.
    std::optional<std::uint8_t> highest;
    for (const auto& pitch : document.sounding_pitches(frets)) {
        if (pitch && (!highest || *pitch > *highest)) {
            highest = pitch;
        }
    }
    return ensure(outside_chord && highest == drone_melody_midi, drone_reinterpreted_text);
}

Outcome<void> check_rootless_draft(const Document& document) {
    // Must come before the pitches are calculated, since a draft without frets has nothing to
    // dereference. It also keeps an unrealized draft from passing merely because it sounds no C.
    if (!document.draft.frets) {
        return fail(rootless_unrealized_text);
    }
    const SoundingPitches pitches = document.sounding_pitches(*document.draft.frets);
    // MIDI pitches divisible by 12 are C in any octave: 48 and 60 match, while 64 % 12 = 4 does
    // not. Muted strings are passed over.
    const bool sounds_c =
        std::ranges::any_of(pitches, [](const auto& pitch) { return pitch && *pitch % 12 == 0; });
    return ensure(!sounds_c, rootless_sounds_root_text);
}

// Compares string by string and in absolute pitch, so a note an octave off or two exchanged
// strings fail. A muted string is an empty optional and never equals a pitch.
Outcome<void> check_custom_pitches(const Document& document, const OpenPitches& pitches) {
    const SoundingPitches sounding = document.sounding_pitches(all_open);
    bool exact = true;
    for (std::size_t s = 0; s < string_count; ++s) {
        exact = exact && sounding[s] == pitches[s];
    }
    return ensure(exact, custom_pitches_lost_text);
}

// Compiles the preview as a performance and then follows each string's events into a synth note
// sequence, so the pitch is checked where the player would read it.
Outcome<void> check_custom_schedule(const Document& document, const OpenPitches& pitches) {
    const PerformanceOptions preview{PerformanceMode::ShapeAudition, false, 4, 1};
    const auto performance = render_performance(document, preview.packed(), PlayingStyle::Together,
                                                fixture_sample_rate, SoundSettings{});
    if (!performance) {
        return std::unexpected(performance.error());
    }
    for (std::size_t s = 0; s < string_count; ++s) {
        // Events carry a start and an end, whereas a scene note wants a start and a length: an
        // event from 100 to 148 becomes a note of length 48.
        std::vector<synth_core::SceneNote> notes;
        for (const sequencer_core::StringEvent& event : performance->compiled.events[s]) {
            notes.push_back({event.start, event.end - event.start, event.detune_cents,
                             event.velocity, event.pitch});
        }
        const synth_core::NoteSequence sequence(std::move(notes));
        // The count is tested first, because `front()` on an empty sequence is undefined. A silent
        // string and a string struck twice both fail, even at the right pitch.
        const bool one_at_pitch =
            sequence.notes().size() == 1 && sequence.notes().front().key == pitches[s];
        if (!one_at_pitch) {
            return fail(custom_schedule_changed_text);
        }
    }
    return {};
}

Outcome<Value> check_musical_constraints(const std::string& output_dir) {
    Receipt receipt;
    // The list works because all four functions share one signature, so a new fixture needs the
    // same one. They run in this order and the first failure ends the loop.
    for (const auto fixture : {open_d_fixture, drone_fixture, rootless_fixture, custom_fixture}) {
        if (auto done = fixture(output_dir, receipt); !done) {
            return std::unexpected(std::move(done.error()));
        }
    }
    // `projectRoundtrips` can be a plain true, since each of the four fixtures returns early
    // unless its own save and reopen succeeded. The receipt's objects are moved out, so it can't
    // be read after this.
    return Value::object(Object::from_members({
        {"customAbsoluteTuning", Value::object(std::move(receipt.custom))},
        {"openD", Value::object(std::move(receipt.open_d))},
        {"pinnedNonchordOpen", Value::object(std::move(receipt.drone))},
        {"projectRoundtrips", Value::boolean(true)},
        {"rootless", Value::object(std::move(receipt.rootless))},
        {"schema", Value::string(std::string(musical_constraints_schema))},
        {"scope", Value::string(std::string(constraints_scope))},
    }));
}

} // namespace lutmora_engine::acceptance
