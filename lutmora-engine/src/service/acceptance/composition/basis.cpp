// The composition fixture, the project round trip and the physical-state
// record.
#include "service/acceptance/composition/basis.hpp"

#include "service/acceptance/support/fixtures.hpp"

#include <lutmora_engine/infra/file/system_error.hpp>
#include <lutmora_engine/infra/project/document_json.hpp>
#include <lutmora_engine/infra/project/enumeration_json.hpp>
#include <lutmora_engine/infra/project/intent_json.hpp>
#include <lutmora_engine/infra/project/project_file.hpp>

#include <base_core/file/posix.hpp>
#include <base_core/utf8.hpp>

#include <harmony_core/note/pitch_class.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace lutmora_engine::acceptance {
namespace {

using harmony_core::PitchClass;
using json_value::Array;
using json_value::Object;
using json_value::Value;

// The three chords after the rootless one, each on the positions a user
// picks for it.
struct FixtureChord {
    std::string_view symbol;
    Frets frets;
};
// Short names let the tables below read like chord charts, with x for a muted string, o for an
// open one and f(n) for a fretted one.
constexpr StringFret x = StringFret::mute();
constexpr StringFret o = StringFret::open();
constexpr StringFret f(std::uint8_t fret) {
    return StringFret::fretted(fret);
}
// Entries run from string 0 to string 5, matching composition_open_pitches. On that tuning the G
// shape sounds 67, 47, 50, 55, 59, 67, so string 0 is not the lowest note here. The array order is
// also the order in which the steps are appended.
constexpr std::array<FixtureChord, 3> following_chords{{
    {"G", {f(3), f(2), o, o, o, f(3)}},
    {"Am", {x, o, f(2), f(2), f(1), o}},
    {"F", {f(1), f(3), f(3), f(2), f(1), f(1)}},
}};

Value draft_json(const Document& document) {
    return Value::object(Object::from_members({
        {"intent", project_json::to_value(document.draft_intent)},
        {"midi", sounding_midi_value(document, document.draft.frets)},
        {"shape", project_json::to_value(document.draft)},
    }));
}

// Both names come from the project file's own enumeration tables, so the record spells a mode or
// tonic the way a saved project does.
Value key_json(const harmony_core::TonalKey& key) {
    return Value::object(Object::from_members({
        {"mode", Value::string(std::string(variant_name(project_json::scale_mode_type, key.mode)))},
        {"tonic",
         Value::string(std::string(variant_name(project_json::note_name_type, key.tonic)))},
    }));
}

Value open_midi_json(const Document& document) {
    Array open;
    for (const std::uint8_t pitch : document.sounding_open_pitches()) {
        open.push_back(Value::unsigned_integer(pitch));
    }
    return Value::array(std::move(open));
}

// A muted string is an empty entry and is passed over before its pitch is read. Octave does not
// matter, because only the pitch class is compared.
bool sounds_pitch_class(const SoundingPitches& pitches, PitchClass pitch_class) {
    for (const auto& pitch : pitches) {
        if (pitch && harmony_core::pitch_class_of(*pitch) == pitch_class) {
            return true;
        }
    }
    return false;
}

} // namespace

VoicingIntent rootless_intent() {
    VoicingIntent intent;
    // The empty entries leave strings 2 to 4 unconstrained by position, and rootless_frets fills
    // them with 9, 9 and 8. String 1 at fret 7 sounds 45 + 7 = 52, which is the E that the bass
    // constraint asks for.
    intent.fixed = {x, f(7), std::nullopt, std::nullopt, std::nullopt, x};
    intent.top = PitchClass::G;
    // This fixes the octave as well as the note: string 4 at fret 8 gives 59 + 8 = 67. It must
    // stay in step with context_top_midi in delivery.cpp, which the recommended shapes are
    // measured against.
    intent.top_midi = 67;
    intent.bass = PitchClass::E;
    // Interval 0 is the root itself, here C. check_fixture_registers later confirms that no string
    // sounds it.
    intent.omitted_intervals = {0};
    // rootless_frets sounds exactly four strings, so it meets this minimum with none to spare.
    intent.min_strings = 4;
    intent.allow_inner_mutes = false;
    intent.keep_shape = true;
    intent.author_fingering = true;
    return intent;
}

// Each check is called only after the one before it has passed, so a later check may rely on what
// an earlier one established or changed. Callers use this to test a size or an optional first and
// index or dereference it afterwards. An empty list passes.
Outcome<void> in_order(std::initializer_list<std::function<Outcome<void>()>> checks) {
    for (const auto& check : checks) {
        if (auto passed = check(); !passed) {
            return passed;
        }
    }
    return {};
}

Outcome<Document> check_fixture_registers() {
    Model model;
    // The lambdas capture the model by reference and run one after another on it, so each edit
    // sees the result of the previous ones. The draft must have its symbol, intent and positions
    // before it is saved to the library and appended as step 0.
    auto built = in_order({
        [&] { return settled(model.set_custom_tuning(composition_open_pitches, 0)); },
        [&] { return settled(model.set_chord_symbol(rootless_symbol)); },
        [&] { return settled(model.set_draft_intent(rootless_intent())); },
        [&] { return settled(model.choose_candidate(rootless_frets)); },
        [&] { return settled(model.save_personal_shape(rootless_library_name)); },
        [&] { return settled(model.append_draft()); },
    });
    // A failure inside one pass is reported at the top of the next. If Am is refused, the pass for
    // F returns that message before touching the model, and a refusal of F itself is caught by the
    // test after the loop.
    for (const FixtureChord& chord : following_chords) {
        if (!built) {
            return std::unexpected(std::move(built.error()));
        }
        model.detach_draft();
        // The default intent goes in before the new symbol, so the fixed strings, E bass and G4
        // top of the rootless chord are not left constraining G, Am or F.
        built = in_order({
            [&] { return settled(model.set_draft_intent(VoicingIntent{})); },
            [&] { return settled(model.set_chord_symbol(chord.symbol)); },
            [&] { return settled(model.choose_candidate(chord.frets)); },
            [&] { return settled(model.append_draft()); },
        });
    }
    if (!built) {
        return std::unexpected(std::move(built.error()));
    }
    // 180 BPM with one beat a step, as one undoable edit.
    model.commit_unchecked();
    // The document is copied out of the model, and the selection is made on the copy. Step 0 is
    // the rootless chord, and the context placement cases later start from this selection.
    Document fixture = model.document();
    fixture.select_step(0);
    auto checked = in_order({
        [&] { return settled(fixture.validate()); },
        [&] {
            // Pitches are compared string by string, so string 0 must still be 64 above string 1
            // at 45. Sorting the strings or moving one by an octave would fail here.
            return ensure(fixture.sounding_open_pitches() == composition_open_pitches,
                          registers_changed_text);
        },
        [&] {
            // Frets 7, 9, 9 and 8 on open pitches 45, 50, 55 and 59 sound 52, 59, 64 and 67, that
            // is E, B, E and G, with no C among them.
            return ensure(
                !sounds_pitch_class(fixture.sounding_pitches(rootless_frets), PitchClass::C),
                omitted_root_sounds_text);
        },
    });
    if (!checked) {
        return std::unexpected(std::move(checked.error()));
    }
    return fixture;
}

// The path is walked one component at a time, and the last usable one wins. "a/b/" and "a/b/."
// both give "b", while "/" and an empty path give an empty string. A ".." is refused only in last
// place, so "../a" gives "a".
std::string file_name_text(std::string_view path) {
    std::string_view last;
    std::size_t start = 0;
    while (start <= path.size()) {
        // When no slash remains, find returns npos and the minimum clamps it to the path's length.
        // The next start is then one past that length, which ends the loop.
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view component = path.substr(start, end - start);
        if (!component.empty() && component != ".") {
            last = component;
        }
        start = end + 1;
    }
    if (last.empty() || last == ".." || !base_core::is_valid_utf8(last)) {
        return {};
    }
    return std::string(last);
}

Outcome<Value> check_project_roundtrip(const std::string& directory, std::string_view name,
                                       const Document& document) {
    const std::string path = base_core::posix::join_path(
        directory, std::string(name) + std::string(project_file_suffix));
    if (auto saved = settled(project_file::save(path, document)); !saved) {
        return std::unexpected(std::move(saved.error()));
    }
    return confirm_roundtrip(path, document);
}

Outcome<Value> confirm_roundtrip(const std::string& path, const Document& document) {
    auto reopened = with_message(project_file::open(path));
    if (!reopened) {
        return std::unexpected(std::move(reopened.error()));
    }
    // The whole document is compared before the size is read, so a record is produced only for a
    // file that reopened equal. That is why its roundtrip member can be a constant true.
    if (auto same = ensure(*reopened == document, composition_roundtrip_changed_text); !same) {
        return std::unexpected(std::move(same.error()));
    }
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        // errno is read straight after the failed stat, before another call can overwrite it.
        return std::unexpected(system_error_text(errno));
    }
    return Value::object(Object::from_members({
        {"bytes", Value::unsigned_integer(static_cast<std::uint64_t>(status.st_size))},
        {"file", Value::string(file_name_text(path))},
        {"roundtrip", Value::boolean(true)},
    }));
}

Value sounding_midi_value(const Document& document, const std::optional<Frets>& frets) {
    if (!frets) {
        return Value();
    }
    return midi_value(document.sounding_pitches(*frets));
}

// The pitches come from the step's own frets but need the document for its tuning, so a step must
// be passed together with the document it belongs to.
Value step_json(const Step& step, std::size_t index, const Document& document) {
    return Value::object(Object::from_members({
        {"beats", Value::unsigned_integer(step.beats)},
        {"index", Value::unsigned_integer(index)},
        {"intent", project_json::to_value(step.intent)},
        {"midi", sounding_midi_value(document, step.shape.frets)},
        {"shape", project_json::to_value(step.shape)},
    }));
}

Value build_basis(const Document& document) {
    Array steps;
    // The index recorded for each step is its zero-based position, the same numbering the
    // placement records use.
    for (std::size_t index = 0; index < document.steps.size(); ++index) {
        steps.push_back(step_json(document.steps[index], index, document));
    }
    return Value::object(Object::from_members({
        {"capo", Value::unsigned_integer(document.capo)},
        {"draft", draft_json(document)},
        {"key", key_json(document.key)},
        {"openMidi", open_midi_json(document)},
        {"steps", Value::array(std::move(steps))},
    }));
}

// Each caller gets its own model, so edits, undo and redo made on it leave the document passed in
// unchanged.
Outcome<Model> fresh_model(const Document& document) {
    Model model;
    if (auto loaded = settled(model.load_document(document)); !loaded) {
        return std::unexpected(std::move(loaded.error()));
    }
    return model;
}

Outcome<void> check_whole_tone_shift(const Document& first_document, const Frets& first,
                                     const Document& second_document, const Frets& second) {
    const SoundingPitches before = first_document.sounding_pitches(first);
    const SoundingPitches after = second_document.sounding_pitches(second);
    for (std::size_t s = 0; s < string_count; ++s) {
        // A sounding string passes only if it also sounded before and rose by exactly two
        // semitones: 52 to 54 passes, 52 to 53 fails. A string silent afterwards must have been
        // silent before, so a note gained or lost fails too.
        const bool shifted = after[s] ? before[s] && *before[s] + 2 == *after[s] : !before[s];
        if (!shifted) {
            return fail(uneven_whole_tone_text);
        }
    }
    return {};
}

} // namespace lutmora_engine::acceptance
