// The CJK font search on trees of our own: which candidate wins, what is
// refused (broken, too large, unsafe to trust), how far up the walk goes.
#include <quira_kit/fonts/cjk_font.hpp>

#include <base_core/testing/temp_dir.hpp>

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quira_kit {
namespace {
namespace cjk_font_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A font-shaped file: a signature and `size` bytes in all, the rest marking
// which file it is.
Bytes font_bytes(std::string_view signature, std::size_t size, std::uint8_t mark) {
    // The signature is copied over the start of the filled buffer, so size must be at least the
    // signature's length or the copy would run past the end.
    Bytes bytes(size, mark);
    std::copy(signature.begin(), signature.end(), bytes.begin());
    return bytes;
}

Bytes brotli(const Bytes& input) {
    // The size goes in as the capacity of the output and comes back as the number of bytes
    // written, hence the resize afterwards. Without it the stream would be followed by spare zero
    // bytes, which the search refuses.
    std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
    Bytes output(size);
    const bool ok =
        BrotliEncoderCompress(1, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(),
                              input.data(), &size, output.data()) == BROTLI_TRUE;
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failure is recorded and
    // the helper goes on.
    EXPECT_TRUE(ok);
    output.resize(size);
    return output;
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    test_support::write_file(path.string(), std::string(bytes.begin(), bytes.end()));
}

class CjkFontSearch : public ::testing::Test {
protected:
    // The executable's directory, six directories below the scratch root.
    fs::path bin() const { return root / "l6/l5/l4/l3/l2/l1/bin"; }
    // level(0) is bin itself, level(1) is l1 and level(6) is l6, so the number in a directory's
    // name is its distance from bin.
    fs::path level(int up) const {
        fs::path directory = bin();
        for (int i = 0; i < up; ++i) {
            directory = directory.parent_path();
        }
        return directory;
    }
    // Only bin is given as a base and no system file is added, so a font installed on the machine
    // does not decide the result.
    FontSearchPlaces places() const {
        FontSearchPlaces places;
        places.base_directories = {bin().string()};
        return places;
    }

    // The mask has to come first, as members are constructed in the order they are declared. 022
    // keeps group and other write bits off what the tests create; with a looser mask the search
    // would refuse the tests' own files.
    test_support::FileCreationMask mask{022};
    test_support::TempDir scratch;
    fs::path root = scratch.path();
    // The two fonts differ in size and in mark, so comparing bytes tells which file a result came
    // from.
    const Bytes plain = font_bytes("OTTO", 64, 'p');
    const Bytes packed = font_bytes("OTTO", 4096, 'b');

    void SetUp() override { fs::create_directories(bin()); }
};

// Both forms lie side by side. The bytes returned are the expanded ones, while source names the
// compressed file they were read from.
TEST_F(CjkFontSearch, TheCompressedFileBesideTheProgramComesFirst) {
    write_bytes(bin() / "fonts/NotoSansCJKsc-Regular.otf", plain);
    write_bytes(bin() / "fonts/NotoSansCJKsc-Regular.otf.br", brotli(packed));
    const CjkFont found = find_cjk_font(places());
    EXPECT_EQ(found.bytes, packed);
    EXPECT_EQ(found.source, (bin() / "fonts/NotoSansCJKsc-Regular.otf.br").string());
    EXPECT_EQ(found.face_index, 0);
}

// In bin, resources/fonts has to win over fonts. The file marked 'u', one level up, must lose to
// both although the walk could reach it.
TEST_F(CjkFontSearch, SubdirectoriesAreTriedInOrderInEachDirectory) {
    write_bytes(bin() / "fonts/NotoSansCJKsc-Regular.otf", font_bytes("OTTO", 64, '4'));
    write_bytes(bin() / "resources/fonts/NotoSansCJKsc-Regular.otf", font_bytes("OTTO", 64, '3'));
    write_bytes(level(1) / "share/velmor-software/fonts/NotoSansCJKsc-Regular.otf",
                font_bytes("OTTO", 64, 'u'));
    EXPECT_EQ(find_cjk_font(places()).bytes, font_bytes("OTTO", 64, '3'));
}

// Each row spoils the compressed file at a different stage, and the last one expands without error
// but does not begin with an accepted signature. A failure must not end the search: the plain file
// in the same directory is tried next.
TEST_F(CjkFontSearch, ABrokenCompressedFileFallsToThePlainOne) {
    const Bytes compressed = brotli(packed);
    const struct {
        const char* what;
        Bytes br;
    } cases[] = {
        {"corrupt", Bytes(200, 0x5A)},
        {"truncated", Bytes(compressed.begin(), compressed.begin() + compressed.size() / 2)},
        {"followed by more bytes",
         [&] {
             // One extra byte after a complete stream is enough for refusal, so the whole file
             // must be used up by the expansion.
             Bytes longer = compressed;
             longer.push_back(0);
             return longer;
         }()},
        {"not a font once expanded", brotli(font_bytes("wOFF", 4096, 'w'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes(bin() / "fonts/NotoSansCJKsc-Regular.otf", plain);
        write_bytes(bin() / "fonts/NotoSansCJKsc-Regular.otf.br", c.br);
        const CjkFont found = find_cjk_font(places());
        EXPECT_EQ(found.bytes, plain);
        EXPECT_EQ(found.source, (bin() / "fonts/NotoSansCJKsc-Regular.otf").string());
    }
}

TEST_F(CjkFontSearch, AnExpansionPastSixtyFourMebibytesIsRefused) {
    // One mebibyte over the limit. The zeros compress to a small file, so it is the expanded size
    // that is refused here and not the size on disk.
    const Bytes huge = font_bytes("OTTO", max_expanded_font_bytes + (std::size_t{1} << 20), 0);
    write_bytes(bin() / "fonts/NotoSansCJKsc-Regular.otf.br", brotli(huge));
    write_bytes(bin() / "fonts/NotoSansCJKsc-Regular.otf", plain);
    EXPECT_EQ(find_cjk_font(places()).bytes, plain);

    // Exactly the limit is still accepted. The plain file of 64 bytes is still there, so the size
    // shows that the compressed one was used.
    const Bytes largest = font_bytes("OTTO", max_expanded_font_bytes, 0);
    write_bytes(bin() / "fonts/NotoSansCJKsc-Regular.otf.br", brotli(largest));
    EXPECT_EQ(find_cjk_font(places()).bytes.size(), max_expanded_font_bytes);
}

TEST_F(CjkFontSearch, AFileLargerThanTheReadLimitIsNotRead) {
    const fs::path path = bin() / "fonts/NotoSansCJKsc-Regular.otf";
    write_bytes(path, plain);
    fs::resize_file(path, max_font_file_bytes + 1); // sparse: nothing is written
    EXPECT_TRUE(find_cjk_font(places()).empty());
    // Cutting one byte off brings the file to the limit itself, which is accepted. The signature
    // at the start has survived both resizes, so size is the only thing that changed.
    fs::resize_file(path, max_font_file_bytes);
    EXPECT_EQ(find_cjk_font(places()).bytes.size(), max_font_file_bytes);
}

TEST_F(CjkFontSearch, OnlyFontSignaturesOfTwelveBytesOrMoreCount) {
    struct Case {
        Bytes bytes;
        bool font;
    };
    // The first signature is given an explicit length because it begins with a zero byte; made
    // from the bare literal, the view would be empty. The rows of 12 and 11 bytes stand on either
    // side of the shortest accepted length.
    const Case cases[] = {
        {font_bytes(std::string_view("\x00\x01\x00\x00", 4), 12, 0), true},
        {font_bytes("OTTO", 12, 0), true},
        {font_bytes("true", 12, 0), true},
        {font_bytes("ttcf", 12, 0), true},
        {font_bytes("OTTO", 11, 0), false},
        {font_bytes("wOFF", 64, 0), false},
        {font_bytes("wOF2", 64, 0), false},
        {font_bytes("otto", 64, 0), false},
        {{}, false},
    };
    for (const Case& c : cases) {
        // The label takes at most four bytes, and fewer when the data is shorter, since the last
        // row is empty and has nothing to step over.
        SCOPED_TRACE(std::string(c.bytes.begin(),
                                 c.bytes.begin() + std::min<std::size_t>(4, c.bytes.size())));
        // The check is made directly and then through the search, which must agree. The same path
        // is rewritten each time and no other font exists in the tree, so a refusal shows as an
        // empty result.
        EXPECT_EQ(is_font_data(c.bytes), c.font);
        write_bytes(bin() / "fonts/NotoSansCJKsc-Regular.otf", c.bytes);
        EXPECT_EQ(find_cjk_font(places()).empty(), !c.font);
    }
}

// The whole content is compared, so a collection must not be cut down to one of its faces.
TEST_F(CjkFontSearch, ACollectionIsTakenUnchanged) {
    const Bytes collection = font_bytes("ttcf", 256, 'c');
    write_bytes(bin() / "fonts/NotoSansCJKsc-Regular.otf", collection);
    EXPECT_EQ(find_cjk_font(places()).bytes, collection);
}

// Bin counts as level 0, so six directories are examined in all. The font at level 6 stays in
// place for the second search, which must stop at level 5.
TEST_F(CjkFontSearch, TheWalkReachesFiveLevelsUpButNotSix) {
    const fs::path relative = "share/velmor-software/fonts/NotoSansCJKsc-Regular.otf";
    write_bytes(level(6) / relative, font_bytes("OTTO", 64, '6'));
    EXPECT_TRUE(find_cjk_font(places()).empty());
    write_bytes(level(5) / relative, font_bytes("OTTO", 64, '5'));
    const CjkFont found = find_cjk_font(places());
    EXPECT_EQ(found.bytes, font_bytes("OTTO", 64, '5'));
    EXPECT_EQ(found.source, (level(5) / relative).string());
}

// Each row puts something unacceptable in or around bin's fonts directory, while a good font waits
// one level up. The search must pass over the first and still go on to the second, so a refusal
// does not end the walk.
TEST_F(CjkFontSearch, WhatOthersCouldHavePlacedIsSkipped) {
    const fs::path font = bin() / "fonts/NotoSansCJKsc-Regular.otf";
    const fs::path fallback = level(1) / "fonts/NotoSansCJKsc-Regular.otf";
    write_bytes(fallback, plain);
    // Its own mark keeps this font distinct from the fallback, so a wrongly accepted file shows in
    // the bytes as well as in the source.
    const Bytes planted = font_bytes("OTTO", 64, 'x');
    const struct {
        const char* what;
        // The steps are stored as functions and run inside the loop, because each needs the tree
        // as the previous row's cleanup left it.
        std::function<void()> arrange;
    } cases[] = {
        {"a world-writable fonts directory",
         [&] {
             write_bytes(font, planted);
             fs::permissions(font.parent_path(), fs::perms::all);
         }},
        {"a group-writable file",
         [&] {
             write_bytes(font, planted);
             fs::permissions(font, fs::perms::group_write, fs::perm_options::add);
         }},
        {"a world-writable examined directory",
         [&] {
             write_bytes(font, planted);
             fs::permissions(bin(), fs::perms::others_write, fs::perm_options::add);
         }},
        {"a file owned by somebody else",
         [&] {
             write_bytes(font, planted);
             // Giving a file to another user needs privilege, so this row expects to run as root.
             // The group argument of -1 leaves the group as it is. A failed ASSERT inside the
             // lambda leaves only the lambda, and the loop goes on.
             ASSERT_EQ(::chown(font.c_str(), 4242, static_cast<gid_t>(-1)), 0);
         }},
        {"a link to the file",
         [&] {
             write_bytes(root / "elsewhere.otf", planted);
             fs::create_directories(font.parent_path());
             fs::create_symlink(root / "elsewhere.otf", font);
         }},
        {"a link to the fonts directory",
         [&] {
             write_bytes(root / "elsewhere/NotoSansCJKsc-Regular.otf", planted);
             fs::create_symlink(root / "elsewhere", font.parent_path());
         }},
        {"a named pipe",
         [&] {
             fs::create_directories(font.parent_path());
             // Opening a pipe for reading normally waits for a writer, and there is none here, so
             // a search that simply opened the path would hang.
             ASSERT_EQ(::mkfifo(font.c_str(), 0644), 0);
         }},
        {"a directory of that name",
         [&] {
             fs::create_directories(font);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        const CjkFont found = find_cjk_font(places());
        EXPECT_EQ(found.bytes, plain);
        EXPECT_EQ(found.source, fallback.string());
        // Puts bin back to mode 0755. Without this, the write bit added by one row would make bin
        // refused in the rows after it, and they would pass for the wrong reason.
        fs::permissions(bin(), fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
        // If fonts is a link, remove_all deletes the link and not what it points to, so the target
        // directory is removed separately.
        fs::remove_all(bin() / "fonts");
        fs::remove_all(root / "elsewhere");
    }
}

// System files are trusted from the root down, and the temporary directory
// is writable by all: their tree is made in the working directory (the
// build tree), when nobody else can write there either.
class SystemFontFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::current_path() / "cjk-system-XXXXXX").string();
        // mkdtemp replaces the X characters in the string itself, so pattern holds the real name
        // afterwards. root is set only once that has succeeded.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        // Every directory from the new one up to "/" is checked, because a single one writable by
        // group or others, or owned by neither root nor the current user, would get the font
        // refused. The loop ends where a path is its own parent. After a skip the test body does
        // not run, but TearDown still does and removes the directory.
        for (fs::path directory = root;; directory = directory.parent_path()) {
            struct stat status {};
            ASSERT_EQ(::stat(directory.c_str(), &status), 0);
            if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
                (status.st_uid != 0 && status.st_uid != ::geteuid())) {
                GTEST_SKIP() << directory << " may be written by others";
            }
            if (directory == directory.parent_path()) {
                break;
            }
        }
    }
    void TearDown() override {
        // root is still empty if the directory could not be made, and then there is nothing to
        // remove.
        if (!root.empty()) {
            fs::remove_all(root);
        }
    }

    test_support::FileCreationMask mask{022};
    fs::path root;
};

TEST_F(SystemFontFiles, ACollectionGivesItsSimplifiedChineseFace) {
    Bytes collection = font_bytes("ttcf", 64, 0);
    // Bytes 8 to 11 of a collection's header hold the face count, highest byte first. The others
    // are zero, so byte 11 alone gives the number.
    collection[11] = 10; // ten faces
    write_bytes(root / "Many.ttc", collection);
    Bytes single = font_bytes("ttcf", 64, 0);
    single[11] = 1;
    write_bytes(root / "One.ttc", single);
    write_bytes(root / "Plain.otf", font_bytes("OTTO", 64, 'p'));

    const struct {
        const char* file;
        int face;
    } cases[] = {{"Many.ttc", 2}, {"One.ttc", 0}, {"Plain.otf", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        FontSearchPlaces places;
        // Every search asks for face 2 and first meets a path that does not exist, which must be
        // passed over. Ten faces include index 2, so it is kept; a collection of one face, or a
        // plain font, falls back to face 0.
        places.system_files = {{(root / "missing.ttc").string(), 2}, {(root / c.file).string(), 2}};
        const CjkFont found = find_cjk_font(places);
        EXPECT_EQ(found.source, (root / c.file).string());
        EXPECT_EQ(found.face_index, c.face);
    }
}

TEST_F(SystemFontFiles, AShippedFontComesFirst) {
    write_bytes(root / "Sys.ttc", font_bytes("ttcf", 64, 's'));
    FontSearchPlaces places;
    places.base_directories = {(root / "bin").string()};
    places.system_files = {{(root / "Sys.ttc").string(), 2}};
    fs::create_directories(root / "bin");
    // Nothing lies near the base directory yet, so the system file is used. This also shows that
    // it is acceptable in itself and loses below only by its rank.
    EXPECT_EQ(find_cjk_font(places).source, (root / "Sys.ttc").string());
    // This font is found one level above the base, so the whole upward walk comes before the
    // system files.
    write_bytes(root / "Resources/fonts/NotoSansCJKsc-Regular.otf", font_bytes("OTTO", 64, 'p'));
    EXPECT_EQ(find_cjk_font(places).source,
              (root / "Resources/fonts/NotoSansCJKsc-Regular.otf").string());
}

TEST(SystemFontFilesUnderTemp, AreRefusedBecauseAnyoneCanWriteThere) {
    test_support::TempDir scratch;
    write_bytes(fs::path(scratch.path()) / "Sys.ttc", font_bytes("ttcf", 64, 's'));
    FontSearchPlaces places;
    places.system_files = {{scratch.path("Sys.ttc"), 2}};
    struct stat status {};
    // The refusal can only be expected when the parent directory really is writable by all, so the
    // test looks at its mode first and skips otherwise.
    ASSERT_EQ(::stat(fs::path(scratch.path()).parent_path().c_str(), &status), 0);
    if ((status.st_mode & S_IWOTH) == 0) {
        GTEST_SKIP() << "the temporary directory is not writable by all here";
    }
    EXPECT_TRUE(find_cjk_font(places).empty());
}

TEST_F(CjkFontSearch, NothingAnywhereGivesEmpty) {
    FontSearchPlaces nowhere;
    nowhere.base_directories = {(root / "empty").string(), "relative/dir"};
    // A valid font is placed where the relative base would lead from root, and root is made the
    // current directory. An empty result then means that the relative base was ignored, not that
    // there was nothing to find.
    write_bytes(root / "relative/dir/fonts/NotoSansCJKsc-Regular.otf", plain);
    const fs::path previous = fs::current_path();
    fs::current_path(root);
    const CjkFont none = find_cjk_font(nowhere);
    // The current directory belongs to the whole process, so it is restored straight after the
    // search, before the scratch tree is removed.
    fs::current_path(previous);
    EXPECT_TRUE(none.empty()) << "a relative directory is never examined";
    EXPECT_TRUE(none.source.empty());
}

TEST(CjkFont, TheProgramsDirectoryIsOneBaseAndTheSearchRunsOnce) {
    const FontSearchPlaces places = default_font_search_places();
    const fs::path executable = fs::read_symlink("/proc/self/exe");
    // An assertion that stops the test, as the next line reads element 0. The test program is one
    // file, so the module's directory and the executable's are the same and must be listed once.
    ASSERT_EQ(places.base_directories.size(), 1u) << "module and executable are one file here";
    EXPECT_EQ(places.base_directories[0], executable.parent_path().string());
    if (const std::optional<std::string> module = module_directory()) {
        EXPECT_EQ(*module, executable.parent_path().string());
    }
    ASSERT_EQ(places.system_files.size(), 2u);
    EXPECT_EQ(places.system_files[0].path,
              "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
    EXPECT_EQ(places.system_files[0].face_index, 2);

    const std::shared_ptr<const CjkFont> first = cjk_font();
    // This compares the pointers and not the fonts, so a second search that loaded equal bytes
    // into a new object would fail.
    EXPECT_EQ(cjk_font(), first) << "one search per process";
}

} // namespace cjk_font_test
} // namespace
} // namespace quira_kit
