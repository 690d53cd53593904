// The headless acceptance run behind `lutmora --acceptance-smoke
// --output-dir DIR`: on fixed fixtures it drives the music core, the
// editing model, the voicing search, the project file and the shared
// performance renderer offline, leaves every artifact and a final report in
// DIR, and returns that report.
#pragma once

#include <lutmora_engine/infra/json/value.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace lutmora_engine {

// Runs every step of the suite in order on the calling thread, with no
// window, audio device or network. `output_dir` must name an existing empty
// directory (a link to one counts), else "Evidence output must be an
// existing empty directory" and nothing is written. Gives the final report
// (the document written to DIR/report.json), or the first failing step's
// sentence unchanged; artifacts written before a failure stay.
[[nodiscard]] std::expected<json_value::Value, std::string>
run_acceptance_smoke(std::string_view output_dir);

} // namespace lutmora_engine
