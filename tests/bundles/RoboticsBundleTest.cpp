// The Robotics bundle as a whole: its sources load without errors, its registration, models that
// use the bundle's defaults, and which evaluated roots start the snap solver.
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BundleTestSupport.h"
#include "RoboticsTestSupport.h"
#include "bundles/DriveTrain.h"
#include "bundles/Math.h"
#include "bundles/Physics.h"
#include "bundles/Physics1D.h"
#include "bundles/Physics3D.h"
#include "bundles/Physics3D/Snap/SnapSteps.h"
#include "bundles/Robotics.h"
#include "bundles/StandardBundles.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnCoreApi.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorFormatter.h"

namespace Quarn::Robotics {
namespace {

namespace fs = std::filesystem;
using Core::Object;
using Testing::RoboticsBundle::RoboticsLoad;
using Testing::RoboticsBundle::roboticsClasses;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Both paths come from macros of the build: the bundle sources are reached from the test data
// directory by going up two levels, while the manifest lies in the build tree and so has to be
// generated before these tests run.
const fs::path kBundles = fs::path(QUARN_TEST_DATA_DIR) / ".." / ".." / "bundles";
const fs::path kManifest = fs::path(QUARN_BINARY_DIR) / "generated" / "bundles" / "Robotics" / "Robotics.manifest";

// Keeps the row order of roboticsClasses(). The tests depend on that order, since they check that
// it is sorted and derive the expected registration sequence from it.
std::vector<std::string> bundleKeys() {
    std::vector<std::string> keys;
    for (const auto& row : roboticsClasses()) {
        keys.push_back(row.key);
    }
    return keys;
}

// --- the bundle and its registration ---------------------------------------------------------

TEST(RoboticsBundleTest, TheBundleSourcesLoadAndAnalyseWithoutErrors) {
    // ElementsAre compares by position, so the five names have to come back in exactly this
    // sequence, not merely as the same set.
    EXPECT_THAT(Testing::expectBundleLoadsWithoutErrors(kBundles, "Robotics"),
                ElementsAre("Math", "Physics", "Physics1D", "Physics3D", "DriveTrain"));
}

TEST(RoboticsBundleTest, TheTablesHoldTheFiveFamiliesInKeyOrder) {
    const auto keys = bundleKeys();
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    std::map<std::string, int> families;
    for (const auto& key : keys) {
        // Cutting at the last "::" leaves the family: "Robotics::Joints::HingeJoint" counts under
        // "Robotics::Joints". A family seen for the first time starts at 0 because operator[]
        // value-initialises the count.
        ++families[key.substr(0, key.rfind("::"))];
    }
    // The counts add up to 43 (7 + 22 + 4 + 3 + 7), the table size that RoboticsClassesTest
    // asserts, so a class added to a family changes both numbers.
    EXPECT_EQ(families, (std::map<std::string, int>{{"Robotics::EndEffectors", 7},
                                                    {"Robotics::Joints", 22},
                                                    {"Robotics::Links", 4},
                                                    {"Robotics::Robots", 3},
                                                    {"Robotics::Signals", 7}}));
}

// Each native right after its class's factory; "process" only in the two method tables.
TEST(RoboticsBundleTest, RegistrationEntersTheFactoriesInKeyOrderEachNativeAfterItsClass) {
    const std::string S = "Robotics::Signals::";
    // Maps a class key to the manifest lines that follow its factory line. The order inside a list
    // matters, as for RobotInputSignal, where create comes before fromValues.
    const std::map<std::string, std::vector<std::string>> natives = {
        {S + "RobotInput",
         {"register MemberNative Robotics__Signals__RobotInput__methodMap process "
          "Robotics__Signals_RobotInput_wrapper_process"}},
        {S + "RobotInputSignal",
         {"register StaticMethod " + S + "RobotInputSignal::create Robotics__Signals_RobotInputSignal_wrapper_create",
          "register StaticMethod " + S +
              "RobotInputSignal::fromValues Robotics__Signals_RobotInputSignal_wrapper_fromValues"}},
        {S + "RobotOutput",
         {"register MemberNative Robotics__Signals__RobotOutput__methodMap process "
          "Robotics__Signals_RobotOutput_wrapper_process"}},
        {S + "RobotOutputSignal",
         {"register StaticMethod " + S + "RobotOutputSignal::create Robotics__Signals_RobotOutputSignal_wrapper_create"}},
        {S + "SensorValues",
         {"register StaticMethod " + S + "SensorValues::create Robotics__Signals_SensorValues_wrapper_create"}},
    };
    std::vector<std::string> expected;
    for (const auto& key : bundleKeys()) {
        // For the key "Robotics::Joints::Joint" this gives "register Factory
        // Robotics::Joints::Joint Quarn::Robotics::Joints::Joint__factory__create". A class
        // without an entry in natives contributes this line alone.
        expected.push_back("register Factory " + key + " Quarn::" + key + "__factory__create");
        if (auto found = natives.find(key); found != natives.end()) {
            expected.insert(expected.end(), found->second.begin(), found->second.end());
        }
    }
    EXPECT_THAT(Testing::manifestLines(kManifest, "register "), ElementsAreArray(expected));

    Core::EvaluatorContext context;
    Robotics_register_factories(&context);
    Robotics_register_factories(&context);  // a second call changes nothing
    // The count and the membership loop work together: with distinct keys, an equal count and the
    // presence of each key leave no room for a factory from elsewhere.
    EXPECT_EQ(context.factories.size(), bundleKeys().size());
    for (const auto& key : bundleKeys()) {
        EXPECT_TRUE(context.factories.contains(key)) << key;
    }
    std::vector<std::string> statics;
    for (const auto& entry : context.staticMethods) {
        statics.push_back(entry.first);
    }
    // The order in which the context walks its static methods is not part of the contract, hence
    // the unordered matcher. The two "process" natives are missing here because they belong to
    // method tables, which the entry count of 2 below covers.
    EXPECT_THAT(statics, ::testing::UnorderedElementsAre(S + "RobotInputSignal::create", S + "RobotInputSignal::fromValues",
                                                         S + "RobotOutputSignal::create", S + "SensorValues::create"));
    EXPECT_EQ(Robotics_method_table_entries(), 2u);
    EXPECT_TRUE(context.binaryOperators.empty());
    EXPECT_TRUE(context.unaryOperators.empty());
}

// The other standard bundles register none of the Robotics keys, so registering Robotics
// replaces nothing.
TEST(RoboticsBundleTest, NoRoboticsKeyIsAnotherBundlesKey) {
    // Robotics must stay unregistered in this context, or the absence checks would fail on its own
    // keys. The check through registerStandardBundles therefore gets a context of its own.
    Core::EvaluatorContext others;
    Math_register_factories(&others);
    Physics_register_factories(&others);
    Physics1D_register_factories(&others);
    Physics3D_register_factories(&others);
    DriveTrain_register_factories(&others);
    for (const auto& key : bundleKeys()) {
        EXPECT_FALSE(others.factories.contains(key)) << key;
    }
    Core::EvaluatorContext all;
    Bundles::registerStandardBundles(&all);
    for (const auto& key : bundleKeys()) {
        EXPECT_TRUE(all.factories.contains(key)) << key;
    }
}

// --- evaluation --------------------------------------------------------------------------------

TEST(RoboticsBundleTest, AModelNamingEveryClassEvaluatesWithTheBundleDefaults) {
    std::string text = "M:\n";
    // Row i becomes member "m" plus i, so the 43 rows give m0 to m42. The second loop uses the
    // same index to pair an evaluated object with its row, which is why both must walk the table
    // in the same order.
    for (size_t i = 0; i < roboticsClasses().size(); ++i) {
        text += "    m" + std::to_string(i) + " is " + Testing::modelNameOfKey(roboticsClasses()[i].key) + "\n";
    }
    RoboticsLoad load;
    auto root = load.load(text);
    ASSERT_NE(root, nullptr);
    for (size_t i = 0; i < roboticsClasses().size(); ++i) {
        const auto& row = roboticsClasses()[i];
        auto object = root->getObject("m" + std::to_string(i));
        ASSERT_NE(object, nullptr) << row.key;
        EXPECT_EQ(object->getTypeList(), Testing::RoboticsBundle::typeListOf(row)) << row.key;
    }
}

// A robot, a joint or a suction cup evaluated as the root runs the solver once, after its
// members; nested in another system, none of them does.
TEST(RoboticsBundleTest, OnlyAnEvaluatedRootRunsTheSolver) {
    const std::string text =
        "Arm is Robotics.Robots.Robot:\n"
        "    base is Robotics.Links.RigidLink\n"
        "    upper is Robotics.Links.RigidLink\n"
        "    shoulder is Robotics.Joints.HingeJoint:\n"
        "        links: [base, upper]\n"
        "    cup is Robotics.EndEffectors.SuctionCup\n"
        "Shoulder is Robotics.Joints.HingeJoint\n"
        "Cup is Robotics.EndEffectors.SuctionCup\n"
        "Cell is Physics3D.System:\n"
        "    arm is Arm\n"
        "    spare is Shoulder\n"
        "    cup is Cup\n";
    for (const std::string root : {"Arm", "Shoulder", "Cup", "Cell"}) {
        SCOPED_TRACE(root);
        RoboticsLoad load;
        // runCount() is a static counter that runs of other tests in the same process also raise,
        // so the test compares against a value taken just before loading.
        const size_t before = Physics3D::Snap::Snap::runCount();
        auto object = load.load(text, root);
        ASSERT_NE(object, nullptr);
        // One run has already happened when load returns. For "Cell" the nested arm, spare and cup
        // could each have started one, but the total still rises by 1.
        EXPECT_EQ(Physics3D::Snap::Snap::runCount(), before + 1);
        // A further triggerOnInit on the initialised root must not start the solver again.
        object->triggerOnInit();
        EXPECT_EQ(Physics3D::Snap::Snap::runCount(), before + 1);
    }
}

}  // namespace
}  // namespace Quarn::Robotics
