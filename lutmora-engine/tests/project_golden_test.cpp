// Small, realistic project files of each layout open as the documents they
// hold, and the current layout is exactly what encoding that document writes.
#include "project_documents.hpp"
#include "temp_dir.hpp"

#include <lutmora_engine/infra/project/project_file.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {
namespace project_golden_test {

namespace project_file = lutmora_engine::project_file;
using namespace project_documents;

struct GoldenCase {
    const char* file;
    Document (*expected)();
};

constexpr GoldenCase golden_files[] = {
    {"schema3_g_major_practice.lutmora", g_major_practice},
    {"schema2_drop_d_riff.lutmora", drop_d_riff},
    {"schema1_a_minor_turnaround.lutmora", a_minor_turnaround},
};

TEST(ProjectGolden, EachLayoutOpensAsTheDocumentItHolds) {
    for (const GoldenCase& golden : golden_files) {
        SCOPED_TRACE(golden.file);
        const auto opened = project_file::open(fixture_path(golden.file));
        ASSERT_TRUE(opened.has_value()) << opened.error().message();
        EXPECT_EQ(*opened, golden.expected());
    }
}

TEST(ProjectGolden, CurrentLayoutIsTheEncodingOfItsDocument) {
    const auto encoded = project_file::encode(g_major_practice());
    ASSERT_TRUE(encoded.has_value()) << encoded.error().message();
    EXPECT_EQ(*encoded, test_support::read_file(fixture_path("schema3_g_major_practice.lutmora")));
}

// Saving what an older file opened as writes the current layout; opening that
// gives the same document, and the older file is left as it was.
TEST(ProjectGolden, OlderLayoutsAreSavedInTheCurrentOne) {
    const test_support::TempDir dir;
    for (const GoldenCase& golden : golden_files) {
        SCOPED_TRACE(golden.file);
        const std::string original = test_support::read_file(fixture_path(golden.file));
        const auto opened = project_file::open(fixture_path(golden.file));
        ASSERT_TRUE(opened.has_value()) << opened.error().message();

        const std::string saved_path = dir.path("saved.lutmora");
        ASSERT_TRUE(project_file::save(saved_path, *opened).has_value());
        const std::string saved = test_support::read_file(saved_path);
        EXPECT_TRUE(saved.starts_with("{\n  \"schema\": 3,\n")) << saved.substr(0, 40);
        EXPECT_EQ(project_file::open(saved_path), opened);
        EXPECT_EQ(test_support::read_file(fixture_path(golden.file)), original);
    }
}

} // namespace project_golden_test
} // namespace
