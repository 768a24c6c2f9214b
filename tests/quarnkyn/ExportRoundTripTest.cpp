// Round trips through the whole road: a model is loaded and simulated, its simulation exported to
// model text, the text loaded and simulated on; the bodies move as they would have in one run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "QuarnKynTestSupport.h"
#include "kyn/kyn.h"
#include "quarn/lang/Utils.h"
#include "quarnkyn/JointKinds.h"
#include "quarnkyn/KynToQuarnMapper.h"

namespace QuarnKyn {
namespace export_round_trip_test {
namespace {

using namespace QuarnKyn::Testing;

// A model loaded into a simulation of its own, its assembly added to it.
struct Loaded {
    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    std::optional<Result> result;

    kynSDK::Assembly* assembly() const { return result->assembly(); }
    void run(double seconds) {
        const int steps = static_cast<int>(std::lround(seconds / simulation->getTimeStep()));
        for (int i = 0; i < steps; ++i) {
            simulation->stepForward();
        }
    }
};

std::unique_ptr<Loaded> loadText(const std::string& text) {
    auto loaded = std::make_unique<Loaded>();
    printedBy([&] { loaded->result = load_quarn_string(loaded->simulation, text, standardBundles()); });
    EXPECT_THAT(lines(loaded->result->errors()), ::testing::IsEmpty()) << text;
    loaded->simulation->add(loaded->result->assembly());
    return loaded;
}

std::unique_ptr<Loaded> loadExample(const std::string& name) {
    auto loaded = std::make_unique<Loaded>();
    const std::string path = QUARN_TEST_DATA_DIR "/../../examples/" + name;
    printedBy([&] { loaded->result = load_quarn_file(loaded->simulation, path, standardBundles()); });
    EXPECT_THAT(lines(loaded->result->errors()), ::testing::IsEmpty()) << name;
    loaded->simulation->add(loaded->result->assembly());
    return loaded;
}

void collectBodies(const kynSDK::Assembly& assembly, std::vector<kyn::RigidBody*>& bodies) {
    for (const auto& body : assembly.getRigidBodies()) {
        bodies.push_back(body.get());
    }
    for (const auto& sub : assembly.getAssemblies()) {
        collectBodies(*sub, bodies);
    }
}

// Each body of the original and the body its export became in the copy, whose bodies all sit in
// its root system under their own member names ("<root>.<last segment>").
std::vector<std::pair<kyn::RigidBody*, kyn::RigidBody*>> pairBodies(const Loaded& original, const Loaded& copy) {
    std::vector<kyn::RigidBody*> bodies;
    collectBodies(*original.assembly(), bodies);
    std::vector<std::pair<kyn::RigidBody*, kyn::RigidBody*>> pairs;
    for (kyn::RigidBody* body : bodies) {
        const std::string name =
            copy.assembly()->getName().str() + "." + KynToQuarnMapper::ownName(body->getName(), body->getUuid());
        kyn::RigidBody* copied = copy.assembly()->getRigidBody(kyn::Name(name));
        EXPECT_TRUE(copied) << name;
        if (copied) {
            pairs.emplace_back(body, copied);
        }
    }
    return pairs;
}

// How far apart two placements are: the distance of the origins plus the rotation between them
// (radians) times a length of 1 m.
double apart(const kyn::RigidBody& a, const kyn::RigidBody& b) {
    const kyn::Quat r = a.getFrame()->getRotate().conj() * b.getFrame()->getRotate();
    const double angle = 2 * std::atan2(std::sqrt(r.x() * r.x() + r.y() * r.y() + r.z() * r.z()), std::fabs(r.w()));
    return (a.getFrame()->getTranslate() - b.getFrame()->getTranslate()).length() + angle;
}

// Loads the model, runs it for a second, exports it with ten digits and loads the text; both run
// one more second. Returns the original and the copy.
std::pair<std::unique_ptr<Loaded>, std::unique_ptr<Loaded>> roundTrip(std::unique_ptr<Loaded> original,
                                                                      double tolerance) {
    original->run(1.0);
    KynToQuarnMapper mapper(original->simulation.get(), KynToQuarnTrimeshMode::INLINE, 10);
    const std::string text = mapper.assemblyToQuarn(original->result->assembly());
    auto copy = loadText(text);
    const auto pairs = pairBodies(*original, *copy);
    EXPECT_FALSE(pairs.empty());
    for (const auto& [body, copied] : pairs) {
        EXPECT_LT(apart(*body, *copied), 1e-8) << body->getName().str() << " as written";
    }
    original->run(1.0);
    copy->run(1.0);
    for (const auto& [body, copied] : pairs) {
        EXPECT_LT(apart(*body, *copied), tolerance) << body->getName().str() << " a second later\n" << text;
    }
    return {std::move(original), std::move(copy)};
}

// Exports a loaded example at the default six digits, loads the text, and so on three times: from
// the second export on the texts are the same (no name grows, no digit is lost, bodies keep their
// UUIDs), every load holds each body exactly where the example had it, and the last one moves on
// as the example does.
TEST(ExportRoundTrip, ExportLoadAndExportAgainGiveTheSameTextAndState) {
    for (const char* example : {"hinge.quarn", "robot.quarn", "falling_boxes.quarn"}) {
        SCOPED_TRACE(example);
        auto original = loadExample(example);
        std::vector<std::string> texts;
        std::unique_ptr<Loaded> loaded;
        for (int trip = 0; trip < 3; ++trip) {
            const Loaded& from = loaded ? *loaded : *original;
            KynToQuarnMapper mapper(from.simulation.get(), KynToQuarnTrimeshMode::INLINE);
            texts.push_back(mapper.assemblyToQuarn(from.result->assembly()));
            loaded = loadText(texts.back());
            const auto pairs = pairBodies(*original, *loaded);
            EXPECT_FALSE(pairs.empty());
            for (const auto& [body, copied] : pairs) {
                EXPECT_EQ(copied->getPosition(), body->getPosition()) << body->getName().str() << " trip " << trip;
                EXPECT_LT(apart(*body, *copied), 1e-15) << body->getName().str() << " trip " << trip;
                EXPECT_EQ(copied->getUuid(), body->getUuid()) << body->getName().str() << " trip " << trip;
            }
        }
        EXPECT_EQ(texts[1], texts[0]);
        EXPECT_EQ(texts[2], texts[1]);
        original->run(0.25);
        loaded->run(0.25);
        for (const auto& [body, copied] : pairBodies(*original, *loaded)) {
            EXPECT_LT(apart(*body, *copied), 1e-9) << body->getName().str() << " a quarter second later";
        }
    }
}

// A moving body, turned, in turned systems and at the top, exported part-way through a tumble:
// loading the text gives each body its velocities within a few units in the last place (they are
// written in the body's frame and turned back to the world's axes on loading, each turn rounding),
// and exporting that again gives the same text but for the last digits of the velocities.
TEST(ExportRoundTrip, AMovingBodyComesBackWithItsVelocitiesToTheirLastDigits) {
    const std::string model = "Inner is Physics3D.System:\n"
                              "    local_transform.rotation: Math.Quat.fromXYZW(0, 0, 0.6, 0.8)\n"
                              "    ball is Physics3D.Bodies.RigidBody:\n"
                              "        kinematics.local_transform.rotation: Math.Quat.fromXYZW(0.6, 0, 0, 0.8)\n"
                              "        kinematics.linear_velocity: Math.Vec3.fromXYZ(1, 2, 3)\n"
                              "        kinematics.angular_velocity: Math.Vec3.fromXYZ(0.3, -1.1, 2)\n"
                              "        shape is Physics3D.Charges.Box:\n"
                              "            size: Math.Vec3.fromXYZ(0.1, 0.2, 0.3)\n"
                              "Outer is Physics3D.System:\n"
                              "    local_transform.rotation: Math.Quat.fromXYZW(0, 0.6, 0, 0.8)\n"
                              "    inner is Inner\n"
                              "    top is Physics3D.Bodies.RigidBody:\n"
                              "        kinematics.local_transform.position: Math.Vec3.fromXYZ(3, 0, 0)\n"
                              "        kinematics.linear_velocity: Math.Vec3.fromXYZ(-0.7, 0.1, 4)\n"
                              "        kinematics.angular_velocity: Math.Vec3.fromXYZ(5, 1, -3)\n"
                              "        shape is Physics3D.Charges.Cylinder:\n"
                              "            radius: 0.1\n"
                              "            height: 0.5\n";
    for (const std::uint32_t precision : {6u, 10u}) {
        SCOPED_TRACE(precision);
        auto original = loadText(model);
        original->run(0.35);
        KynToQuarnMapper first(original->simulation.get(), KynToQuarnTrimeshMode::INLINE, precision);
        const std::string text = first.assemblyToQuarn(original->result->assembly());
        auto copy = loadText(text);
        const auto pairs = pairBodies(*original, *copy);
        ASSERT_EQ(pairs.size(), 2u);
        for (const auto& [body, copied] : pairs) {
            for (const auto& [read, was] : {std::pair{copied->getVelocity(), body->getVelocity()},
                                            std::pair{copied->getAngularVelocity(), body->getAngularVelocity()}}) {
                EXPECT_LT((read - was).length(), 1e-14 * was.length()) << body->getName().str();
            }
        }
        KynToQuarnMapper again(copy->simulation.get(), KynToQuarnTrimeshMode::INLINE, precision);
        const auto before = Quarn::Internal::split(text, "\n");
        const auto after = Quarn::Internal::split(again.assemblyToQuarn(copy->result->assembly()), "\n");
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            const std::size_t velocity = before[i].find("velocity.");
            if (velocity == std::string::npos) {
                EXPECT_EQ(after[i], before[i]);
                continue;
            }
            const std::size_t value = before[i].find(": ") + 2;
            ASSERT_EQ(after[i].substr(0, value), before[i].substr(0, value));
            EXPECT_NEAR(std::stod(after[i].substr(value)), std::stod(before[i].substr(value)), 1e-13) << before[i];
        }
    }
}

TEST(ExportRoundTrip, FallingBoxesRestWhereTheyWould) {
    auto [original, copy] = roundTrip(loadExample("falling_boxes.quarn"), 1e-5);
    // Materials and contact materials came along.
    EXPECT_EQ(copy->simulation->getMaterialManager()->getContactMaterials().size(),
              original->simulation->getMaterialManager()->getContactMaterials().size());
}

TEST(ExportRoundTrip, TheHingeExampleSwingsOnWithItsMotorSpringAndRange) {
    // The door turns against its stiff motor: the rounding of the written digits grows to about
    // 3e-7 m over the second.
    auto [original, copy] = roundTrip(loadExample("hinge.quarn"), 6e-7);
    auto* hinge = dynamic_cast<kyn::Hinge*>(copy->assembly()->getConstraint(kyn::Name(copy->assembly()->getName().str() + ".hinge")));
    ASSERT_TRUE(hinge);
    EXPECT_TRUE(hinge->getMotor1D()->getEnable());
    EXPECT_TRUE(hinge->getMotor1D()->getLockedAtZeroSpeed());
    EXPECT_TRUE(hinge->getLock1D()->getEnable());
    EXPECT_TRUE(hinge->getRange1D()->getEnable());
    EXPECT_NEAR(hinge->getRange1D()->getRange().upper(), 1.5707963267948966, 1e-9);
}

// Velocities are written in the body's own frame, as a model gives them, also for a body in turned
// systems: the thrown ball flies on the same way in the copy.
TEST(ExportRoundTrip, AThrownBodyInTurnedSystemsFliesOn) {
    roundTrip(loadText("Inner is Physics3D.System:\n"
                       "    local_transform.rotation: Math.Quat.fromXYZW(0, 0, 0.6, 0.8)\n"
                       "    ball is Physics3D.Bodies.RigidBody:\n"
                       "        kinematics.local_transform.rotation: Math.Quat.fromXYZW(0.6, 0, 0, 0.8)\n"
                       "        kinematics.linear_velocity: Math.Vec3.fromXYZ(1, 2, 3)\n"
                       "        kinematics.angular_velocity: Math.Vec3.fromXYZ(0, 0, 2)\n"
                       "        shape is Physics3D.Charges.Box:\n"
                       "            size: Math.Vec3.fromXYZ(0.1, 0.2, 0.3)\n"
                       "Outer is Physics3D.System:\n"
                       "    local_transform.rotation: Math.Quat.fromXYZW(0, 0.6, 0, 0.8)\n"
                       "    inner is Inner\n"),
              1e-8);
}

TEST(ExportRoundTrip, TheRobotExampleWithItsSubsystems) {
    roundTrip(loadExample("robot.quarn"), 1e-8);
}

TEST(ExportRoundTrip, TheAssemblyExampleWithItsOrientedFriction) {
    auto [original, copy] = roundTrip(loadExample("assembly.quarn"), 1e-8);
    ASSERT_EQ(copy->simulation->getMaterialManager()->getContactMaterials().size(), 1u);
    auto* friction = dynamic_cast<kyn::OrientedIterativeProjectedConeFrictionModel*>(
        copy->simulation->getMaterialManager()->getContactMaterials()[0]->getFrictionModel());
    ASSERT_TRUE(friction);
    EXPECT_EQ(friction->getReferenceFrame(),
              copy->assembly()->getRigidBody(kyn::Name(copy->assembly()->getName().str() + ".base"))->getFrame());
}

TEST(ExportRoundTrip, ADisabledPairStaysDisabled) {
    const std::string model =
        "Ghost is Physics3D.System:\n"
        "    floor is Physics3D.Bodies.RigidBody:\n"
        "        inertia.mass: 10\n"
        "        slab is Physics3D.Charges.Box:\n"
        "            size: Math.Vec3.fromXYZ(4, 4, 0.2)\n"
        "    box is Physics3D.Bodies.RigidBody:\n"
        "        inertia.mass: 1\n"
        "        kinematics.local_transform.position: Math.Vec3.fromXYZ(0, 0, 0.5)\n"
        "        shell is Physics3D.Charges.Box:\n"
        "            size: Math.Vec3.fromXYZ(0.2, 0.2, 0.2)\n"
        "    ground is Simulation.CollisionGroup:\n"
        "        bodies: [floor]\n"
        "    falling is Simulation.CollisionGroup:\n"
        "        bodies: [box]\n"
        "    ghost is Simulation.DisableCollisionPair:\n"
        "        group1: ground\n"
        "        group2: falling\n"
        "    kinematically_controlled: [floor]\n";
    auto [original, copy] = roundTrip(loadText(model), 1e-8);
    // Without the pair the box would rest on the slab; it falls through it.
    const std::string box = copy->assembly()->getName().str() + ".box";
    ASSERT_TRUE(copy->assembly()->getRigidBody(kyn::Name(box)));
    EXPECT_LT(copy->assembly()->getRigidBody(kyn::Name(box))->getPosition().z(), -5);
}


// The one joint of a loaded model (null unless there is exactly one).
kyn::Constraint* onlyJoint(const Loaded& loaded) {
    const auto& joints = loaded.assembly()->getConstraints();
    return joints.size() == 1 ? joints.front().get() : nullptr;
}

void expectClose(double copied, double original, const char* what) {
    EXPECT_NEAR(copied, original, 1e-9 * std::fabs(original)) << what;
}

// Every joint kind of the table comes back from its export as the same kind, each held row with
// its compliance and damping, the built-in motor, spring and range of each free degree of
// freedom with their settings: a kind that the load or the export misses, or a row or
// controller one of them reads otherwise, shows here.
TEST(ExportRoundTrip, EveryJointKindComesBackWithItsRowsAndControllers) {
    for (const JointKind& kind : jointKinds()) {
        SCOPED_TRACE(kind.model);
        auto original = loadText(fmt::format("{}    joint is Physics3D.Interactions.{}:\n"
                                             "        charges: [a.c, b.c]\n",
                                             kTwoBodies, kind.model));
        kyn::Constraint* joint = onlyJoint(*original);
        ASSERT_TRUE(joint);
        ASSERT_EQ(jointKindOf(*joint), &kind);
        // Values of their own for every row and controller, so that a swap shows too.
        for (int row = 0; row < joint->getNumDOF(); ++row) {
            joint->setCompliance(1e-6 * (row + 1), row);
            joint->setDamping(0.01 * (row + 2), row);
        }
        for (std::size_t dof = 0; dof < kind.free.size(); ++dof) {
            const BuiltIns builtIns = builtInsOf(*joint, dof);
            ASSERT_TRUE(builtIns.motor && builtIns.lock && builtIns.range);
            const double k = static_cast<double>(dof) + 1;
            for (kyn::BasicControllerConstraint* controller :
                 {static_cast<kyn::BasicControllerConstraint*>(builtIns.motor),
                  static_cast<kyn::BasicControllerConstraint*>(builtIns.lock),
                  static_cast<kyn::BasicControllerConstraint*>(builtIns.range)}) {
                controller->setEnable(true);
                controller->setCompliance(1e-5 * k);
                controller->setDamping(0.25 * k);
                controller->setForceRange(-10 * k, 20 * k, 0);
            }
            builtIns.motor->setSpeed(0.5 * k);
            builtIns.lock->setPosition(0.125 * k);
            builtIns.range->setRange(-k, 2 * k);
        }
        KynToQuarnMapper mapper(original->simulation.get(), KynToQuarnTrimeshMode::INLINE, 10);
        const std::string text = mapper.assemblyToQuarn(original->result->assembly());
        auto copy = loadText(text);
        kyn::Constraint* copied = onlyJoint(*copy);
        ASSERT_TRUE(copied) << text;
        EXPECT_EQ(jointKindOf(*copied), &kind) << text;
        ASSERT_EQ(copied->getNumDOF(), joint->getNumDOF());
        for (int row = 0; row < joint->getNumDOF(); ++row) {
            SCOPED_TRACE(rowMemberName(joint->getRowAxes()[row]));
            expectClose(copied->getCompliance(row), joint->getCompliance(row), "compliance");
            expectClose(copied->getDamping(row), joint->getDamping(row), "damping");
        }
        for (std::size_t dof = 0; dof < kind.free.size(); ++dof) {
            SCOPED_TRACE(kind.free[dof].motor);
            const BuiltIns was = builtInsOf(*joint, dof), is = builtInsOf(*copied, dof);
            ASSERT_TRUE(is.motor && is.lock && is.range);
            const std::pair<const kyn::BasicControllerConstraint*, const kyn::BasicControllerConstraint*> pairs[] = {
                {was.motor, is.motor}, {was.lock, is.lock}, {was.range, is.range}};
            for (const auto& [before, after] : pairs) {
                EXPECT_TRUE(after->getEnable());
                expectClose(after->getCompliance(0), before->getCompliance(0), "controller compliance");
                expectClose(after->getForceRange(0).lower(), before->getForceRange(0).lower(), "lower force");
                expectClose(after->getForceRange(0).upper(), before->getForceRange(0).upper(), "upper force");
            }
            // A motor's damping only counts (and is only written) when it holds at zero speed.
            expectClose(is.lock->getDamping(0), was.lock->getDamping(0), "spring damping");
            expectClose(is.range->getDamping(0), was.range->getDamping(0), "range damping");
            expectClose(is.motor->getSpeed(), was.motor->getSpeed(), "speed");
            expectClose(is.lock->getPosition(), was.lock->getPosition(), "spring position");
            expectClose(is.range->getRange().lower(), was.range->getRange().lower(), "range start");
            expectClose(is.range->getRange().upper(), was.range->getRange().upper(), "range end");
        }
    }
}

}  // namespace
}  // namespace export_round_trip_test
}  // namespace QuarnKyn
