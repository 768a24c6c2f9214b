// The discovery of a scene's robots with their short names and the protocol's kinds of their
// controls and sensors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bundles/Physics/Signals/Input.h"
#include "bundles/Physics/Signals/Output.h"
#include "bundles/Robotics/Signals/RobotInput.h"
#include "bundles/Robotics/Signals/RobotOutput.h"
#include "quarnkyn/QuarnKynTestSupport.h"
#include "quarnkyn/trelk/RobotSignals.h"
#include "support/LogCapture.h"

namespace QuarnKyn {
namespace robot_signals_test {
namespace {

using namespace QuarnKyn::Testing;
using Quarn::Testing::LogCapture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The name is treated line by line: "a.b\nc.d" loses a prefix on both lines and gives "b\nd",
// while in "x.\n.y" the newline does not count as the character beside a dot, so nothing is cut.
// In "a.b." the last dot has nothing after it, so the cut falls at the first dot and leaves "b.".
TEST(QuarnKynRobotNames, StripPrefixKeepsTheTextAfterTheLastDotThatHasACharacterOnEachSide) {
    struct Case {
        std::string name, expected;
    };
    const Case cases[] = {
        {"scene.arm.robot", "robot"}, {"robot", "robot"}, {".robot", ".robot"}, {"robot.", "robot."},
        {"a.b.", "b."},               {"a.b", "b"},       {"", ""},             {"..", ".."},
        {"a..b", "b"},                {"...x", "x"},      {"a.b\nc.d", "b\nd"}, {"x.\n.y", "x.\n.y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(strip_prefix_from_name(c.name), c.expected) << "'" << c.name << "'";
    }
}

TEST(QuarnKynRobotNames, TheProtocolKindOfEachOutputTypeAndMultipleWithAWarningForTheRest) {
    struct Case {
        std::int64_t model;
        trelk::ValueType kind;
    };
    // The model's type codes: 4 Angle, 7 AngularVelocity1D, 9 Torque1D, 2 Position3D, 3 RPY,
    // 13 Acceleration3D, 14 AngularAcceleration3D, 8 AngularVelocity3D, 6 Velocity3D.
    const Case known[] = {
        {4, trelk::ValueType::Angle},           {7, trelk::ValueType::AngularVelocity1D},
        {9, trelk::ValueType::Torque1D},        {2, trelk::ValueType::Position},
        {3, trelk::ValueType::RPY},             {13, trelk::ValueType::Acceleration3D},
        {14, trelk::ValueType::AngularAcceleration3D}, {8, trelk::ValueType::AngularVelocity3D},
        {6, trelk::ValueType::Velocity3D},
    };
    LogCapture log;
    auto output = std::make_shared<Quarn::Physics::Signals::Output>();
    output->setName("Scene.sensor");
    // One output object serves all the codes and only its type changes, so the warnings further
    // down carry the same sensor name.
    for (const auto& c : known) {
        output->set_type(c.model);
        EXPECT_EQ(get_sensor_type_from(*output), c.kind) << c.model;
    }
    // Checked before the second loop, so that the warnings counted there can come from the
    // unsupported codes only.
    EXPECT_THAT(log.texts(spdlog::level::warn), IsEmpty());
    // Force1D 11, Force3D 12, Torque3D 10, Position1D 1, Velocity1D 5, ControlEvent 15 (not the
    // protocol's Multiple 15), Percentage, Composite, and a code no type has.
    for (const std::int64_t other : {11, 12, 10, 1, 5, 15, 16, 17, 99}) {
        output->set_type(other);
        EXPECT_EQ(get_sensor_type_from(*output), trelk::ValueType::Multiple) << other;
    }
    // One warning per call: nine codes give nine, and the first belongs to 11, the first code of
    // the loop.
    EXPECT_EQ(log.texts(spdlog::level::warn).size(), 9u);
    EXPECT_EQ(log.texts(spdlog::level::warn).front(),
              "Unknown output type 11 in Sensor Scene.sensor will be set Type to Multiple!");
}

TEST(QuarnKynRobotNames, ControlsKeepTheFourOneDimensionalKindsAndDropTheRestWithAWarning) {
    struct Case {
        std::string name, reference;
        std::int64_t model;
    };
    // Angle 4, AngularVelocity1D 7, Torque1D 9, Force1D 11 are controls; a control event (15),
    // a position (1) or a 3-D value (2) is not.
    const Case targets[] = {{"Arm.a", "", 4},          {"Arm.b", "elbow_speed", 7}, {"Arm.event", "", 15},
                            {"Arm.c", "", 9},          {"Arm.slide", "", 1},         {"Arm.d", "push", 11},
                            {"Arm.where", "", 2}};
    auto input = std::make_shared<Quarn::Robotics::Signals::RobotInput>();
    std::vector<std::shared_ptr<Quarn::Physics::Signals::Input>> made;
    for (const auto& t : targets) {
        auto target = std::make_shared<Quarn::Physics::Signals::Input>();
        target->setName(t.name);
        // An empty reference id leaves the target listed under its own name; otherwise the id
        // replaces the name, as "elbow_speed" does for Arm.b.
        target->set_reference_id(t.reference);
        target->set_type(t.model);
        made.push_back(target);
    }
    input->set_targets(made);
    LogCapture log;
    const auto [names, kinds] = get_inputs(input);
    // The two lists stay parallel: a dropped target leaves no gap in either, so index 2 is Arm.c
    // with Torque1D although Arm.event stood between it and Arm.b. The names keep their prefix
    // here, unlike the robots' short names.
    EXPECT_THAT(names, ElementsAre("Arm.a", "elbow_speed", "Arm.c", "push"));
    EXPECT_THAT(kinds, ElementsAre(trelk::ValueType::Angle, trelk::ValueType::AngularVelocity1D,
                                   trelk::ValueType::Torque1D, trelk::ValueType::Force1D));
    EXPECT_THAT(log.texts(spdlog::level::warn),
                ElementsAre("Unsupported Trelk control type for target Arm.event. Trelk communication will not work properly!",
                            "Unsupported Trelk control type for target Arm.slide. Trelk communication will not work properly!",
                            "Unsupported Trelk control type for target Arm.where. Trelk communication will not work properly!"));

    // A robot without an input is an ordinary case: null gives two empty lists instead of an
    // exception.
    const auto none = get_inputs(nullptr);
    EXPECT_THAT(none.first, IsEmpty());
    EXPECT_THAT(none.second, IsEmpty());
}

// A scene of robots: `arm` has an input and an output, and holds in a subsystem a robot of the
// same short name with an output only; `viewer` has an output only, `cart` an input only; `loose`
// is a robot input outside any robot; `hidden` is not a system, so what it holds is not searched.
constexpr const char* kRobots =
    "OutputOnly is Robotics.Robots.Robot:\n"
    "    output is Robotics.Signals.RobotOutput\n"
    "InputOnly is Robotics.Robots.Robot:\n"
    "    input is Robotics.Signals.RobotInput\n"
    "Cell is Physics3D.System:\n"
    "    arm is OutputOnly\n"
    "Arm is Robotics.Robots.Robot:\n"
    "    elbow is Physics3D.Signals.HingeAngleOutput\n"
    "    input is Robotics.Signals.RobotInput\n"
    "    output is Robotics.Signals.RobotOutput:\n"
    "        joint_sources: [elbow]\n"
    "    inner is Cell\n"
    "Holder:\n"
    "    input is Robotics.Signals.RobotInput\n"
    "Scene is Physics3D.System:\n"
    "    arm is Arm\n"
    "    viewer is OutputOnly\n"
    "    cart is InputOnly\n"
    "    loose is Robotics.Signals.RobotInput\n"
    "    hidden is Holder\n";

class QuarnKynRobotDiscoveryTest : public MapperTest {};

TEST_F(QuarnKynRobotDiscoveryTest, RobotsAreFoundInNestedSystemsAndKeyedByTheirShortNames) {
    const auto scene = evaluate(kRobots);
    // The capture starts after the evaluation, so messages from building the scene do not count.
    LogCapture log;
    RobotInputVector inputs;
    findRobotInputs(scene, inputs);
    // The loose input is collected here too; it is createRobotInputList that leaves it out,
    // because it finds no robot around it.
    ASSERT_EQ(inputs.size(), 3u) << "nothing of `hidden`";
    // Which of the two robots comes first is left open; only the place of the scene's own input
    // after them is fixed.
    EXPECT_THAT(std::vector(inputs.begin(), inputs.begin() + 2),
                ::testing::UnorderedElementsAre(scene->getObject("arm.input"), scene->getObject("cart.input")));
    EXPECT_EQ(inputs.back(), scene->getObject("loose")) << "the subsystems' inputs before the scene's own";

    const auto list = createRobotInputList(scene);
    std::vector<std::string> names;
    for (const auto& entry : list) {
        names.push_back(entry.robot_name);
        // The short name leads back to the input because both robots are direct members of the
        // scene.
        EXPECT_EQ(entry.input, scene->getObject(entry.robot_name + ".input"));
    }
    EXPECT_THAT(names, ::testing::UnorderedElementsAre("arm", "cart")) << "the loose input is in no robot";
    // The scene has been searched twice since the capture began, but the loose input is reported
    // once.
    EXPECT_THAT(log.texts(spdlog::level::warn), ElementsAre("Scene.loose is not in a Robot - it will be ignored"));

    log.clear();
    RobotOutputTable outputs;
    findRobotOutputs(scene, outputs);
    // The scene holds three robot outputs, and two of their robots are both called "arm". The
    // table has one entry per short name, which leaves two.
    EXPECT_EQ(outputs.size(), 2u);
    // The first entry under a name wins: the outer arm's output comes later and is skipped with
    // the warning below, not written over the nested one.
    EXPECT_EQ(outputs.at("arm"), scene->getObject("arm.inner.arm.output")) << "found first: the nested robot's";
    EXPECT_EQ(outputs.at("viewer"), scene->getObject("viewer.output"));
    EXPECT_THAT(log.texts(spdlog::level::warn), ElementsAre("Robot arm already exists, skipping this robot"));
}

TEST_F(QuarnKynRobotDiscoveryTest, TheHandshakeListPairsInputsWithOutputsAndListsOutputOnlyRobotsLast) {
    const auto scene = evaluate(kRobots);
    LogCapture log;
    const auto list = createRobotInputOutputList(scene);
    // These are arm, cart and viewer; the loose input gets no entry here either.
    ASSERT_EQ(list.size(), 3u);
    // The two robots with inputs may come in either order, so each entry is checked by its name.
    for (const auto& entry : {list[0], list[1]}) {
        if (entry.robot_name == "arm") {
            EXPECT_EQ(entry.input, scene->getObject("arm.input"));
            // Inputs and outputs are matched by short name alone, so the outer arm's input is
            // paired with the nested robot's output.
            EXPECT_EQ(entry.output, scene->getObject("arm.inner.arm.output")) << "the output kept under that name";
        } else {
            EXPECT_EQ(entry.robot_name, "cart");
            EXPECT_EQ(entry.input, scene->getObject("cart.input"));
            EXPECT_EQ(entry.output, nullptr);
        }
    }
    // Without this, two entries for the same robot would pass the loop above.
    EXPECT_NE(list[0].robot_name, list[1].robot_name);
    EXPECT_EQ(list[2].robot_name, "viewer");
    EXPECT_EQ(list[2].input, nullptr);
    EXPECT_EQ(list[2].output, scene->getObject("viewer.output"));
    // Only the missing output is reported at this level; viewer, which lacks an input, causes no
    // such message.
    EXPECT_THAT(log.texts(spdlog::level::info),
                ElementsAre("No RobotOutput in robot cart - can only send signals to this robot"));
}

TEST_F(QuarnKynRobotDiscoveryTest, AScenelessCallOrASceneWithoutRobotsGivesEmptyListsAndOnlyTheCounts) {
    // No scene is accepted like an empty one. These calls come before the capture, so whatever
    // they log is not checked.
    EXPECT_THAT(createRobotInputList(nullptr), IsEmpty());
    EXPECT_THAT(createRobotInputOutputList(nullptr), IsEmpty());

    const auto scene = evaluate(kTwoSystems);
    LogCapture log;
    // The systems are walked twice, first for inputs and then for outputs, which gives two counts
    // for Outer and two for its inner system.
    EXPECT_THAT(createRobotInputOutputList(scene), IsEmpty());
    EXPECT_THAT(log.texts(spdlog::level::debug),
                ElementsAre("Found 0 robot inputs in Outer", "Found 0 robot inputs in Outer.inner",
                            "Found 0 robot outputs in Outer", "Found 0 robot outputs in Outer.inner"));
    // Counts the lines of all levels: the four debug lines are everything, so a scene without
    // robots causes no warning.
    EXPECT_EQ(log.lines().size(), 4u);
}

}  // namespace
}  // namespace robot_signals_test
}  // namespace QuarnKyn
