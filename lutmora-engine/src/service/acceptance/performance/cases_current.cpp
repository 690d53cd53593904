// The draft alone and two strings at one pitch: a Current export seeds each
// repeat afresh and refuses a document whose Tie has no pick before it, and
// choking one of two unison strings leaves the other untouched.
#include "service/acceptance/performance/cases.hpp"

#include "service/acceptance/performance/delivery.hpp"
#include "service/acceptance/performance/midi.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/project/document_json.hpp>
#include <lutmora_engine/service/export/publish_export.hpp>

#include <base_core/file/posix.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace lutmora_engine::acceptance {
namespace {

using json_value::Object;
using json_value::Value;

// These shorthands let the connection table below read as phrases, one row per step.
constexpr StringConnection R = StringConnection::Repluck;
constexpr StringConnection T = StringConnection::Tie;
constexpr StringConnection C = StringConnection::Choke;

constexpr std::string_view current_name = "current-incoming-tie";
constexpr std::uint8_t current_beats = 2;
constexpr std::uint8_t current_repeats = 2;
// Two repeats of one two-beat gate give one attack and one release each.
constexpr ExpectedCounts current_counts{2, 2, 0};

constexpr std::string_view unison_name = "reentrant-unison-independent-choke";
// Each string is plucked once and released once. Choking string 0 shows up both as its release and
// as the one choke.
constexpr ExpectedCounts unison_counts{2, 2, 1};
// Strings 0 and 5 both sound E4.
constexpr OpenPitches reentrant_tuning{64, 40, 55, 55, 59, 64};
constexpr std::uint8_t unison_pitch = 64;
// The string numbers also serve as MIDI channel numbers in check_unison, which relies on string n
// being written on channel n.
constexpr std::uint8_t first_unison_string = 0;
constexpr std::uint8_t second_unison_string = 5;
// The connections of (string 0, string 5) per step; the others repluck.
constexpr std::array<std::pair<StringConnection, StringConnection>, 3> unison_connections{{
    {R, R},
    {T, T},
    {C, T},
}};
// The third step's start, where string 0 is choked, and where string 5's
// three-beat gate ends.
constexpr std::uint64_t unison_choke_frame = 2 * case_step_frames;
// Three beats less the release lead: 36,000 - 576 = frame 35,424.
constexpr std::uint64_t unison_release_frame = 3 * case_step_frames - finite_release_lead_frames;

// Two beats twice make 48,000 frames, with the second repeat starting at 24,000. The render
// request in refuse_invalid_whole uses the same two constants, so both roads are asked for the
// same music.
ExportOptions current_options() {
    ExportOptions options = together_options();
    options.scope = ExportScope::Current;
    options.repeats = current_repeats;
    options.current_beats = current_beats;
    return options;
}

// The fixture R, T with the draft standing for its second step: the same
// shape and its incoming Tie. The draft of a document mirrors the selected
// step, so that step is selected.
Outcome<Document> current_document() {
    auto document = one_string_fixture(tie_phrase, false);
    if (!document) {
        return document;
    }
    // The reference stays valid because only the draft and the cursor change below, not the list
    // of steps.
    const Step& second = document->steps[1];
    document->draft = second.shape;
    document->draft_performance = second.performance;
    // The cursor counts from zero, so 1 selects the second step.
    document->cursor = 1;
    // The fixture was checked before the draft and cursor were changed, so the altered document is
    // checked again.
    if (auto valid = document->validate(); !valid) {
        return std::unexpected(valid.error().message());
    }
    return document;
}

Outcome<Document> unison_document() {
    Document document;
    // The tuning must be set for the two open strings to meet at pitch 64; the shape itself only
    // says that strings 0 and 5 are open.
    document.custom_tuning = reentrant_tuning;
    document.bpm = one_string_bpm;
    const Frets frets{StringFret::open(), StringFret::mute(), StringFret::mute(),
                      StringFret::mute(), StringFret::mute(), StringFret::open()};
    const Shape shape{std::nullopt, frets, std::nullopt};
    document.draft = shape;
    for (const auto& [first, second] : unison_connections) {
        Step step{shape, 1, VoicingIntent{}, {}};
        // The four muted strings keep this default; the two sounding ones are set from the table
        // afterwards.
        step.performance.fill(R);
        step.performance[first_unison_string] = first;
        step.performance[second_unison_string] = second;
        document.steps.push_back(std::move(step));
    }
    if (auto valid = document.validate(); !valid) {
        return std::unexpected(valid.error().message());
    }
    return document;
}

// The frames of all strings are gathered together in trace order. The one caller passes a
// performance with a single sounding string, so there each frame marks one pluck.
std::vector<std::uint64_t> attack_frames(std::span<const AppliedTraceEntry> trace) {
    std::vector<std::uint64_t> frames;
    for (const AppliedTraceEntry& entry : trace) {
        if (std::holds_alternative<Attack>(entry.action)) {
            frames.push_back(entry.frame);
        }
    }
    return frames;
}

// The refusals of the whole document with the first step choked; gives the
// render's and the export's refusal texts.
struct InvalidRefusals {
    // Both texts end up in the result, so the two roads' reasons for refusing can be read side by
    // side.
    std::string prepare_error;
    std::string export_error;
};

// The broken document is written out first, so it is there to look at even when a later check
// fails. Then the render and the export must each refuse it, and last the destination must be
// absent.
Outcome<InvalidRefusals> refuse_invalid_whole(const std::string& directory,
                                              const Document& document) {
    // A Tie after a Choke has no pick to continue; the copy is not checked
    // again, so that the renderer and the export meet it as it is.
    Document broken = document;
    // The steps now read Choke, Tie on the lowest string. The draft is left alone, so a refusal
    // has to come from the steps although the request covers only the current shape.
    broken.steps[0].performance[0] = C;
    if (auto written = write_json_artifact(
            base_core::posix::join_path(directory, std::string(invalid_current_input_file)),
            project_json::to_value(broken));
        !written) {
        return std::unexpected(std::move(written.error()));
    }
    const PerformanceOptions request{PerformanceMode::CurrentShape, false, current_beats,
                                     current_repeats};
    auto prepared = render_performance(broken, request.packed(), PlayingStyle::Together,
                                       case_sample_rate, SoundSettings{});
    // Success is the failure here: a prepared performance means the broken Tie was accepted.
    if (prepared) {
        return fail(current_render_accepted_text);
    }
    const std::string destination =
        base_core::posix::join_path(directory, std::string(invalid_current_destination));
    auto exported = publish_export(broken, current_options(), destination, false);
    if (exported) {
        return fail(current_export_accepted_text);
    }
    // stat follows links and gives a nonzero result when nothing can be reached at the path. It
    // asks only whether something is there, so a file left from an earlier run would fail the
    // check too.
    struct stat status {};
    if (auto nothing = ensure(::stat(destination.c_str(), &status) != 0, current_published_text);
        !nothing) {
        return std::unexpected(std::move(nothing.error()));
    }
    // Both results are known to hold errors at this point, because each success returned above;
    // reading error() from a success would be undefined.
    return InvalidRefusals{std::move(prepared.error()), std::move(exported.error())};
}

// The note-on keys and the note-off ticks of one channel, in file order.
struct ChannelNotes {
    std::vector<std::uint8_t> note_on_keys;
    std::vector<std::uint64_t> note_off_ticks;
};

// Events of other channels and other kinds are skipped, so an unwanted extra note on this channel
// shows up as a longer list.
ChannelNotes channel_notes(const MidiEvidence& midi, std::uint8_t channel) {
    ChannelNotes notes;
    for (const MidiEvidenceEvent& event : midi.events) {
        if (event.channel != channel) {
            continue;
        }
        if (event.status == midi_note_on) {
            notes.note_on_keys.push_back(event.key);
        } else if (event.status == midi_note_off) {
            notes.note_off_ticks.push_back(event.tick);
        }
    }
    return notes;
}

// The checks go from the trace to the MIDI file to the samples, and the first failure is returned,
// so a wrong release frame is reported before the samples it would also change.
Outcome<void> check_unison(const PerformanceDelivery& delivery, const Document& document) {
    const auto& trace = delivery.render.trace;
    // Comparing whole lists demands exactly one release per string: string 0 at 24,000 and string
    // 5 at 35,424.
    if (auto released = ensure(
            release_frames(trace, first_unison_string) == std::vector{unison_choke_frame} &&
                release_frames(trace, second_unison_string) == std::vector{unison_release_frame},
            unison_releases_text);
        !released) {
        return released;
    }
    const MidiEvidence& midi = delivery.midi;
    // One entry is kept per event, not per channel, so a second All Sound Off on channel 0 would
    // give {0, 0} and fail like one on channel 5.
    std::vector<std::uint8_t> controller_channels;
    for (const MidiEvidenceEvent& event : midi.events) {
        if (event.status == midi_control_change && event.key == midi_all_sound_off) {
            controller_channels.push_back(event.channel);
        }
    }
    if (auto one_channel =
            ensure(controller_channels == std::vector{first_unison_string}, unison_controller_text);
        !one_channel) {
        return one_channel;
    }
    // Expected frames are converted with the tempo and resolution held with the MIDI events, so
    // both sides of the comparison count in the same ticks.
    const auto tick = [&midi](std::uint64_t frame) {
        return frame_to_tick(frame, case_sample_rate, midi.tempo_us_per_quarter, midi.ppq);
    };
    const std::array<std::pair<std::uint8_t, std::uint64_t>, 2> offs{{
        {first_unison_string, unison_choke_frame},
        {second_unison_string, unison_release_frame},
    }};
    for (const auto& [channel, off_frame] : offs) {
        const ChannelNotes notes = channel_notes(midi, channel);
        // Each channel must hold a single note-on with key 64 and a single note-off at its own
        // tick. A later step that struck the string again would add a second key.
        if (auto kept = ensure(notes.note_on_keys == std::vector{unison_pitch} &&
                                   notes.note_off_ticks == std::vector{tick(off_frame)},
                               unison_register_text);
            !kept) {
            return kept;
        }
    }
    // The reference is string 5 alone, held from its pluck to frame 35,424 at the highest string's
    // velocity and as long as the delivered render.
    auto reference = check_continuous_reference(document, case_sample_rate, delivery.wav.frames(),
                                                unison_release_frame, second_unison_string,
                                                highest_string_velocity, unison_pitch);
    if (!reference) {
        return std::unexpected(std::move(reference.error()));
    }
    // From then on the choked string is exact silence and only the second
    // one sounds.
    const std::size_t from = 2 * (unison_choke_frame + choke_silence_frames(case_sample_rate));
    const std::span<const float> wav(delivery.wav.pcm);
    const std::span<const float> gate(*reference);
    // The size tests come first because && stops at a failure, and taking a subspan that starts
    // past the end would be undefined.
    return ensure(wav.size() == gate.size() && wav.size() >= from &&
                      std::ranges::equal(wav.subspan(from), gate.subspan(from)),
                  unison_source_text);
}

} // namespace

Outcome<Value> run_current_incoming_tie(const std::string& directory) {
    auto document = current_document();
    if (!document) {
        return std::unexpected(std::move(document.error()));
    }
    auto current =
        deliver_performance(directory, current_name, *document, current_options(), current_counts);
    if (!current) {
        return std::unexpected(std::move(current.error()));
    }
    // Each two-beat repeat starts with its own attack.
    const std::vector<std::uint64_t> attacks = attack_frames(current->render.trace);
    // The second attack at 24,000 shows that the repeat plucks anew although the draft's
    // connection is a Tie. Any further attack would also fail the comparison.
    if (auto fresh = ensure(attacks == std::vector<std::uint64_t>{0, 2 * case_step_frames},
                            current_not_fresh_text);
        !fresh) {
        return std::unexpected(std::move(fresh.error()));
    }

    // The document passed here is the valid one just delivered; the callee breaks its own copy, so
    // this one stays as it was.
    auto refusals = refuse_invalid_whole(directory, *document);
    if (!refusals) {
        return std::unexpected(std::move(refusals.error()));
    }

    auto unison = unison_document();
    if (!unison) {
        return std::unexpected(std::move(unison.error()));
    }
    auto delivery =
        deliver_performance(directory, unison_name, *unison, together_options(), unison_counts);
    if (!delivery) {
        return std::unexpected(std::move(delivery.error()));
    }
    if (auto independent = check_unison(*delivery, *unison); !independent) {
        return std::unexpected(std::move(independent.error()));
    }

    // The two constant trues stand for checks that have already returned on failure. The attack
    // frames are the observed ones, equal to the expected pair by now, and the receipts can be
    // moved because nothing reads them afterwards.
    return Value::object(Object::from_members({
        {"currentExpectedAttackFrames", unsigned_array(attacks)},
        {"currentFresh", std::move(current->receipt)},
        {"invalidWholePhrase",
         Value::object(Object::from_members({
             {"exportError", Value::string(std::move(refusals->export_error))},
             {"inputFile", Value::string(std::string(invalid_current_input_file))},
             {"noInvalidDestinationPublished", Value::boolean(true)},
             {"prepareError", Value::string(std::move(refusals->prepare_error))},
         }))},
        {"isolatedSecondStringPcmEqualAfterFirstChoke", Value::boolean(true)},
        {"reentrantUnison", std::move(delivery->receipt)},
    }));
}

} // namespace lutmora_engine::acceptance
