/*
 * Tests the low-level helpers of the language code: reading a file whole, splitting, joining and
 * trimming strings, the insertion-ordered map and the invariant check. The file tests share a
 * fixture that gives each its own directory and writes exact bytes into it. The other tests need
 * no setup, and most run through a table of inputs and expected results.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "quarn/lang/Assert.h"
#include "quarn/lang/InsertionOrderedMap.h"
#include "quarn/lang/Utils.h"

namespace Quarn::Internal {
namespace {

namespace fs = std::filesystem;

// A fresh directory for the files of one test, removed afterwards.
class FileContents : public ::testing::Test {
protected:
    // The test's name and the process id keep tests that run at the same time apart. The directory
    // is removed first in case an earlier run with the same id left one behind.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               ("quarn-utils-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Binary mode and the string's own length keep "\r\n" and zero bytes as given. The temporary
    // stream closes at the end of its statement, so the file is complete on return, and a second
    // write under the same name replaces the first.
    fs::path write(const std::string& name, const std::string& bytes) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    fs::path dir_;
};

TEST_F(FileContents, RemovesOnlyACompleteByteOrderMark) {
    struct Case {
        std::string bytes;
        std::string expected;
    };
    // The mark and the "a" are separate literals because "a" is a hex digit and would be read as
    // part of the escape; "x" is not, so it can follow directly. The length 3 is needed for the
    // text with a zero byte, which would otherwise end after its first character. Only one mark
    // goes, and only at the very start.
    const Case cases[] = {
        {"\xEF\xBB\xBF" "a", "a"},
        {"\xEF\xBB" "a", "\xEF\xBB" "a"},
        {"\xEF\xBB\xBF", ""},
        {"", ""},
        {"ab\ncd\r\n", "ab\ncd\r\n"},
        {"\n\xEF\xBB\xBF", "\n\xEF\xBB\xBF"},
        {"\xEF\n", "\xEF\n"},
        {"\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        const fs::path path = write("file.quarn", c.bytes);
        // The same file through all three forms of path argument: a path, a narrow string and a
        // UTF-32 string.
        EXPECT_EQ(fileGetContents(path), c.expected) << c.bytes;
        EXPECT_EQ(fileGetContents(path.string()), c.expected) << c.bytes;
        EXPECT_EQ(fileGetContents(path.u32string()), c.expected) << c.bytes;
    }
}

TEST_F(FileContents, MissingFileThrowsWithTheAbsolutePath) {
    const fs::path missing = dir_ / "missing.quarn";
    try {
        fileGetContents(missing);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Failed to open file \"" + missing.string() + "\"");
    }

    const fs::path previous = fs::current_path();
    // The working directory belongs to the whole process, so it is put back below, before the
    // directory is removed. For that reason the failure in between is added with ADD_FAILURE,
    // which goes on, and not with FAIL, which would return at once.
    fs::current_path(dir_);
    try {
        fileGetContents(std::string("missing.quarn"));
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        // Asks for the current path again rather than using dir_, as the two can be spelled
        // differently where the temporary directory is reached through a symbolic link.
        EXPECT_EQ(std::string(error.what()),
                  "Failed to open file \"" + (fs::current_path() / "missing.quarn").string() + "\"");
    }
    fs::current_path(previous);

    try {
        // A directory exists but has no contents to read; it has to fail with the same message as
        // a missing file.
        fileGetContents(dir_);
        ADD_FAILURE() << "no exception for a directory";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Failed to open file \"" + dir_.string() + "\"");
    }
}

// The failure is a FileReadError that carries the path it names.
TEST_F(FileContents, AFailedReadCarriesItsPath) {
    for (const fs::path& path : {dir_ / "missing.quarn", dir_}) {
        try {
            fileGetContents(path);
            // The test above catches these same two failures as std::runtime_error, so
            // FileReadError must remain derived from it.
            ADD_FAILURE() << "no exception for " << path;
        } catch (const FileReadError& error) {
            EXPECT_EQ(error.path(), path);
            EXPECT_EQ(std::string(error.what()), "Failed to open file \"" + path.string() + "\"");
        }
    }
}

TEST_F(FileContents, ReadsFilesLargerThanOneReadAndStreamsWithoutASize) {
    std::string big(300000, 'x');
    // Puts a letter that depends on the position at every seventh place: "a" at 0, "h" at 7, "c"
    // at 28, as 28 % 26 is 2. A block that is lost, repeated or swapped would then usually change
    // the text, which a run of equal characters would not show.
    for (size_t i = 0; i < big.size(); i += 7) {
        big[i] = static_cast<char>('a' + i % 26);
    }
    EXPECT_EQ(fileGetContents(write("big.quarn", "\xEF\xBB\xBF" + big)), big);
    // A character device has no size to go by; it is read to its end all the same.
    EXPECT_EQ(fileGetContents(fs::path("/dev/null")), "");
}

TEST(Split, KeepsEmptyPieces) {
    struct Case {
        std::string text;
        std::string separator;
        std::vector<std::string> expected;
    };
    // There is one piece more than there are separators. Matching goes from left to right without
    // overlap: ":::" matches once at the start and leaves ":", while "::::" matches twice and
    // gives three empty pieces. An empty separator never matches, so the text comes back whole.
    const Case cases[] = {
        {"a.b.c", ".", {"a", "b", "c"}},
        {"a..b", ".", {"a", "", "b"}},
        {"a.", ".", {"a", ""}},
        {".a", ".", {"", "a"}},
        {"", ".", {""}},
        {"abc", ".", {"abc"}},
        {"a::b", "::", {"a", "b"}},
        {":::", "::", {"", ":"}},
        {"::::", "::", {"", "", ""}},
        {"a.b", "", {"a.b"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split(c.text, c.separator), c.expected) << c.text << " at " << c.separator;
        // The overload for a single character can repeat only the rows whose separator is one
        // character long.
        if (c.separator.size() == 1) {
            EXPECT_EQ(split(c.text.c_str(), c.separator[0]), c.expected) << c.text;
        }
    }
}

TEST(Join, StartsAtTheGivenIndex) {
    const std::vector<std::string> parts = {"a", "b", "c"};
    EXPECT_EQ(join(parts, "-", 0), "a-b-c");
    EXPECT_EQ(join(parts, "-", 1), "b-c");
    EXPECT_EQ(join(parts, "-", 2), "c");
    EXPECT_EQ(join(parts, "-", 3), "");
    // A start beyond the end gives an empty text, just like a start exactly at the end.
    EXPECT_EQ(join(parts, "-", 7), "");
    EXPECT_EQ(join({"", ""}, "::", 0), "::");
}

TEST(Trim, RemovesWhitespaceOnTheNamedSide) {
    struct Case {
        std::string text, left, right, both;
    };
    // The byte A0 is a no-break space in Latin-1 but must stay: in UTF-8 it can be the second half
    // of a letter, as in "à" (C3 A0), which trimming would cut apart.
    const Case cases[] = {
        {"\tab c\n", "ab c\n", "\tab c", "ab c"},
        {"  x  ", "x  ", "  x", "x"},
        {"   ", "", "", ""},
        {"", "", "", ""},
        {"\v\f\r x", "x", "\v\f\r x", "x"},
        {"\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ltrim(c.text), c.left) << c.text;
        EXPECT_EQ(rtrim(c.text), c.right) << c.text;
        EXPECT_EQ(trim(c.text), c.both) << c.text;
    }
}

// A broken invariant throws an InternalError that says where and what, and that no handler of
// input problems (std::runtime_error) takes for one; a kept one evaluates its condition once.
// A small map is searched in place and a larger one through its index: across the size where
// the index is built, every key is found, a repeated key keeps its first value, order is that of
// first insertion, and a copy is independent of its source.
TEST(InsertionOrderedMap, BehavesTheSameBelowAndAboveTheIndexedSize) {
    using Map = InsertionOrderedMap<std::string, int>;
    // Covers the empty map, one entry, the last size searched in place, the first one beyond it,
    // and a size well past it.
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, Map::kSearchedInPlace,
                                    Map::kSearchedInPlace + 1, 5 * Map::kSearchedInPlace}) {
        SCOPED_TRACE(count);
        Map map;
        std::vector<std::string> keys;
        for (std::size_t i = 0; i < count; ++i) {
            // Numbers run downwards, so a map that sorted its keys would fail the check of
            // positions below.
            keys.push_back("key" + std::to_string(count - i));  // not in sorted order
            ASSERT_TRUE(map.insert(keys.back(), static_cast<int>(i)));
            // The refused insert offers -1, which must not replace the value i stored just before.
            ASSERT_FALSE(map.insert(keys.back(), -1));
        }
        ASSERT_EQ(map.size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(map.at(i).first, keys[i]);
            ASSERT_NE(map.find(keys[i]), nullptr);
            EXPECT_EQ(*map.find(keys[i]), static_cast<int>(i));
        }
        EXPECT_EQ(map.find("absent"), nullptr);
        EXPECT_FALSE(map.contains("absent"));

        // At the limit itself, the copy grows past the size searched in place while its source
        // stays within it, so the two must not share an index.
        Map copy = map;
        copy.insertOrAssign("absent", 1);
        // An empty map has no first key to overwrite.
        if (count != 0) {
            copy.insertOrAssign(keys.front(), 99);
            EXPECT_EQ(*map.find(keys.front()), 0);
            EXPECT_EQ(*copy.find(keys.front()), 99);
        }
        EXPECT_EQ(copy.size(), count + 1);
        // Overwriting the first key neither added an entry nor moved one, so the new key sits
        // right behind the copied ones.
        EXPECT_EQ(copy.at(count).first, "absent");
        EXPECT_FALSE(map.contains("absent"));
        map = copy;
        EXPECT_TRUE(map.contains("absent"));
    }
}

TEST(InternalInvariants, BrokenOnesThrowAnInternalErrorNamingTheCheck) {
    int evaluated = 0;
    // A macro that evaluated its condition twice would leave the counter at 2.
    QUARN_ASSERT(++evaluated == 1, "counted once");
    EXPECT_EQ(evaluated, 1);

    // The message contains the line of the failing check, so that check must stay exactly two
    // lines below this one.
    const int line = __LINE__ + 2;
    try {
        QUARN_ASSERT(evaluated > 1, "only one evaluation");
        // This handler comes first so that an InternalError derived from std::runtime_error would
        // be caught here and reported.
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error&) {
        ADD_FAILURE() << "taken for an input problem";
    } catch (const InternalError& error) {
        EXPECT_EQ(std::string(error.what()), std::string("internal error at ") + __FILE__ + ":" +
                                                 std::to_string(line) + ": evaluated > 1 (only one evaluation)");
    }
    EXPECT_THROW(QUARN_ASSERT(false, ""), std::logic_error);
    try {
        // With a null detail the parenthesised part is left out, and the message ends with the
        // text of the condition.
        QUARN_ASSERT(false, nullptr);
    } catch (const InternalError& error) {
        EXPECT_TRUE(std::string(error.what()).ends_with(": false")) << error.what();
    }
}

}  // namespace
}  // namespace Quarn::Internal
