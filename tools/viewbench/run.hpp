// One bench run: a scene driven through its steps on simulated input, one
// frame every 1/60 s of simulated time (time 0 in frame 1), headless or in a
// real window, then the dump, the screenshot and the probes.
#pragma once

#include "options.hpp"
#include "scene.hpp"
#include "steps.hpp"

#include <quira_kit/host/host.hpp>
#include <quira_kit/host/widget_registry.hpp>
#include <quira_kit/platform/window.hpp>

#include <iosfwd>
#include <span>
#include <string>

namespace viewbench {

enum class Exit : int {
    Ok = 0,
    Failed = 1,        // the window or an output file failed
    Usage = 2,         // the command line or a scene setting is wrong
    UnknownWidget = 3, // a step names a widget the last frame does not have
    NotReached = 4,    // an until step's label did not come within its deadline
};

// Whether the until step's target reads its label in the last frame; what
// the run says when it never did.
[[nodiscard]] bool reads(const quira_kit::WidgetRegistry& widgets, const step::Until& until);
[[nodiscard]] std::string not_reached_text(const quira_kit::WidgetRegistry& widgets,
                                           const step::Until& until);

// What ends every run: the dump, then the window's screenshot and probes
// (read from `window`, which may be null headless).
[[nodiscard]] Exit write_outputs(const Options& options, quira_kit::Host& host,
                                 const BenchRecord& record, quira_kit::platform::Window* window,
                                 std::ostream& out, std::ostream& err);

// Runs `options` over the scenes of `scenes`; the dump (to standard output)
// and probe lines go to `out`, errors to `err`.
[[nodiscard]] Exit run_bench(const Options& options, std::span<const SceneRow> scenes,
                             std::ostream& out, std::ostream& err);

} // namespace viewbench
