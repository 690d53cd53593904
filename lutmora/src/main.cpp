// The program entry: reads the command line and takes one road, ending with
// exit status 0, 1 or 2.
#include "shell/command_line.hpp"
#include "shell/native/main_window.hpp"
#include "shell/native/native_options.hpp"
#include "state/app.hpp"
#include "views/runtime.hpp"
#include "views/shell/layout/workspace.hpp"

#include <base_core/late_thread.hpp>
#include <base_core/overloaded.hpp>
#include <lutmora_engine/infra/json/value.hpp>
#include <lutmora_engine/service/acceptance/runner/suite.hpp>
#include <quira_kit/fonts/font_set.hpp>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

void write(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// The headless acceptance suite: the report as one line of JSON on success.
int run_acceptance(const std::string& output_dir) {
    const auto report = lutmora_engine::run_acceptance_smoke(output_dir);
    if (!report) {
        write(stderr,
              std::string(lutmora::shell::acceptance_failure_prefix) + report.error() + "\n");
        return 1;
    }
    write(stdout,
          lutmora_engine::json_value::to_text(*report, lutmora_engine::json::Layout::Compact) +
              "\n");
    return 0;
}

// The application creator the window calls once, before its first frame:
// the fonts (with every character of the application's catalog, so the
// CJK fallback covers its Chinese texts, and the board's marks), the state with its services and
// the command line's project, and the product icon as the texture
// "product-icon".
lutmora::App create_app(quira_kit::Host& host, const lutmora::shell::NativeOptions& options,
                        std::optional<std::string> project_path) {
    const std::vector<std::string_view> texts = lutmora::views::workspace_font_texts();
    quira_kit::install_fonts(host, texts);
    lutmora::App app = lutmora::App::start(lutmora::AppStart{
        .repaint = [notifier = host.repaint_notifier()] { notifier.notify(); },
        .project_path = std::move(project_path),
        .services = {},
        .environment = nullptr,
    });
    if (options.icon) {
        const lutmora::shell::ProductIcon& icon = *options.icon;
        const quira_kit::TextureHandle texture = lutmora::views::load_icon_texture(
            host, lutmora::views::product_icon_texture_name,
            quira_kit::RgbaImage{icon.rgba, icon.width, icon.height},
            lutmora::views::icon_texture_options);
        if (texture.uploaded()) {
            app.state().icon_texture = texture.id;
        }
    }
    return app;
}

// The window: 0 once it closed, 1 with the start-failure line when it could
// not be opened.
int run_window(std::optional<std::string> project_path) {
    const auto ran = lutmora::shell::run_main_window(
        lutmora::shell::native_options(),
        [&project_path](quira_kit::Host& host, const lutmora::shell::NativeOptions& options) {
            return create_app(host, options, std::move(project_path));
        });
    if (!ran) {
        write(stderr, std::string(lutmora::shell::window_failure_prefix) + ran.error() + "\n");
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    using namespace lutmora::shell;
    const int status =
        std::visit(base_core::Overloaded{
                       [](const PrintUsage&) {
                           write(stdout, usage_text);
                           return 0;
                       },
                       [](const PrintVersion&) {
                           write(stdout, version_text);
                           return 0;
                       },
                       [](const RunAcceptance& road) { return run_acceptance(road.output_dir); },
                       [](const OpenWindow& road) { return run_window(road.project); },
                       [](const RefuseArguments&) {
                           write(stderr, unknown_arguments_text);
                           return 2;
                       },
                   },
                   choose_road(arguments));
    // Threads left running at shutdown (each named on standard error) may
    // still use static objects: the process ends without destroying them.
    base_core::end_now_if_threads_left(status);
    return status;
}
