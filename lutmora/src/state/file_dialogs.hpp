// The desktop's file dialogs as the file worker asks for them: a save
// dialog and an open dialog, each with one filter and, for saving, a
// proposed file name.
#pragma once

#include <lutmora_engine/service/export/export_control.hpp>

#include <string>
#include <variant>

namespace lutmora::state {

// A file the user chose: a local path.
struct DialogChosen {
    std::string path;
    friend bool operator==(const DialogChosen&, const DialogChosen&) = default;
};
// The user dismissed the dialog.
struct DialogDismissed {
    friend bool operator==(const DialogDismissed&, const DialogDismissed&) = default;
};
// No dialog could be shown or it ended in error: the cause as a sentence.
struct DialogFailed {
    std::string message;
    friend bool operator==(const DialogFailed&, const DialogFailed&) = default;
};
using DialogOutcome = std::variant<DialogChosen, DialogDismissed, DialogFailed>;

// One filter: its shown name and the extension it matches, without its
// dot ("lutmora", "wav").
struct DialogFilter {
    std::string name;
    std::string extension;
};

// Both wait for the user's answer; `cancelled` (the file operation's
// flags) is asked while waiting, and a dialog still open when it says so is
// closed and counts as dismissed.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // Asks for a file to write, proposing `proposed_name` ("Untitled.lutmora").
    virtual DialogOutcome save_file(const DialogFilter& filter, const std::string& proposed_name,
                                    const lutmora_engine::CancelTest& cancelled) = 0;
    // Asks for an existing file to read.
    virtual DialogOutcome open_file(const DialogFilter& filter,
                                    const lutmora_engine::CancelTest& cancelled) = 0;
};

} // namespace lutmora::state
