// Trace files: the entry objects and the delivery form of the file.
#include "service/acceptance/performance/files.hpp"

#include <base_core/file/posix.hpp>
#include <base_core/overloaded.hpp>

namespace lutmora_engine::acceptance {
namespace {

using json_value::Object;
using json_value::Value;

// Turns a list of applied actions into a JSON document, built from the inside out: an action
// becomes a tagged object, an entry wraps that object with its frame and string, and the entries
// become one array. `write_trace_file` puts that array beside the render's length and rate and
// hands the whole document to `write_json_artifact`. The value builders touch no file, so they
// also serve callers that only want the JSON.
constexpr std::string_view trace_origin =
    "SynthEngine::process_block_checked_observed via PerformanceRenderer";

// Each alternative has its own lambda and there is no catch-all, so a new kind of action fails to
// compile until it is given a form here. Widening a float is exact, which also shows its rounding:
// 0.1f comes out as about 0.100000001490116.
Value action_value(const AppliedAction& action) {
    return std::visit(
        base_core::Overloaded{
            [](const Attack& attack) {
                return Value::object(Object::from_members({
                    {"detune_cents", Value::binary64(static_cast<double>(attack.detune_cents))},
                    {"kind", Value::string("attack")},
                    {"pitch", Value::unsigned_integer(attack.pitch)},
                    {"velocity", Value::binary64(static_cast<double>(attack.velocity))},
                }));
            },
            [](const Release& release) {
                return Value::object(Object::from_members({
                    {"kind", Value::string("release")},
                    {"pitch", Value::unsigned_integer(release.pitch)},
                }));
            },
            [](const Choke&) {
                return Value::object(Object::from_members({{"kind", Value::string("choke")}}));
            },
            [](const Unexpected&) {
                return Value::object(Object::from_members({{"kind", Value::string("unexpected")}}));
            },
        },
        action);
}

} // namespace

Value trace_entry_value(const AppliedTraceEntry& entry) {
    return Value::object(Object::from_members({
        {"action", action_value(entry.action)},
        {"frame", Value::unsigned_integer(entry.frame)},
        {"string", Value::unsigned_integer(entry.string)},
    }));
}

Value trace_events_value(std::span<const AppliedTraceEntry> trace) {
    json_value::Array events;
    events.reserve(trace.size());
    for (const AppliedTraceEntry& entry : trace) {
        events.push_back(trace_entry_value(entry));
    }
    return Value::array(std::move(events));
}

Outcome<std::string> write_trace_file(const std::string& output_dir, std::string_view name,
                                      const TracedRender& render) {
    // Kept apart from the joined path because the bare name is what the caller gets back: "riff"
    // gives "riff.trace.json".
    std::string file_name = std::string(name) + std::string(trace_file_suffix);
    const std::uint64_t frames = render.frames();
    // Both sides are widened before dividing, so 72,000 frames at 48,000 Hz give 1.5 and not 1.
    const double duration = static_cast<double>(frames) / static_cast<double>(render.sample_rate);
    const Value document = Value::object(Object::from_members({
        {"durationSeconds", Value::binary64(duration)},
        {"events", trace_events_value(render.trace)},
        {"frames", Value::unsigned_integer(frames)},
        {"origin", Value::string(std::string(trace_origin))},
        {"sampleRate", Value::unsigned_integer(render.sample_rate)},
        {"schema", Value::string(std::string(trace_schema))},
    }));
    if (auto written =
            write_json_artifact(base_core::posix::join_path(output_dir, file_name), document);
        !written) {
        return std::unexpected(std::move(written.error()));
    }
    return file_name;
}

} // namespace lutmora_engine::acceptance
