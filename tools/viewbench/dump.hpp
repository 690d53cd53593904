// The JSON dump: one key per section, written by the section's row of a
// table (dump_sections.cpp), in table order. A new section is a row there
// and a writer; the driver never changes for it.
#pragma once

#include "options.hpp"
#include "scene.hpp"

#include <quira_kit/host/host.hpp>

#include <span>
#include <string_view>

namespace viewbench {

// What a section writer may read once the run has ended.
struct DumpSource {
    const Options& options;
    quira_kit::Host& host;
    const BenchRecord& record;
};

struct DumpSection {
    std::string_view key;
    bool (*wanted)(const Options&); // whether this run writes the section
    Json (*write)(const DumpSource&);
};

[[nodiscard]] std::span<const DumpSection> dump_sections();

// Every wanted section, in table order.
[[nodiscard]] Json write_dump(const DumpSource& source);

} // namespace viewbench
