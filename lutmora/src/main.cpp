// The program entry: reads the command line and takes one road, ending with
// exit status 0, 1 or 2.
#include "shell/command_line.hpp"

#include <base_core/overloaded.hpp>
#include <lutmora_engine/infra/json/value.hpp>
#include <lutmora_engine/service/acceptance/runner/suite.hpp>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

void write(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// The window is not part of this build; its road fails the way the program
// reports a failed start.
constexpr std::string_view window_unavailable = "the main window is not part of this build";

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

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    using namespace lutmora::shell;
    return std::visit(base_core::Overloaded{
                          [](const PrintUsage&) {
                              write(stdout, usage_text);
                              return 0;
                          },
                          [](const PrintVersion&) {
                              write(stdout, version_text);
                              return 0;
                          },
                          [](const RunAcceptance& road) { return run_acceptance(road.output_dir); },
                          [](const OpenWindow&) {
                              write(stderr, std::string(window_failure_prefix) +
                                                std::string(window_unavailable) + "\n");
                              return 1;
                          },
                          [](const RefuseArguments&) {
                              write(stderr, unknown_arguments_text);
                              return 2;
                          },
                      },
                      choose_road(arguments));
}
