// One performance of a document, prepared once and played everywhere: the
// audition on the device, the WAV export and the headless checks all turn a
// document into this value, so what is heard, exported and checked are the
// same samples.
#pragma once

#include <lutmora_engine/infra/audio/runtime/performance/performance_options.hpp>
#include <lutmora_engine/infra/audio/session/planning/playing_style.hpp>
#include <lutmora_engine/infra/settings/sound_settings.hpp>

#include <rhythm_core/timeline/frame/cursor/frame_cursor.hpp>
#include <rhythm_core/timeline/frame_timeline.hpp>

#include <sequencer_core/string_performance/entry/compiled.hpp>
#include <sequencer_core/string_performance/entry/plan.hpp>

#include <synth_core/synth/engine/command/event_payload.hpp>
#include <synth_core/synth/engine/control/engine_description.hpp>
#include <synth_core/synth/engine/render/timed_event.hpp>
#include <synth_core/synth/engine/render/timed_event_frames.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace lutmora_engine {

struct Document;

// The timeline a performance is played from: engine events at their frames.
using EngineTimeline = rhythm_core::FrameTimeline<synth_core::TimedEvent, synth_core::EventPayload>;
using EngineCursor = rhythm_core::FrameCursor<synth_core::TimedEvent, synth_core::EventPayload>;

// The most strokes one performance strikes over all its passes.
inline constexpr std::uint64_t most_performance_strokes = 32'768;

struct PreparedPerformance {
    // The six string tracks, lowest string first, each a fretboard string
    // model configured with its open note, the capo and its string index.
    synth_core::EngineDescription engine_description;
    // The start frame of every step of every pass, pass after pass.
    std::vector<std::uint64_t> absolute_step_starts;
    // The notes of every string (in time order), the chokes and the ordered
    // string commands of all passes, compiled once through.
    sequencer_core::CompiledPerformance compiled;
    // What is played: the compiled commands as engine events, once through,
    // or the loop's prologue, cycle and endings.
    EngineTimeline frame_timeline;
    std::uint64_t total_frames = 0; // all passes; one pass of a loop
    std::uint64_t beat_span = 0;    // the beats of all passes
    std::uint64_t step_count = 0;   // the steps of one pass
    std::uint32_t sample_rate = 0;
    bool progression = false; // the document's steps were played
    SoundSettings sound;      // the tone it renders with
    // A loop: it plays until it is finished or stopped.
    bool unbounded_loop = false;
};

// Prepares the performance of `document` that `options` (a packed
// `PerformanceOptions`) asks for at `sample_rate` with `sound`. The first
// refusal, in order: the document's check; the tone's check; a rate of 8000
// to 384000 ("Unsupported sample rate"); the options, unless ShapeAudition:
// 1 to 16 current beats, 1 to 16 repeats, a loop only for Progression with
// one repeat, and a mode byte that names a mode ("Performance options exceed
// their supported bounds"); open strings of C1 to C7 and a capo of at most
// 12 ("invalid physical string source"); for the draft of a document with
// steps, the progression's own schedule and compile (so the draft is never
// played while the progression cannot be); the schedule; more than 32768
// strokes over all passes ("Performance contains too many scheduled
// attacks"); the compile (and the loop's resolution); the engine timeline;
// the engine description. Every refusal is the user-facing sentence.
//
// The total is, except for ShapeAudition (whose planned length stands),
// repeats × rate × 60 × beats ÷ BPM frames with the one division last; pass
// j starts j × rate × 60 × beats ÷ BPM frames in. Attacks become note-ons,
// releases note-offs and chokes the silence-all note event of the string's
// track.
[[nodiscard]] std::expected<PreparedPerformance, std::string>
render_performance(const Document& document, std::uint32_t options, PlayingStyle style,
                   std::uint32_t sample_rate, const SoundSettings& sound);

namespace performance {

// Refuses `strokes_per_pass` × `passes` strokes beyond 32768 (or beyond the
// 64-bit range) with "Performance contains too many scheduled attacks".
[[nodiscard]] std::expected<void, std::string> check_stroke_count(std::uint64_t strokes_per_pass,
                                                                  std::uint64_t passes);

// The steps one pass plays, before they are repeated and compiled.
struct PerformanceSchedule {
    std::vector<sequencer_core::StepPlan> steps;
    std::vector<std::uint64_t> step_starts; // the planner's
    std::uint64_t planned_total_frames = 0; // the planner's
    std::uint64_t total_beats = 0;          // of the scheduled steps
};

// One pass of `document` as `options` asks: the planner strikes a copy
// without connections (for CurrentShape the draft as one step of the
// current beats), and the scheduled steps (the document's own, or the draft
// for 4 beats under ShapeAudition and the current beats under
// CurrentShape) keep their connections (ShapeAudition re-plucks every
// string whatever the draft's connections), take a string source for every
// sounding string on `context`, span from their planned start to the next
// one (the last to the planned total), hold the planned notes starting
// within them as strokes in attack order (strokes at one frame in string
// order) and let tied notes go 12 ms before their end (not under
// ShapeAudition). Refused with the planner's sentence, "Choose a shape for "
// and the shape's label, or "invalid physical string source" for a fret
// above 24 − capo or a pitch above 127.
[[nodiscard]] std::expected<PerformanceSchedule, std::string>
build_schedule(const Document& document, const PerformanceOptions& options, PlayingStyle style,
               std::uint32_t sample_rate, const sequencer_core::PhysicalContext& context);

} // namespace performance
} // namespace lutmora_engine
