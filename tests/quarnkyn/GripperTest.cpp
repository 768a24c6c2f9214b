// Vacuum grippers mapped per holder body with their cups, six-degree-of-freedom cups with their
// deformer and joint toggler, the toggler's switching, and a gripper lifting a box.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "QuarnKynTestSupport.h"
#include "bundles/Physics3D/Bodies/RigidBody.h"
#include "quarnkyn/SuctionCupStateToggler.h"
#include "support/LogCapture.h"

namespace QuarnKyn {
namespace gripper_test {
namespace {

using namespace QuarnKyn::Testing;
using Quarn::Testing::LogCapture;

// Bodies a and b (holders) and cups one, two (on a) and three (on b), each cup with a body of
// its own; `gripper` lines complete the gripper of the three cups.
std::string gripperModel(const std::string& gripper, const std::string& more = "") {
    std::string text =
        "Part is Physics3D.Bodies.RigidBody:\n"
        "    inertia.mass: 1\n"
        "    shell is Physics3D.Charges.Box:\n"
        "        size: Math.Vec3.fromXYZ(0.05, 0.05, 0.05)\n"
        "\n"
        "Top is Physics3D.System:\n"
        "    a is Part\n"
        "    b is Part\n";
    for (const auto& [cup, holder] : {std::pair{"one", "a"}, {"two", "a"}, {"three", "b"}}) {
        text += std::string("    ") + cup + " is Robotics.EndEffectors.SuctionCup:\n" +
                "        body becomes Part\n"
                "        gripper_connector.redirected_parent: " +
                holder + "\n";
    }
    return text + more +
           "    gripper is Robotics.EndEffectors.VacuumGripper:\n"
           "        suction_cups: [one, two, three]\n" +
           gripper;
}

class QuarnKynGripperTest : public MapperTest {};

// The suction grippers among the assembly's sub-assemblies, in order.
std::vector<const kynModel::SuctionGripper*> grippersOf(const kynSDK::Assembly& assembly) {
    std::vector<const kynModel::SuctionGripper*> grippers;
    for (const auto& sub : assembly.getAssemblies()) {
        if (const auto* gripper = dynamic_cast<const kynModel::SuctionGripper*>(sub.get())) {
            grippers.push_back(gripper);
        }
    }
    return grippers;
}

TEST_F(QuarnKynGripperTest, OneGripperPerHolderWithItsCupsAndVacuumSystem) {
    struct Case {
        std::string gripper;
        bool pump;
        double level;
    };
    const std::vector<Case> cases = {
        {"        activated: true\n"
         "        vacuum_system becomes Robotics.EndEffectors.ConstantVacuumSystem:\n"
         "            vacuum_level: 0.8\n",
         true, 0.8},
        {"", false, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gripper);
        QuarnToKynMapper local(simulation, "mapped.quarn");
        const auto root = evaluate(gripperModel(c.gripper));
        LogCapture log;
        const auto assembly = local.mapObject(root);
        const auto grippers = grippersOf(*assembly);
        ASSERT_EQ(grippers.size(), 2u);
        auto bodyOf = [&](const char* name) {
            return local.lookupKynRigidBody(
                std::dynamic_pointer_cast<Quarn::Physics3D::Bodies::RigidBody>(root->getObject(name)));
        };
        const std::vector<std::vector<const char*>> cupsOf = {{"one.body", "two.body"}, {"three.body"}};
        const char* holders[] = {"a", "b"};
        for (std::size_t i = 0; i < 2; ++i) {
            const auto& gripper = *grippers[i];
            EXPECT_EQ(gripper.getName().str(), "Top.gripper");
            EXPECT_EQ(gripper.getHolder(), bodyOf(holders[i]));
            ASSERT_NE(gripper.getVacuumSystem(), nullptr);
            EXPECT_EQ(gripper.getVacuumSystem()->getEnablePump(), c.pump);
            EXPECT_EQ(gripper.getVacuumSystem()->getVacuumLevel(), c.level);
            ASSERT_EQ(gripper.getSuctionCups().size(), cupsOf[i].size());
            for (std::size_t k = 0; k < cupsOf[i].size(); ++k) {
                const auto& cup = *gripper.getSuctionCups()[k];
                EXPECT_EQ(cup.getRigidBody(), bodyOf(cupsOf[i][k]));
                EXPECT_EQ(cup.getLipRadius(), 0.02);
                EXPECT_EQ(cup.getRestingHeight(), 0.03);
                EXPECT_EQ(cup.getNumLipPoints(), 8u);
                EXPECT_EQ(cup.getLipNormal(), kyn::Vec3(0, 0, 1));
                EXPECT_EQ(cup.getSealGap(), 0.01);
            }
        }
        EXPECT_TRUE(log.texts(spdlog::level::warn).empty());
        EXPECT_TRUE(local.getEventListeners().empty()) << "plain cups need no listener";
    }
}

TEST_F(QuarnKynGripperTest, HoldersAndCupsWithoutLayerBodies) {
    // Cup three's holder is a body outside any system: no gripper for it. Cup two's body is
    // unmapped (no geometry, no tensor): the gripper of a holds only cup one. A holder mapped in another system's assembly
    // still gets its gripper, with a warning.
    const std::string model =
        "Loose is Physics3D.Bodies.RigidBody:\n"
        "    inertia.tensor: Math.Matrix3x3.diag(0, 0, 0)\n"
        "\n"
        "Part is Physics3D.Bodies.RigidBody:\n"
        "    inertia.mass: 1\n"
        "    shell is Physics3D.Charges.Box\n"
        "\n"
        "Top is Physics3D.System:\n"
        "    inner is Physics3D.System:\n"
        "        a is Part\n"
        "    one is Robotics.EndEffectors.SuctionCup:\n"
        "        body becomes Part\n"
        "        gripper_connector.redirected_parent: inner.a\n"
        "    two is Robotics.EndEffectors.SuctionCup:\n"
        "        body becomes Loose\n"
        "        gripper_connector.redirected_parent: inner.a\n"
        "    three is Robotics.EndEffectors.SuctionCup:\n"
        "        body becomes Part\n"
        "        gripper_connector.redirected_parent becomes Loose\n"
        "    gripper is Robotics.EndEffectors.VacuumGripper:\n"
        "        suction_cups: [one, two, three]\n";
    const auto root = evaluate(model);
    LogCapture log;
    const auto assembly = mapper.mapObject(root);
    const auto grippers = grippersOf(*assembly);
    ASSERT_EQ(grippers.size(), 1u);
    ASSERT_EQ(grippers[0]->getSuctionCups().size(), 1u);
    EXPECT_EQ(grippers[0]->getSuctionCups()[0]->getRigidBody(), assembly->getRigidBody(kyn::Name("Top.one.body")));
    EXPECT_THAT(log.texts(spdlog::level::warn),
                ::testing::ElementsAre(
                    "Holder not defined in same system as VacuumGripper, implement assembly = getAssembly(kyn_body)"));
}

// A triangle mesh file of a cup: a square ring at the lip and a smaller one 3 cm above.
std::string writeCupMesh() {
    const std::string path = ::testing::TempDir() + "/quarnkyn_cup.obj";
    std::ofstream out(path);
    out << "v -0.02 -0.02 0\nv 0.02 -0.02 0\nv 0.02 0.02 0\nv -0.02 0.02 0\n"
           "v -0.01 -0.01 0.03\nv 0.01 -0.01 0.03\nv 0.01 0.01 0.03\nv -0.01 0.01 0.03\n"
           "f 1 2 6\nf 1 6 5\nf 2 3 7\nf 2 7 6\nf 3 4 8\nf 3 8 7\nf 4 1 5\nf 4 5 8\n";
    return path;
}

// A holder and a six-degree-of-freedom cup placed 0.1 m below it, its body 2 cm above the cup's
// origin, its mesh from the file. As a member of the system the cup has its joints mapped (both
// lock its body to the holder); held by a plain object, only its body and mesh are (as members
// of the system), its joints are not.
std::string sixDofModel(const std::string& mesh, bool cupInSystem) {
    const std::string parts =
        "Part is Physics3D.Bodies.RigidBody:\n"
        "    inertia.mass: 1\n"
        "    shell is Physics3D.Charges.Box:\n"
        "        size: Math.Vec3.fromXYZ(0.05, 0.05, 0.05)\n"
        "    c is Physics3D.Charges.MateConnector\n"
        "\n"
        "MeshPart is Part:\n"
        "    mesh is Physics3D.Charges.ExternalTriMeshGeometry:\n"
        "        path: \"" + mesh + "\"\n"
        "\n"
        "Tool:\n"
        "    cup is Robotics.EndEffectors.SixDofSuctionCup\n"
        "\n"
        "MeshCup is Robotics.EndEffectors.SixDofSuctionCup:\n"
        "    body becomes MeshPart\n"
        "    geometry: body.mesh\n"
        "    collapsed_joint.charges: [gripper_connector, body.c]\n"
        "    resting_joint.charges: [gripper_connector, body.c]\n"
        "\n";
    const std::string cup = cupInSystem ? "cup" : "tool.cup";
    return parts +
           "Top is Physics3D.System:\n"
           "    holder is Part\n" +
           (cupInSystem ? "    cup is MeshCup\n"
                        : "    tool is Tool\n"
                          "    part is MeshPart\n"
                          "    tool.cup.body: part\n"
                          "    tool.cup.geometry: part.mesh\n") +
           "    " + cup + ".local_transform.position: Math.Vec3.fromXYZ(0, 0, -0.1)\n"
           "    " + (cupInSystem ? "cup.body" : "part") + ".kinematics.local_transform.position: Math.Vec3.fromXYZ(0, 0, 0.02)\n"
           "    " + cup + ".gripper_connector.redirected_parent: holder\n"
           "    " + cup + ".gripper_connector.position: Math.Vec3.fromXYZ(0, 0, -0.05)\n"
           "    gripper is Robotics.EndEffectors.VacuumGripper:\n"
           "        suction_cups: [" + cup + "]\n";
}

TEST_F(QuarnKynGripperTest, ASixDofCupGetsItsDeformerAndTogglerWhenBothJointsAreMapped) {
    const std::string mesh = writeCupMesh();
    struct Case {
        bool cupInSystem;
        std::size_t listeners;
        std::vector<std::string> warnings;
    };
    const std::vector<Case> cases = {
        {true, 2, {}},
        {false,
         1,
         {"Suction cup Top.tool.cup has no mapped collapsed_joint or resting_joint: it is not switched between "
          "them"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cupInSystem);
        QuarnToKynMapper local(simulation, "mapped.quarn");
        const auto root = evaluate(sixDofModel(mesh, c.cupInSystem));
        LogCapture log;
        local.mapObject(root);
        const auto& listeners = local.getEventListeners();
        ASSERT_EQ(listeners.size(), c.listeners);
        const auto* deformer = dynamic_cast<const kynUtil::TrimeshDeformer*>(listeners[0].get());
        ASSERT_NE(deformer, nullptr);
        EXPECT_FALSE(deformer->getEnableUpdateCollisionGeometry());
        EXPECT_EQ(deformer->getTrimesh()->getVertices().size(), 8u);
        if (c.listeners == 2) {
            EXPECT_NE(dynamic_cast<const SuctionCupStateToggler*>(listeners[1].get()), nullptr);
        }
        EXPECT_EQ(log.texts(spdlog::level::warn), c.warnings);
        // The cup's transform places its body once: through the cup's own assembly, or (the cup
        // in no system) applied before the body's own placement.
        kyn::RigidBody* body = local.getEventListeners().empty()
                                   ? nullptr
                                   : local.lookupKynRigidBody(std::dynamic_pointer_cast<Quarn::Physics3D::Bodies::RigidBody>(
                                                                  root->getObject(c.cupInSystem ? "cup.body" : "part")))
                                         .get();
        ASSERT_NE(body, nullptr);
        EXPECT_NEAR((body->getPosition() - kyn::Vec3(0, 0, -0.08)).length(), 0, 1e-12);
    }
    std::filesystem::remove(mesh);
}

// The toggler's choice from the pump and the cup's leakage area, and what it does when objects
// it switches or reads are gone.
TEST(QuarnKynSuctionCupStateToggler, GripsWhileThePumpRunsAndTheLipSeals) {
    struct Case {
        bool pump;
        double leakage;
        bool grips;
    };
    const Case cases[] = {
        {false, 0, false},
        {false, 0.5e-5, false},
        {true, 0.5e-5, true},
        {true, 1e-5, false},
        {true, std::numeric_limits<double>::quiet_NaN(), false},
        {true, 2e-5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pump << " " << c.leakage);
        kyn::ref_ptr<kyn::RigidBody> body = new kyn::RigidBody;
        kyn::ref_ptr<kynModel::SuctionCup> cup = new kynModel::SuctionCup(body, 0.02, 0.03, 8, kyn::Vec3(0, 0, 1), 0.01);
        cup->setMeasurement(c.leakage, nullptr, 0);
        kyn::ref_ptr<kynModel::VacuumSystem> vacuum = new kynModel::VacuumSystem(1);
        vacuum->setEnablePump(c.pump);
        kyn::ref_ptr<kyn::LockJoint> grip = new kyn::LockJoint(body, nullptr, nullptr, nullptr);
        kyn::ref_ptr<kyn::LockJoint> rest = new kyn::LockJoint(body, nullptr, nullptr, nullptr);
        grip->setEnable(!c.grips);
        rest->setEnable(c.grips);
        kyn::ref_ptr<SuctionCupStateToggler> toggler =
            new SuctionCupStateToggler(cup, nullptr, nullptr, grip, rest, vacuum);
        EXPECT_EQ(toggler->getMask(), kynSDK::StepEventListener::PRE_STEP);
        toggler->pre(0);
        EXPECT_EQ(grip->getEnable(), c.grips);
        EXPECT_EQ(rest->getEnable(), !c.grips);
    }
}

TEST(QuarnKynSuctionCupStateToggler, ObjectsThatAreGoneAreNeverUsed) {
    kyn::ref_ptr<kyn::RigidBody> body = new kyn::RigidBody;
    kyn::ref_ptr<kynModel::SuctionCup> cup = new kynModel::SuctionCup(body, 0.02, 0.03, 8, kyn::Vec3(0, 0, 1), 0.01);
    kyn::ref_ptr<kynModel::VacuumSystem> vacuum = new kynModel::VacuumSystem(1);
    vacuum->setEnablePump(true);
    kyn::ref_ptr<kyn::LockJoint> grip = new kyn::LockJoint(body, nullptr, nullptr, nullptr);
    kyn::ref_ptr<kyn::LockJoint> rest = new kyn::LockJoint(body, nullptr, nullptr, nullptr);
    kyn::ref_ptr<SuctionCupStateToggler> toggler = new SuctionCupStateToggler(cup, nullptr, nullptr, grip, rest, vacuum);
    toggler->pre(0);
    EXPECT_TRUE(grip->getEnable());
    EXPECT_FALSE(rest->getEnable());

    // Without its vacuum system the cup does not grip; the rest joint, still there, is switched on.
    vacuum = nullptr;
    grip = nullptr;
    toggler->pre(0);
    EXPECT_FALSE(toggler->grips());
    EXPECT_TRUE(rest->getEnable());
    // Without the cup too, nothing is read from it.
    cup = nullptr;
    rest->setEnable(false);
    toggler->pre(0);
    EXPECT_TRUE(rest->getEnable());
}

TEST(QuarnKynGripperRoad, TheExampleGripperLiftsTheBoxWhileItsPumpRunsAndDropsItAfter) {
    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    const std::optional<Result> result = loadExampleInto(simulation, "gripper.quarn");
    ASSERT_TRUE(result->errors().empty()) << ::testing::PrintToString(lines(result->errors()));
    kyn::RigidBody* box = result->assembly()->getRigidBody(kyn::Name("Gripping.box"));
    ASSERT_NE(box, nullptr);
    auto* gripper = dynamic_cast<kynModel::SuctionGripper*>(result->assembly()->getAssembly(kyn::Name("Gripping.gripper")));
    ASSERT_NE(gripper, nullptr);
    ASSERT_EQ(gripper->getSuctionCups().size(), 1u);

    auto run = [&](double seconds) {
        for (int i = 0; i < int(std::lround(seconds / simulation->getTimeStep())); ++i) {
            simulation->stepForward();
        }
    };
    // The cup rises at 0.1 m/s: in 2 s the box has come 0.2 m off the floor with it.
    run(2);
    EXPECT_NEAR(box->getPosition().z(), 0.1 + 0.2, 0.01);
    EXPECT_GT(gripper->getSuctionCups()[0]->getCurrentForce(), 100);
    EXPECT_EQ(gripper->getSuctionCups()[0]->getGrippedBody(), box);

    gripper->getVacuumSystem()->setEnablePump(false);
    run(1);
    EXPECT_NEAR(box->getPosition().z(), 0.1, 0.01) << "back on the floor";
    EXPECT_EQ(gripper->getSuctionCups()[0]->getCurrentForce(), 0);
}

}  // namespace
}  // namespace gripper_test
}  // namespace QuarnKyn
