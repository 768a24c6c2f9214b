/*
 * Rests a box on a flat terrain, drags a shovel through the soil, lists a simulation's terrains
 * and creates terrains with refused sizes. Ground holds the common scene: its constructor makes
 * the simulation and the terrain, blade() adds one moving body with a shovel on it, step()
 * advances time and lostVolume() reads the heights back. The digging checks rest on numbers fixed
 * there: steps of 0.01 s, a start at x = -0.75 and a speed of 1 m/s, so 150 steps end at x = 0.75.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kyn/kyn.h"
#include "support/LogCapture.h"

using namespace kyn;
using kynSDK::Simulation;
using kynTerrain::Shovel;
using kynTerrain::Terrain;

namespace terrain_test {
namespace {

// Distance between neighbouring height points; with 21 points centred on the origin, index i lies
// at (i - 10) * e, so index 16 is at 0.6.
const double e = 0.1;

// A 21 × 21 terrain 0.1 apart (2 m square) centred on the world origin.
struct Ground {
    explicit Ground(double maxDepth = 0.3, Vec3 gravity = Vec3(0, 0, -9.80665))
    {
        sim = new Simulation;
        sim->setTimeStep(1.0 / 100);
        sim->setUniformGravity(gravity);
        terrain = new Terrain(21, 21, e, maxDepth);
        sim->add(terrain.get());
    }
    // A body whose cutting edge runs across Y at the given depth, cutting along +X.
    ref_ptr<RigidBody> blade(double depth, RigidBody::MotionControl control)
    {
        ref_ptr<RigidBody> body = new RigidBody("blade");
        body->add(new kynCollide::Geometry(new kynCollide::Box(Vec3(0.05, 0.3, 0.1))));
        // `depth` is used as the world z of the cutting edge, so callers pass a negative value to
        // put the edge below the surface.
        body->setPosition(Vec3(-0.75, 0, depth));
        body->setMotionControl(control);
        body->setVelocity(Vec3(1, 0, 0));
        sim->add(body.get());
        // The first line runs 0.1 above the second; the second passes through the body's origin,
        // which makes the dug height equal the body's z.
        shovel = new Shovel(body.get(), Line(Vec3(0, -0.2, 0.1), Vec3(0, 0.2, 0.1)), Line(Vec3(0, -0.2, 0), Vec3(0, 0.2, 0)),
                            Vec3(1, 0, 0));
        terrain->add(shovel.get());
        return body;
    }
    void step(int n)
    {
        for (int i = 0; i < n; ++i)
            sim->stepForward();
    }
    double lostVolume() const
    {
        // The surface starts at height 0, so a dug point is negative and adds its depth times one
        // cell's area, e * e.
        double lost = 0;
        for (std::size_t i = 0; i < 21; ++i)
            for (std::size_t j = 0; j < 21; ++j)
                lost -= terrain->getHeight(i, j) * e * e;
        return lost;
    }
    ref_ptr<Simulation> sim;
    ref_ptr<Terrain> terrain;
    ref_ptr<Shovel> shovel;
};

TEST(KynTerrain, ABoxRestsOnTheSurface)
{
    Ground g;
    EXPECT_EQ(g.terrain->getNumElementsX(), 21u);
    EXPECT_EQ(g.terrain->getGeometry()->getShapes().size(), 1u);
    EXPECT_EQ(g.terrain->getHeight(3, 4), 0.0);
    // Index 21 is one past the last point, and the answer is NaN, not a height.
    EXPECT_TRUE(std::isnan(g.terrain->getHeight(21, 0)));
    ref_ptr<RigidBody> box = new RigidBody;
    box->add(new kynCollide::Geometry(new kynCollide::Box(Vec3(0.1, 0.1, 0.1))));
    // The box's lower face starts 0.02 above the surface, between height points, and has 1.5 s to
    // fall and settle.
    box->setPosition(Vec3(0.23, -0.17, 0.12));
    g.sim->add(box.get());
    g.step(150);
    EXPECT_NEAR(box->getPosition().z(), 0.1, 5e-3);
    EXPECT_NEAR(box->getVelocity().length(), 0, 1e-2);
}

TEST(KynTerrain, ADraggedShovelDigsItsPathDownToTheEdgeAndCountsTheSoil)
{
    for (double depth : {0.05, 0.5}) {
        Ground g(0.2);
        g.blade(-depth, RigidBody::KINEMATICS);
        g.step(150);
        // The edge at 0.05 digs to -0.05, while the one at 0.5 stops at the terrain's depth limit,
        // -0.2.
        const double expected = -std::min(depth, 0.2);
        EXPECT_NEAR(g.terrain->getHeight(10, 10), expected, 1e-9) << "on the path";
        EXPECT_NEAR(g.terrain->getHeight(16, 8), expected, 1e-9);
        EXPECT_EQ(g.terrain->getHeight(1, 10), 0.0) << "behind the start";
        EXPECT_EQ(g.terrain->getHeight(19, 10), 0.0) << "not reached yet";
        EXPECT_EQ(g.terrain->getHeight(10, 16), 0.0) << "beside the edge";
        EXPECT_GT(g.shovel->getSoilVolume(), 0);
        EXPECT_NEAR(g.lostVolume(), g.shovel->getSoilVolume(), 1e-12);
        EXPECT_GT(g.shovel->getCurrentResistance(), 0);
    }
}

TEST(KynTerrain, TheBladeIsResistedAndDoesNotCollideWithTheTerrainItDigs)
{
    // Without gravity, a vertical speed could only come from the terrain, which is what the last
    // check looks for.
    Ground g(0.3, Vec3());
    ref_ptr<RigidBody> body = g.blade(-0.1, RigidBody::DYNAMICS);
    g.shovel->setCuttingResistance(1000);
    // The edges are left empty because only the settings taken over from the last argument are
    // looked at.
    ref_ptr<Shovel> copy = new Shovel(body.get(), Line(), Line(), Vec3(1, 0, 0), g.shovel.get());
    EXPECT_EQ(copy->getCuttingResistance(), 1000);
    g.step(20);
    EXPECT_LT(body->getVelocity().x(), 0.99) << "the soil resists";
    EXPECT_GT(body->getVelocity().x(), 0);
    EXPECT_NEAR(body->getVelocity().z(), 0, 1e-9) << "no contact pushes the buried blade up";
}

TEST(KynTerrain, FindAllListsTheSimulationsTerrainsInOrder)
{
    ref_ptr<Simulation> sim = new Simulation;
    ref_ptr<Terrain> a = new Terrain(3, 3, 1, 1), b = new Terrain(3, 3, 1, 1);
    EXPECT_TRUE(Terrain::findAll(sim.get()).empty());
    sim->add(b.get());
    sim->add(a.get());
    // Adding a terrain twice is refused and must not list it twice; the order is that of adding, b
    // before a.
    EXPECT_FALSE(sim->add(a.get()));
    EXPECT_EQ(Terrain::findAll(sim.get()), (std::vector<Terrain*>{b.get(), a.get()}));
    sim->remove(b.get());
    EXPECT_EQ(Terrain::findAll(sim.get()), std::vector<Terrain*>{a.get()});
    EXPECT_TRUE(Terrain::findAll(nullptr).empty());
}

TEST(KynTerrain, RefusedSizesMakeAnEmptyTerrainWithOneError)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::size_t nx, ny;
        double size;
    };
    // Both counts at the largest std::size_t would wrap to 1 when multiplied, so a limit on the
    // product alone would let them through.
    for (Case c : {Case{0, 5, 1}, Case{5, 0, 1}, Case{Terrain::MaxCount + 1, 5, 1}, Case{std::size_t(-1), std::size_t(-1), 1},
                   Case{5, 5, 0}, Case{5, 5, -1}, Case{5, 5, nan}, Case{5, 5, Infinity}}) {
        Quarn::Testing::LogCapture log;
        ref_ptr<Terrain> t = new Terrain(c.nx, c.ny, c.size, 1);
        EXPECT_EQ(log.texts(spdlog::level::err).size(), 1u) << c.nx << " " << c.size;
        EXPECT_TRUE(t->getGeometry()->getShapes().empty());
        EXPECT_EQ(t->getNumElementsX(), 0u);
        EXPECT_TRUE(std::isnan(t->getHeight(0, 0)));
        // An empty terrain must still be accepted by a simulation and survive a step.
        ref_ptr<Simulation> sim = new Simulation;
        sim->add(t.get());
        sim->stepForward();
    }
    Quarn::Testing::LogCapture log;
    // The limit itself is allowed, so nothing may be logged here.
    ref_ptr<Terrain> largest = new Terrain(Terrain::MaxCount, 2, 1, 1);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(largest->getNumElementsX(), Terrain::MaxCount);
}

}  // namespace
}  // namespace terrain_test
