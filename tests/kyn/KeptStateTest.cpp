// What steps keep from one step to the next by key (groupings, factorisations, inverse tensors,
// joined pairs, contact materials, angle readings) must give the motion a step that works it all
// out afresh gives: runs with the caches kept and with nothing kept (Simulation::setKeepCaches)
// are compared after a change made between steps.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "kyn/FrameAt.h"
#include "kyn/kyn.h"

using namespace kyn;
using kynSDK::Assembly;
using kynSDK::Simulation;

namespace kept_state_test {
namespace {

const double pi = std::numbers::pi;

using kyn_test::frameAt;

// One scene with everything a step keeps state for: a floor; a box sliding on it with a contact
// material of its own; a ball rolling on it, of a material that has no contact material with the
// floor's or the box's; a two-link arm hanging from the world by a motor-driven hinge, its links
// joined by a second hinge, all in an assembly. One case adds a power line that drives the elbow.
struct Scene {
    Scene(double h, bool keep)
    {
        sim = new Simulation;
        sim->setTimeStep(h);
        sim->setKeepCaches(keep);
        floorMaterial = new Material("floor");
        boxMaterial = new Material("box");
        ballMaterial = new Material("ball");
        floor = body(new kynCollide::Box(Vec3(5, 5, 0.1)), Vec3(0, 0, -0.1), floorMaterial.get());
        floor->setMotionControl(RigidBody::STATIC);
        slider = body(new kynCollide::Box(Vec3(0.2, 0.15, 0.1)), Vec3(1, 1, 0.1), boxMaterial.get());
        slider->setVelocity(Vec3(1.5, 0.3, 0));
        sliding = sim->getMaterialManager()->getOrCreateContactMaterial(boxMaterial.get(), floorMaterial.get());
        sliding->setFrictionCoefficient(0.3);
        ball = body(new kynCollide::Sphere(0.1), Vec3(-1, 1, 0.1), ballMaterial.get());
        ball->setAngularVelocity(Vec3(0, 5, 0));

        arm = new Assembly;
        sim->add(arm.get());
        // Links along +X from a shoulder at (0, −1, 2), turning about the world's −Y.
        const Quat axis(pi / 2, Vec3::X_AXIS());
        link1 = armLink(Vec3(0.3, -1, 2));
        link2 = armLink(Vec3(0.9, -1, 2));
        shoulder = new Hinge(link1.get(), frameAt(Vec3(-0.3, 0, 0), axis), nullptr, frameAt(Vec3(0, -1, 2), axis));
        elbow = new Hinge(link1.get(), frameAt(Vec3(0.3, 0, 0), axis), link2.get(), frameAt(Vec3(-0.3, 0, 0), axis));
        arm->add(shoulder.get());
        arm->add(elbow.get());
        auto* motor = shoulder->getMotor1D();
        motor->setEnable(true);
        motor->setSpeed(0.5);
        motor->setForceRange(RangeReal(-50, 50));
    }
    ref_ptr<RigidBody> body(kynCollide::Shape* shape, const Vec3& at, Material* material)
    {
        ref_ptr<RigidBody> b = new RigidBody;
        auto* geometry = new kynCollide::Geometry(shape);
        geometry->setMaterial(material);
        b->add(geometry);
        b->setPosition(at);
        sim->add(b.get());
        return b;
    }
    ref_ptr<RigidBody> armLink(const Vec3& at)
    {
        ref_ptr<RigidBody> link = new RigidBody;
        link->add(new kynCollide::Geometry(new kynCollide::Box(Vec3(0.3, 0.04, 0.04))));
        link->setPosition(at);
        arm->add(link.get());
        return link;
    }
    // A shaft on a power line, driven at 3 rad/s, turning the elbow through an actuator.
    void addPowerLine()
    {
        ref_ptr<Assembly> drive = new Assembly;
        ref_ptr<kynPowerLine::PowerLine> line = new kynPowerLine::PowerLine;
        drive->add(line.get());
        ref_ptr<kynPowerLine::RotationalActuator> actuator = new kynPowerLine::RotationalActuator(elbow.get());
        actuator->getInputShaft()->setInertia(0.001);
        line->add(actuator.get());
        ref_ptr<kynDriveTrain::Shaft> shaft = new kynDriveTrain::Shaft;
        line->add(shaft.get());
        shaft->connect(actuator.get());
        ref_ptr<kynDriveTrain::VelocityConstraint> motor = new kynDriveTrain::VelocityConstraint(shaft.get());
        motor->setTargetVelocity(3);
        motor->setForceRange(RangeReal(-20, 20));
        drive->add(motor.get());
        arm->add(drive.get());
    }
    // Every body's position and rotation: the arm's links last, and before them the slider
    // (which a case pins).
    std::vector<double> poses() const
    {
        std::vector<double> all;
        for (const RigidBody* b : {floor.get(), ball.get(), slider.get(), link1.get(), link2.get()}) {
            const Vec3 p = b->getPosition();
            const Quat q = b->getRotation();
            all.insert(all.end(), {p.x(), p.y(), p.z(), q.x(), q.y(), q.z(), q.w()});
        }
        return all;
    }

    ref_ptr<Simulation> sim;
    ref_ptr<Material> floorMaterial, boxMaterial, ballMaterial;
    ContactMaterial* sliding = nullptr;
    ref_ptr<RigidBody> floor, slider, ball, link1, link2;
    ref_ptr<Assembly> arm;
    ref_ptr<Hinge> shoulder, elbow;
};

struct Change {
    std::string name;
    std::function<void(Scene&)> make;
    // The bodies held by joints, which come last in the poses.
    int jointed = 2;
};

const std::vector<Change> changes = {
    {"nothing", [](Scene&) {}},
    {"a body's mass and tensor",
     [](Scene& s) {
         s.slider->getMassProperties()->setMass(30);
         s.slider->getMassProperties()->setInertiaTensor(SPDMatrix3x3(Vec3(0.4, 0.6, 0.8)));
         s.link2->getMassProperties()->setMass(3);
     }},
    {"a body's motion control", [](Scene& s) { s.link2->setMotionControl(RigidBody::KINEMATICS); }},
    {"a joint disabled", [](Scene& s) { s.elbow->setEnable(false); }},
    {"a joint removed through its assembly", [](Scene& s) { s.arm->remove(s.elbow.get()); }},
    {"a joint added",
     [](Scene& s) {
         // The slider held to the world where it stands, free about the vertical.
         ref_ptr<Hinge> pin = new Hinge(s.slider.get(), nullptr, nullptr, frameAt(s.slider->getPosition()));
         s.arm->add(pin.get());
     },
     3},
    {"a held body moved by hand", [](Scene& s) { s.link2->setPosition(s.link2->getPosition() + Vec3(0, 0, 0.05)); }},
    {"a body's velocity set",
     [](Scene& s) {
         s.slider->setVelocity(Vec3(-1, 0.5, 0));
         s.link1->setAngularVelocity(Vec3(0, 1, 0));
     }},
    {"a motor's target",
     [](Scene& s) {
         s.shoulder->getMotor1D()->setSpeed(0);
         s.shoulder->getMotor1D()->setLockedAtZeroSpeed(true);
     }},
    {"a material's friction", [](Scene& s) { s.sliding->setFrictionCoefficient(0.05); }},
    {"a material's stiffness", [](Scene& s) { s.ballMaterial->getBulkMaterial()->setYoungsModulus(2e5); }},
    {"a first contact", [](Scene& s) { s.ball->setPosition(s.slider->getPosition() + Vec3(0, 0, 0.25)); }},
    {"a power line", [](Scene& s) { s.addPowerLine(); }},
};

// The poses after 50 steps, the change made after the tenth.
std::vector<double> run(const Change& change, double h, bool keep)
{
    Scene s(h, keep);
    for (int i = 0; i < 10; ++i)
        s.sim->stepForward();
    change.make(s);
    for (int i = 0; i < 40; ++i)
        s.sim->stepForward();
    return s.poses();
}

// Bodies that no joint holds move to the bit as they would with nothing kept. Those held by
// joints solved exactly move within rounding of it: a block's factorisation made where the last
// step ended serves the next step while its matrix agrees with the new assembly to 1e-9 of its
// largest entry. With nothing moved in between, the two are assemblies of the same placements
// reached by two routes, equal but for rounding, so the impulses differ in their last bits (the
// links here by up to 2e-14 in 50 steps); a fresh factorisation there costs a robot arm's step a
// third more. A real change of the matrix (a mass, a joint, a body moved) is far beyond 1e-9,
// and one within it leaves a residual of that part of one step's impulses.
constexpr double rounding = 1e-12;

TEST(KynKeptState, ARunThatKeepsNothingMovesAsOneThatKeeps)
{
    for (const double h : {1.0 / 60, 1.0 / 1000})
        for (const Change& change : changes) {
            SCOPED_TRACE(change.name + " at h = " + std::to_string(h));
            const std::vector<double> kept = run(change, h, true), fresh = run(change, h, false);
            ASSERT_EQ(kept.size(), fresh.size());
            const std::size_t free = kept.size() - 7 * std::size_t(change.jointed);
            for (std::size_t i = 0; i < kept.size(); ++i) {
                const std::string where = "body " + std::to_string(i / 7) + ", coordinate " + std::to_string(i % 7);
                if (i < free)
                    EXPECT_EQ(std::memcmp(&kept[i], &fresh[i], sizeof(double)), 0)
                        << where << ": " << kept[i] << " kept, " << fresh[i] << " worked out afresh";
                else
                    EXPECT_NEAR(kept[i], fresh[i], rounding) << where;
            }
        }
}

}  // namespace
}  // namespace kept_state_test
