// The program entry: reads the command line and takes one road, ending with
// exit status 0, 1 or 2.
#include "shell/command_line.hpp"

#include <base_core/overloaded.hpp>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

void write(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// The window and the headless acceptance suite are not part of this build;
// their roads fail the way the program reports a failed start.
constexpr std::string_view window_unavailable = "the main window is not part of this build";
constexpr std::string_view acceptance_unavailable =
    "the acceptance suite is not part of this build";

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
                          [](const RunAcceptance&) {
                              write(stderr, std::string(acceptance_failure_prefix) +
                                                std::string(acceptance_unavailable) + "\n");
                              return 1;
                          },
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
