/*
 * Pins down the exact JSON text that Object::toJson produces for members, annotations, nested
 * objects and references that lead back to an object still being written. Small object graphs are
 * built with withMember() and car() and dumped, and the result is compared as a whole string, so
 * the order of the members and the absence of spaces count too. Where a value cannot be written,
 * the log is compared as well, because the dump goes on with a substitute and reports the problem
 * only there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <locale>
#include <string>
#include <vector>

#include "core/ObjectTestSupport.h"
#include "quarn/core/Object.h"
#include "support/LogCapture.h"

namespace Quarn::Core {
namespace {

using namespace Quarn::Testing::Runtime;
using Quarn::Testing::LogCapture;

// The name given here does not show up in the JSON; it matters for the log messages, which use it
// to say where a problem lies.
std::shared_ptr<Object> withMember(const std::string& name, const std::string& member, Any value) {
    auto object = std::make_shared<Object>(name);
    object->setDynamic(member, std::move(value));
    return object;
}

// The worked example: a car with two wheels and three annotations.
std::shared_ptr<Object> car() {
    // Each annotation is written with a dot before its name and after the members. The count is
    // given as the text "4" and yet comes out as a number without quotes.
    auto root = std::make_shared<Object>("car");
    root->setDynamic("wheels", Any::fromArray({Any::fromObject(withMember("car.wheels0", "radius", Any(0.35))),
                                               Any::fromObject(withMember("car.wheels1", "radius", Any(0.4)))}));
    root->appendToAnnotations(stringAnnotation("color", "red"));
    root->appendToAnnotations(numberAnnotation("count", "4"));
    root->appendToAnnotations(flagAnnotation("debug", true));
    return root;
}

TEST(ObjectJsonTest, WorkedExample) {
    LogCapture log;
    EXPECT_EQ(car()->toJson(), R"({"wheels":[{"radius":0.35},{"radius":0.4}],".color":"red",".count":4,".debug":true})");
    EXPECT_TRUE(log.texts(spdlog::level::err).empty());
}

TEST(ObjectJsonTest, ValuesOfEveryKind) {
    struct Case {
        Any value;
        std::string expected;
    };
    // Doubles are written with at most six significant digits and no trailing zeros, so 1234567.0
    // becomes 1.23457e+06 and 1.0 becomes 1. Integers keep all their digits: 9007199254740993 is 2
    // to the power of 53 plus 1, which a double cannot hold, so a detour through double would
    // change it.
    const Case cases[] = {
        {Any(2.5), "2.5"},
        {Any(1.0), "1"},
        {Any(3.0), "3"},
        {Any(1200.5), "1200.5"},
        {Any(1234567.0), "1.23457e+06"},
        {Any(0.0000001), "1e-07"},
        {Any(-0.25), "-0.25"},
        {Any(-3L), "-3"},
        {Any(9007199254740993L), "9007199254740993"},
        {Any(true), "true"},
        {Any(false), "false"},
        {Any(), "null"},
        {Any::fromArray({}), "[]"},
        {Any::fromArray({Any(1L), Any::fromArray({Any(false)}), Any()}), "[1,[false],null]"},
        {Any::fromString("plain"), R"("plain")"},
        {Any::fromObject(std::make_shared<Object>()), "{}"},
        // JSON has no text for these.
        {Any(std::numeric_limits<double>::infinity()), "null"},
        {Any(-std::numeric_limits<double>::infinity()), "null"},
        {Any(std::nan("")), "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(withMember("o", "v", c.value)->toJson(), R"({"v":)" + c.expected + "}");
    }
}

TEST(ObjectJsonTest, EmptyObjectsAndMovedFromObjectValues) {
    EXPECT_EQ(Object("o").toJson(), "{}");
    Any value = Any::fromObject(std::make_shared<Object>());
    // Leaves the source without its object while its kind stays the same, so the writer has to
    // check the pointer and not rely on the kind alone.
    Any taken = std::move(value);
    auto object = std::make_shared<Object>("o");
    object->setDynamic("moved", std::move(value));  // of kind Object, with an empty pointer
    EXPECT_EQ(object->toJson(), R"({"moved":null})");
}

TEST(ObjectJsonTest, StringsAndKeysAreEscaped) {
    auto object = std::make_shared<Object>("o");
    object->setDynamic("say \"hi\"", Any::fromString("a \"quote\" and a \\ backslash"));
    object->setDynamic("controls", Any::fromString(std::string("\b\f\n\r\t\x01\x1f", 7) + std::string(1, '\0')));
    object->setDynamic("utf8", Any::fromString("\xc3\xa9t\xc3\xa9"));
    // The annotation holds a backslash followed by the letter t, not a tab; its text is taken as
    // it stands, so the backslash is doubled in the output.
    object->appendToAnnotations(stringAnnotation("note", "tab\\there"));
    EXPECT_EQ(object->toJson(), R"({"say \"hi\"":"a \"quote\" and a \\ backslash",)"
                                R"("controls":"\b\f\n\r\t\u0001\u001f\u0000",)"
                                "\"utf8\":\"\xc3\xa9t\xc3\xa9\","
                                R"(".note":"tab\\there"})");
}

TEST(ObjectJsonTest, AnnotationsFollowTheMembers) {
    LogCapture log;
    auto annotated = std::make_shared<Object>("annotated");
    annotated->appendToAnnotations(numberAnnotation("offset", "-2"));
    annotated->appendToAnnotations(flagAnnotation("hidden", false));
    // An annotation whose value is a name has no JSON form: it is written as null and logged once
    // with the name of the object that holds it, and the rest of the dump is not affected.
    annotated->appendToAnnotations(nameAnnotation("ref", "somewhere"));
    EXPECT_EQ(annotated->toJson(), R"({".offset":-2,".hidden":false,".ref":null})");
    EXPECT_EQ(log.texts(spdlog::level::err),
              std::vector<std::string>{"Unexpected annotation value in Object::writeMembersAsJson for annotated"});

    auto holder = withMember("holder", "x", Any(1L));
    holder->setDynamic("inner", Any::fromObject(annotated));
    holder->appendToAnnotations(numberAnnotation("scale", "0.5"));
    EXPECT_EQ(holder->toJson(), R"({"x":1,"inner":{".offset":-2,".hidden":false,".ref":null},".scale":0.5})");
}

// Meeting an object again is no loop as long as it is not inside itself. The shared one is written
// in full three times, and nothing is logged.
TEST(ObjectJsonTest, ASharedObjectIsWrittenWhereverItOccurs) {
    LogCapture log;
    auto shared = withMember("shared", "n", Any(1L));
    auto root = std::make_shared<Object>("root");
    root->setDynamic("first", Any::fromObject(shared));
    root->setDynamic("second", Any::fromArray({Any::fromObject(shared), Any::fromObject(shared)}));
    EXPECT_EQ(root->toJson(), R"({"first":{"n":1},"second":[{"n":1},{"n":1}]})");
    EXPECT_TRUE(log.texts(spdlog::level::err).empty());
}

TEST(ObjectJsonTest, ABackReferenceIsWrittenEmptyAndLogged) {
    LogCapture log;
    auto root = car();
    auto firstWheel = root->getDynamic("wheels").asArray()[0].asObject();
    firstWheel->setDynamic("car", Any::fromObject(root));
    EXPECT_EQ(root->toJson(),
              R"({"wheels":[{"radius":0.35,"car":{}},{"radius":0.4}],".color":"red",".count":4,".debug":true})");
    // The message names first the object met again and then the object that refers to it.
    EXPECT_EQ(log.texts(spdlog::level::err), std::vector<std::string>{"Loop detected for car in car.wheels0"});

    // Without this the next comparison would still contain the message of the first dump.
    log.clear();
    firstWheel->setDynamic("self", Any::fromArray({Any::fromObject(firstWheel)}));
    // Which reference is cut depends on where the dump starts. From the wheel, the car is now
    // written in full, and it is the wheel inside it that becomes empty, as does the one in the
    // array "self".
    EXPECT_EQ(firstWheel->toJson(), R"({"radius":0.35,"car":{"wheels":[{},{"radius":0.4}],)"
                                    R"(".color":"red",".count":4,".debug":true},"self":[{}]})");
    EXPECT_EQ(log.texts(spdlog::level::err), (std::vector<std::string>{"Loop detected for car.wheels0 in car",
                                                                       "Loop detected for car.wheels0 in car.wheels0"}));
    firstWheel->setDynamic("car", Any());  // release the cycles
    firstWheel->setDynamic("self", Any());
}

// A locale that writes numbers as 1.234,5: the dump must not follow it.
struct CommaDecimals : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The string holds one character with the value 3, which means groups of three digits: 1234567
    // would be written as 1.234.567 and 1200.5 as 1.200,5.
    std::string do_grouping() const override { return "\3"; }
};

TEST(ObjectJsonTest, NumbersDoNotFollowTheGlobalLocale) {
    // The new locale takes over the facet and deletes it when it is no longer used, so no delete
    // is needed here.
    std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
    auto object = withMember("o", "r", Any(1200.5));
    object->setDynamic("i", Any(1234567L));
    object->appendToAnnotations(numberAnnotation("a", "0.25"));
    std::string json = object->toJson();
    // Restored before the check, so that neither its failure message nor later tests run with the
    // changed number format.
    std::locale::global(previous);
    EXPECT_EQ(json, R"({"r":1200.5,"i":1234567,".a":0.25})");
}

}  // namespace
}  // namespace Quarn::Core
