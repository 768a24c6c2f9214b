// Static friction on a slope below its friction angle: a block, or a heavy plate on a light block,
// must not move at all once it has settled, whatever the step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "kyn/GroundScene.h"
#include "kyn/kyn.h"

using namespace kyn;
using kynCollide::Geometry;
using kynSDK::Simulation;

namespace static_friction_test {
namespace {

using kyn_test::kSanitizerTimeScale;
using kyn_test::record;
using kyn_test::simulationOnGround;
using kyn_test::steps;

const double g = 9.80665;
const double degree = std::numbers::pi / 180;

// The angle between two orientations (rad).
double turnBetween(const Quat& a, const Quat& b) { return 2 * std::acos(std::min(1.0, std::abs((a.inverse() * b).w()))); }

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

const double wood = 700, steel = 7850;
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

}  // namespace
}  // namespace static_friction_test
