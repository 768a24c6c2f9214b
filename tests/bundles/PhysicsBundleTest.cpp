// The Physics bundle as a whole: its model sources load without errors, the generated manifest
// lists exactly the classes and members of the class tables, and the registration function
// enters exactly the bundle's factories, static natives and method-table entries, after Math's
// and without touching them.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BundleTestSupport.h"
#include "PhysicsTestSupport.h"
#include "bundles/Math.h"
#include "bundles/Physics.h"
#include "bundles/Physics/Signals/ValueOutputSignal.h"
#include "bundles/StandardBundles.h"
#include "quarn/core/EvaluatorContext.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnCoreApi.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorFormatter.h"
#include "support/LogCapture.h"

namespace Quarn::Physics {
namespace {

namespace fs = std::filesystem;
using Core::Any;
using Testing::PhysicsBundle::physicsClasses;
using ::testing::ElementsAre;

// Looks at the bundle from three sides: its sources parsed and analysed, its manifest read as
// text, and its registration function run on evaluator contexts. The rows of physicsClasses()
// supply the expected classes, members and factories, while the native names are written out by
// hand below. The registration test works by difference: Math alone gives a baseline, and Math
// followed by Physics must equal that baseline plus this bundle's names. The order matters there,
// because the baseline and Math's entry count have to be taken before Physics registers.
const fs::path kBundles = fs::path(QUARN_TEST_DATA_DIR) / ".." / ".." / "bundles";
const fs::path kManifest = fs::path(QUARN_BINARY_DIR) / "generated" / "bundles" / "Physics" / "Physics.manifest";

std::vector<std::string> manifestLines(const std::string& prefix) {
    return Testing::manifestLines(kManifest, prefix);
}

// Takes a table of key and value pairs and sorts the keys, so that comparisons do not depend on
// the order in which the table iterates.
std::vector<std::string> keysOf(const auto& table) {
    std::vector<std::string> keys;
    for (const auto& entry : table) {
        keys.push_back(entry.first);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Sixteen create natives and fifteen natives of ValueOutputSignal make 31 keys, the same number as
// "count StaticMethod 31" in the manifest test. A new static native has to be added in both
// places.
const std::vector<std::string>& staticNativeKeys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> all;
        for (const char* kind : {"Acceleration3DValue", "AngleValue", "AngularAcceleration3DValue",
                                 "AngularVelocity1DValue", "AngularVelocity3DValue", "BoolInputSignal", "DistanceValue",
                                 "Force1DValue", "Force3DValue", "Position3DValue", "RPYvalue", "RealInputSignal",
                                 "Torque1DValue", "Torque3DValue", "Velocity1DValue", "Velocity3DValue"}) {
            all.push_back(std::string("Physics::Signals::") + kind + "::create");
        }
        for (const char* native : {"create", "fromAngle", "fromAngularVelocity", "fromDistance", "fromForce1D",
                                   "fromVelocity1D", "fromTorque1D", "fromAcceleration3D", "fromAngularAcceleration3D",
                                   "fromAngularVelocity3D", "fromForce3D", "fromTorque3D", "fromVelocity3D",
                                   "fromPosition3D", "fromRPY"}) {
            all.push_back(std::string("Physics::Signals::ValueOutputSignal::") + native);
        }
        return all;
    }();
    // The vector is built once and returned by reference. The registration test relies on this: it
    // takes begin() and end() from two separate calls, and both must belong to the same vector.
    return keys;
}

// One query, isReal, and sixteen readers make the seventeen natives counted below. The reader is
// named asAngularVelocity1D, although the matching conversion is fromAngularVelocity.
const std::vector<std::string> kInstanceNatives = {
    "isReal",     "asReal",           "asVec3",           "asAngle",
    "asAngularVelocity1D", "asDistance", "asForce1D",     "asVelocity1D",
    "asTorque1D", "asAcceleration3D", "asAngularAcceleration3D", "asAngularVelocity3D",
    "asForce3D",  "asTorque3D",       "asVelocity3D",     "asPosition3D",
    "asRPY"};

TEST(PhysicsBundleTest, TheBundleLoadsWithZeroErrors) {
    Core::Api::QuarnContext context({kBundles.string()});
    // Parsing comes first because analyze() works on what the context holds by then. The assertion
    // stops the test before an empty config would be dereferenced.
    auto config = Core::Api::parseBundle(kBundles / "Physics", context);
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->name, "Physics");
    EXPECT_EQ(config->dependencies, std::vector<std::string>{"Math"});
    auto analysis = Core::Api::analyze(context, nullptr);
    ASSERT_NE(analysis, nullptr);
    ErrorFormatter formatter;
    // Errors are collected in the context rather than thrown, so each becomes a failure with its
    // formatted text, and one run shows them all instead of a bare count.
    for (const auto& error : context.getErrors()) {
        ADD_FAILURE() << formatter.format(*error);
    }
}

TEST(PhysicsBundleTest, TheManifestListsExactlyTheClassesAndMembersOfTheTables) {
    std::vector<std::string> classes;
    std::vector<std::string> members;
    // Both lists are built in table order and compared as vectors, so a line in the wrong place
    // fails as well as a missing or extra one. A row with key K and no base gives "class K
    // Quarn::K Quarn::Core::Object".
    for (const auto& row : physicsClasses()) {
        classes.push_back("class " + row.key + " Quarn::" + row.key + " " +
                          (row.base.empty() ? "Quarn::Core::Object" : "Quarn::" + row.base));
        for (const auto& member : row.members) {
            members.push_back("member " + row.key + " " + member.name + " " + member.type +
                              (member.narrowed ? " narrowed" : ""));
        }
    }
    EXPECT_EQ(manifestLines("class "), classes);
    EXPECT_EQ(manifestLines("member "), members);
    // The entries add up the registered kinds: 63 factories + 31 static methods + 17 member
    // natives + 0 operators = 111. Classes and method tables have counts of their own and are not
    // part of that sum.
    EXPECT_THAT(manifestLines("count "),
                ElementsAre("count classes 63", "count methodTables 63", "count Factory 63", "count StaticMethod 31",
                            "count MemberNative 17", "count BinaryOperator 0", "count UnaryOperator 0",
                            "count entries 111"));
}

TEST(PhysicsBundleTest, RegistrationEntersExactlyTheBundlesNamesAfterMathAndRepeatsIdentically) {
    // The expected factory names below come from this same table, so its size is pinned first;
    // otherwise a class missing from both the table and the bundle would go unnoticed.
    ASSERT_EQ(physicsClasses().size(), 63u);
    Core::EvaluatorContext mathOnly;
    Math_register_factories(&mathOnly);
    // Taken before Physics registers, for the comparison further down. The count takes no context,
    // so it cannot be read from the baseline context afterwards.
    const auto mathEntries = Math_method_table_entries();

    Core::EvaluatorContext context;
    // Capturing starts before both registrations, so a line logged by either of them fails the
    // test.
    Testing::LogCapture log;
    Math_register_factories(&context);
    Physics_register_factories(&context);
    EXPECT_TRUE(log.lines().empty());

    // The factories: Math's, then one per Physics class; static natives likewise.
    std::vector<std::string> factories = keysOf(mathOnly.factories);
    // Equality of the sorted lists rules out missing and extra names alike. A key used by both
    // bundles would stand twice in the expected list, which a table with one entry per key could
    // not match.
    for (const auto& row : physicsClasses()) {
        factories.push_back(row.key);
    }
    std::sort(factories.begin(), factories.end());
    EXPECT_EQ(keysOf(context.factories), factories);
    std::vector<std::string> statics = keysOf(mathOnly.staticMethods);
    statics.insert(statics.end(), staticNativeKeys().begin(), staticNativeKeys().end());
    std::sort(statics.begin(), statics.end());
    EXPECT_EQ(keysOf(context.staticMethods), statics);
    // Pins two spellings that are easy to get wrong: the conversion has no 1D suffix, and RPYvalue
    // has a small v. The regular-looking forms must not be found.
    EXPECT_NE(context.findStaticMethod("Physics::Signals::ValueOutputSignal::fromAngularVelocity"), nullptr);
    EXPECT_EQ(context.findStaticMethod("Physics::Signals::ValueOutputSignal::fromAngularVelocity1D"), nullptr);
    EXPECT_NE(context.findStaticMethod("Physics::Signals::RPYvalue::create"), nullptr);
    EXPECT_EQ(context.findStaticMethod("Physics::Signals::RPYValue::create"), nullptr);

    // Math's entries are untouched.
    for (const auto& [key, factory] : mathOnly.factories) {
        // Compares the factory itself and not just its key, since a replaced entry would leave the
        // list of keys unchanged.
        EXPECT_EQ(context.findFactory(key), factory) << key;
    }
    for (const auto& [key, native] : mathOnly.staticMethods) {
        EXPECT_EQ(context.findStaticMethod(key), native) << key;
    }
    // The bundle adds no operators, so equal sizes are enough here; the manifest test expects zero
    // for both kinds.
    EXPECT_EQ(context.binaryOperators.size(), mathOnly.binaryOperators.size());
    EXPECT_EQ(context.unaryOperators.size(), mathOnly.unaryOperators.size());
    EXPECT_EQ(Math_method_table_entries(), mathEntries);

    // The seventeen instance natives are the only method-table entries of the bundle, all in the
    // value output signal's table.
    EXPECT_EQ(Physics_method_table_entries(), 17u);
    // An angle is both a real and an angle value, so isReal, asReal and asAngle answer it and the
    // other fourteen natives throw.
    auto signal = Signals::ValueOutputSignal::fromAngle(1.0, nullptr);
    for (const auto& name : kInstanceNatives) {
        SCOPED_TRACE(name);
        // Both outcomes prove that the name was found, because an unknown name neither answers nor
        // throws: callDynamic returns Undefined for it, as the last test shows.
        if (name == "isReal" || name == "asReal" || name == "asAngle") {
            EXPECT_FALSE(signal->callDynamic(name, {}).isUndefined());
        } else {
            EXPECT_THROW(signal->callDynamic(name, {}), std::runtime_error);  // found, and refusing the angle
        }
    }

    // A second call, on the same context or through the standard registration, changes nothing.
    auto factoriesBefore = context.factories;
    auto staticsBefore = context.staticMethods;
    Physics_register_factories(&context);
    EXPECT_EQ(context.factories, factoriesBefore);
    EXPECT_EQ(context.staticMethods, staticsBefore);
    EXPECT_EQ(Physics_method_table_entries(), 17u);
    // The standard registration enters these keys too, beside those of the other bundles.
    Core::EvaluatorContext standard;
    Bundles::registerStandardBundles(&standard);
    // Membership is tested instead of equality because the standard context also holds the keys of
    // other bundles. The two lists still contain Math's names as well as this bundle's.
    for (const auto& key : factories) {
        EXPECT_TRUE(standard.factories.contains(key)) << key;
    }
    for (const auto& key : statics) {
        EXPECT_TRUE(standard.staticMethods.contains(key)) << key;
    }
}

TEST(PhysicsBundleTest, ClassesOtherThanTheValueOutputSignalAnswerNoNative) {
    Core::EvaluatorContext context;
    Physics_register_factories(&context);
    for (const auto& row : physicsClasses()) {
        // This is the one class with method-table entries, so isReal would be answered here
        // instead of reported as missing.
        if (row.key == "Physics::Signals::ValueOutputSignal") {
            continue;
        }
        SCOPED_TRACE(row.key);
        auto object = context.findFactory(row.key)();
        // A new capture for each class keeps the expected log at exactly one line; a capture
        // shared by the loop would gather the messages of earlier classes.
        Testing::LogCapture log;
        EXPECT_TRUE(object->callDynamic("isReal", {}).isUndefined());
        EXPECT_THAT(log.texts(spdlog::level::err), ElementsAre("isReal was not found and will return Any::Undefined"));
    }
}

}  // namespace
}  // namespace Quarn::Physics
