// Round bodies on the ground checked against rolling physics: a cylinder, a capsule and a sphere
// dropped onto a slope (they land level, roll straight down it with the acceleration of rolling
// without slipping) and rolling fast on flat ground (at their radius, not in the floor), at the
// default step and at 1/1000 s, on a box, a triangle mesh and a height field. A cylinder or
// capsule touches a face along a line: found one point at a time, it landed on one end, turned
// and drifted sideways, and sank into the floor while it rolled. Their rims and ends touch where
// the geometry puts them, and a lying cylinder sliding along its axis tips over its leading end as
// a rigid one does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "kyn/GroundScene.h"
#include "kyn/kyn.h"

using namespace kyn;
using kynCollide::Geometry;
using kynSDK::Simulation;

namespace rolling_test {
namespace {

using kyn_test::steps;

const double g = 9.80665;
const double pi = std::numbers::pi;
const double degree = pi / 180;
const double radius = 0.2, length = 0.3;

enum class Kind { Cylinder, Capsule, Sphere };

// The ground: a box, a triangle mesh (a grid of 0.5 m squares, each split in two triangles) or
// a height field of the same grid, all flat. A round body's line starts on an edge of the grid,
// across another, and rolls across the squares' diagonals.
enum class Ground { Box, Mesh, HeightField };

struct RollCase {
    const char* name;
    Kind kind;
    // The shape given a local transform that leaves it where it was (a half turn about its own
    // axis): the geometry then holds it in a container of one, as a model's turned wheel does.
    bool turned;
    // The scene turned about the vertical by this angle (rad): where the contact is found one
    // point at a time, the points found depend on it.
    double yaw;
    double h;
    Ground ground = Ground::Box;
};

void PrintTo(const RollCase& c, std::ostream* os) { *os << c.name; }

// I / (m r²) about the rolling axis, for a solid of density 1 (any density gives the same).
double rollingInertiaRatio(Kind kind)
{
    const double r2 = radius * radius;
    switch (kind) {
    case Kind::Cylinder:
        return 0.5;
    case Kind::Sphere:
        return 0.4;
    case Kind::Capsule: {
        const double vc = pi * r2 * length, vs = 4.0 / 3 * pi * r2 * radius;
        return (vc * r2 / 2 + vs * 0.4 * r2) / ((vc + vs) * r2);
    }
    }
    return 0;
}

const int gridCells = 48;
const double gridCell = 0.5;

kynCollide::Shape* meshGround()
{
    std::vector<Vec3> vertices;
    std::vector<std::uint32_t> indices;
    const double start = -gridCells * gridCell / 2;
    for (int j = 0; j <= gridCells; ++j)
        for (int i = 0; i <= gridCells; ++i)
            vertices.push_back(Vec3(start + i * gridCell, start + j * gridCell, 0));
    const auto at = [](int i, int j) { return std::uint32_t(j * (gridCells + 1) + i); };
    for (int j = 0; j < gridCells; ++j)
        for (int i = 0; i < gridCells; ++i)
            indices.insert(indices.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    return new kynCollide::Trimesh(std::move(vertices), std::move(indices));
}

// The ground's shape, its top through its origin, and where its origin lies below the top.
kynCollide::Shape* groundShape(Ground ground, double& depth)
{
    depth = 0;
    switch (ground) {
    case Ground::Box:
        depth = 0.5;
        return new kynCollide::Box(Vec3(40, 40, 0.5));
    case Ground::Mesh:
        return meshGround();
    case Ground::HeightField:
        return new kynCollide::HeightField(gridCells + 1, gridCells + 1, gridCell, 0);
    }
    return nullptr;
}

// A simulation with a static flat ground whose top passes through the origin, turned by `slope`
// about the world's Y axis (downhill towards +X), and one round body lying on its side with its
// axis along Y, its lowest point `drop` above the ground along the ground's normal.
struct Scene {
    Scene(const RollCase& c, double slope, double drop) : tilt(Quat(slope, Vec3::Y_AXIS()) * Quat(c.yaw, Vec3::Z_AXIS()))
    {
        sim = new Simulation;
        sim->setTimeStep(c.h);
        ref_ptr<RigidBody> ground = new RigidBody("ground");
        ground->setMotionControl(RigidBody::STATIC);
        double depth = 0;
        ground->add(new Geometry(groundShape(c.ground, depth)));
        ground->setRotation(tilt);
        ground->setPosition(Vec3(0, 0, -depth) * tilt);
        sim->add(ground);
        kynCollide::Shape* shape = nullptr;
        switch (c.kind) {
        case Kind::Cylinder:
            shape = new kynCollide::Cylinder(radius, length);
            break;
        case Kind::Capsule:
            shape = new kynCollide::Capsule(radius, length);
            break;
        case Kind::Sphere:
            shape = new kynCollide::Sphere(radius);
            break;
        }
        ref_ptr<Geometry> geometry = new Geometry;
        shapeRotation = c.turned ? Quat(-pi / 2, Vec3::Z_AXIS()) : Quat();
        geometry->add(shape, AffineMatrix4x4::rotate(shapeRotation));
        body = new RigidBody("round");
        body->add(geometry);
        body->setRotation(shapeRotation.inverse() * tilt);
        body->setPosition(Vec3(0, 0, radius + drop) * tilt);
        sim->add(body);
        normal = Vec3::Z_AXIS() * tilt;
        downhill = Vec3::X_AXIS() * tilt;
    }

    // The body's axis in the world.
    Vec3 axis() const { return Vec3::Y_AXIS() * shapeRotation * body->getRotation(); }
    Vec3 across() const { return Vec3::Y_AXIS() * tilt; }
    // How far the axis leans out of the ground's plane, and how far it has turned within it.
    double lean() const { return std::asin(std::min(1.0, std::abs(axis().dot(normal)))); }
    double heading() const { return std::asin(std::min(1.0, std::abs(axis().dot(downhill)))); }
    // The height of the centre above the ground's plane.
    double height() const { return body->getPosition().dot(normal); }

    Quat tilt, shapeRotation;
    ref_ptr<Simulation> sim;
    ref_ptr<RigidBody> body;
    Vec3 normal, downhill;
};

class KynRolling : public ::testing::TestWithParam<RollCase> {};

// Dropped 0.3 m onto a 0.2 rad slope, the body lands level (its axis stays in the ground's
// plane), then rolls straight down the slope (heading and sideways drift) with the acceleration
// g·sin θ / (1 + I/(m r²)) of rolling without slipping, measured from its speed between 1 s and
// 3 s (some 5 m of rolling). Before, at 1/60, a cylinder landed on one end (its axis leaning
// 0.47°), turned 0.09° and ended 1.4 mm to the side; a capsule leaned 0.30° and ended 8 mm aside.
// On the mesh and the height field, found one point per triangle, a cylinder at 1/60 leaned
// 2.9°–4.5° (12°–15° in a container), turned 3.3° and lost a third to a half of its
// acceleration, a capsule leaned 13°;
// at 1/1000 they leaned 0.35°–1.1°, turned 1.6°–2.6° and ended 4–13 cm aside.
TEST_P(KynRolling, LandsLevelOnASlopeAndRollsStraightDownIt)
{
    const RollCase& c = GetParam();
    const double theta = 0.2;
    Scene s(c, theta, 0.3);
    double lean = 0, heading = 0, v1 = 0;
    for (int i = 1; i <= steps(3, c.h); ++i) {
        s.sim->stepForward();
        ASSERT_TRUE(s.body->getPosition().isFinite());
        lean = std::max(lean, s.lean());
        heading = std::max(heading, s.heading());
        if (i == steps(1, c.h))
            v1 = s.body->getVelocity().dot(s.downhill);
    }
    const double v2 = s.body->getVelocity().dot(s.downhill);
    const double travelled = s.body->getPosition().dot(s.downhill);
    const double expected = g * std::sin(theta) / (1 + rollingInertiaRatio(c.kind));
    EXPECT_GT(travelled, 4.5);
    EXPECT_LT(lean, 0.01 * degree);
    EXPECT_LT(heading, 0.01 * degree);
    EXPECT_LT(std::abs(s.body->getPosition().dot(s.across())), 1e-4);
    EXPECT_NEAR((v2 - v1) / 2, expected, 5e-4 * expected);
}

// Set down rolling at 5 m/s from 1 cm above flat ground, the body rolls on at its radius above
// the floor (measured over the second half of a second, once the landing has died away) and
// keeps its speed and its line. Before, a cylinder settled 5 mm into the floor at 1/60; on the
// mesh and the height field the bodies ran 31–55 mm into the floor and turned 28°–46° at 1/60,
// and bounced 4–5 mm up and turned 0.8°–5.7° at 1/1000.
TEST_P(KynRolling, RollsAtItsRadiusOnFlatGround)
{
    const RollCase& c = GetParam();
    Scene s(c, 0, 0.01);
    const double speed = 5;
    s.body->setVelocity(s.downhill * speed);
    s.body->setAngularVelocity(s.across() * (speed / radius));
    double lowest = radius, highest = radius, lean = 0, heading = 0;
    for (int i = 1; i <= steps(1, c.h); ++i) {
        s.sim->stepForward();
        if (i < steps(0.5, c.h))
            continue;
        lowest = std::min(lowest, s.height());
        highest = std::max(highest, s.height());
        lean = std::max(lean, s.lean());
        heading = std::max(heading, s.heading());
    }
    EXPECT_GT(lowest, radius - 1e-4);
    EXPECT_LT(highest, radius + 1e-4);
    EXPECT_LT(lean, 0.01 * degree);
    EXPECT_LT(heading, 0.01 * degree);
    EXPECT_LT(std::abs(s.body->getPosition().dot(s.across())), 1e-4);
    EXPECT_NEAR(s.body->getVelocity().dot(s.downhill), speed, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, KynRolling,
    ::testing::Values(RollCase{"cylinder_60", Kind::Cylinder, false, 0, 1.0 / 60},
                      RollCase{"cylinder_1000", Kind::Cylinder, false, 0, 1.0 / 1000},
                      RollCase{"turnedCylinder_60", Kind::Cylinder, true, 0.5, 1.0 / 60},
                      RollCase{"turnedCylinder_1000", Kind::Cylinder, true, 0.5, 1.0 / 1000},
                      RollCase{"capsule_60", Kind::Capsule, false, 0.3, 1.0 / 60},
                      RollCase{"capsule_1000", Kind::Capsule, false, 0.3, 1.0 / 1000},
                      RollCase{"sphere_60", Kind::Sphere, false, 0.3, 1.0 / 60},
                      RollCase{"sphere_1000", Kind::Sphere, false, 0.3, 1.0 / 1000},
                      RollCase{"cylinderOnMesh_60", Kind::Cylinder, false, 0, 1.0 / 60, Ground::Mesh},
                      RollCase{"cylinderOnMesh_1000", Kind::Cylinder, false, 0, 1.0 / 1000, Ground::Mesh},
                      RollCase{"turnedCylinderOnMesh_60", Kind::Cylinder, true, 0.5, 1.0 / 60, Ground::Mesh},
                      RollCase{"capsuleOnMesh_60", Kind::Capsule, false, 0.3, 1.0 / 60, Ground::Mesh},
                      RollCase{"capsuleOnMesh_1000", Kind::Capsule, false, 0.3, 1.0 / 1000, Ground::Mesh},
                      RollCase{"cylinderOnHeightField_60", Kind::Cylinder, false, 0, 1.0 / 60, Ground::HeightField},
                      RollCase{"cylinderOnHeightField_1000", Kind::Cylinder, false, 0, 1.0 / 1000, Ground::HeightField},
                      RollCase{"turnedCylinderOnHeightField_60", Kind::Cylinder, true, 0.5, 1.0 / 60, Ground::HeightField},
                      RollCase{"capsuleOnHeightField_60", Kind::Capsule, false, 0.3, 1.0 / 60, Ground::HeightField},
                      RollCase{"capsuleOnHeightField_1000", Kind::Capsule, false, 0.3, 1.0 / 1000, Ground::HeightField}),
    [](const auto& info) { return std::string(info.param.name); });


// ---------------------------------------------------------------------------------------------
// Line and face contacts between the other pairs: a body dropped level by 5 cm onto a support
// lands level and comes to rest where the geometry puts it (heights within 0.1 mm: the contact's
// deflection under the weight is a few µm), without drifting or turning. Found one point at a
// time, every one of them landed tilted at 1/60 (by 0.3° to 7°: a thin capsule across a standing
// cylinder's end) and slid off its place by up to 6 mm. On the mesh and the height field (one
// point per triangle) they turned by 0.05° to 0.5° and slid up to 1.2 mm at 1/60, a cylinder
// lying across a square's diagonal 0.11° and 0.4 mm at 1/1000; in a mesh's groove (a line on
// two planes) a cylinder turned 0.23°, a capsule 2.1° and slid 0.6 mm at 1/60. A slender
// cylinder or a tall box standing lands on four points apart, whose rows swept one by one shared
// the load by their order: 0.14° and 0.36 mm aside at 1/60.

// A shape lying along world Y (a cylinder or capsule on its side) or standing along Z.
enum class Pose { Lying, Standing };

struct Part {
    kynCollide::Shape* (*make)();
    Pose pose;
    Vec3 position;
};

kynCollide::Shape* smallBox() { return new kynCollide::Box(Vec3(0.1, 0.1, 0.1)); }
kynCollide::Shape* cylinder() { return new kynCollide::Cylinder(radius, length); }
kynCollide::Shape* capsule() { return new kynCollide::Capsule(radius, length); }
kynCollide::Shape* thinCapsule() { return new kynCollide::Capsule(0.05, 0.6); }
// Twice as tall as wide: their ends land on four points found apart, whose block is singular.
kynCollide::Shape* slenderCylinder() { return new kynCollide::Cylinder(0.1, 0.4); }
kynCollide::Shape* tallBox() { return new kynCollide::Box(Vec3(0.1, 0.1, 0.2)); }
kynCollide::Shape* ball() { return new kynCollide::Sphere(radius); }

struct StackCase {
    std::string name;
    Part top;
    std::vector<Part> supports;  // static, on no ground
    double rest;                 // the top's centre height at rest
    double h;
};

void PrintTo(const StackCase& c, std::ostream* os) { *os << c.name; }

ref_ptr<RigidBody> addPart(Simulation& sim, const Part& part, bool dynamic)
{
    ref_ptr<RigidBody> body = new RigidBody(dynamic ? "top" : "support");
    body->add(new Geometry(part.make()));
    if (!dynamic)
        body->setMotionControl(RigidBody::STATIC);
    body->setRotation(part.pose == Pose::Standing ? Quat(pi / 2, Vec3::X_AXIS()) : Quat());
    body->setPosition(part.position);
    sim.add(body);
    return body;
}

class KynRestingOn : public ::testing::TestWithParam<StackCase> {};

TEST_P(KynRestingOn, LandsLevelAndRestsWhereTheGeometryPutsIt)
{
    const StackCase& c = GetParam();
    ref_ptr<Simulation> sim = new Simulation;
    sim->setTimeStep(c.h);
    for (const Part& support : c.supports)
        addPart(*sim, support, false);
    Part dropped = c.top;
    dropped.position = Vec3(c.top.position.x(), c.top.position.y(), c.rest + 0.05);
    ref_ptr<RigidBody> top = addPart(*sim, dropped, true);
    const Quat start = top->getRotation();
    double turn = 0;
    for (int i = 1; i <= steps(1, c.h); ++i) {
        sim->stepForward();
        const Quat q = start.inverse() * top->getRotation();
        turn = std::max(turn, 2 * std::asin(std::min(1.0, std::sqrt(q.x() * q.x() + q.y() * q.y() + q.z() * q.z()))));
    }
    kyn_test::record("turn_deg", turn / degree);
    kyn_test::record("aside_mm", (top->getPosition() - c.top.position).cross(Vec3::Z_AXIS()).length() * 1e3);
    EXPECT_LT(turn, 0.02 * degree);
    EXPECT_NEAR(top->getPosition().z(), c.rest, 1e-4);
    EXPECT_NEAR(top->getPosition().x(), c.top.position.x(), 1e-4);
    EXPECT_NEAR(top->getPosition().y(), c.top.position.y(), 1e-4);
    EXPECT_LT(top->getVelocity().length(), 1e-3);
}

// A ground box whose top face is z = 0, the grid mesh and height field of the rolling cases
// (whose squares' edges and diagonals pass under the bodies placed on them), and two thin
// capsules lying along Y 0.3 m apart.
const Part ground{[]() -> kynCollide::Shape* { return new kynCollide::Box(Vec3(5, 5, 0.5)); }, Pose::Lying, Vec3(0, 0, -0.5)};
const Part mesh{[]() -> kynCollide::Shape* { double depth; return groundShape(Ground::Mesh, depth); }, Pose::Lying, Vec3()};
const Part heightField{[]() -> kynCollide::Shape* { double depth; return groundShape(Ground::HeightField, depth); }, Pose::Lying, Vec3()};
// The same height field with every height 2 m: its heights' range lies far from 0, which Bullet
// centres the field on.
const double raised = 2;
kynCollide::Shape* raisedHeightField()
{
    auto* field = new kynCollide::HeightField(gridCells + 1, gridCells + 1, gridCell, 0);
    for (std::size_t i = 0; i <= std::size_t(gridCells); ++i)
        for (std::size_t j = 0; j <= std::size_t(gridCells); ++j)
            field->setHeight(i, j, raised);
    return field;
}
const Part raisedField{raisedHeightField, Pose::Lying, Vec3()};
// A V groove along Y of 0.5 m squares: two planes rising at 0.6 rad on either side of x = 0.
kynCollide::Shape* grooveMesh()
{
    std::vector<Vec3> vertices;
    std::vector<std::uint32_t> indices;
    const int n = 16;
    const double cell = 0.5, start = -n * cell / 2;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const double x = start + i * cell;
            vertices.push_back(Vec3(x, start + j * cell, std::abs(x) * std::tan(0.6)));
        }
    const auto at = [](int i, int j) { return std::uint32_t(j * (n + 1) + i); };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            indices.insert(indices.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    return new kynCollide::Trimesh(std::move(vertices), std::move(indices));
}
const Part groove{grooveMesh, Pose::Lying, Vec3()};
const Part railLeft{thinCapsule, Pose::Lying, Vec3(-0.15, 0, 0.05)}, railRight{thinCapsule, Pose::Lying, Vec3(0.15, 0, 0.05)};
// A cylinder lying in the groove of the rails: its centre 0.25 m from each rail's axis.
const double grooveHeight = 0.05 + std::sqrt(0.25 * 0.25 - 0.15 * 0.15);

std::vector<StackCase> stackCases()
{
    std::vector<StackCase> cases;
    for (const double h : {1.0 / 60, 1.0 / 1000}) {
        const std::string at = h > 0.01 ? "_60" : "_1000";
        const auto named = [&](const char* name) { return name + at; };
        cases.push_back({named("standingCylinderOnGround"), {cylinder, Pose::Standing, Vec3(0.1, 0.2, 0)}, {ground}, length / 2, h});
        cases.push_back({named("standingCylinderOnMesh"), {cylinder, Pose::Standing, Vec3(0.1, 0.2, 0)}, {mesh}, length / 2, h});
        cases.push_back({named("tallBoxOnGround"), {tallBox, Pose::Lying, Vec3(0.1, 0.2, 0)}, {ground}, 0.2, h});
        cases.push_back({named("slenderCylinderOnGround"), {slenderCylinder, Pose::Standing, Vec3(0.1, 0.2, 0)}, {ground}, 0.2, h});
        cases.push_back({named("cylinderOnMesh"), {cylinder, Pose::Lying, Vec3(0.1, 0.2, 0)}, {mesh}, radius, h});
        cases.push_back({named("cylinderOnHeightField"), {cylinder, Pose::Lying, Vec3(0.1, 0.2, 0)}, {heightField}, radius, h});
        cases.push_back({named("cylinderOnARaisedHeightField"), {cylinder, Pose::Lying, Vec3(0.1, 0.2, 0)}, {raisedField}, raised + radius, h});
        // Spheres on a square's face, on an edge two triangles share and on a corner six share.
        cases.push_back({named("sphereOnMesh"), {ball, Pose::Lying, Vec3(0.1, 0.2, 0)}, {mesh}, radius, h});
        cases.push_back({named("sphereOnAMeshEdge"), {ball, Pose::Lying, Vec3(0.1, 0.5, 0)}, {mesh}, radius, h});
        cases.push_back({named("sphereOnAMeshCorner"), {ball, Pose::Lying, Vec3(0.5, 0.5, 0)}, {mesh}, radius, h});
        cases.push_back({named("sphereOnHeightField"), {ball, Pose::Lying, Vec3(0.1, 0.5, 0)}, {heightField}, radius, h});
        cases.push_back({named("sphereOnARaisedHeightField"), {ball, Pose::Lying, Vec3(0.1, 0.2, 0)}, {raisedField}, raised + radius, h});
        if (h > 0.01) {
            // At 1/1000 these stayed within the bounds before as well.
            cases.push_back({named("capsuleOnMesh"), {capsule, Pose::Lying, Vec3(0.1, 0.2, 0)}, {mesh}, radius, h});
            cases.push_back({named("standingCylinderOnHeightField"), {cylinder, Pose::Standing, Vec3(0.1, 0.2, 0)}, {heightField}, length / 2, h});
            cases.push_back({named("cylinderInAMeshGroove"), {cylinder, Pose::Lying, Vec3(0, 0.2, 0)}, {groove}, radius / std::cos(0.6), h});
            cases.push_back({named("capsuleInAMeshGroove"), {capsule, Pose::Lying, Vec3(0, 0.2, 0)}, {groove}, radius / std::cos(0.6), h});
        }
        cases.push_back({named("boxOnStandingCylinder"), {smallBox, Pose::Lying, Vec3(0.05, 0.02, 0)},
                         {{cylinder, Pose::Standing, Vec3(0, 0, length / 2)}}, length + 0.1, h});
        cases.push_back({named("cylinderOnStandingCylinder"), {cylinder, Pose::Standing, Vec3(0.1, 0, 0)},
                         {{cylinder, Pose::Standing, Vec3(0, 0, length / 2)}}, 1.5 * length, h});
        cases.push_back({named("cylinderInTheGrooveOfTwoCapsules"), {cylinder, Pose::Lying, Vec3(0, 0.03, 0)},
                         {railLeft, railRight}, grooveHeight, h});
        cases.push_back({named("capsuleInTheGrooveOfTwoCapsules"), {capsule, Pose::Lying, Vec3(0, 0.03, 0)},
                         {railLeft, railRight}, grooveHeight, h});
        cases.push_back({named("capsuleOnAStandingCylinder"), {thinCapsule, Pose::Lying, Vec3(0.02, 0.05, 0)},
                         {{cylinder, Pose::Standing, Vec3(0, 0, length / 2)}}, length + 0.05, h});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Pairs, KynRestingOn, ::testing::ValuesIn(stackCases()),
                         [](const auto& info) { return info.param.name; });

// A cylinder standing on its end on the ground box, set sliding along X or landing so from a
// drop, slides flat on its end (it rises less than 0.1 mm above its standing height once down,
// turns less than 0.1°, keeps its line within 0.1 mm) and stops where friction stops it. One of
// radius 0.2 m, length 0.3 m, its axis off upright by rounding (the quarter turn about X of a
// rotation written to twelve digits and normalised), by 1e-8 or by 1e-4 rad: the direction across
// its axis was taken from rounding where the axis met the normal within it, giving the end a rim
// point 0.18 m below the floor: it rose 25.9 mm and tilted 7.6° on its first step at 1/60
// (1.6 mm and 0.48° at 1/1000). One of radius 0.1 m, length 0.15 m, at friction 0.5 and 1: a
// rigid cylinder does not tip while friction's turn about its centre, μ·N·length/2, stays under
// the weight's N·radius (μ below 1.33); sliding or landing with friction 1 it tipped by up to
// 0.26° at 1/60 (0.03° at 1/1000) on the four of its end's corners kept across the slide.
struct SlideCase {
    std::string name;
    double lean;  // rad, about Y, beyond the rounding of the quarter turn
    double speed;
    double h;
    double radius = 0.2, length = 0.3, mu = 0.5;
    double drop = 0;  // the end's height over the floor when let go (m)
    // Steel (7850 kg/m³) on a contact of stiffness 2e8, as a model's elastic contact gives it;
    // else density 1000 on the default contact.
    bool steel = false;
};

void PrintTo(const SlideCase& c, std::ostream* os) { *os << c.name; }

class KynStandingSlide : public ::testing::TestWithParam<SlideCase> {};

TEST_P(KynStandingSlide, SlidesFlatOnItsEnd)
{
    const SlideCase& c = GetParam();
    ref_ptr<Simulation> sim = new Simulation;
    sim->setTimeStep(c.h);
    kynSDK::MaterialManager& materials = *sim->getMaterialManager();
    ref_ptr<Material> material = new Material;
    if (c.steel)
        material->getBulkMaterial()->setDensity(7850);
    ContactMaterial* contact = materials.getOrCreateContactMaterial(material, materials.getDefaultMaterial());
    contact->setFrictionCoefficient(c.mu);
    if (c.steel)
        contact->setYoungsModulus(2e8);
    ref_ptr<RigidBody> body = new RigidBody("cylinder");
    auto* geometry = new Geometry(new kynCollide::Cylinder(c.radius, c.length));
    geometry->setMaterial(material);
    body->add(geometry);
    // 0.707106781187 normalised: both components 0.70710678118654746.
    const double q = 0.70710678118654746;
    body->setRotation(Quat(c.lean, Vec3::Y_AXIS()) * Quat(q, 0, 0, q));
    const double standing = c.length / 2;
    body->setPosition(Vec3(0, 0, standing + c.drop));
    body->setVelocity(Vec3(c.speed, 0, 0));
    sim->add(body);
    addPart(*sim, ground, false);
    const Quat start = body->getRotation();
    double rise = 0, turn = 0, aside = 0;
    bool down = c.drop == 0;
    for (int i = 1; i <= steps(1.5, c.h); ++i) {
        sim->stepForward();
        const Vec3 p = body->getPosition();
        ASSERT_TRUE(p.isFinite());
        down = down || p.z() - standing < 1e-4;
        if (down)
            rise = std::max(rise, p.z() - standing);
        const Quat d = start.inverse() * body->getRotation();
        turn = std::max(turn, 2 * std::asin(std::min(1.0, std::sqrt(d.x() * d.x() + d.y() * d.y() + d.z() * d.z()))));
        aside = std::max(aside, std::abs(p.y()));
    }
    kyn_test::record("rise_mm", rise * 1e3);
    kyn_test::record("turn_deg", turn / degree);
    kyn_test::record("aside_mm", aside * 1e3);
    EXPECT_TRUE(down);
    EXPECT_LT(rise, 1e-4);
    EXPECT_LT(turn, 0.1 * degree);
    EXPECT_LT(aside, 1e-4);
    EXPECT_LT(body->getVelocity().length(), 1e-3);
    // Coulomb's stop: the fall's time at the speed let go, then a landing that takes μ times the
    // fall's speed from the slide, then v²/(2μg), as semi-implicit Euler gives it at the step.
    const double fall = std::sqrt(2 * c.drop / g), landed = std::max(0.0, c.speed - c.mu * g * fall);
    const double slide = landed * landed / (2 * c.mu * g);
    EXPECT_NEAR(body->getPosition().x(), c.speed * fall + slide, 0.02 * slide + c.speed * c.h);
}

std::vector<SlideCase> slideCases()
{
    std::vector<SlideCase> cases;
    for (const double h : {1.0 / 60, 1.0 / 1000}) {
        const std::string at = h > 0.01 ? "_60" : "_1000";
        for (const double speed : {0.5, 4.0}) {
            const std::string fast = speed < 1 ? "_slow" : "_fast";
            for (const auto& [lean, leanName] :
                 {std::pair{0.0, "rounded"}, std::pair{1e-8, "lean1e8"}, std::pair{1e-4, "lean1e4"}})
                cases.push_back({std::string(leanName) + fast + at, lean, speed, h});
        }
        // The squat cylinder set sliding on its end, and landing on it from 2 mm and 5 cm (speeds
        // in cm/s, frictions in hundredths), of density 1000 and of steel on a stiff contact.
        for (const double speed : {0.5, 1.0, 2.0, 4.0}) {
            // Under the sanitizers, the slowest and the fastest slides only.
            if (kyn_test::sanitizerBuild && speed != 0.5 && speed != 4.0)
                continue;
            for (const double mu : {0.5, 1.0})
                for (const auto& [drop, dropName] :
                     {std::pair{0.0, "sliding"}, std::pair{0.002, "landing2mm"}, std::pair{0.05, "landing5cm"}})
                    for (const bool steel : {false, true})
                        cases.push_back({std::string(steel ? "steel_" : "squat_") + dropName + "_v" +
                                             std::to_string(int(speed * 100)) + "_mu" + std::to_string(int(mu * 100)) + at,
                                         0, speed, h, 0.1, 0.15, mu, drop, steel});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Ends, KynStandingSlide, ::testing::ValuesIn(slideCases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// A cylinder's rim and a capsule's ends touch where the geometry puts them (within 0.1 mm and the
// contact's deflection under the body's weight, below 1 µm), on a box, a mesh triangle and a
// capsule's side. A cylinder (radius 0.1 m, length 0.4 m) set down on its rim 30° from upright
// pivots on the rim point and reaches 89° when a rigid pivot does; set down 4° from upright, its
// end disc faces the floor and it rocks back onto it on the same closed form; a cylinder and a
// capsule leaning 30° against a wall, or the cylinder's upper rim on a rail, rest where they were
// put. Friction 2: the rim does not slide; no scene gains energy. Found by Bullet's detector,
// whose cylinder has its rim rounded by the 1 cm collision margin, the tipping cylinder sank
// 4.1 mm and reached 89° at 0.589 s at 1/1000 (0.583 s at 1/60; a rigid pivot: 0.627 s), the
// leaning one sank 3.7 mm into the floor and the wall, the one on the rail 3.9 mm into the rail;
// the end disc's 12-gon let the rocking one's rim 0.24 mm into the floor. Now 0.6266 s (0.6264 s)
// and below 1 µm. A capsule's ends are spheres, exact in Bullet's detector too.

// Set down on the rim free (it tips over, or back onto its end), leaning against a wall, or
// leaning with its upper rim on a rail (a capsule along Y, radius 0.05 m).
enum class Stand { Free, Leaning, OnRail };

struct RimCase {
    std::string name;
    Kind kind;
    Stand stand;
    double tilt;   // the axis from upright at the start (rad)
    double until;  // free: the lean whose time is checked (rad)
    Ground ground;
    double h;
};

void PrintTo(const RimCase& c, std::ostream* os) { *os << c.name; }

const double rimRadius = 0.1, rimHalf = 0.2;

// The time a rigid cylinder pivoting on a rim point, no slip, takes from its axis leaning theta0
// from upright to leaning theta1: the line from the pivot to the centre of mass leans
// psi = theta − atan(r/L) (L the half length) and I_p·psi'' = m·g·d·sin psi, d the pivot's
// distance from the centre, I_p = I_cm + m·d² (integrated by RK4).
double tipOverTime(double r, double half, double theta0, double theta1)
{
    const double d2 = r * r + half * half;
    const double pivotInertia = (3 * r * r + 4 * half * half) / 12 + d2;  // per unit mass
    const double w2 = g * std::sqrt(d2) / pivotInertia, phi = std::atan(r / half);
    const auto accel = [&](double psi) { return w2 * std::sin(psi); };
    double psi = theta0 - phi, rate = 0, t = 0;
    const double dt = 1e-6, end = theta1 - phi, way = end > psi ? 1 : -1;
    while ((end - psi) * way > 0) {
        const double k1 = rate, l1 = accel(psi);
        const double k2 = rate + 0.5 * dt * l1, l2 = accel(psi + 0.5 * dt * k1);
        const double k3 = rate + 0.5 * dt * l2, l3 = accel(psi + 0.5 * dt * k2);
        const double k4 = rate + dt * l3, l4 = accel(psi + dt * k3);
        const double next = psi + dt / 6 * (k1 + 2 * k2 + 2 * k3 + k4);
        if ((next - end) * way >= 0)
            return t + dt * (end - psi) / (next - psi);
        psi = next;
        rate += dt / 6 * (l1 + 2 * l2 + 2 * l3 + l4);
        t += dt;
    }
    return t;
}

class KynRimContact : public ::testing::TestWithParam<RimCase> {};

TEST_P(KynRimContact, TouchesWhereTheGeometryIs)
{
    const RimCase& c = GetParam();
    ref_ptr<Simulation> sim = new Simulation;
    sim->setTimeStep(c.h);
    kyn::Material* material = sim->getMaterialManager()->getDefaultMaterial();
    sim->getMaterialManager()->getOrCreateContactMaterial(material, material)->setFrictionCoefficient(2);
    const auto addStatic = [&](kynCollide::Shape* shape, const Vec3& position) {
        ref_ptr<RigidBody> b = new RigidBody("support");
        b->setMotionControl(RigidBody::STATIC);
        b->add(new Geometry(shape));
        b->setPosition(position);
        sim->add(b);
    };
    double depth = 0;
    kynCollide::Shape* floor = groundShape(c.ground, depth);
    addStatic(floor, Vec3(0, 0, -depth));

    const bool cylinder = c.kind == Kind::Cylinder;
    ref_ptr<RigidBody> body = new RigidBody("body");
    body->add(new Geometry(cylinder ? static_cast<kynCollide::Shape*>(new kynCollide::Cylinder(rimRadius, 2 * rimHalf))
                                    : new kynCollide::Capsule(rimRadius, 2 * rimHalf)));
    // Standing along Z, then leaning towards +X; turned about its axis by half the angle between
    // the corners of its end disc's polygon, so that the disc's lowest rim point lies between two.
    body->setRotation(Quat(15 * degree, Vec3::Y_AXIS()) * Quat(pi / 2, Vec3::X_AXIS()) * Quat(c.tilt, Vec3::Y_AXIS()));
    const auto axis = [&] { return Vec3::Y_AXIS() * body->getRotation(); };
    // How far the shape reaches along the unit direction d from its centre.
    const auto reach = [&](const Vec3& d) {
        const double along = axis().dot(d);
        return body->getPosition().dot(d) + rimHalf * std::abs(along) +
               rimRadius * (cylinder ? std::sqrt(std::max(0.0, 1 - along * along)) : 1.0);
    };
    // The lowest point (on the rim's side towards +X) touches the floor at x = 0.1, y = 0.3: inside
    // a square of the mesh, off its diagonal.
    const Vec3 lowest = -axis() * rimHalf + (cylinder ? Vec3(std::cos(c.tilt), 0, -std::sin(c.tilt)) : -Vec3::Z_AXIS()) * rimRadius;
    body->setPosition(Vec3(0.1, 0.3, 0) - lowest);
    sim->add(body);
    const double wall = reach(Vec3::X_AXIS());
    if (c.stand == Stand::Leaning)
        addStatic(new kynCollide::Box(Vec3(0.5, 2, 2)), Vec3(wall + 0.5, 0, 1.5));
    // The rail touches the upper rim's point farthest towards +X, out along the bisector of the
    // end's and the side's normals there.
    const double railRadius = 0.05;
    const Vec3 side(std::cos(c.tilt), 0, -std::sin(c.tilt));
    const Vec3 rail = body->getPosition() + axis() * rimHalf + side * rimRadius + (side + axis()).normal() * railRadius;
    if (c.stand == Stand::OnRail)
        addStatic(new kynCollide::Capsule(railRadius, 1), Vec3(rail.x(), 0.3, rail.z()));
    // How far the upper rim lies inside the rail: the rail's radius less the rim's least distance
    // from its axis (sampled every 0.1°).
    const auto railSink = [&] {
        const Vec3 a = axis(), b1 = a.cross(Vec3::Y_AXIS()).normal(), b2 = a.cross(b1);
        const Vec3 centre = body->getPosition() + a * rimHalf;
        double least = 1e300;
        for (int k = 0; k < 3600; ++k) {
            const double phi = 2 * pi * k / 3600;
            const Vec3 p = centre + (b1 * std::cos(phi) + b2 * std::sin(phi)) * rimRadius;
            least = std::min(least, std::hypot(p.x() - rail.x(), p.z() - rail.z()));
        }
        return railRadius - least;
    };
    const double compliance = 2 / material->getBulkMaterial()->getYoungsModulus();
    const double weight = body->getMassProperties()->getMass() * g;
    const Vec3 start = body->getPosition();
    double floorSink = 0, propSink = 0, reached = -1, lastLean = c.tilt;
    const double mass = body->getMassProperties()->getMass();
    // A cylinder's energy: about its axis m·r²/2, across it m·(3r² + l²)/12.
    const auto energy = [&] {
        const Vec3 w = body->getAngularVelocity();
        const double spin = w.dot(axis()), across2 = w.length2() - spin * spin;
        return mass * (g * body->getPosition().z() + 0.5 * body->getVelocity().length2() + 0.25 * rimRadius * rimRadius * spin * spin +
                       0.5 * (3 * rimRadius * rimRadius + 4 * rimHalf * rimHalf) / 12 * across2);
    };
    const double startEnergy = energy();
    double gained = 0;
    for (int i = 1; i <= steps(c.stand == Stand::Free ? 0.8 : 1, c.h); ++i) {
        sim->stepForward();
        ASSERT_TRUE(body->getPosition().isFinite());
        const double lean = std::acos(std::min(1.0, axis().z()));
        if (reached < 0 && (lean - c.until) * (c.tilt - c.until) <= 0)
            reached = (i - 1 + (c.until - lastLean) / (lean - lastLean)) * c.h;
        lastLean = lean;
        gained = std::max(gained, energy() - startEnergy);
        if (reached < 0)
            floorSink = std::max(floorSink, reach(-Vec3::Z_AXIS()));
        if (c.stand == Stand::Leaning)
            propSink = std::max(propSink, reach(Vec3::X_AXIS()) - wall);
        if (c.stand == Stand::OnRail)
            propSink = std::max(propSink, railSink());
    }
    kyn_test::record("floor_sink_m", floorSink);
    kyn_test::record("prop_sink_m", propSink);
    EXPECT_LT(floorSink, 1e-4 + compliance * weight);
    EXPECT_LT(propSink, 1e-4 + compliance * weight);
    if (cylinder) {
        EXPECT_LT(gained, 1e-9 * weight * rimHalf);
    }
    if (c.stand == Stand::Free) {
        const double expected = tipOverTime(rimRadius, rimHalf, c.tilt, c.until);
        kyn_test::record("time_s", reached);
        kyn_test::record("expected_time_s", expected);
        // A fall of a few steps also has the step's own lead: semi-implicit Euler started from
        // rest runs h/2 ahead (rocking back at 1/60: 0.0816 s for 0.0896 s).
        EXPECT_NEAR(reached, expected, 0.02 * expected + (expected < 10 * c.h ? c.h / 2 : 0));
    } else {
        EXPECT_LT((body->getPosition() - start).length(), 1e-4);
    }
}

std::vector<RimCase> rimCases()
{
    std::vector<RimCase> cases;
    for (const double h : {1.0 / 60, 1.0 / 1000})
        for (const Ground ground : {Ground::Box, Ground::Mesh}) {
            const auto named = [&](const char* name) {
                return std::string(name) + (ground == Ground::Mesh ? "OnMesh" : "") + (h > 0.01 ? "_60" : "_1000");
            };
            cases.push_back({named("cylinderTipping"), Kind::Cylinder, Stand::Free, 30 * degree, 89 * degree, ground, h});
            // Leaning 4°, its end disc faces the floor: it rocks back onto it.
            cases.push_back({named("cylinderRockingBack"), Kind::Cylinder, Stand::Free, 4 * degree, 1 * degree, ground, h});
            cases.push_back({named("cylinderLeaning"), Kind::Cylinder, Stand::Leaning, 30 * degree, 0, ground, h});
            cases.push_back({named("capsuleLeaning"), Kind::Capsule, Stand::Leaning, 30 * degree, 0, ground, h});
            if (ground == Ground::Box)
                cases.push_back({named("cylinderOnARail"), Kind::Cylinder, Stand::OnRail, 30 * degree, 0, ground, h});
        }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Ends, KynRimContact, ::testing::ValuesIn(rimCases()),
                         [](const auto& info) { return info.param.name; });

// A cylinder lying on its side and sliding along its axis at friction μ has its load pushed
// towards its leading end by friction's turn about its centre, μ·N·r; when that outweighs the most
// the load can turn back, N·L/2 (all of it on the leading end), it tips over that end as a box
// sliding with friction above its half width over its height does, and rises while the slide lasts.
// A cylinder (radius 0.1 m, length 0.15 m: the tip takes μ above 0.75) set down lying at
// 0.5 to 1 m/s along its axis, at friction 0.5 to 1.1: stays level, or rises as a rigid cylinder
// sliding and pivoting on its rim does, within 5 %, at both steps, without gaining energy (at
// friction 1.2, whose start loads the rim 4.4 times the weight, 1/60 s falls 6 % short).

struct AxialSlideCase {
    std::string name;
    double mu;
    double speed;  // along the axis (m/s)
    double h;
};

void PrintTo(const AxialSlideCase& c, std::ostream* os) { *os << c.name; }

const double slideRadius = 0.1, slideHalf = 0.075;

// The highest rise of the centre of a rigid cylinder of radius r and half length l set down lying
// and sliding along its axis at speed v, friction μ, in the plane of its axis and the vertical.
// Tilted θ over its leading end's rim point, the point lies a = l·cos θ − r·sin θ ahead of the
// centre and b = l·sin θ + r·cos θ below it (b is the centre's height). Sliding, friction −μN
// there: θ'' = N·(μ·b − a)/I, the centre's speed u' = −μN/m, and the centre's height b gives
// N = m·(g − b·θ'²)/(1 − m·a·(μ·b − a)/I); the point slips at u − b·θ'. Once it stops, the body
// pivots on it: θ'' = −g·a/(I/m + r² + l²). Level, it tips only if μ·r > l (integrated by RK4).
double slidingTipRise(double r, double l, double mu, double v)
{
    if (!(mu * r > l))
        return 0;
    const double inertia = (3 * r * r + 4 * l * l) / 12;  // per unit mass, across the axis
    struct State {
        double theta, rate, u;
    };
    bool pivot = false;
    const auto slope = [&](const State& x) {
        const double a = l * std::cos(x.theta) - r * std::sin(x.theta), b = l * std::sin(x.theta) + r * std::cos(x.theta);
        if (pivot)
            return State{x.rate, -g * a / (inertia + r * r + l * l), 0};
        const double turn = mu * b - a;
        // Near μ·r − l = I/(m·l) (μ = 1.33 here) the load this takes from the floor grows
        // without bound: no rigid slide is left (Painlevé's paradox); μ = 1.1 takes 2.5 times the
        // weight at the start.
        const double n = (g - b * x.rate * x.rate) / (1 - a * turn / inertia);
        return State{x.rate, n * turn / inertia, -mu * n};
    };
    State x{0, 0, v};
    double highest = r;
    const double dt = 1e-6;
    for (int i = 0; i < 10000000 && x.theta >= 0; ++i) {
        const auto step = [&](const State& from, const State& d, double f) {
            return State{from.theta + f * d.theta, from.rate + f * d.rate, from.u + f * d.u};
        };
        const State k1 = slope(x), k2 = slope(step(x, k1, dt / 2)), k3 = slope(step(x, k2, dt / 2)), k4 = slope(step(x, k3, dt));
        x = State{x.theta + dt / 6 * (k1.theta + 2 * k2.theta + 2 * k3.theta + k4.theta),
                  x.rate + dt / 6 * (k1.rate + 2 * k2.rate + 2 * k3.rate + k4.rate), x.u + dt / 6 * (k1.u + 2 * k2.u + 2 * k3.u + k4.u)};
        const double b = l * std::sin(x.theta) + r * std::cos(x.theta);
        highest = std::max(highest, b);
        if (!pivot && x.u - b * x.rate <= 0)
            pivot = true;
        if (x.rate < 0 && pivot)
            break;
    }
    return highest - r;
}

class KynSlidingTip : public ::testing::TestWithParam<AxialSlideCase> {};

TEST_P(KynSlidingTip, RisesAsARigidCylinderDoes)
{
    const AxialSlideCase& c = GetParam();
    ref_ptr<Simulation> sim = kyn_test::simulationOnGround(c.h, 5);
    kyn::Material* material = sim->getMaterialManager()->getDefaultMaterial();
    sim->getMaterialManager()->getOrCreateContactMaterial(material, material)->setFrictionCoefficient(c.mu);
    ref_ptr<RigidBody> body = new RigidBody("cylinder");
    body->add(new Geometry(new kynCollide::Cylinder(slideRadius, 2 * slideHalf)));
    body->setPosition(Vec3(0, 0, slideRadius));
    body->setVelocity(Vec3(0, c.speed, 0));
    sim->add(body);
    const double weight = body->getMassProperties()->getMass() * g;
    const double start = kyn_test::energy(*body);
    double rise = 0, depth = 0, gained = 0;
    for (int i = 1; i <= steps(0.6, c.h); ++i) {
        sim->stepForward();
        ASSERT_TRUE(body->getPosition().isFinite());
        const double up = std::min(1.0, std::abs((Vec3::Y_AXIS() * body->getRotation()).z()));
        rise = std::max(rise, body->getPosition().z() - slideRadius);
        depth = std::max(depth, slideRadius * std::sqrt(1 - up * up) + slideHalf * up - body->getPosition().z());
        gained = std::max(gained, kyn_test::energy(*body) - start);
    }
    const double expected = slidingTipRise(slideRadius, slideHalf, c.mu, c.speed);
    kyn_test::record("rise_m", rise);
    kyn_test::record("expected_rise_m", expected);
    kyn_test::record("depth_m", depth);
    kyn_test::record("energy_gained_J", gained);
    EXPECT_NEAR(rise, expected, 0.05 * expected + 2e-4) << "the centre's highest rise";
    EXPECT_LT(depth, 2e-4);
    EXPECT_LT(gained, 1e-6 * weight * slideRadius);
}

std::vector<AxialSlideCase> axialSlideCases()
{
    std::vector<AxialSlideCase> cases;
    const std::pair<double, double> slides[] = {{0.5, 1}, {0.7, 1}, {0.8, 1}, {1, 0.5}, {1, 1}, {1.1, 1}};
    for (const double h : {1.0 / 60, 1.0 / 1000})
        for (const auto& [mu, speed] : slides)
            cases.push_back({"mu" + std::to_string(int(std::lround(mu * 100))) + "_speed" + std::to_string(int(std::lround(speed * 100))) +
                                 (h > 0.01 ? "_60" : "_1000"),
                             mu, speed, h});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(LyingCylinder, KynSlidingTip, ::testing::ValuesIn(axialSlideCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rolling_test
