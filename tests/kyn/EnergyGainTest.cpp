// Passive scenes that once gained energy, each at h = 1/60 and 1/1000: the energy of the bodies'
// flight (kinetic plus potential, see flightEnergy) never rises above its start by more than a
// millionth of Σ m·g·(1 m), and what else the scene must keep (a body spinning in place keeps its
// place: no friction force acts on it as a whole).
// - A column of five boxes, a light one (2.5 kg) yawed between boxes of 88 and 247 kg: the
//   contact group's friction, held on its bound where the stick solution pointed and not checked
//   against the slip it left, spun the light box the way it slipped (211 rad/s in one step) and
//   threw it out at 21 m/s with 1036 J more than the column held at 1/60.
// - A box spinning in place on the floor: its face, whose friction adds up to no force, was
//   counted as held, and the slip sweeps took its points' arcs back as a parting, unevenly; it
//   walked 62 mm in 3 s at 20 rad/s and 1/60 (4.3 mm at 1/1000, 0.34 mm at 5 rad/s).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "kyn/GroundScene.h"
#include "kyn/kyn.h"

using namespace kyn;
using kynCollide::Geometry;
using kynSDK::Simulation;

namespace energy_gain_test {
namespace {

using kyn_test::flightEnergy;
using kyn_test::record;
using kyn_test::steps;

struct Block {
    Vec3 half;
    double density;
    Vec3 position;
    double yaw;  // about Z
    Vec3 angularVelocity;
    double tilt = 0;  // about X, before the yaw
};

struct GainCase {
    std::string name;
    std::vector<Block> blocks;
    double seconds;
    double wander;  // positive: the bodies' horizontal momentum keeps them within this of their start (m)
};

void PrintTo(const GainCase& c, std::ostream* os) { *os << c.name; }

std::vector<GainCase> cases()
{
    return {
        // A case of a sweep of random columns, its numbers as drawn (the column's fall is chaotic:
        // rounded to 0.1 mm, it stood before the fix too).
        {"SqueezedLightBox",
         {{{0.13946903988554341, 0.21601274425467043, 0.2051616618781249}, 100,
           {0.039725740621087365, -0.017638963185000443, 0.2051616618781249}, 0, {}},
          {{0.10932853255570357, 0.22715979631066716, 0.13821655358783164}, 3000,
           {-0.011502834199040144, -0.051512135109601759, 0.54853987734408149}, 0, {}},
          {{0.13023751040863427, 0.28754862988105301, 0.098206721042247855}, 3000,
           {-0.020249263006159188, -0.060622110459326264, 0.87916026503477107}, 0, {}},
          {{0.16732066259319245, 0.13190183584061604, 0.14301204764247416}, 100,
           {-0.036576713917612969, -0.0060413785297236747, 1.120379033719493}, 0.73495347278444267, {}},
          {{0.28996843514728077, 0.11566814089768861, 0.1180514137452825}, 7800,
           {0.054467447377616898, 0.00020276241491244909, 1.3814424951072497}, -0.66067411395354869, {}}},
         3,
         0},
        {"SpinningBox", {{{0.2, 0.2, 0.15}, 1000, {0, 0, 0.15}, 0, {0, 0, 20}}}, 3, 1e-4},
        {"SlowlySpinningBox", {{{0.2, 0.2, 0.15}, 1000, {0, 0, 0.15}, 0, {0, 0, 5}}}, 3, 1e-4},
        // Slabs let go on an edge, leaning past it: each turns about the edge it stands on, and
        // semi-implicit Euler's straight step took its centre off the circle about that edge,
        // higher each step (a 0.41 m slab on a slope gained 0.1 J as it tipped over).
        {"TippingSlab", {{{0.3, 0.02, 0.25}, 2700, {0, 0, 0.25074770965244303}, 0, {}, 0.1}}, 1.5, 0},
        {"TippingSteelSlab", {{{0.25, 0.04, 0.4}, 7800, {0, 0, 0.40191194263310326}, 0.5, {}, 0.12}}, 1.5, 0},
    };
}

class KynEnergyGain : public ::testing::TestWithParam<GainCase> {};

TEST_P(KynEnergyGain, NeverGainsEnergy)
{
    const GainCase& c = GetParam();
    for (const double h : {1.0 / 60, 1.0 / 1000}) {
        SCOPED_TRACE(h > 0.01 ? "h = 1/60" : "h = 1/1000");
        ref_ptr<Simulation> sim = kyn_test::simulationOnGround(h, 10);
        std::vector<ref_ptr<RigidBody>> bodies;
        double weight = 0;
        for (const Block& b : c.blocks) {
            ref_ptr<Material> material = new Material;
            material->getBulkMaterial()->setDensity(b.density);
            auto* geometry = new Geometry(new kynCollide::Box(b.half));
            geometry->setMaterial(material);
            ref_ptr<RigidBody> body = new RigidBody;
            body->add(geometry);
            body->setRotation(Quat(b.tilt, Vec3::X_AXIS()) * Quat(b.yaw, Vec3::Z_AXIS()));
            body->setPosition(b.position);
            body->setAngularVelocity(b.angularVelocity);
            sim->add(body);
            bodies.push_back(body);
            weight += 8 * b.half.x() * b.half.y() * b.half.z() * b.density * kyn_test::standardGravity;
        }
        const auto energy = [&] {
            double e = 0;
            for (const auto& body : bodies)
                e += flightEnergy(*body, h);
            return e;
        };
        const double start = energy();
        double gained = 0, wandered = 0;
        for (int s = 0; s < steps(c.seconds, h); ++s) {
            sim->stepForward();
            gained = std::max(gained, energy() - start);
            for (std::size_t i = 0; i < bodies.size(); ++i) {
                const Vec3 moved = bodies[i]->getPosition() - c.blocks[i].position;
                wandered = std::max(wandered, std::hypot(moved.x(), moved.y()));
            }
        }
        const std::string step = h > 0.01 ? "_h60" : "_h1000";
        record("energy_gain_J" + step, gained);
        record("wander_m" + step, wandered);
        EXPECT_LE(gained, 1e-6 * weight);
        if (c.wander > 0) {
            EXPECT_LT(wandered, c.wander);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, KynEnergyGain, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace energy_gain_test
