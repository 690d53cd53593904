// The desktop's file dialogs through the desktop portal's FileChooser on
// the session bus: the Request's Response signal is subscribed to before
// the call, its first file URI is the answer.
#pragma once

#include "state/file_dialogs.hpp"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace lutmora::state {

// Turns "%20" and the like into their bytes; a "%" not followed by two hex
// digits stays as it is.
[[nodiscard]] std::string percent_decoded(std::string_view text);

// The local path of a "file://" URI (an empty host or "localhost"), decoded;
// empty for any other URI.
[[nodiscard]] std::string local_path_of_uri(std::string_view uri);

class PortalFileDialogs final : public FileDialogs {
public:
    // `bus_address` names the bus to ask; empty: the session bus.
    explicit PortalFileDialogs(std::string bus_address = {});

    // Response 0 gives the first URI's path, 1 dismissed, any other a
    // failure; no bus or no portal is a failure naming the cause.
    DialogOutcome save_file(const DialogFilter& filter, const std::string& proposed_name,
                            const lutmora_engine::CancelTest& cancelled) override;
    DialogOutcome open_file(const DialogFilter& filter,
                            const lutmora_engine::CancelTest& cancelled) override;

private:
    DialogOutcome ask(std::string_view method, const DialogFilter& filter,
                      const std::string* proposed_name,
                      const lutmora_engine::CancelTest& cancelled);

    std::string bus_address_;
    std::atomic<std::uint64_t> next_token_{1};
};

} // namespace lutmora::state
