// The export operation of the file worker: the export published atomically
// from a temporary sibling of its destination, stopping whenever the
// operation is cancelled before the rename.
#pragma once

#include "state/cancel_flags.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/service/export/export_options.hpp>
#include <lutmora_engine/service/export/publish_export.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace lutmora::views {

// What a test may put in place of the system: the directory flush and the
// WAV block render (empty: the synthesizer's).
struct ExportJobSeams {
    lutmora_engine::DirectorySync sync_directory = &lutmora_engine::atomic_file::sync_directory;
    lutmora_engine::BlockRender render;
};

// Exports `document` with `options` to `destination`, by the steps and
// sentences of `lutmora_engine::publish_export`, except that: "Export
// cancelled" stops it when `flags` are raised at the start, after the scope
// check, before each WAV block and just before the rename; the extension is
// compared with ASCII letters in either case ("song.MIDI" is a MIDI
// destination); and an existing file is replaced only when the destination
// was `chosen_in_dialog` (the dialog asked the user), never when typed.
[[nodiscard]] std::expected<lutmora_engine::ExportSummary, std::string>
run_export_job(const lutmora_engine::Document& document,
               const lutmora_engine::ExportOptions& options, std::string_view destination,
               bool chosen_in_dialog, const state::CancelFlags& flags,
               const ExportJobSeams& seams = {});

} // namespace lutmora::views
