// The window memory's file: found, read bounded, published atomically.
#include "shell/native/gui_memory.hpp"

#include <base_core/file/system_error.hpp>
#include <lutmora_engine/infra/file/atomic_file.hpp>
#include <lutmora_engine/infra/file/bounded_read.hpp>

#include <filesystem>
#include <system_error>

namespace lutmora::shell {
namespace {

namespace bounded_read = lutmora_engine::bounded_read;

// Finds, loads and replaces one small text file. gui_memory_path names it, load_gui_memory reads
// it under the rules below, and publish_gui_memory hands the new text to the atomic file code. A
// failed load becomes an empty text, while a failed publish returns its cause.
constexpr bounded_read::Rules gui_memory_file{
    .lookup = bounded_read::Lookup::NoFollow,
    .limit = gui_memory_limit,
    .size_checked_before_open = true,
    .recheck_after_open = true,
    .not_regular = "The window memory is not a bounded regular file",
    .changed_type = "The window memory changed type while opening",
    .too_large = "The window memory exceeds the 1 MiB limit",
};

} // namespace

std::optional<std::string> gui_memory_path(const base_core::UserEnvironment& environment) {
    const auto base = base_core::xdg_base_directory(environment, "XDG_CONFIG_HOME", ".config");
    if (!base) {
        return std::nullopt;
    }
    return (std::filesystem::path(*base) / "lutmora" / "gui.ini").string();
}

std::string load_gui_memory(std::string_view path) {
    auto text = bounded_read::read_file(path, gui_memory_file);
    // The read's error is dropped here, so a caller can't tell a refused file from an empty one.
    return text ? std::move(*text) : std::string();
}

std::expected<void, std::string> publish_gui_memory(std::string_view path, std::string_view text) {
    std::error_code error;
    // The directory must exist before the publish, whose temporary file is a sibling of the
    // target. One that already exists leaves the error code clear, so repeated saves pass through.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    if (error) {
        return std::unexpected(base_core::system_error_text(error.value()));
    }
    return lutmora_engine::atomic_file::publish(path, text,
                                                lutmora_engine::atomic_file::Audience::Program);
}

} // namespace lutmora::shell
