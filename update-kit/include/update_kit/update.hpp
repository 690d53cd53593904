// The software updater's two entry points for the application: one call per
// frame, and the entry of the menu that also holds "About". The updater
// keeps all of its state with the GUI context, never in the application.
#pragma once

#include <quira_kit/host/host.hpp>

#include <string_view>

namespace update_kit {

// Drives the updater once per frame, after the frame's own work, with the
// product id and the running version ("lutmora", "0.2.2"): the daily
// automatic check, the Software Update dialog while it is open and what the
// user asks for in it. Only the root viewport's frames count; the first of
// them sets the updater up. Never blocks the frame on the network, a
// download or an installation.
void update_frame(quira_kit::Host& host, std::string_view product,
                  std::string_view running_version);

// Draws the updater's entry in the open menu and opens the dialog when it
// is clicked (closing the menu); returns whether it was clicked. Before the
// first `update_frame` it draws nothing and returns false.
bool update_menu_entry(quira_kit::Host& host);

} // namespace update_kit
