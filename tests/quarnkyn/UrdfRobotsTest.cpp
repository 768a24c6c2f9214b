// Imported robot descriptions of the shapes real robots have (a serial arm, a hand branching into
// fingers, an arm on a turned mount, a dual-arm torso, a mobile base with a lifting torso, a
// legged base, a mobile base with a lifting arm, a double pendulum), written for these tests in
// tests/fixtures/urdf_robots: frame links of mass 0, point masses, turned fixed joints, joints of
// kinds the import does not take. Each is placed as forward kinematics of its description says,
// and, held at its root, simulates for a second on its joints.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <urdf_parser/urdf_parser.h>

#include "QuarnKynTestSupport.h"
#include "kyn/Assembly.h"
#include "kyn/Constraint.h"
#include "kyn/RigidBody.h"
#include "kyn/Simulation.h"
#include "quarn/urdf/UrdfReader.h"
#include "support/LogCapture.h"

namespace QuarnKyn {
namespace urdf_robots_test {
namespace {

using namespace QuarnKyn::Testing;

const std::filesystem::path kRobots = std::filesystem::path(QUARN_TEST_DATA_DIR) / ".." / "fixtures" / "urdf_robots";

std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A fixture, its robot's name and its root link.
struct Robot {
    const char* file;
    const char* name;
    const char* root;
};

const Robot kRobotShapes[] = {
    {"serial_arm.urdf", "serial_arm", "base_link"},         {"branching_hand.urdf", "branching_hand", "world"},
    {"mounted_arm.urdf", "mounted_arm", "base_link"},       {"dual_arm.urdf", "dual_arm", "base"},
    {"mobile_torso.urdf", "mobile_torso", "base_footprint"}, {"legged_base.urdf", "legged_base", "base_link"},
    {"lift_arm.urdf", "lift_arm", "base_footprint"},        {"double_pendulum.urdf", "double_pendulum", "world"},
};

// The model text that imports the robot and holds its root: a root named `world` holds itself.
std::string heldRobot(const Robot& robot) {
    const std::string path = std::filesystem::canonical(kRobots / robot.file).string();
    std::string text = fmt::format("import \"{}\"\n\nHeld is {}", path, robot.name);
    if (std::string(robot.root) != "world") {
        text += fmt::format(":\n    kinematically_controlled: [{}]", robot.root);
    }
    return text + "\n";
}

// Where each link of the description stands with every joint at 0: the root at the identity,
// each child at its parent's pose followed by its joint's origin.
std::map<std::string, urdf::Pose> forwardKinematics(const urdf::ModelInterface& model) {
    std::map<std::string, urdf::Pose> poses;
    std::vector<urdf::LinkConstSharedPtr> open{model.getRoot()};
    poses[model.getRoot()->name] = urdf::Pose();
    while (!open.empty()) {
        const auto link = open.back();
        open.pop_back();
        const urdf::Pose& parent = poses[link->name];
        for (const auto& child : link->child_links) {
            const urdf::Pose& origin = child->parent_joint->parent_to_joint_origin_transform;
            urdf::Pose pose;
            pose.rotation = parent.rotation * origin.rotation;
            const urdf::Vector3 turned = parent.rotation * origin.position;
            pose.position = urdf::Vector3(parent.position.x + turned.x, parent.position.y + turned.y,
                                          parent.position.z + turned.z);
            poses[child->name] = pose;
            open.push_back(child);
        }
    }
    return poses;
}

double distance(const kyn::Vec3& a, const urdf::Vector3& b) {
    return std::hypot(a.x() - b.x, a.y() - b.y, a.z() - b.z);
}

// A loaded robot: its bodies by name and its joints.
struct Loaded {
    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    std::optional<Result> result;
    std::map<std::string, kyn::RigidBody*> bodies;
    std::vector<kyn::Constraint*> joints;

    explicit Loaded(const std::string& text) {
        printedBy([&] { result = load_quarn_string(simulation, text, standardBundles()); });
        EXPECT_TRUE(result->errors().empty()) << ::testing::PrintToString(lines(result->errors()));
        simulation->add(result->assembly());
        std::vector<kyn::RigidBody*> found;
        collect(*result->assembly(), joints, found);
        // The bodies are named by their path in the model: Held.LINK.
        for (auto* body : found) {
            const std::string name = body->getName().str();
            EXPECT_TRUE(name.starts_with("Held.")) << name;
            bodies[name.substr(5)] = body;
        }
    }
};

TEST(UrdfRobots, EveryLinkStandsWhereForwardKinematicsOfTheDescriptionPutsIt) {
    for (const auto& robot : kRobotShapes) {
        SCOPED_TRACE(robot.file);
        const auto model = urdf::parseURDF(readFile(kRobots / robot.file));
        ASSERT_TRUE(model);
        // urdfdom's links hold each other: taken apart at the end.
        const struct Release {
            urdf::ModelInterface& model;
            ~Release() { Quarn::Plugins::Urdf::releaseLinkTree(model); }
        } release{*model};
        Loaded loaded(heldRobot(robot));
        const auto poses = forwardKinematics(*model);
        EXPECT_EQ(loaded.bodies.size(), model->links_.size()) << "one body per link";
        for (const auto& [name, pose] : poses) {
            SCOPED_TRACE(name);
            const auto found = loaded.bodies.find(name);
            ASSERT_NE(found, loaded.bodies.end());
            const kyn::Frame& frame = *found->second->getFrame();
            // The description's turns are written to 10 digits (3.14159265 for a half turn).
            EXPECT_LT(distance(frame.getTranslate(), pose.position), 1e-7);
            for (const urdf::Vector3& axis : {urdf::Vector3(1, 0, 0), urdf::Vector3(0, 0, 1)}) {
                EXPECT_LT(distance(frame.transformVectorToWorld(kyn::Vec3(axis.x, axis.y, axis.z)),
                                   pose.rotation * axis),
                          1e-7);
            }
        }
    }
}

TEST(UrdfRobots, HeldAtTheirRootTheySimulateASecondOnTheirJoints) {
    for (const double step : {1.0 / 60, 1.0 / 1000}) {
        for (const auto& robot : kRobotShapes) {
            SCOPED_TRACE(fmt::format("{} at step {}", robot.file, step));
            Loaded loaded(heldRobot(robot));
            loaded.simulation->setTimeStep(step);
            ASSERT_TRUE(loaded.bodies.count(robot.root));
            const kyn::RigidBody& root = *loaded.bodies.at(robot.root);
            EXPECT_EQ(root.getMotionControl(), kyn::RigidBody::KINEMATICS);
            std::map<std::string, kyn::Vec3> start;
            for (const auto& [name, body] : loaded.bodies) {
                start[name] = body->getFrame()->getTranslate();
            }
            double largest = 0;
            const int steps = static_cast<int>(std::lround(1 / step));
            for (int i = 0; i < steps; ++i) {
                loaded.simulation->stepForward();
                for (const auto* joint : loaded.joints) {
                    if (joint->isValid() && joint->isEnabled()) {
                        largest = std::max(largest, gap(*joint));
                    }
                }
            }
            EXPECT_LT(largest, 1e-3) << "every joint holds its links together";
            EXPECT_LT((root.getFrame()->getTranslate() - start.at(robot.root)).length(), 1e-9) << "the root is held";
            for (const auto& [name, body] : loaded.bodies) {
                const kyn::Vec3 at = body->getFrame()->getTranslate();
                ASSERT_TRUE(std::isfinite(at.x()) && std::isfinite(at.y()) && std::isfinite(at.z())) << name;
                // Falling freely for a second would take a link 4.9 m down: each stays on the robot.
                EXPECT_LT((at - start.at(name)).length(), 2.5) << name;
            }
        }
    }
}

// The mechanical energy of the bodies that move: potential in the simulation's gravity, kinetic of
// the centre of mass and of the turning about it.
double mechanicalEnergy(const Loaded& loaded) {
    const kyn::Vec3 g = loaded.simulation->getUniformGravity();
    double total = 0;
    for (const auto& [name, body] : loaded.bodies) {
        if (body->getMotionControl() != kyn::RigidBody::DYNAMICS) {
            continue;
        }
        const double m = body->getMassProperties()->getMass();
        const kyn::Vec3 p = body->getCmPosition();
        const kyn::Vec3 v = body->getVelocity();
        const kyn::Vec3 w = body->getCmFrame()->transformVectorToLocal(body->getAngularVelocity());
        const kyn::SPDMatrix3x3 inertia = body->getMassProperties()->getInertiaTensor();
        const double local[] = {w.x(), w.y(), w.z()};
        double turning = 0;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                turning += local[i] * inertia(i, j) * local[j];
            }
        }
        total += -m * (g.x() * p.x() + g.y() * p.y() + g.z() * p.z()) +
                 0.5 * m * (v.x() * v.x() + v.y() * v.y() + v.z() * v.z()) + 0.5 * turning;
    }
    return total;
}

// The double pendulum, let go level from its held base, swings without losing or gaining more
// energy than the integration does: the centres of its two 1 kg rods of 1 m can fall by 0.5 m and
// 1.5 m (19.6 J), and the energy stays within 5 % of that at 1/60 and 0.005 % at 1/1000.
TEST(UrdfRobots, TheDoublePendulumKeepsItsEnergy) {
    // Measured: 0.52 J at 1/60, 7.1e-5 J at 1/1000.
    for (const auto& [step, tolerance] : {std::pair{1.0 / 60, 1.0}, std::pair{1.0 / 1000, 1e-3}}) {
        SCOPED_TRACE(step);
        Loaded loaded(heldRobot(kRobotShapes[7]));
        loaded.simulation->setTimeStep(step);
        const double start = mechanicalEnergy(loaded);
        const kyn::Vec3 tip = loaded.bodies.at("link2")->getCmPosition();
        double largest = 0;
        for (int i = 0; i < static_cast<int>(std::lround(1 / step)); ++i) {
            loaded.simulation->stepForward();
            largest = std::max(largest, std::abs(mechanicalEnergy(loaded) - start));
        }
        EXPECT_LT(largest, tolerance);
        EXPECT_GT((loaded.bodies.at("link2")->getCmPosition() - tip).length(), 0.5) << "it swings";
    }
}

// A held link takes the links merged with it along: the frame of mass 0 that the arm hangs from
// on its mount is held with the base (welded to a held base by the layer, a frame of negligible
// mass let the arm fall off its first joint), the links on joints are not.
TEST(UrdfRobots, LinksMergedWithAHeldLinkAreHeldWithIt) {
    Loaded loaded(heldRobot(kRobotShapes[2]));
    for (const auto& [name, held] : {std::pair<const char*, bool>{"base_link", true}, {"mount", true},
                                     {"shoulder_link", false}, {"end_effector_link", false}}) {
        EXPECT_EQ(loaded.bodies.at(name)->getMotionControl() == kyn::RigidBody::KINEMATICS, held) << name;
    }
}

// An error about an imported link points at its <link> element in the description and names the
// link by its path in the model, once.
TEST(UrdfRobots, AnErrorAboutAnImportedLinkPointsAtItsElementOnce) {
    const std::string path = std::filesystem::canonical(kRobots / "flat_tensor.urdf").string();
    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    std::optional<Result> result;
    const std::string printed = printedBy([&] {
        result = load_quarn_string(
            simulation, fmt::format("import \"{}\"\n\nHeld is flat_tensor:\n    kinematically_controlled: [base]\n", path),
            standardBundles());
    });
    const std::string expected =
        path + ":11:3 A rigid body's inertia tensor must be positive definite";
    EXPECT_EQ(lines(result->errors()), std::vector<std::string>{expected});
    EXPECT_EQ(printed, expected + "\n");
}

// A point mass (a mass, an all-zero tensor, no geometry) fixed to its parent moves with the
// parent's lock group, given a negligible tensor with a warning; one on a hinge has nothing to turn
// with: the load refuses it at its <link> element, as a body without geometries and tensor.
TEST(UrdfRobots, APointMassIsRefusedOnAJointThatMovesAndKeptOnAFixedOne) {
    const std::string path = std::filesystem::canonical(kRobots / "point_masses.urdf").string();
    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    std::optional<Result> result;
    Quarn::Testing::LogCapture log;
    printedBy([&] {
        result = load_quarn_string(
            simulation, fmt::format("import \"{}\"\n\nHeld is point_masses:\n    kinematically_controlled: [base]\n", path),
            standardBundles());
    });
    EXPECT_THAT(lines(result->errors()),
                ::testing::ElementsAre(::testing::StartsWith(
                    path + ":18:3 A rigid body without geometries must have explicit mass and inertia tensor")));
    EXPECT_THAT(log.texts(spdlog::level::warn),
                ::testing::Contains("Link weight has mass 0.0001 but no inertia tensor and no geometry: given the "
                                    "tensor of a 1 mm sphere of its mass"));
    EXPECT_THAT(log.texts(spdlog::level::warn), ::testing::Not(::testing::Contains(::testing::HasSubstr("Link bob"))));
}

}  // namespace
}  // namespace urdf_robots_test
}  // namespace QuarnKyn
