// The applied trace as a JSON file beside the audio it describes: each
// command the engine applied, with the frame at which it applied it.
#pragma once

#include "service/acceptance/performance/render.hpp"
#include "service/acceptance/support/artifacts.hpp"

#include <lutmora_engine/infra/json/value.hpp>

#include <span>
#include <string>
#include <string_view>

namespace lutmora_engine::acceptance {

inline constexpr std::string_view trace_schema = "lutmora.applied-performance-trace.v1";
inline constexpr std::string_view trace_file_suffix = ".trace.json";

// {"action": {...}, "frame": n, "string": s}; the action tagged by `kind`
// ("attack" with `detune_cents`, `pitch` and `velocity`, "release" with
// `pitch`, "choke", "unexpected"), its binary32 values widened to binary64.
[[nodiscard]] json_value::Value trace_entry_value(const AppliedTraceEntry& entry);

// The entries in their order, as one array.
[[nodiscard]] json_value::Value trace_events_value(std::span<const AppliedTraceEntry> trace);

// Writes `name` + ".trace.json" in `output_dir`: `durationSeconds` (null
// when not finite), `events`, `frames`, `origin`, `sampleRate`, `schema`.
// Gives the file name (not the path), or the write's failure.
[[nodiscard]] Outcome<std::string>
write_trace_file(const std::string& output_dir, std::string_view name, const TracedRender& render);

} // namespace lutmora_engine::acceptance
