// viewbench: draws one kit or view scene headless or in a real window,
// drives it through ordered steps and reports what it showed.
#include "app_run.hpp"
#include "options.hpp"
#include "run.hpp"
#include "scene.hpp"

#include <iostream>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    std::vector<std::string_view> names;
    for (const viewbench::SceneRow& row : viewbench::scene_table()) {
        names.push_back(row.name);
    }
    const auto options = viewbench::parse_options(arguments);
    if (!options) {
        std::cerr << "viewbench: " << options.error() << '\n' << viewbench::usage_text(names);
        return static_cast<int>(viewbench::Exit::Usage);
    }
    if (options->help) {
        std::cout << viewbench::usage_text(names);
        return 0;
    }
    if (options->app) {
        return static_cast<int>(viewbench::run_app(*options, std::cout, std::cerr));
    }
    return static_cast<int>(
        viewbench::run_bench(*options, viewbench::scene_table(), std::cout, std::cerr));
}
