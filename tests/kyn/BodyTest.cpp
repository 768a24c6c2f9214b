/*
 * Checks how a rigid body derives mass, centre of mass and inertia from its geometries, how frames
 * on a moving body report motion, and how shapes, materials and disabled pairs are stored and
 * looked up. The mass tests build geometries with a shared helper, read the properties back
 * through the body and compare them with values worked out by hand or with a second body. The
 * motion tests put bodies into a simulation and step it. The tests share no objects, so they can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "kyn/kyn.h"
#include "support/LogCapture.h"

using namespace kyn;
using kynCollide::Geometry;

namespace body_test {
namespace {

// The tolerance is absolute, which is strict for tensors in the thousands, so expected values must
// be computed in full precision and not typed in rounded. A failure prints the row and column.
void expectTensor(const SPDMatrix3x3& t, const Matrix3x3& expected, double tolerance = 1e-9)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(t(i, j), expected(i, j), tolerance) << i << "," << j;
}

// Takes half extents, so Vec3(0.5, 1, 1.5) is a box of 1 × 2 × 3 with volume 6. Each call makes
// its own material, so changing the density of one geometry leaves those from other calls alone.
ref_ptr<Geometry> boxGeometry(const Vec3& half, double density, const Vec3& at = Vec3())
{
    ref_ptr<Geometry> g = new Geometry(new kynCollide::Box(half));
    ref_ptr<Material> m = new Material("m");
    m->getBulkMaterial()->setDensity(density);
    g->setMaterial(m);
    g->setLocalPosition(at);
    return g;
}

TEST(KynMass, GeneratedFromShapesAndDensities)
{
    // Volume 6 at density 1000 gives 6000. The tensor of a solid box is m/12 times the sum of the
    // squares of the other two sides: 500·(4+9) = 6500, 500·(1+9) = 5000, 500·(1+4) = 2500.
    ref_ptr<RigidBody> body = new RigidBody;
    body->add(boxGeometry(Vec3(0.5, 1, 1.5), 1000));
    EXPECT_NEAR(body->getMassProperties()->getMass(), 6000, 1e-9);
    expectTensor(body->getMassProperties()->getInertiaTensor(), Matrix3x3::diagonal(Vec3(6500, 5000, 2500)));

    // Unit cubes of densities 1000 and 3000 one metre apart.
    ref_ptr<RigidBody> pair = new RigidBody;
    // The centre of mass lies at (1000·0 + 3000·1)/4000 = 0.75, so the cubes sit 0.75 and 0.25
    // from it.
    pair->add(boxGeometry(Vec3(0.5, 0.5, 0.5), 1000));
    pair->add(boxGeometry(Vec3(0.5, 0.5, 0.5), 3000, Vec3(1, 0, 0)));
    EXPECT_NEAR(pair->getCmFrame()->getLocalTranslate().x(), 0.75, 1e-12);
    EXPECT_NEAR(pair->getMassProperties()->getMass(), 4000, 1e-9);
    // Each cube: own tensor 1000/6·ρ/1000 about its centre, plus its offset from the centre of mass.
    double ixx = 1000.0 / 6 + 3000.0 / 6;
    // Both offsets lie along x, so they add to the y and z moments but not to x: 666.67 + 562.5 +
    // 187.5 = 1416.67.
    double iyy = ixx + 1000 * 0.75 * 0.75 + 3000 * 0.25 * 0.25;
    expectTensor(pair->getMassProperties()->getInertiaTensor(), Matrix3x3::diagonal(Vec3(ixx, iyy, iyy)));

    // Sensors, open meshes and shapes without positive size add nothing; no material: 1000.
    ref_ptr<RigidBody> other = new RigidBody;
    other->add(new Geometry(new kynCollide::Sphere(0.5)));
    ref_ptr<Geometry> sensor = boxGeometry(Vec3(1, 1, 1), 1000);
    sensor->setSensor(true);
    other->add(sensor);
    other->add(new Geometry(new kynCollide::Box(Vec3(-1, 1, 1))));
    other->add(new Geometry(new kynCollide::Trimesh({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}, {0, 1, 2})));
    // What remains is the sphere of radius 0.5 at the default density: 1000 · 4/3 · π · 0.125,
    // about 523.6. Had the sensor box counted, its volume of 8 would have added 8000.
    EXPECT_NEAR(other->getMassProperties()->getMass(), 1000 * 4.0 / 3 * M_PI / 8, 1e-9);

    // Container children count, at their placement inside the geometry.
    ref_ptr<Geometry> two = new Geometry;
    two->add(new kynCollide::Box(Vec3(0.5, 0.5, 0.5)), AffineMatrix4x4::translate(Vec3(0, 0, 1)));
    two->add(new kynCollide::Box(Vec3(0.5, 0.5, 0.5)), AffineMatrix4x4::translate(Vec3(0, 0, -1)));
    ASSERT_EQ(two->getShape()->getType(), kynCollide::Shape::CONTAINER);
    ref_ptr<RigidBody> stacked = new RigidBody;
    stacked->add(two);
    EXPECT_NEAR(stacked->getMassProperties()->getMass(), 2000, 1e-9);
    // Each unit cube of mass 1000 sits 1 from the common centre, so it brings 1000/6 of its own
    // plus 1000·1² for the offset, about 2333.3 for both.
    EXPECT_NEAR(stacked->getMassProperties()->getInertiaTensor()(0, 0), 2 * (1000.0 / 6 + 1000), 1e-9);
}

// The mass properties read once are kept; every change of what they come from shows at the next
// read as on a body built with it from the start.
TEST(KynMass, ReadAgainAfterEachChangeOfTheGeometries)
{
    // The change gets the body and its first geometry and must do the same on two separately built
    // bodies, so it may not keep state between calls.
    struct Case {
        const char* what;
        std::function<void(RigidBody&, Geometry&)> change;
    };
    // Removing before adding keeps one shape in the geometry, so the sphere replaces the box
    // instead of joining it in a container.
    auto sphere = [](RigidBody&, Geometry& g) {
        g.remove(g.getShapes().front().get());
        g.add(new kynCollide::Sphere(0.5));
    };
    const std::vector<Case> cases = {
        {"shape resized", [](RigidBody&, Geometry& g) { static_cast<kynCollide::Box&>(*g.getShapes().front()).setHalfExtents(Vec3(1, 1, 1)); }},
        {"shape moved in the geometry", [](RigidBody&, Geometry& g) { g.getShapes().front()->setLocalTransform(AffineMatrix4x4::translate(Vec3(0, 2, 0))); }},
        {"geometry moved on the body", [](RigidBody&, Geometry& g) { g.setLocalPosition(Vec3(1, 0, 0)); }},
        {"geometry turned on the body", [](RigidBody&, Geometry& g) { g.setLocalRotation(Quat(M_PI / 2, Vec3(0, 0, 1))); }},
        {"density changed", [](RigidBody&, Geometry& g) { g.getMaterial()->getBulkMaterial()->setDensity(3000); }},
        {"material replaced", [](RigidBody&, Geometry& g) { g.setMaterial(new Material("other")); }},
        {"made a sensor", [](RigidBody&, Geometry& g) { g.setSensor(true); }},
        {"shape swapped for a sphere", sphere},
        {"geometry added", [](RigidBody& b, Geometry&) { b.add(boxGeometry(Vec3(0.5, 0.5, 0.5), 2000, Vec3(0, 0, 3))); }},
        {"geometry removed", [](RigidBody& b, Geometry& g) { b.remove(&g); }},
        {"mass set by hand", [](RigidBody& b, Geometry&) { b.getMassProperties()->setMass(5); }},
        {"centre of mass frame turned by hand", [](RigidBody& b, Geometry&) { b.getCmFrame()->setLocalRotate(Quat(0.3, Vec3(1, 0, 0))); }},
    };
    // Builds the same start for both bodies: 6000 at y = 0.5 and 62.5 at z = -1. Neither centre is
    // at the origin, so a change to the first geometry can shift the centre of mass along with the
    // mass. The returned reference stays valid after the local pointer goes because the body holds
    // the geometry.
    auto build = [](RigidBody& body) -> Geometry& {
        // A second geometry keeps mass on the body whatever happens to the first (without mass
        // the centre-of-mass frame stays where it was last placed).
        body.add(boxGeometry(Vec3(0.25, 0.25, 0.25), 500, Vec3(0, 0, -1)));
        ref_ptr<Geometry> g = boxGeometry(Vec3(0.5, 1, 1.5), 1000, Vec3(0, 0.5, 0));
        body.add(g);
        return *g;
    };
    for (const Case& c : cases) {
        ref_ptr<RigidBody> read = new RigidBody, fresh = new RigidBody;
        // Holding a reference keeps the geometry alive through the case that removes it from the
        // body.
        ref_ptr<Geometry> g = &build(*read);
        // These reads must come before the change. They make the body work out and keep its
        // values; without them both bodies would be computed for the first time afterwards, and a
        // stale value could not show.
        read->getEffectiveMassProperties();
        read->getCmPosition();
        c.change(*read, *g);
        // The same change is made here before anything has been read, so this body supplies the
        // expected values.
        c.change(*fresh, build(*fresh));
        const RigidBody::Effective a = read->getEffectiveMassProperties(), b = fresh->getEffectiveMassProperties();
        // Exact equality is intended: both bodies should run the same arithmetic on the same
        // input, so even a rounding difference means that a different path was taken.
        EXPECT_EQ(a.mass, b.mass) << c.what;
        EXPECT_EQ(a.cmOffset, b.cmOffset) << c.what;
        EXPECT_EQ(a.cmRotation, b.cmRotation) << c.what;
        EXPECT_EQ(a.tensor, b.tensor) << c.what;
        EXPECT_EQ(read->getCmPosition(), fresh->getCmPosition()) << c.what;
    }
}

// Bit 1 generates the mass, bit 2 the centre of mass and bit 4 the inertia tensor. Each mask is
// tried on a new body whose hand-set values differ from the generated ones, so it is visible which
// of the two is in force.
TEST(KynMass, EachAutoGenerateBitAlone)
{
    const Matrix3x3 setTensor = Matrix3x3::diagonal(Vec3(1, 2, 3));
    for (unsigned mask : {0u, 1u, 2u, 4u}) {
        ref_ptr<RigidBody> body = new RigidBody;
        body->add(boxGeometry(Vec3(0.5, 1, 1.5), 1000, Vec3(0, 0, 2)));
        MassProperties* mp = body->getMassProperties();
        mp->setMass(7);
        mp->setInertiaTensor(SPDMatrix3x3(setTensor));
        body->getCmFrame()->setLocalTranslate(Vec3(0, 0, 1));
        // The mask comes after the setters because those clear bits themselves; set earlier, it
        // would be altered by them.
        mp->setAutoGenerateMask(mask);
        EXPECT_NEAR(mp->getMass(), (mask & 1) ? 6000 : 7, 1e-9) << mask;
        // The box is centred at z = 2 and the frame was placed at z = 1, so the result tells
        // generated from placed.
        EXPECT_NEAR(body->getCmFrame()->getLocalTranslate().z(), (mask & 2) ? 2 : 1, 1e-12) << mask;
        // The offset of 1 along z adds 6000·1² to x and y. Scaling by 7/6000 then gives about
        // 14.58, 12.83 and 2.92.
        if (mask & 4)  // about the placed centre of mass, one metre from the box's, scaled to the set mass
            expectTensor(mp->getInertiaTensor(), Matrix3x3::diagonal(Vec3(6500 + 6000, 5000 + 6000, 2500) * (7.0 / 6000)));
        else
            expectTensor(mp->getInertiaTensor(), setTensor);
    }
    // setMass and setInertiaTensor clear their bit unless told to keep generating.
    ref_ptr<RigidBody> body = new RigidBody;
    body->getMassProperties()->setMass(3);
    // All three bits start set, so clearing the mass bit leaves 7 - 1 = 6. The tensor call below
    // passes true, and the mask stays 6 instead of dropping to 2.
    EXPECT_EQ(body->getMassProperties()->getAutoGenerateMask(), 6u);
    body->getMassProperties()->setInertiaTensor(SPDMatrix3x3(setTensor), true);
    EXPECT_EQ(body->getMassProperties()->getAutoGenerateMask(), 6u);
    // Setters store their argument as given.
    body->getMassProperties()->setMass(-NAN);
    EXPECT_TRUE(std::isnan(body->getMassProperties()->getMass()));
}

// A body without geometries has no mass to generate. It is stepped twice to show that the warning
// isn't repeated on each step.
TEST(KynMass, ABodyWithoutUsableMassMovesWithUnitMassAndOneWarning)
{
    // The capture has to exist before the first step, or the warning would be missed.
    Quarn::Testing::LogCapture log;
    ref_ptr<kynSDK::Simulation> sim = new kynSDK::Simulation;
    ref_ptr<RigidBody> body = new RigidBody("empty");
    sim->add(body);
    // With mass 1, gravity cancels 9.80665 of the force and leaves 2, which over one step of 1/60
    // gives a speed of 2/60.
    body->addForce(Vec3(0, 0, 9.80665 + 2));
    sim->stepForward();
    EXPECT_NEAR(body->getVelocity().z(), 2.0 / 60, 1e-12) << "mass 1: the force against gravity";
    sim->stepForward();
    EXPECT_EQ(log.texts(spdlog::level::warn).size(), 1u);
}

TEST(KynObserverFrames, MotionOfAFrameOnABodyAndRelativeToAnother)
{
    ref_ptr<kynSDK::Simulation> sim = new kynSDK::Simulation;
    // Without gravity the body keeps its linear velocity, so the acceleration measured later comes
    // from the spin alone.
    sim->setUniformGravity(Vec3());
    ref_ptr<kynSDK::Assembly> assembly = new kynSDK::Assembly;
    ref_ptr<RigidBody> body = new RigidBody("spinner");
    body->add(new Geometry(new kynCollide::Sphere(0.5)));
    body->setAngularVelocity(Vec3(0, 0, 2));
    body->setVelocity(Vec3(1, 0, 0));
    assembly->add(body);
    ref_ptr<ObserverFrame> rim = new ObserverFrame(body, AffineMatrix4x4::translate(Vec3(1, 0, 0)));
    ref_ptr<ObserverFrame> world = new ObserverFrame(nullptr, AffineMatrix4x4::translate(Vec3(0, 5, 0)));
    assembly->add(rim);
    assembly->add(world);
    sim->add(assembly);

    EXPECT_EQ(rim->getPosition(), Vec3(1, 0, 0));
    // Body velocity plus ω×r: (1, 0, 0) + (0, 0, 2)×(1, 0, 0) = (1, 2, 0).
    EXPECT_EQ(rim->getVelocity(), Vec3(1, 2, 0)) << "velocity of the frame origin";
    EXPECT_EQ(rim->getAcceleration(), Vec3()) << "zero before a step";
    EXPECT_EQ(world->getVelocity(), Vec3());
    // The reference has no rotation, so this is the plain difference (1, 0, 0) - (0, 5, 0).
    EXPECT_EQ(rim->getPosition(*world), Vec3(1, -5, 0));

    double h = sim->getTimeStep();
    sim->stepForward();
    // Uniform rotation: the change of the origin's velocity over one step, (ω×v) roughly.
    Vec3 a = rim->getAcceleration();
    // The exact centripetal value is -ω²r = -4. Taken as a velocity difference over a finite step
    // it comes out slightly smaller, hence the sine quotient and the wide tolerance.
    EXPECT_NEAR(a.x(), -4 * std::sin(2 * h) / (2 * h) * std::cos(h), 0.05);
    EXPECT_NEAR(rim->getAngularVelocity().z(), 2, 1e-12);

    // Relative forms are in the reference's axes.
    ref_ptr<ObserverFrame> turned = new ObserverFrame(nullptr, AffineMatrix4x4::rotate(Quat(M_PI / 2, Vec3::Z_AXIS())));
    // Seen from axes turned by +90° about z, a vector turns by -90°: (1, 2, 0) would read as (2,
    // -1, 0).
    Vec3 v = rim->getVelocity(*turned), expected = rim->getVelocity() * Quat(-M_PI / 2, Vec3::Z_AXIS());
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(v[i], expected[i], 1e-12);

    // A frame on a released body lets go of nothing early, and a released observer clears.
    observer_ptr<ObserverFrame> watch = rim.get();
    // Both the assembly and the local pointer own the frame, so both must let go before the
    // observer pointer turns null.
    assembly->remove(rim);
    rim = nullptr;
    EXPECT_EQ(watch.get(), nullptr);
}

// Covers stored state without stepping a simulation: type codes and cloning, the shape a geometry
// presents, contact material lookup, values read back and the list of disabled pairs.
TEST(KynBookkeeping, ShapesGeometriesAndMaterials)
{
    using namespace kynCollide;
    struct Code {
        ref_ptr<Shape> shape;
        int type;
        const char* name;
    };
    const Code codes[] = {{new Box(Vec3(1, 1, 1)), 1, "Box"},
                          {new Cylinder(1, 2), 3, "Cylinder"},
                          {new Sphere(1), 6, "Sphere"},
                          {new Trimesh({}, {}), 7, "Trimesh"},
                          {new Container, 0, "Container"},
                          {new Capsule(0.1, 1), Shape::CAPSULE, "Capsule"}};
    for (const Code& c : codes) {
        EXPECT_EQ(c.shape->getType(), c.type);
        EXPECT_STREQ(c.shape->getTypeName(), c.name);
        ref_ptr<Shape> copy = c.shape->clone();
        EXPECT_EQ(copy->getType(), c.type);
        // A clone keeps the type but gets an identity of its own.
        EXPECT_NE(copy->getUuid(), c.shape->getUuid());
    }
    ref_ptr<Capsule> capsule = new Capsule(0.1, 1);
    EXPECT_EQ(capsule->getRadius(), 0.1);
    EXPECT_EQ(capsule->getHeight(), 1);

    // Deep copies: a container's children are copied too.
    ref_ptr<Container> container = new Container;
    ref_ptr<Box> child = new Box(Vec3(1, 2, 3));
    container->add(child);
    ref_ptr<Shape> copy = container->clone();
    auto* copied = static_cast<Container*>(copy.get());
    ASSERT_EQ(copied->getShapes().size(), 1u);
    EXPECT_NE(copied->getShapes()[0].get(), child.get());
    EXPECT_EQ(static_cast<Box*>(copied->getShapes()[0].get())->getHalfExtents(), Vec3(1, 2, 3));

    // getShape: null, the shape, or a container of several.
    ref_ptr<Geometry> g = new Geometry;
    EXPECT_EQ(g->getShape(), nullptr);
    ref_ptr<Sphere> s = new Sphere(1);
    g->add(s, AffineMatrix4x4::translate(Vec3(0, 1, 0)));
    // Adding the same shape again is refused, and the transform from the first call survives, as
    // the check on the translation shows.
    EXPECT_FALSE(g->add(s));
    EXPECT_EQ(g->getShape(), s.get());
    EXPECT_EQ(s->getLocalTransform().getTranslate(), Vec3(0, 1, 0));
    g->add(child);
    EXPECT_EQ(g->getShape()->getType(), Shape::CONTAINER);
    EXPECT_TRUE(g->remove(s));
    // With one shape left the container is gone again, so code that keeps the result of getShape
    // must ask anew after adding or removing shapes.
    EXPECT_EQ(g->getShape(), child.get());
    g->addGroup(Name("a"));
    g->addGroup(4u);
    EXPECT_TRUE(CollisionGroupManager::hasGroup(g->getGroupSet(), 4u));
    EXPECT_TRUE(CollisionGroupManager::hasGroup(g->getGroupSet(), Name("a")));
    EXPECT_FALSE(CollisionGroupManager::hasGroup(g->getGroupSet(), 5u));

    // Material manager: symmetric pair lookup, one contact material per pair, insertion order.
    ref_ptr<kynSDK::MaterialManager> manager = new kynSDK::MaterialManager;
    ref_ptr<Material> steel = new Material("steel"), rubber = new Material("rubber");
    manager->add(steel);
    manager->add(rubber);
    EXPECT_FALSE(manager->add(steel));
    ASSERT_EQ(manager->getMaterials().size(), 2u);
    EXPECT_EQ(manager->getMaterials()[1].get(), rubber.get());
    EXPECT_EQ(manager->getContactMaterial(steel, rubber), nullptr);
    ContactMaterial* cm = manager->getOrCreateContactMaterial(steel, rubber);
    // The pair is looked up in the opposite order to the one it was created in and must yield the
    // same object.
    EXPECT_EQ(manager->getContactMaterial(rubber, steel), cm);
    EXPECT_EQ(manager->getOrCreateContactMaterial(rubber, steel), cm);
    EXPECT_EQ(manager->getContactMaterials().size(), 1u);
    EXPECT_EQ(manager->getMaterial("rubber"), rubber.get());
    EXPECT_EQ(manager->getMaterial(""), nullptr);

    // Values read back exactly as set, also unusable ones.
    cm->setYoungsModulus(-5);
    cm->setDamping(NAN);
    cm->setFrictionCoefficient(0.3, ContactMaterial::SECONDARY_DIRECTION);
    cm->setTangentialRestitution(0.25, ContactMaterial::PRIMARY_DIRECTION);
    cm->setAdhesion(10, 0.002);
    EXPECT_EQ(cm->getYoungsModulus(), -5);
    EXPECT_TRUE(std::isnan(cm->getDamping()));
    // Setting one direction leaves the other at its default, here 0.5 for friction and 0 for
    // tangential restitution.
    EXPECT_EQ(cm->getFrictionCoefficient(ContactMaterial::PRIMARY_DIRECTION), 0.5);
    EXPECT_EQ(cm->getFrictionCoefficient(ContactMaterial::SECONDARY_DIRECTION), 0.3);
    EXPECT_EQ(cm->getTangentialRestitution(0), 0.25);
    EXPECT_EQ(cm->getTangentialRestitution(1), 0);
    EXPECT_EQ(cm->getAdhesiveOverlap(), 0.002);
    ref_ptr<OrientedScaleBoxFrictionModel> oriented = new OrientedScaleBoxFrictionModel(nullptr, Vec3(0, 1, 0), 4);
    EXPECT_EQ(oriented->getSolveType(), FrictionModel::DIRECT_AND_ITERATIVE);
    EXPECT_EQ(oriented->getReferenceFrame(), nullptr);
    // The new material takes its values from steel at construction and shares none afterwards, so
    // the later 7800 doesn't reach it.
    ref_ptr<Material> derived = new Material("derived", steel);
    steel->getBulkMaterial()->setDensity(7800);
    EXPECT_EQ(derived->getBulkMaterial()->getDensity(), 1000);

    // Disabled pairs are listed in the order of disabling.
    ref_ptr<Space> space = new Space;
    space->setEnablePair(Name("a"), Name("b"), false);
    space->setEnablePair(2u, 1u, false);
    space->setEnablePair(Name("c"), Name("c"), false);
    // Enabling with the names swapped cancels the earlier disabling of a and b, which leaves the
    // pair of c with itself.
    space->setEnablePair(Name("b"), Name("a"), true);
    auto state = space->findDisabledCollisionsState();
    ASSERT_EQ(state.getDisabledNames().size(), 1u);
    EXPECT_EQ(state.getDisabledNames()[0].first.str(), "c");
    ASSERT_EQ(state.getDisabledIds().size(), 1u);
    // The ids come back as given, 2 before 1, and are not sorted within the pair.
    EXPECT_EQ(state.getDisabledIds()[0], std::make_pair(2u, 1u));
}

}  // namespace
}  // namespace body_test
