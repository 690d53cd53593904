// The per-frame update: on a frame's first pass the services are polled,
// the status line composed and the frame snapshot built; every pass draws
// from the snapshot; the first accepted pass makes the views' edits real,
// executes the actions, keeps the follow-up requests current and, while
// closing, stops every service without ever blocking.
#pragma once

#include "records/frame_snapshot.hpp"
#include "records/ui_action.hpp"
#include "state/app_state.hpp"

#include <quira_kit/host/host.hpp>

#include <lutmora_engine/infra/audio/session/controller.hpp>
#include <lutmora_engine/service/mailbox/latest_request_client.hpp>
#include <lutmora_engine/service/preferences/state.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lutmora::state::behaviour {

inline constexpr std::string_view obsolete_completion_text =
    "An obsolete file completion was ignored";

// What the end the system asked for writes on standard error before the
// recovery service's shutdown failure, which it does not wait on.
inline constexpr std::string_view recovery_end_failure_prefix =
    "lutmora: recovery could not finish: ";

// The longest the close waits for a service once the shutdown has asked it
// to stop; one still running then is named on standard error and left to end
// with the program. The recovery service writes a pending snapshot at once
// when stopped and is waited for first.
inline constexpr std::chrono::milliseconds shutdown_deadline{2000};
static_assert(shutdown_deadline >=
                  std::max({file_worker_stop_deadline, lutmora_engine::audio_join_timeout,
                            lutmora_engine::preferences_stop_deadline,
                            lutmora_engine::mailbox::job_stop_deadline}),
              "no service's own stop deadline passes the close's");

// One pass of the frame on `host`.
void run_frame(AppState& state, quira_kit::Host& host, const WorkspaceDrawer& draw);

// Steps of the first pass, in order: the preferences, search, file,
// recovery and recommendation results applied, the deferred close, and the
// authored-hand notice's shadowing (the audio snapshot it read is returned).
lutmora_engine::AudioSessionModel poll_services(AppState& state);

// The status line: the first of the recovery states, the status notice
// (else the audio message, else the preferences message), the authored-hand
// notice, "Closing…", "Loading preferences…", "Waiting for file
// operation…", "Finding playable shapes…", "Opening audio output…",
// "Playing", "Ready"; fixed texts in the interface language.
[[nodiscard]] std::string status_line(const AppState& state,
                                      const lutmora_engine::AudioSessionModel& audio);

// After the accepted pass of `snapshot`: the view state written back, the
// audio settings pushed, the actions executed, the recommendation request
// kept current, the recovery revision published, changed preferences saved,
// and while closing the shutdown sequence.
void after_accepted_pass(AppState& state, quira_kit::Host& host, FrameSnapshot& snapshot);

// One step of the shutdown: true once every service has finished (the
// window's close is then sent), else the close is cancelled and a repaint
// asked for, so that the next frame tries again.
bool run_shutdown(AppState& state, quira_kit::Host& host);

} // namespace lutmora::state::behaviour
