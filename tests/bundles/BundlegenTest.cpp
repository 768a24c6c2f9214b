// The class generator on bundles written by the tests: model text without a native form is
// refused with its position, and regenerating leaves unchanged files alone.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bundlegen/BundleDescription.h"
#include "bundlegen/BundleReference.h"
#include "bundlegen/Generator.h"

namespace Quarn::BundleGen {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;

// Runs the class generator on small bundles written to disk, so the tests see what it accepts,
// refuses and writes. SetUp makes a fresh temporary directory holding a bundle Bad with just a
// config; a test adds model text with write() and then calls describe(), which yields the bundle's
// description or throws BundleError. Some tests pass that description on to writeBundle or ask for
// the reader's reference instead. The files under dir_ are the state the helpers share, so model
// text has to be written before describe() runs.
class BundlegenTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quarn-bundlegen-XXXXXX").string();
        // mkdtemp replaces the XXXXXX inside the string's own buffer, so pattern holds the real
        // directory name only after this call. On failure the assertion leaves SetUp with dir_
        // still empty.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        write("Bad/config.quarn", "config is BundleConfig:\n    name: \"Bad\"\n");
    }
    void TearDown() override {
        // The overload taking an error code does not throw, so a directory that cannot be removed
        // does not fail the test.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Creates missing parent directories and replaces a file of the same name, which lets a test
    // change its model between two calls. The temporary stream is closed at the end of its
    // statement, so the text is on disk before the path is returned.
    fs::path write(const std::string& name, const std::string& text) {
        const fs::path path = dir_ / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    BundleDescription describe() { return loadAndDescribe({{dir_.string()}, (dir_ / "Bad").string(), "", {}}); }

    fs::path dir_;
};

TEST_F(BundlegenTest, ModelTextWithoutANativeFormIsRefusedAtItsPosition) {
    struct Case {
        std::string text;
        std::string message;  // after "<file>:"
    };
    // Positions are line:column, both counted from 1. In the second case four spaces and "fn "
    // fill columns 1 to 7, so the name f stands at 2:8.
    const Case cases[] = {
        {"M:\n    class is Real: 0\n", "2:5 member \"class\" cannot be a C++ name"},
        {"M:\n    fn f()\n", "2:8 native \"f\" declares no result type"},
        {"M:\n    fn getDynamic() -> Real\n", "2:8 native \"getDynamic\" collides with another name of class Quarn::Bad::M"},
        {"M:\n    fn f(std: Real) -> Real\n", "2:10 parameter \"std\" cannot be a C++ name"},
        {"`Two words`:\n    x is Real: 0\n", "1:1 model \"Two words\" cannot be a C++ name"},
        {"B:\n    x is Real: 0\n\nD is B:\n    x becomes Int\n",
         "5:5 member \"x\" becomes Int from Real: only an object or an array of objects can be narrowed to a "
         "derived model"},
        {"M:\n    x is Real: 0\n\noperator + (a: Real, b: Real) -> Real\n",
         "4:10 operator + needs an operand of a model of this bundle"},
        {"M:\n    x is Real: 0\n\noperator + (a: M, b: M)\n", "4:10 operator + declares no result type"},
        // The name of x's setter.
        {"M:\n    x is Real: 0\n    set_x is Real: 0\n",
         "3:5 member \"set_x\" collides with another name of class Quarn::Bad::M"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const fs::path file = write("Bad/Model.quarn", c.text);
        // A text that is accepted is reported without ending the loop, so the remaining cases
        // still run.
        try {
            describe();
            ADD_FAILURE() << "no error";
        } catch (const BundleError& error) {
            // Compares the whole text, so the error must name the file by the path write()
            // returned and carry no further lines.
            EXPECT_EQ(std::string(error.what()), file.string() + ":" + c.message);
        }
    }
}

TEST_F(BundlegenTest, IntMembersDeclaredWithALiteralStartAtItInTheNativeConstructor) {
    // Only a, b and c get an initial value: d is an expression, e has no default, f is a Real and
    // g an array.
    write("Bad/Model.quarn",
          "M:\n    a is Int: 5\n    b is Int: -5\n    c is Int: -9223372036854775808\n    d is Int: 2 + 3\n"
          "    e is Int\n    f is Real: 5\n    g is Int[]: [1]\n");
    const auto bundle = describe();
    // Must stop the test on failure, since classes[0] is read next.
    ASSERT_EQ(bundle.classes.size(), 1u);
    std::vector<std::optional<std::string>> initial;
    for (const auto& member : bundle.classes[0].members) {
        initial.push_back(member.initialValue);
    }
    // The smallest Int is spelled as a subtraction because C++ reads -9223372036854775808 as a
    // minus applied to a literal that is too large for a signed 64-bit type.
    EXPECT_EQ(initial, (std::vector<std::optional<std::string>>{"5", "-5", "-9223372036854775807 - 1", std::nullopt,
                                                                std::nullopt, std::nullopt, std::nullopt}));
}

// Only a class that names a kind of its base gets its create generated: no members of its own,
// create its one native, static, with the class as result and parameters naming inherited members
// of the same type.
TEST_F(BundlegenTest, CreateOfAKindOfItsBaseIsGenerated) {
    // Kind and Both qualify; Both names the inherited members in another order than Base declares
    // them. Each later class breaks one condition, for example WrongType takes value as Int where
    // Base has a Real, and NoParameters sets nothing.
    write("Bad/Model.quarn",
          "Base:\n    value is Real: 0\n    count is Int\n"
          "Kind is Base:\n    static fn create(value: Real) -> Kind\n"
          "Both is Base:\n    static fn create(count: Int, value: Real) -> Both\n"
          "WrongType is Base:\n    static fn create(value: Int) -> WrongType\n"
          "Unknown is Base:\n    static fn create(other: Real) -> Unknown\n"
          "OwnMember is Base:\n    extra is Real\n    static fn create(value: Real) -> OwnMember\n"
          "MoreNatives is Base:\n    static fn create(value: Real) -> MoreNatives\n    fn twice() -> Real\n"
          "NoParameters is Base:\n    static fn create() -> NoParameters\n"
          "OtherResult is Base:\n    static fn create(value: Real) -> Base\n"
          "Member is Base:\n    fn create(value: Real) -> Member\n");
    const auto bundle = describe();
    std::vector<std::string> generated;
    for (const auto& description : bundle.classes) {
        for (const auto& native : description.natives) {
            if (native.setsMembers) {
                generated.push_back(description.name + "." + native.name);
            }
        }
    }
    // Both comes before Kind although the model declares Kind first, so the expected order is not
    // that of the text.
    EXPECT_EQ(generated, (std::vector<std::string>{"Both.create", "Kind.create"}));
}

TEST_F(BundlegenTest, ModelErrorsAreListedBeforeTheVerdict) {
    write("Bad/Model.quarn", "M:\n    x is Nowhere\n");
    try {
        describe();
        ADD_FAILURE() << "no error";
    } catch (const BundleError& error) {
        // Column 10 is where Nowhere starts, after four spaces and "x is ".
        EXPECT_THAT(error.what(), HasSubstr("Model.quarn:2:10"));
        EXPECT_THAT(error.what(), EndsWith("\nbundle Bad has model errors"));
    }
}

TEST_F(BundlegenTest, RegeneratingKeepsUnchangedFilesAndRemovesHeadersOfVanishedClasses) {
    write("Bad/Model.quarn", "M:\n    x is Real: 0\n\nGone:\n    y is Real: 0\n");
    const fs::path out = dir_ / "out";
    writeBundle(describe(), out);
    const fs::path header = out / "bundles" / "Bad" / "M.h";
    ASSERT_TRUE(fs::exists(out / "bundles" / "Bad" / "Gone.h"));
    const auto written = fs::last_write_time(header);
    // Moves the timestamp back an hour, so that a rewrite shows even when both runs fall within
    // one tick of the file clock.
    fs::last_write_time(header, written - std::chrono::hours(1));

    // M keeps its text while Gone disappears, so one second run covers both the kept and the
    // removed header.
    write("Bad/Model.quarn", "M:\n    x is Real: 0\n");
    writeBundle(describe(), out);
    EXPECT_EQ(fs::last_write_time(header), written - std::chrono::hours(1));
    EXPECT_FALSE(fs::exists(out / "bundles" / "Bad" / "Gone.h"));
    EXPECT_TRUE(fs::exists(out / "bundles" / "Bad" / "BadBundle.cpp"));
}

// The reader's reference of a bundle: the bundle's comment, each class with its base, file and
// comment, a table of its own members (type, default, comment), the inherited members it sets
// and its functions.
TEST_F(BundlegenTest, TheReferenceListsEachClassWithItsBaseMembersDefaultsAndComments) {
    // Replaces the config from SetUp, which has no comment the reference could show.
    write("Bad/config.quarn",
          "# Shapes for the test.\n"
          "config is BundleConfig:\n"
          "    name: \"Bad\"\n");
    write("Bad/Shapes.quarn",
          "# Any shape.\n"
          "Shape:\n"
          "    # Edge lengths in m.\n"
          "    size is Real[]: [1, 2]\n"
          "    corner is Vec:\n"
          "        x: 1\n"
          "        y: 2\n"
          "\n"
          "Vec:\n"
          "    x is Real: 0\n"
          "    y is Real: 0\n"
          "    # Sum of a and b.\n"
          "    static fn add(a: Vec, b: Vec) -> Vec\n"
          "\n"
          "# A square.\n"
          "Square is Shape:\n"
          "    size: [3, 3]\n"
          "    # Shown as a | b.\n"
          "    label is String\n");
    const std::string text = writeBundleReference({{dir_.string()}, dir_.string()});
    EXPECT_THAT(text, HasSubstr("## Bad\n\nShapes for the test.\n"));
    EXPECT_THAT(text, HasSubstr("### Bad.Shape\n\n`Bad/Shapes.quarn`\n\nAny shape.\n"));
    EXPECT_THAT(text, HasSubstr("| `size` | `Real[]` | `[1, 2]` | Edge lengths in m. |\n"));
    // The nested values of corner are joined on one line to fit a table cell, and the missing
    // comment leaves its cell empty.
    EXPECT_THAT(text, HasSubstr("| `corner` | `Bad.Vec` | `x: 1, y: 2` |  |\n"));
    EXPECT_THAT(text, HasSubstr("- `static fn add(a: Bad.Vec, b: Bad.Vec) -> Bad.Vec`: Sum of a and b.\n"));
    EXPECT_THAT(text, HasSubstr("### Bad.Square\n\nis `Bad.Shape`; `Bad/Shapes.quarn`\n\nA square.\n"));
    // Square inherits size and only gives it a new value, so it is listed here and not in the
    // table of own members.
    EXPECT_THAT(text, HasSubstr("Sets:\n\n- `size: [3, 3]`\n"));
    // The bar in the comment is escaped, since a plain one would end the table cell.
    EXPECT_THAT(text, HasSubstr("| `label` | `String` |  | Shown as a \\| b. |\n"));
}

}  // namespace
}  // namespace Quarn::BundleGen
