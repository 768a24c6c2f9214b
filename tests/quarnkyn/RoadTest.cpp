// The whole road from model text to a stepping simulation, and every example model mapped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuarnKynTestSupport.h"
#include "bundles/Math/Quat.h"
#include "bundles/Math/Vec3.h"
#include "bundles/Physics3D/Bodies/Inertia.h"
#include "bundles/Physics3D/Bodies/RigidBody.h"
#include "bundles/Physics3D/Bodies/RigidBodyKinematics.h"
#include "bundles/Physics3D/Charges/ContactGeometry.h"
#include "bundles/Physics3D/System.h"
#include "bundles/Physics3D/Transform.h"
#include "quarnkyn/KYNQuarnError.h"

namespace QuarnKyn {
namespace road_test {
namespace {

namespace fs = std::filesystem;
using namespace QuarnKyn::Testing;

TEST(QuarnKynRoad, ABoxDroppedOntoTheFloorLandsInFreeFallTimeAndRestsOnIt) {
    const double drop = 1.0;      // from the box's underside to the floor, m
    const double halfSize = 0.1;  // the box is 0.2 m on each side
    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    std::optional<Result> result;
    printedBy([&] {
        result = load_quarn_string(simulation,
                                   "Drop is Physics3D.System:\n"
                                   "    floor is Physics3D.Charges.Box:\n"
                                   "        size: Math.Vec3.fromXYZ(10, 10, 1)\n"
                                   "        local_transform.position: Math.Vec3.fromXYZ(0, 0, -0.5)\n"
                                   "    box is Physics3D.Bodies.RigidBody:\n"
                                   "        inertia.mass: 0\n"
                                   "        inertia.tensor: Math.Matrix3x3.diag(0, 0, 0)\n"
                                   "        kinematics.local_transform.position: Math.Vec3.fromXYZ(0, 0, 1.1)\n"
                                   "        shell is Physics3D.Charges.Box:\n"
                                   "            size: Math.Vec3.fromXYZ(0.2, 0.2, 0.2)\n",
                                   standardBundles());
    });
    ASSERT_TRUE(result->errors().empty()) << ::testing::PrintToString(lines(result->errors()));
    simulation->add(result->assembly());
    kyn::RigidBody* box = result->assembly()->getRigidBody(kyn::Name("Drop.box"));
    ASSERT_NE(box, nullptr);

    const double step = simulation->getTimeStep();
    const double g = -simulation->getUniformGravity().z();
    std::optional<double> landed;
    for (int i = 0; i < 240; ++i) {
        const double before = box->getVelocity().z();
        simulation->stepForward();
        // Falling, each step is g·h faster; the step in which the floor stops the box is not.
        if (!landed && box->getVelocity().z() > before - 0.5 * g * step) {
            landed = simulation->getTimeStamp();
        }
    }
    ASSERT_TRUE(landed.has_value());
    EXPECT_NEAR(*landed, std::sqrt(2 * drop / g), step);

    // At rest on the floor, its centre at its half height; the contact gives by the weight times
    // its compliance (the two default moduli of 4e8 Pa in series).
    const double mass = box->getMassProperties()->getMass();
    EXPECT_NEAR(mass, 8, 1e-9) << "generated from the box's volume and the default density";
    const double deflection = mass * g / 2e8;
    EXPECT_NEAR(box->getPosition().z(), halfSize, deflection);
    EXPECT_NEAR(box->getVelocity().length(), 0, 1e-6);
}

// Every rigid body that the passes map: those held by the systems of the tree, each once.
void collectBodies(const Quarn::Physics3D::System& system,
                   std::vector<std::shared_ptr<Quarn::Physics3D::Bodies::RigidBody>>& bodies,
                   std::set<const Quarn::Core::Object*>& seen) {
    for (const auto& subsystem : system.getValues<Quarn::Physics3D::System>()) {
        if (seen.insert(subsystem.get()).second) {
            collectBodies(*subsystem, bodies, seen);
        }
    }
    for (const auto& body : system.getValues<Quarn::Physics3D::Bodies::RigidBody>()) {
        if (seen.insert(body.get()).second) {
            bodies.push_back(body);
        }
    }
}

TEST(QuarnKynRoad, EveryExampleMapsItsBodiesWithTheirMassesPosesAndGeometries) {
    const fs::path examples = QUARN_TEST_DATA_DIR "/../../examples";
    // The examples are run from the repository's root, where their imports are found.
    const WorkingDirectory root(QUARN_TEST_DATA_DIR "/../..");
    std::size_t mappedBodies = 0;
    for (const auto& entry : fs::directory_iterator(examples)) {
        if (entry.path().extension() != ".quarn") {
            continue;
        }
        SCOPED_TRACE(entry.path().filename().string());
        kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
        std::optional<Result> result;
        printedBy([&] { result = load_quarn_file(simulation, entry.path().string(), standardBundles()); });
        const auto root = result->quarn_object();
        std::vector<std::shared_ptr<Quarn::Physics3D::Bodies::RigidBody>> bodies;
        std::set<const Quarn::Core::Object*> seen;
        if (const auto system = std::dynamic_pointer_cast<Quarn::Physics3D::System>(root)) {
            collectBodies(*system, bodies, seen);
        } else if (const auto body = std::dynamic_pointer_cast<Quarn::Physics3D::Bodies::RigidBody>(root)) {
            bodies.push_back(body);
        } else {
            // A model of no bodies at all: the one thing said about it is that it is none.
            for (const auto code : codes(result->errors())) {
                EXPECT_EQ(code, UnexpectedModelType);
            }
            continue;
        }
        EXPECT_TRUE(result->errors().empty()) << ::testing::PrintToString(lines(result->errors()));

        const auto& mapper = *result->quarn_to_kyn_mapper();
        for (const auto& body : bodies) {
            SCOPED_TRACE(body->getName());
            const auto kynBody = mapper.lookupKynRigidBody(body);
            ASSERT_TRUE(kynBody.valid());
            ++mappedBodies;
            EXPECT_EQ(kynBody->getName().str(), body->getName());
            const double mass = body->inertia()->mass();
            if (mass > 0) {
                EXPECT_EQ(kynBody->getMassProperties()->getMass(), mass);
            }
            const auto& pose = *body->kinematics()->local_transform();
            EXPECT_EQ(kynBody->getFrame()->getLocalTranslate(),
                      kyn::Vec3(pose.position()->x(), pose.position()->y(), pose.position()->z()));
            EXPECT_EQ(kynBody->getFrame()->getLocalRotate(),
                      kyn::Quat(pose.rotation()->x(), pose.rotation()->y(), pose.rotation()->z(), pose.rotation()->w()));
            std::multiset<std::string> modelGeometries, kynGeometries;
            for (const auto& geometry : body->getValues<Quarn::Physics3D::Charges::ContactGeometry>()) {
                // A link's default contact geometry has no shape and maps to none (an imported
                // link without a collision element keeps it).
                if (geometry->getTypeList().back() != "Quarn::Physics3D::Charges::ContactGeometry") {
                    modelGeometries.insert(geometry->getName());
                }
            }
            for (const auto& geometry : kynBody->getGeometries()) {
                kynGeometries.insert(geometry->getName().str());
                EXPECT_NE(geometry->getShape(), nullptr) << geometry->getName().str();
            }
            EXPECT_EQ(kynGeometries, modelGeometries);
            EXPECT_EQ(result->assembly()->getRigidBody(kynBody->getName()), kynBody.get()) << "in the loaded assembly";
        }
    }
    EXPECT_GT(mappedBodies, 0u) << "the examples hold bodies";
}

}  // namespace
}  // namespace road_test
}  // namespace QuarnKyn
