// Heavy boxes resting on light ones, checked against the give of their contacts: the weight
// above a light box must pass through it to the ground, standing or sliding; and static friction,
// which must hold a block or such a pair on a slope below its friction angle, and a body carried on
// a platform that turns or speeds up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "kyn/FrameAt.h"
#include "kyn/GroundScene.h"
#include "kyn/kyn.h"

using namespace kyn;
using kynCollide::Geometry;
using kynSDK::Simulation;

namespace heavy_on_light_test {
namespace {

using kyn_test::kSanitizerTimeScale;
using kyn_test::record;
using kyn_test::simulationOnGround;
using kyn_test::steps;

const double g = 9.80665;
const double degree = std::numbers::pi / 180;

// The angle between two orientations (rad).
double turnBetween(const Quat& a, const Quat& b) { return 2 * std::acos(std::min(1.0, std::abs((a.inverse() * b).w()))); }

// How far a body has turned from where it started unturned (rad).
double turnOf(const RigidBody& body) { return turnBetween(Quat(), body.getRotation()); }

// ---------------------------------------------------------------------------------------------
// Heavy boxes resting on light ones, stacked on a static ground whose top face is z = 0: the
// weight above must pass through the light box to the ground. Steel cubes of 0.4, 0.5 and 1 m
// (502 kg, 981 kg, 7,850 kg) on a 0.2 m wooden block (5.6 kg), mass ratios 90:1 to 1,400:1, the
// 1 m cube also put 5 cm off the block's centre; a tower of four 0.3 m cubes, each ten times
// heavier than the one below (2.7 kg to 2,700 kg). Over 10 s at 1/60 and 3 s at 1/1000 (a tenth
// under the sanitizers), every box stays within 1 mm of where it was put and turns by less than
// 0.5° at every step, moves by less than 1 µm in the last second (of runs of two seconds or
// more), and ends where its contacts' give puts it: the four points
// of each face (the smaller box's corners, a apart from its centre along X and Y) carry the
// weight W above the face and its moment M about the face's centre as springs of the two
// materials' compliances in series c = 1/E1 + 1/E2, W/4 ± M/(4a) each, so the face sinks by
// c·W/4 at its centre and tilts by c·M/(4a²); a box sinks by what the faces below it sink
// under its centre and turns by their tilts, within 2% (and 1 µm, 1 µrad).

struct Layer {
    double side;
    double density;
    double shift = 0;  // of the box's centre along X
};

struct HeavyOnLightCase {
    const char* name;
    std::vector<Layer> layers;  // bottom first
    double h;
    double seconds;
};

class KynAccuracyHeavyOnLight : public ::testing::TestWithParam<HeavyOnLightCase> {};
void PrintTo(const HeavyOnLightCase& c, std::ostream* os) { *os << c.name; }

// The layers' boxes stacked on the ground (bottom first), each put where `starts` says.
std::vector<ref_ptr<RigidBody>> stackLayers(Simulation& sim, const std::vector<Layer>& layers, std::vector<Vec3>& starts)
{
    std::vector<ref_ptr<RigidBody>> boxes;
    starts.clear();
    double top = 0;
    for (const Layer& layer : layers) {
        ref_ptr<Material> material = new Material;
        material->getBulkMaterial()->setDensity(layer.density);
        auto* geometry = new Geometry(new kynCollide::Box(Vec3(1, 1, 1) * (layer.side / 2)));
        geometry->setMaterial(material);
        ref_ptr<RigidBody> box = new RigidBody;
        box->add(geometry);
        starts.emplace_back(layer.shift, 0, top + layer.side / 2);
        box->setPosition(starts.back());
        top += layer.side;
        sim.add(box);
        boxes.push_back(box);
    }
    return boxes;
}

TEST_P(KynAccuracyHeavyOnLight, StaysWhereItWasPut)
{
    const HeavyOnLightCase& c = GetParam();
    ref_ptr<Simulation> sim = simulationOnGround(c.h, 10);
    std::vector<Vec3> starts;
    const std::vector<ref_ptr<RigidBody>> boxes = stackLayers(*sim, c.layers, starts);
    // The last second is watched in runs of two seconds or more (the sanitizer build's are shorter).
    const int n = steps(c.seconds * kSanitizerTimeScale, c.h), lastSecond = n * c.h >= 2 ? steps(1, c.h) : 0;
    std::vector<Vec3> secondBefore(boxes.size());
    double moved = 0, turned = 0, settled = 0;
    bool finite = true;
    for (int s = 1; s <= n && finite; ++s) {
        sim->stepForward();
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const Vec3 p = boxes[i]->getPosition();
            finite = finite && p.isFinite() && std::isfinite(boxes[i]->getRotation().w());
            moved = std::max(moved, (p - starts[i]).length());
            turned = std::max(turned, turnOf(*boxes[i]));
            if (s == n - lastSecond)
                secondBefore[i] = p;
            if (s == n && lastSecond > 0)
                settled = std::max(settled, (p - secondBefore[i]).length());
        }
    }
    ASSERT_TRUE(finite) << "a box's motion became NaN or infinite";
    record("largest_displacement_m", moved);
    record("largest_turn_deg", turned / degree);
    record("last_second_displacement_m", settled);
    EXPECT_LT(moved, 0.001);
    EXPECT_LT(turned, 0.5 * degree);
    EXPECT_LT(settled, 1e-6);
    // Face i under box i: its centre and half width (the smaller box's), the weight above it and
    // that weight's moment about its centre.
    struct Face {
        double centre, a, weight = 0, moment = 0;
    };
    std::vector<Face> faces;
    for (std::size_t i = 0; i < c.layers.size(); ++i) {
        const Layer& smaller = i == 0 || c.layers[i].side < c.layers[i - 1].side ? c.layers[i] : c.layers[i - 1];
        Face face{smaller.shift, smaller.side / 2};
        for (std::size_t k = i; k < c.layers.size(); ++k) {
            const double w = c.layers[k].density * std::pow(c.layers[k].side, 3) * g;
            face.weight += w;
            face.moment += w * (c.layers[k].shift - face.centre);
        }
        faces.push_back(face);
    }
    const double compliance = 2 / Material().getBulkMaterial()->getYoungsModulus();
    for (std::size_t i = 0; i < c.layers.size(); ++i) {
        double sink = 0, tilt = 0;
        for (std::size_t j = 0; j <= i; ++j) {
            const Face& f = faces[j];
            const double slope = compliance * f.moment / (4 * f.a * f.a);
            sink += compliance * f.weight / 4 + slope * (c.layers[i].shift - f.centre);
            tilt += slope;
        }
        const double sunk = starts[i].z() - boxes[i]->getPosition().z();
        const double turn = turnOf(*boxes[i]);
        record("sink_m_" + std::to_string(i), sunk);
        record("turn_rad_" + std::to_string(i), turn);
        EXPECT_NEAR(sunk, sink, 0.02 * sink + 1e-6) << "box " << i;
        EXPECT_NEAR(turn, tilt, 0.02 * tilt + 1e-6) << "box " << i;
    }
}

const double steel = 7850, wood = 700;

INSTANTIATE_TEST_SUITE_P(
    HeavyOnLight, KynAccuracyHeavyOnLight,
    ::testing::Values(HeavyOnLightCase{"steel04OnWood_h60", {{0.2, wood}, {0.4, steel}}, 1.0 / 60, 10},
                      HeavyOnLightCase{"steel05OnWood_h60", {{0.2, wood}, {0.5, steel}}, 1.0 / 60, 10},
                      HeavyOnLightCase{"steel1OnWood_h60", {{0.2, wood}, {1, steel}}, 1.0 / 60, 10},
                      HeavyOnLightCase{"steel1OffCentre_h60", {{0.2, wood}, {1, steel, 0.05}}, 1.0 / 60, 10},
                      HeavyOnLightCase{"steel04OnWood_h1000", {{0.2, wood}, {0.4, steel}}, 1.0 / 1000, 3},
                      HeavyOnLightCase{"steel05OnWood_h1000", {{0.2, wood}, {0.5, steel}}, 1.0 / 1000, 3},
                      HeavyOnLightCase{"steel1OnWood_h1000", {{0.2, wood}, {1, steel}}, 1.0 / 1000, 3},
                      HeavyOnLightCase{"steel1OffCentre_h1000", {{0.2, wood}, {1, steel, 0.05}}, 1.0 / 1000, 3},
                      HeavyOnLightCase{"tower_h60", {{0.3, 100}, {0.3, 1e3}, {0.3, 1e4}, {0.3, 1e5}}, 1.0 / 60, 10},
                      HeavyOnLightCase{"tower_h1000", {{0.3, 100}, {0.3, 1e3}, {0.3, 1e4}, {0.3, 1e5}}, 1.0 / 1000, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// A hinge that holds nothing changes nothing: the 7,850 kg cube (1 m) on the 5.6 kg block, the
// block hinged to the world about a level axis through its centre by a hinge that is disabled,
// or enabled with every row switched off. Over 2 s at 1/60 and 1/1000 (a tenth under the
// sanitizers) both boxes move as in the same scene without the hinge, to the bit at every step,
// and the cube stays within 1 mm of where it was put. (Such a hinge once sent the block's contacts
// down the path of bodies on joints: the cube moved 0.25 m in 2 s at 1/60.) An enabled joint
// still sends them down it: see ABodyOutsideAJointWithContactsOffTouchesBothJoinedBodies in
// JointTest.cpp.
enum class IdleHinge { Disabled, RowsOff };

struct IdleHingeCase {
    const char* name;
    IdleHinge hinge;
    double h;
};
void PrintTo(const IdleHingeCase& c, std::ostream* os) { *os << c.name; }

class KynAccuracyIdleHinge : public ::testing::TestWithParam<IdleHingeCase> {};

TEST_P(KynAccuracyIdleHinge, RestsAsWithoutIt)
{
    const IdleHingeCase& c = GetParam();
    const std::vector<Layer> layers = {{0.2, wood}, {1, steel}};
    std::vector<Vec3> starts;
    ref_ptr<Simulation> twin = simulationOnGround(c.h, 10), sim = simulationOnGround(c.h, 10);
    const std::vector<ref_ptr<RigidBody>> alone = stackLayers(*twin, layers, starts);
    const std::vector<ref_ptr<RigidBody>> boxes = stackLayers(*sim, layers, starts);
    const Quat level(std::numbers::pi / 2, Vec3::X_AXIS());
    ref_ptr<Hinge> hinge =
        new Hinge(boxes[0], kyn_test::frameAt(Vec3(), level), nullptr, kyn_test::frameAt(starts[0], level));
    if (c.hinge == IdleHinge::Disabled)
        hinge->setEnable(false);
    else
        for (int e = 0; e < hinge->getNumElementaryConstraints(); ++e)
            hinge->getElementaryConstraint(e)->setEnable(false);
    sim->add(hinge.get());
    int differing = 0;
    double moved = 0;
    for (int s = 0; s < steps(2 * kSanitizerTimeScale, c.h); ++s) {
        twin->stepForward();
        sim->stepForward();
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const Vec3 p = boxes[i]->getPosition(), q = alone[i]->getPosition();
            const Quat r = boxes[i]->getRotation(), t = alone[i]->getRotation();
            if (!(p.x() == q.x() && p.y() == q.y() && p.z() == q.z() && r.x() == t.x() && r.y() == t.y() &&
                  r.z() == t.z() && r.w() == t.w()))
                ++differing;
        }
        moved = std::max(moved, (boxes[1]->getPosition() - starts[1]).length());
    }
    record("largest_displacement_m", moved);
    EXPECT_EQ(differing, 0) << "box placements that differ from the scene without the hinge";
    EXPECT_LT(moved, 0.001);
}

INSTANTIATE_TEST_SUITE_P(IdleHinge, KynAccuracyIdleHinge,
                         ::testing::Values(IdleHingeCase{"disabled_h60", IdleHinge::Disabled, 1.0 / 60},
                                           IdleHingeCase{"disabled_h1000", IdleHinge::Disabled, 1.0 / 1000},
                                           IdleHingeCase{"rowsOff_h60", IdleHinge::RowsOff, 1.0 / 60},
                                           IdleHingeCase{"rowsOff_h1000", IdleHinge::RowsOff, 1.0 / 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Static friction on a slope below its friction angle: a block, or a heavy plate on a light block,
// must not move at all once it has settled, whatever the step.

// Boxes stacked on the ground (bottom first), all turned by `yaw` about the slope's normal, on a
// slope of `slope` (gravity tilted instead of the ground) whose friction with the bottom box is
// `floorMu`; the boxes on each other have `stackMu`. Over 20 s after a settling second (at 1/1000
// under the sanitizers a tenth), every box stays within 0.5 mm of where it settled and turns by
// less than 0.02°: tan(slope) is below both coefficients, and the friction of a face that sticks
// holds its place (swept as velocity rows only, a block crept 0.09 mm/s down a 30° slope at
// μ = 0.7; a 283 kg plate on a 5.6 kg block slid 0.45 m off it in 10 s).
struct Box {
    Vec3 half;
    double density;
};

struct SlopeCase {
    const char* name;
    std::vector<Box> boxes;
    double slope, yaw, floorMu, stackMu;
    double h;
};
void PrintTo(const SlopeCase& c, std::ostream* os) { *os << c.name; }

class KynAccuracyStaticFriction : public ::testing::TestWithParam<SlopeCase> {};

TEST_P(KynAccuracyStaticFriction, HoldsBelowTheFrictionAngle)
{
    const SlopeCase& c = GetParam();
    ref_ptr<Simulation> sim = simulationOnGround(c.h, 10);
    sim->setUniformGravity(Vec3(g * std::sin(c.slope), 0, -g * std::cos(c.slope)));
    ref_ptr<Material> floor = sim->getMaterialManager()->getDefaultMaterial();
    const Quat yaw(c.yaw, Vec3::Z_AXIS());
    std::vector<ref_ptr<RigidBody>> bodies;
    std::vector<ref_ptr<Material>> materials;
    double top = 0;
    for (const Box& box : c.boxes) {
        materials.push_back(new Material);
        materials.back()->getBulkMaterial()->setDensity(box.density);
        auto* geometry = new Geometry(new kynCollide::Box(box.half));
        geometry->setMaterial(materials.back());
        bodies.push_back(new RigidBody);
        bodies.back()->add(geometry);
        bodies.back()->setRotation(yaw);
        bodies.back()->setPosition(Vec3(0, 0, top + box.half.z()));
        top += 2 * box.half.z();
        sim->add(bodies.back());
        sim->getMaterialManager()
            ->getOrCreateContactMaterial(materials.back(), materials.size() == 1 ? floor.get() : materials[materials.size() - 2].get())
            ->setFrictionCoefficient(materials.size() == 1 ? c.floorMu : c.stackMu);
    }
    for (int s = 0; s < steps(1, c.h); ++s)
        sim->stepForward();
    std::vector<Vec3> settled;
    std::vector<Quat> settledTurn;
    for (const auto& body : bodies) {
        settled.push_back(body->getPosition());
        settledTurn.push_back(body->getRotation());
    }
    double moved = 0, turned = 0;
    for (int s = 0; s < steps(20 * kSanitizerTimeScale, c.h); ++s) {
        sim->stepForward();
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            moved = std::max(moved, (bodies[i]->getPosition() - settled[i]).length());
            turned = std::max(turned, turnBetween(settledTurn[i], bodies[i]->getRotation()));
        }
    }
    record("largest_displacement_m", moved);
    record("largest_turn_deg", turned / degree);
    EXPECT_LT(moved, 0.5e-3);
    EXPECT_LT(turned, 0.02 * degree);
}

const Box block{Vec3(0.1, 0.1, 0.1), wood};
const Box plate{Vec3(0.3, 0.3, 0.05), steel}, board{Vec3(0.2, 0.2, 0.025), wood};

INSTANTIATE_TEST_SUITE_P(
    StaticFriction, KynAccuracyStaticFriction,
    ::testing::Values(SlopeCase{"block30_h60", {block}, 30 * degree, 0, 0.7, 0, 1.0 / 60},
                      SlopeCase{"block30_h1000", {block}, 30 * degree, 0, 0.7, 0, 1.0 / 1000},
                      SlopeCase{"block30Yawed_h60", {block}, 30 * degree, 20 * degree, 0.7, 0, 1.0 / 60},
                      SlopeCase{"block30Yawed_h1000", {block}, 30 * degree, 20 * degree, 0.7, 0, 1.0 / 1000},
                      SlopeCase{"plateOnBoard15_h60", {board, plate}, 15 * degree, 0, 0.5, 1, 1.0 / 60},
                      SlopeCase{"plateOnBoard15_h1000", {board, plate}, 15 * degree, 0, 0.5, 1, 1.0 / 1000},
                      SlopeCase{"plateOnBoard15Yawed_h60", {board, plate}, 15 * degree, 20 * degree, 0.5, 1, 1.0 / 60},
                      SlopeCase{"plateOnBoard15Yawed_h1000", {board, plate}, 15 * degree, 20 * degree, 0.5, 1, 1.0 / 1000}),
    [](const auto& info) { return std::string(info.param.name); });

// Towers of 0.3 m cubes whose densities alternate 100 and 1,000 kg/m³ (2.7 and 27 kg), a light one
// at the bottom: every box is a light body under a heavy one or a heavy one on a light one, so
// the whole tower is one contact group, of four points a face. Over 60 s at 1/60 (6 s under the
// sanitizers) the top box stays within 5 mm of where it was put and after 5 s no point of any box
// moves faster than 1 mm/s. (Groups were once cut off at 24 points, six boxes: seven crept 2 cm
// in 60 s, and eight fell between 40 and 50 s.)
class KynAccuracyAlternatingTower : public ::testing::TestWithParam<int> {};

TEST_P(KynAccuracyAlternatingTower, Stands)
{
    const int count = GetParam();
    const double h = 1.0 / 60, side = 0.3;
    ref_ptr<Simulation> sim = simulationOnGround(h, 10);
    std::vector<ref_ptr<RigidBody>> boxes;
    std::vector<ref_ptr<Material>> materials;
    for (const double density : {100.0, 1000.0}) {
        materials.push_back(new Material);
        materials.back()->getBulkMaterial()->setDensity(density);
    }
    for (int i = 0; i < count; ++i) {
        auto* geometry = new Geometry(new kynCollide::Box(Vec3(1, 1, 1) * (side / 2)));
        geometry->setMaterial(materials[std::size_t(i % 2)]);
        boxes.push_back(new RigidBody);
        boxes.back()->add(geometry);
        boxes.back()->setPosition(Vec3(0, 0, side / 2 + side * i));
        sim->add(boxes.back());
    }
    const Vec3 top = boxes.back()->getPosition();
    double moved = 0, fastest = 0;
    const int n = steps(60 * kSanitizerTimeScale, h);
    for (int s = 1; s <= n; ++s) {
        sim->stepForward();
        moved = std::max(moved, (boxes.back()->getPosition() - top).length());
        if (s > steps(5 * kSanitizerTimeScale, h))
            for (const auto& box : boxes)
                fastest = std::max(fastest, box->getVelocity().length() + box->getAngularVelocity().length() * side * std::sqrt(0.75));
        if (!(moved < 1))
            break;
    }
    record("top_displacement_m", moved);
    record("fastest_point_after_5s_m_s", fastest);
    EXPECT_LT(moved, 0.005);
    EXPECT_LT(fastest, 0.001);
}

INSTANTIATE_TEST_SUITE_P(Towers, KynAccuracyAlternatingTower, ::testing::Values(8, 12),
                         [](const auto& info) { return "boxes" + std::to_string(info.param); });

// Columns of three 0.3 m boxes on the ground, each light (100 kg/m³, 2.7 kg) or heavy (10 or 100
// times that), every order of the two, at rest with their centres off the column's axis by up to
// a tenth of their width, or aligned and each dropped 5 cm. Over 4 s at 1/60 and 1/1000 (a tenth
// under the sanitizers) each box stays within 5 mm and 0.5° of where it is after the first second,
// and the energy of the boxes (motion and height) never rises above its start by more than a
// millionth. (A light box between the ground and a light one under a heavy one was solved in a
// block with friction that left out its ground: 2.7, 2.7 and 27 kg turned in place and fell.)
struct ColumnCase {
    std::string name;
    std::vector<bool> heavy;  // bottom first
    double ratio;
    bool dropped;  // else offset
    double h;
};
void PrintTo(const ColumnCase& c, std::ostream* os) { *os << c.name; }

std::vector<ColumnCase> columnCases()
{
    std::vector<ColumnCase> cases;
    for (int order = 1; order < 7; ++order)
        for (const double ratio : {10.0, 100.0})
            for (const bool dropped : {false, true})
                for (const double h : {1.0 / 60, 1.0 / 1000}) {
                    std::vector<bool> heavy;
                    std::string name;
                    for (int i = 0; i < 3; ++i) {
                        heavy.push_back((order >> i) & 1);
                        name += heavy.back() ? 'H' : 'L';
                    }
                    name += "_ratio" + std::to_string(int(ratio)) + (dropped ? "_dropped" : "_offset") +
                            (h < 0.01 ? "_h1000" : "_h60");
                    cases.push_back({name, heavy, ratio, dropped, h});
                }
    return cases;
}

class KynAccuracyMixedColumn : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(KynAccuracyMixedColumn, Stands)
{
    const ColumnCase& c = GetParam();
    const double side = 0.3, light = 100;
    const Vec3 offsets[3] = {{0.02, -0.03, 0}, {-0.02, 0, 0}, {0, 0.01, 0}};
    ref_ptr<Simulation> sim = simulationOnGround(c.h, 10);
    std::vector<ref_ptr<RigidBody>> boxes;
    std::vector<ref_ptr<Material>> materials;
    for (std::size_t i = 0; i < c.heavy.size(); ++i) {
        materials.push_back(new Material);
        materials.back()->getBulkMaterial()->setDensity(c.heavy[i] ? light * c.ratio : light);
        auto* geometry = new Geometry(new kynCollide::Box(Vec3(1, 1, 1) * (side / 2)));
        geometry->setMaterial(materials.back());
        boxes.push_back(new RigidBody);
        boxes.back()->add(geometry);
        const double gap = c.dropped ? 0.05 : 0;
        boxes.back()->setPosition((c.dropped ? Vec3() : offsets[i]) + Vec3(0, 0, side / 2 + gap + (side + gap) * double(i)));
        sim->add(boxes.back());
    }
    const auto energy = [&] {
        double e = 0;
        for (const auto& box : boxes)
            e += kyn_test::energy(*box);
        return e;
    };
    const double start = energy();
    double gained = 0, moved = 0, turned = 0;
    std::vector<Vec3> settled(boxes.size());
    std::vector<Quat> settledTurn(boxes.size());
    // A second to settle (the dropped boxes fall and come to rest), then three seconds standing (a
    // tenth of them under the sanitizers).
    const int settle = steps(1, c.h), n = settle + steps(3 * kSanitizerTimeScale, c.h);
    for (int s = 1; s <= n; ++s) {
        sim->stepForward();
        gained = std::max(gained, energy() - start);
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            if (s == settle) {
                settled[i] = boxes[i]->getPosition();
                settledTurn[i] = boxes[i]->getRotation();
            }
            if (s > settle) {
                moved = std::max(moved, (boxes[i]->getPosition() - settled[i]).length());
                turned = std::max(turned, turnBetween(settledTurn[i], boxes[i]->getRotation()));
            }
        }
    }
    record("energy_gain_J", gained);
    record("largest_displacement_m", moved);
    record("largest_turn_deg", turned / degree);
    EXPECT_LE(gained, 1e-6 * start);
    EXPECT_LT(moved, 0.005);
    EXPECT_LT(turned, 0.5 * degree);
}

INSTANTIATE_TEST_SUITE_P(MixedColumns, KynAccuracyMixedColumn, ::testing::ValuesIn(columnCases()),
                         [](const auto& info) { return info.param.name; });

// A steel plate (0.6 × 0.6 × 0.1 m, 283 kg) on a wooden block (0.4 × 0.4 × 0.05 m, 5.6 kg) on a
// slope 10° steeper than the friction angle of the block on the ground (friction 0.5; 1 between
// plate and block, which hold together): the two slide down as one with Coulomb's acceleration
// a = g·(sin θ − 0.5·cos θ), measured from their velocities between 0.5 s and 2 s (at 1/1000 under
// the sanitizers a tenth of each) and from the way they went, a·t²/2 over the whole run, within 1%;
// the plate stays on the block (within 1 cm of it) and neither turns by more than 1°. (Before,
// a group's point was taken as sliding by its speed in the sweep, gravity's kick of the step
// included: the pair slid its first 0.1 s with a fraction of its friction, went 8% too far in 2 s
// and turned 16° at 1/60.) (Gravity is tilted instead of the ground.)
TEST(KynAccuracyHeavyOnLight, APlateOnABlockSlidesDownASlopeAsOne)
{
    const double theta = std::atan(0.5) + 10 * degree;
    const double expected = g * (std::sin(theta) - 0.5 * std::cos(theta));
    for (const double h : {1.0 / 60, 1.0 / 1000}) {
        ref_ptr<Simulation> sim = simulationOnGround(h, 50);
        sim->setUniformGravity(Vec3(g * std::sin(theta), 0, -g * std::cos(theta)));
        std::vector<ref_ptr<RigidBody>> bodies;
        std::vector<ref_ptr<Material>> materials;
        for (const auto& [half, density] : {std::pair{Vec3(0.2, 0.2, 0.025), 700.0}, {Vec3(0.3, 0.3, 0.05), 7850.0}}) {
            materials.push_back(new Material);
            materials.back()->getBulkMaterial()->setDensity(density);
            auto* geometry = new Geometry(new kynCollide::Box(half));
            geometry->setMaterial(materials.back());
            bodies.push_back(new RigidBody);
            bodies.back()->add(geometry);
            bodies.back()->setPosition(Vec3(0, 0, bodies.size() == 1 ? 0.025 : 0.1));
            sim->add(bodies.back());
        }
        sim->getMaterialManager()->getOrCreateContactMaterial(materials[0], materials[1])->setFrictionCoefficient(1);
        // The acceleration is measured over the last 3/4 of the run. The whole run under the
        // sanitizers too: the way's start (the plate settling on the block) weighs 4% in a tenth of
        // it, and two bodies cost little.
        const double seconds = 2;
        double v1[2] = {}, apart = 0, turned = 0;
        for (int i = 1; i <= steps(seconds, h); ++i) {
            sim->stepForward();
            apart = std::max(apart, std::hypot(bodies[1]->getPosition().x() - bodies[0]->getPosition().x(),
                                               bodies[1]->getPosition().y() - bodies[0]->getPosition().y()));
            for (int b = 0; b < 2; ++b) {
                turned = std::max(turned, turnOf(*bodies[b]));
                if (i == steps(seconds / 4, h))
                    v1[b] = bodies[b]->getVelocity().x();
            }
        }
        const std::string step = h < 0.01 ? "_h1000" : "_h60";
        for (int b = 0; b < 2; ++b) {
            const double acceleration = (bodies[b]->getVelocity().x() - v1[b]) / (seconds * 3 / 4);
            const double way = bodies[b]->getPosition().x() / (expected * seconds * seconds / 2);
            record("acceleration_m_s2_" + std::to_string(b) + step, acceleration);
            record("way_to_coulomb_" + std::to_string(b) + step, way);
            EXPECT_NEAR(acceleration, expected, 0.01 * expected) << "h = " << h << ", body " << b;
            EXPECT_NEAR(way, 1, 0.01) << "h = " << h << ", body " << b;
        }
        record("largest_separation_m" + step, apart);
        record("largest_turn_deg" + step, turned / degree);
        EXPECT_LT(apart, 0.01) << "h = " << h;
        EXPECT_LT(turned, 1 * degree) << "h = " << h;
    }
}

// A 981 kg steel cube (0.5 m) on a 5 kg board held by a static post at one edge (the board's
// chain is the board alone, but it is 200 times lighter than the cube, so the cube's contact and
// the board's others are solved through the joint): a shelf (0.5 × 0.5 × 0.04 m) locked to the
// post (swept with the shelf's own mass, the contact got 1/200 of its way each sweep; the cube
// sank, gained 720 J and fell through within 3 s at 1/60), and a board (0.7 × 0.5 × 0.04 m)
// hinged to the post and resting near its far edge on a static support, the cube between the two
// (each manifold a block of its own, the load passed between the cube's face and the support's
// slowly: the pair gained 148 J, the cube moved 14 cm and turned 3° in 5 s at 1/60). At 1/60 and
// 1/1000 (a tenth of the run under the sanitizers) the cube stays within 1 cm and 1° of where it
// was put and the bodies never hold more than 1 J above their energy at the start.
struct PostCase {
    const char* name;
    bool hinged;                 // else locked
    double secondsAtThousandth;  // 5 s at 1/60
};
void PrintTo(const PostCase& c, std::ostream* os) { *os << c.name; }

class KynAccuracyHeavyOnJointed : public ::testing::TestWithParam<PostCase> {};

TEST_P(KynAccuracyHeavyOnJointed, ACubeOnABoardHeldByAPostStaysPut)
{
    const PostCase& c = GetParam();
    const Vec3 boardHalf(c.hinged ? 0.35 : 0.25, 0.25, 0.02), cubeHalf(0.25, 0.25, 0.25);
    for (const double h : {1.0 / 60, 1.0 / 1000}) {
        ref_ptr<Simulation> sim = new Simulation;
        sim->setTimeStep(h);
        const auto holder = [&](const Vec3& half, const Vec3& at) {
            ref_ptr<RigidBody> body = new RigidBody;
            body->setMotionControl(RigidBody::STATIC);
            body->add(new Geometry(new kynCollide::Box(half)));
            body->setPosition(at);
            sim->add(body);
            return body;
        };
        ref_ptr<RigidBody> post = holder(Vec3(0.05, 0.05, 0.5), Vec3(0, 0, 0.5));
        if (c.hinged)  // under the board's far 10 cm
            holder(Vec3(0.05, 0.25, 0.49), Vec3(0.01 + 2 * boardHalf.x(), 0, 0.49));
        struct Part {
            ref_ptr<RigidBody> body;
            double mass;
            Vec3 half;
        };
        Part parts[2] = {{new RigidBody, 5, boardHalf}, {new RigidBody, 981, cubeHalf}};
        const Vec3 at(0.06 + boardHalf.x(), 0, 1.0), start(at.x(), 0, 1.02 + 0.25);
        for (Part& part : parts) {
            part.body->add(new Geometry(new kynCollide::Box(part.half)));
            part.body->setPosition(&part == parts ? at : start);
            const Vec3 s = part.half * 2.0;
            MassProperties* mp = part.body->getMassProperties();
            mp->setMass(part.mass);
            mp->setInertiaTensor(SPDMatrix3x3(Vec3(part.mass / 12 * (s.y() * s.y() + s.z() * s.z()),
                                                   part.mass / 12 * (s.x() * s.x() + s.z() * s.z()),
                                                   part.mass / 12 * (s.x() * s.x() + s.y() * s.y()))));
            mp->setAutoGenerateMask(0);
            sim->add(part.body);
        }
        if (c.hinged) {
            const Quat alongY(std::numbers::pi / 2, Vec3::X_AXIS());
            const Vec3 edge(0.06, 0, 1.0);
            sim->add(new Hinge(parts[0].body, kyn_test::frameAt(edge - at, alongY), post,
                               kyn_test::frameAt(edge - post->getPosition(), alongY)));
        } else {
            sim->add(new LockJoint(parts[0].body, nullptr, post, kyn_test::frameAt(at - post->getPosition())));
        }
        // Energy of motion (the bodies hardly turn: their inertia taken about their own axes) and
        // of height.
        const auto energy = [&] {
            double e = 0;
            for (const Part& part : parts) {
                const Vec3 s = part.half * 2.0, w = part.body->getAngularVelocity();
                e += part.mass * (part.body->getVelocity().length2() / 2 + g * part.body->getPosition().z());
                e += part.mass / 24 *
                     (w.x() * w.x() * (s.y() * s.y() + s.z() * s.z()) + w.y() * w.y() * (s.x() * s.x() + s.z() * s.z()) +
                      w.z() * w.z() * (s.x() * s.x() + s.y() * s.y()));
            }
            return e;
        };
        const double e0 = energy();
        double gain = 0, moved = 0, turned = 0;
        for (int i = 1; i <= steps((h < 0.01 ? c.secondsAtThousandth : 5) * kSanitizerTimeScale, h); ++i) {
            sim->stepForward();
            gain = std::max(gain, energy() - e0);
            moved = std::max(moved, (parts[1].body->getPosition() - start).length());
            turned = std::max(turned, turnOf(*parts[1].body));
        }
        const std::string step = h < 0.01 ? "_h1000" : "_h60";
        record("energy_gain_J" + step, gain);
        record("largest_displacement_m" + step, moved);
        record("largest_turn_deg" + step, turned / degree);
        EXPECT_LT(gain, 1) << "h = " << h;
        EXPECT_LT(moved, 0.01) << "h = " << h;
        EXPECT_LT(turned, 1 * degree) << "h = " << h;
    }
}

INSTANTIATE_TEST_SUITE_P(HeavyOnJointed, KynAccuracyHeavyOnJointed,
                         ::testing::Values(PostCase{"shelfLockedToAPost", false, 1},
                                           PostCase{"boardHingedToAPostOnASupport", true, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A 0.2 m cube (default material, friction 0.5) carried on a platform that turns or speeds up
// within what friction gives: a kinematic turntable at 1 rad/s with the cube 0.5 m from its axis
// (0.5 m/s² of the 4.9 friction gives), a kinematic platform and a dynamic one pushed along a
// frictionless floor, both speeding up at 2 m/s². Over 20 s after a settling second (2 s under
// the sanitizers) the cube stays within 1 mm of its place on the platform at 1/60 and 1/1000.
// (The friction rows hold the points' velocities alike where the step starts, and the step
// turns each body about its centre: on the turntable the cube moved out by r·(ωh)²/2 a step,
// to 0.521 m in 5 s and 0.589 m in 20 s at 1/60.)
enum class Carrier { Turntable, KinematicPush, DynamicPush };

struct CarriedCase {
    const char* name;
    Carrier carrier;
    double h;
};
void PrintTo(const CarriedCase& c, std::ostream* os) { *os << c.name; }

class KynAccuracyCarried : public ::testing::TestWithParam<CarriedCase> {};

TEST_P(KynAccuracyCarried, StaysInPlace)
{
    const CarriedCase& c = GetParam();
    const double accel = 2, rate = 1;
    ref_ptr<Simulation> sim = new Simulation;
    sim->setTimeStep(c.h);
    ref_ptr<RigidBody> platform = new RigidBody("platform");
    auto* deck = new Geometry(new kynCollide::Box(Vec3(1, 1, 0.1)));
    platform->add(deck);
    platform->setPosition(Vec3(0, 0, -0.1));
    ref_ptr<Material> slick = new Material;
    if (c.carrier == Carrier::DynamicPush) {
        // A floor of no friction with the deck, long enough for 21 s of the push.
        deck->setMaterial(slick);
        auto* floor = new Geometry(new kynCollide::Box(Vec3(500, 5, 0.5)));
        floor->setMaterial(slick);
        floor->setLocalPosition(Vec3(0, 0, -0.7));
        sim->add(floor);
        sim->getMaterialManager()->getOrCreateContactMaterial(slick, slick)->setFrictionCoefficient(0);
    } else {
        platform->setMotionControl(RigidBody::KINEMATICS);
    }
    ref_ptr<RigidBody> cube = new RigidBody("cube");
    cube->add(new Geometry(new kynCollide::Box(Vec3(0.1, 0.1, 0.1))));
    cube->setPosition(Vec3(0.5, 0, 0.1));
    if (c.carrier == Carrier::Turntable) {
        platform->setAngularVelocity(Vec3(0, 0, rate));
        cube->setVelocity(Vec3(0, 0.5 * rate, 0));
        cube->setAngularVelocity(Vec3(0, 0, rate));
    }
    sim->add(platform);
    sim->add(cube);
    const double mass = platform->getMassProperties()->getMass() + cube->getMassProperties()->getMass();
    const auto place = [&] {
        return platform->getFrame()->transformVectorToLocal(cube->getPosition() - platform->getPosition());
    };
    Vec3 settled;
    double moved = 0;
    const int settling = steps(1, c.h), n = settling + steps(20 * kSanitizerTimeScale, c.h);
    for (int s = 1; s <= n; ++s) {
        if (c.carrier == Carrier::KinematicPush)
            platform->setVelocity(Vec3(accel * (s - 1) * c.h, 0, 0));
        else if (c.carrier == Carrier::DynamicPush)
            platform->addForce(Vec3(accel * mass, 0, 0));
        sim->stepForward();
        if (s == settling)
            settled = place();
        else if (s > settling)
            moved = std::max(moved, (place() - settled).length());
    }
    record("largest_displacement_on_carrier_m", moved);
    EXPECT_LT(moved, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Carried, KynAccuracyCarried,
                         ::testing::Values(CarriedCase{"turntable_h60", Carrier::Turntable, 1.0 / 60},
                                           CarriedCase{"turntable_h1000", Carrier::Turntable, 1.0 / 1000},
                                           CarriedCase{"kinematicPush_h60", Carrier::KinematicPush, 1.0 / 60},
                                           CarriedCase{"kinematicPush_h1000", Carrier::KinematicPush, 1.0 / 1000},
                                           CarriedCase{"dynamicPush_h60", Carrier::DynamicPush, 1.0 / 60},
                                           CarriedCase{"dynamicPush_h1000", Carrier::DynamicPush, 1.0 / 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace heavy_on_light_test
