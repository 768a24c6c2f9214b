// The Math bundle as a whole: its model sources load without errors, the generated manifest
// lists exactly the classes, members and registrations of the bundle's class tables, and the
// registration function fills an evaluator context accordingly.
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BundleTestSupport.h"
#include "bundles/Math.h"
#include "bundles/Math/AffineTransform.h"
#include "bundles/Math/Line.h"
#include "bundles/Math/Matrix3x3.h"
#include "bundles/Math/Quat.h"
#include "bundles/Math/Vec3.h"
#include "quarn/core/EvaluatorContext.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnCoreApi.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorFormatter.h"

namespace Quarn::Math {
namespace {

namespace fs = std::filesystem;
using Core::Any;
using Testing::entryNames;
using ::testing::ElementsAre;

const fs::path kBundles = fs::path(QUARN_TEST_DATA_DIR) / ".." / ".." / "bundles";
const fs::path kManifest = fs::path(QUARN_BINARY_DIR) / "generated" / "bundles" / "Math" / "Math.manifest";

// --- the class tables of the bundle --------------------------------------------------------------

struct ClassRow {
    std::string name;
    std::vector<std::string> members;  // "name Type", declaration order
    // Natives in registration order: "static name" or "member name".
    std::vector<std::string> natives;
};

std::vector<std::string> realMembers(const std::vector<std::string>& names) {
    std::vector<std::string> members;
    for (const auto& name : names) {
        members.push_back(name + " Real");
    }
    return members;
}

const std::vector<ClassRow>& mathClasses() {
    static const std::vector<ClassRow> classes = {
        {"AffineTransform",
         {"position Math.Vec3", "rotation Math.Quat"},
         {"static create", "static from", "static fromAxes", "static inverseOf", "member inverse",
          "member transformVec3Point", "member transformVec3Vector"}},
        {"Functions",
         {},
         {"static sin", "static cos", "static tan", "static arcsin", "static arccos", "static arctan",
          "static arctan2", "static sqrt", "static pow", "static mean", "static median", "static harmonicMean",
          "static min", "static max", "static sum", "static equals_approx", "static inf", "static neg_inf"}},
        {"Line", {"start Math.Vec3", "end Math.Vec3"}, {"static fromPoints"}},
        {"Matrix3x3",
         realMembers({"e00", "e01", "e02", "e10", "e11", "e12", "e20", "e21", "e22"}),
         {"static fromRowMajor", "static fromRows", "static fromColumns", "static diag"}},
        {"Matrix4x4",
         realMembers({"e00", "e01", "e02", "e03", "e10", "e11", "e12", "e13", "e20", "e21", "e22", "e23", "e30",
                      "e31", "e32", "e33"}),
         {"static fromRowMajor", "static fromRows", "static fromColumns", "static fromVec3Quat", "member transpose",
          "member copy", "member getAffineTranslation", "member getAffineRotation"}},
        {"Quat",
         realMembers({"x", "y", "z", "w"}),
         {"member rotate", "member conj", "member inverse", "static angleAxis", "static fromTo", "static normal",
          "static fromXYZW"}},
        {"Vec2", realMembers({"x", "y"}), {"member length", "member normal", "member dot", "static fromXY",
                                           "static X_AXIS", "static Y_AXIS"}},
        {"Vec3",
         realMembers({"x", "y", "z"}),
         {"member length", "member normal", "member dot", "member cross", "member getOrthogonalUnitVector",
          "static fromXYZ", "static X_AXIS", "static Y_AXIS", "static Z_AXIS", "static angleBetweenVectors"}},
    };
    return classes;
}

// The thirty operators: key and function, in registration order ("-" unary when one operand).
const std::vector<std::pair<std::string, std::string>>& mathOperators() {
    static const std::vector<std::pair<std::string, std::string>> operators = {
        {"*::Math.AffineTransform::Math.AffineTransform", "Star_Math_AffineTransform_Math_AffineTransform"},
        {"+::Math.Matrix3x3::Math.Matrix3x3", "Plus_Math_Matrix3x3_Math_Matrix3x3"},
        {"-::Math.Matrix3x3::Math.Matrix3x3", "Minus_Math_Matrix3x3_Math_Matrix3x3"},
        {"*::Math.Matrix3x3::Math.Matrix3x3", "Star_Math_Matrix3x3_Math_Matrix3x3"},
        {"*::Math.Matrix3x3::Math.Vec3", "Star_Math_Matrix3x3_Math_Vec3"},
        {"+::Math.Matrix4x4::Math.Matrix4x4", "Plus_Math_Matrix4x4_Math_Matrix4x4"},
        {"-::Math.Matrix4x4::Math.Matrix4x4", "Minus_Math_Matrix4x4_Math_Matrix4x4"},
        {"*::Math.Matrix4x4::Math.Matrix4x4", "Star_Math_Matrix4x4_Math_Matrix4x4"},
        {"*::Math.Quat::Real", "Star_Math_Quat_Real"},
        {"*::Real::Math.Quat", "Star_Real_Math_Quat"},
        {"*::Math.Quat::Math.Quat", "Star_Math_Quat_Math_Quat"},
        {"/::Math.Quat::Real", "Slash_Math_Quat_Real"},
        {"/::Math.Quat::Math.Quat", "Slash_Math_Quat_Math_Quat"},
        {"+::Math.Quat::Math.Quat", "Plus_Math_Quat_Math_Quat"},
        {"-::Math.Quat::Math.Quat", "Minus_Math_Quat_Math_Quat"},
        {"-::Math.Quat", "Minus_Math_Quat"},
        {"+::Math.Vec2::Math.Vec2", "Plus_Math_Vec2_Math_Vec2"},
        {"-::Math.Vec2::Math.Vec2", "Minus_Math_Vec2_Math_Vec2"},
        {"*::Real::Math.Vec2", "Star_Real_Math_Vec2"},
        {"*::Math.Vec2::Real", "Star_Math_Vec2_Real"},
        {"*::Math.Vec2::Math.Vec2", "Star_Math_Vec2_Math_Vec2"},
        {"/::Math.Vec2::Real", "Slash_Math_Vec2_Real"},
        {"-::Math.Vec2", "Minus_Math_Vec2"},
        {"+::Math.Vec3::Math.Vec3", "Plus_Math_Vec3_Math_Vec3"},
        {"-::Math.Vec3::Math.Vec3", "Minus_Math_Vec3_Math_Vec3"},
        {"*::Real::Math.Vec3", "Star_Real_Math_Vec3"},
        {"*::Math.Vec3::Real", "Star_Math_Vec3_Real"},
        {"*::Math.Vec3::Math.Vec3", "Star_Math_Vec3_Math_Vec3"},
        {"/::Math.Vec3::Real", "Slash_Math_Vec3_Real"},
        {"-::Math.Vec3", "Minus_Math_Vec3"},
    };
    return operators;
}

// The manifest lines the tables call for: classes with their members, then the registrations.
std::vector<std::string> expectedManifestFacts() {
    std::vector<std::string> facts;
    for (const auto& row : mathClasses()) {
        facts.push_back("class Math::" + row.name + " Quarn::Math::" + row.name + " Quarn::Core::Object");
        for (const auto& member : row.members) {
            facts.push_back("member Math::" + row.name + " " + member);
        }
    }
    for (const auto& [key, function] : mathOperators()) {
        const bool unary = key.find("::") == key.rfind("::");
        facts.push_back(std::string("register ") + (unary ? "UnaryOperator" : "BinaryOperator") +
                        " Math::operator_" + key + " Quarn::Math::operator_" + function);
    }
    for (const auto& row : mathClasses()) {
        facts.push_back("register Factory Math::" + row.name + " Quarn::Math::" + row.name + "__factory__create");
        for (const auto& native : row.natives) {
            const std::string name = native.substr(native.find(' ') + 1);
            const std::string wrapper = "Math_" + row.name + "_wrapper_" + name;
            facts.push_back(native.starts_with("static")
                                ? "register StaticMethod Math::" + row.name + "::" + name + " " + wrapper
                                : "register MemberNative Math__" + row.name + "__methodMap " + name + " " + wrapper);
        }
    }
    return facts;
}

std::vector<std::string> manifestLines(const std::string& prefix) {
    return Testing::manifestLines(kManifest, prefix);
}

TEST(MathBundleTest, TheBundleSourcesLoadAndAnalyseWithoutErrors) {
    EXPECT_TRUE(Testing::expectBundleLoadsWithoutErrors(kBundles, "Math").empty());
}

TEST(MathBundleTest, TheManifestListsExactlyTheClassesMembersAndRegistrationsOfTheTables) {
    const std::vector<std::string> expected = expectedManifestFacts();
    for (const std::string prefix : {"class ", "member ", "register "}) {
        SCOPED_TRACE(prefix);
        std::vector<std::string> wanted = expected;
        std::erase_if(wanted, [&](const std::string& line) { return !line.starts_with(prefix); });
        EXPECT_EQ(manifestLines(prefix), wanted);
    }
    EXPECT_THAT(manifestLines("count "),
                ElementsAre("count classes 8", "count methodTables 8", "count Factory 8", "count StaticMethod 43",
                            "count MemberNative 18", "count BinaryOperator 27", "count UnaryOperator 3",
                            "count entries 99"));
}

TEST(MathBundleTest, GeneratedFilesNameTheirSourceInTheirFirstLine) {
    const fs::path root = fs::path(QUARN_BINARY_DIR) / "generated" / "bundles";
    const std::pair<fs::path, std::string> files[] = {
        {root / "Math.h", "// Generated from bundles/Math/ by tools/bundlegen; do not edit."},
        {root / "Math" / "MathBundle.cpp", "// Generated from bundles/Math/ by tools/bundlegen; do not edit."},
        {root / "Math" / "Math.manifest", "# Generated from bundles/Math/ by tools/bundlegen; do not edit."},
        {root / "Math" / "Vec3.h", "// Generated from bundles/Math/Vec3.quarn by tools/bundlegen; do not edit."},
    };
    for (const auto& [path, notice] : files) {
        std::ifstream file(path);
        std::string first;
        std::getline(file, first);
        EXPECT_EQ(first, notice) << path;
    }
}

TEST(MathBundleTest, RegistrationFillsTheContextWithTheManifestsKeys) {
    Core::EvaluatorContext context;
    Math_register_factories(&context);
    EXPECT_EQ(context.factories.size(), 8u);
    EXPECT_EQ(context.staticMethods.size(), 43u);
    EXPECT_EQ(context.binaryOperators.size(), 27u);
    EXPECT_EQ(context.unaryOperators.size(), 3u);
    EXPECT_EQ(Math_method_table_entries(), 18u);
    for (const auto& line : manifestLines("register ")) {
        std::istringstream words(line);
        std::string word, kind, key;
        words >> word >> kind >> key;
        SCOPED_TRACE(line);
        if (kind == "Factory") {
            EXPECT_NE(context.findFactory(key), nullptr);
        } else if (kind == "StaticMethod") {
            EXPECT_NE(context.findStaticMethod(key), nullptr);
        } else if (kind == "BinaryOperator") {
            EXPECT_NE(context.findBinaryOperator(key), nullptr);
        } else if (kind == "UnaryOperator") {
            EXPECT_NE(context.findUnaryOperator(key), nullptr);
        }
    }
    // A second context gets the same entries; the method tables stay as they were.
    Core::EvaluatorContext second;
    Math_register_factories(&second);
    EXPECT_EQ(second.staticMethods.size(), 43u);
    EXPECT_EQ(Math_method_table_entries(), 18u);
}

// --- the generated classes ------------------------------------------------------------------------

std::shared_ptr<Core::Object> create(const std::string& factoryKey) {
    Core::EvaluatorContext context;
    Math_register_factories(&context);
    return context.findFactory(factoryKey)();
}

TEST(MathBundleTest, EntriesListTheMembersInByteOrder) {
    struct Case {
        std::string factoryKey;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"Math::Vec3", {"x", "y", "z"}},
        {"Math::Quat", {"w", "x", "y", "z"}},
        {"Math::Line", {"end", "start"}},
        {"Math::AffineTransform", {"position", "rotation"}},
        {"Math::Matrix3x3", {"e00", "e01", "e02", "e10", "e11", "e12", "e20", "e21", "e22"}},
        {"Math::Functions", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factoryKey);
        auto object = create(c.factoryKey);
        EXPECT_EQ(object->getTypeList(), (std::vector<std::string>{"Quarn::Core::Object", "Quarn::" + c.factoryKey}));
        EXPECT_EQ(entryNames(*object), c.names);
    }
}

TEST(MathBundleTest, MembersAcceptOnlyTheirClassAndRealsAcceptInts) {
    auto line = std::dynamic_pointer_cast<Line>(create("Math::Line"));
    EXPECT_TRUE(line->getDynamic("start").isUndefined());
    std::vector<std::shared_ptr<Core::Object>> fields;
    line->extractObjectFieldsTo(fields);
    EXPECT_THAT(fields, ElementsAre(nullptr, nullptr));

    auto end = Vec3::fromXYZ(1, 2, 3);
    line->setDynamic("end", Any::fromObject(end));
    fields.clear();
    line->extractObjectFieldsTo(fields);
    EXPECT_THAT(fields, ElementsAre(end, nullptr));  // end before start

    auto transform = std::dynamic_pointer_cast<AffineTransform>(create("Math::AffineTransform"));
    transform->setDynamic("position", Any::fromObject(create("Math::Quat")));
    EXPECT_EQ(transform->position(), nullptr);

    auto vector = std::dynamic_pointer_cast<Vec3>(create("Math::Vec3"));
    vector->setDynamic("x", Any(2L));
    EXPECT_EQ(vector->getDynamic("x"), Any(2.0));
    auto quat = std::dynamic_pointer_cast<Quat>(create("Math::Quat"));
    quat->setDynamic("w", Any(0.5));
    EXPECT_EQ(quat->getDynamic("w"), Any(0.5));
    EXPECT_EQ(quat->w(), 0.5);
}

TEST(MathBundleTest, MethodTablesAnswerTheirClassOnly) {
    Core::EvaluatorContext context;
    Math_register_factories(&context);
    auto vector = Vec3::fromXYZ(3, 4, 0);
    EXPECT_EQ(vector->callDynamic("length", {}), Any(5.0));
    auto matrix = create("Math::Matrix3x3");
    EXPECT_TRUE(matrix->callDynamic("length", {}).isUndefined());
}

}  // namespace
}  // namespace Quarn::Math
