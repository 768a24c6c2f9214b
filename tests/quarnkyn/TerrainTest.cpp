// Terrains in the simulation on their kinematic carriers, shovels on every terrain, and a shovel
// moved through a terrain digging it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "QuarnKynTestSupport.h"
#include "bundles/Physics3D/Bodies/RigidBody.h"
#include "bundles/Terrain/Terrain.h"
#include "quarnkyn/KYNQuarnError.h"
#include "support/LogCapture.h"

namespace QuarnKyn {
namespace terrain_test {
namespace {

using namespace QuarnKyn::Testing;
using Quarn::Testing::LogCapture;

// A body with a blade, and a shovel on it cutting along x.
constexpr const char* kShovel =
    "    bucket is Physics3D.Bodies.RigidBody:\n"
    "        inertia.mass: 10\n"
    "        blade is Physics3D.Charges.Box\n"
    "    shovel is Terrain.Shovel:\n"
    "        body: bucket\n";

// The tests map small models and look the outcome up through the mapper (getKynTerrainFor, by
// model object) and through the simulation (Terrain::findAll). Where several cases run in one
// test, each gets a simulation and mapper of its own, so that terrains, errors and log lines of
// one case are not counted in the next. The last test leaves this fixture and steps a whole
// example instead.
class QuarnKynTerrainTest : public MapperTest {};

TEST_F(QuarnKynTerrainTest, ATerrainEntersTheSimulationOnAKinematicBodyNamedAfterIt) {
    const auto root = evaluate(
        "Top is Physics3D.System:\n"
        "    ground is Terrain.Terrain:\n"
        "        num_elements_x: 4\n"
        "        num_elements_y: 3\n"
        "        element_size: 0.5\n"
        "        max_depth: 1\n"
        "        kinematics.local_transform.position: Math.Vec3.fromXYZ(1, 2, -3)\n");
    const auto assembly = mapper.mapObject(root);
    const auto model = std::dynamic_pointer_cast<Quarn::Terrain::Terrain>(root->getObject("ground"));
    const auto terrain = mapper.getKynTerrainFor(model);
    ASSERT_NE(terrain, nullptr);
    EXPECT_EQ(terrain->getName().str(), "Top.ground");
    // The test adds nothing to the simulation itself: mapObject alone must have put the terrain
    // there, and just once.
    EXPECT_EQ(kynTerrain::Terrain::findAll(simulation), std::vector<kynTerrain::Terrain*>{terrain.get()});
    EXPECT_EQ(terrain->getNumElementsX(), 4u);
    EXPECT_EQ(terrain->getNumElementsY(), 3u);
    EXPECT_EQ(terrain->getElementSize(), 0.5);
    EXPECT_EQ(terrain->getMaximumDepth(), 1);

    kyn::RigidBody* body = assembly->getRigidBody(kyn::Name("Top.ground_RigidBody"), false);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->getMotionControl(), kyn::RigidBody::KINEMATICS);
    EXPECT_EQ(body->getPosition(), kyn::Vec3(1, 2, -3));
    EXPECT_EQ(terrain->getGeometry()->getRigidBody(), body);
    // Looking up no body gives no body, rather than the carrier, which has no body in the model.
    EXPECT_EQ(mapper.lookupKynRigidBody(nullptr), nullptr);
    EXPECT_EQ(mapper.getRigidBodies().size(), 0u) << "the carrier is in no body table";

    // A terrain this mapper did not map: none, and the table stays as it was.
    EXPECT_EQ(mapper.getKynTerrainFor(std::make_shared<Quarn::Terrain::Terrain>()), nullptr);
    EXPECT_EQ(mapper.getKynTerrainFor(model), terrain);
}

// Each case spoils one size and leaves the others at their defaults. The mapper still hands out a
// terrain object, but one without a height field, so a caller that finds a terrain can't take its
// height field for granted.
TEST_F(QuarnKynTerrainTest, SizesTheLayerRefusesGiveAnEmptyTerrainAndAReportedError) {
    for (const char* counts : {"        num_elements_x: -2\n", "        num_elements_y: 0\n",
                               "        element_size: -0.5\n"}) {
        SCOPED_TRACE(counts);
        kyn::ref_ptr<kynSDK::Simulation> own = new kynSDK::Simulation;
        QuarnToKynMapper local(own, "mapped.quarn");
        const auto root = evaluate("Top is Physics3D.System:\n    ground is Terrain.Terrain:\n" + std::string(counts));
        // Capturing starts after evaluate, so the count below covers the mapping alone.
        LogCapture log;
        local.mapObject(root);
        const auto terrain =
            local.getKynTerrainFor(std::dynamic_pointer_cast<Quarn::Terrain::Terrain>(root->getObject("ground")));
        ASSERT_NE(terrain, nullptr);
        EXPECT_EQ(terrain->getHeightField(), nullptr);
        EXPECT_EQ(log.texts(spdlog::level::err).size(), 1u);
        // The model cannot be simulated as written: an error at the terrain's size.
        const auto errors = local.getErrorReporter()->getErrors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0]->getErrorCode(), RefusedTerrainSize);
        // At the member that declares the terrain.
        EXPECT_EQ(errors[0]->getLine(), 2u);
        EXPECT_EQ(errors[0]->getColumn(), 5u);
    }
}

TEST_F(QuarnKynTerrainTest, AShovelGoesToEveryTerrainOfTheSimulation) {
    // The members are the body of Top, terrains is the number expected in the simulation, and
    // errors and warnings are the complete log texts expected at each level.
    struct Case {
        std::string members;
        std::size_t terrains;
        std::vector<std::string> errors, warnings;
    };
    // In turn: two terrains side by side, a terrain inside a nested system, a shovel with no
    // terrain (a warning), and a shovel with no body (an error, with the terrain still made).
    const std::vector<Case> cases = {
        {std::string("    a is Terrain.Terrain\n    b is Terrain.Terrain\n") + kShovel, 2, {}, {}},
        {std::string("    inner is Physics3D.System:\n        a is Terrain.Terrain\n") + kShovel, 1, {}, {}},
        {kShovel, 0, {}, {"No terrains found to add shovel to!"}},
        {"    a is Terrain.Terrain\n"
         "    shovel is Terrain.Shovel\n",
         1,
         {"Internal error: Shovel body not found - shovel can't be added to terrain."},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        // findAll searches a whole simulation, so a shared one would also return the terrains of
        // earlier cases.
        kyn::ref_ptr<kynSDK::Simulation> own = new kynSDK::Simulation;
        QuarnToKynMapper local(own, "mapped.quarn");
        const auto root = evaluate("Top is Physics3D.System:\n" + c.members);
        LogCapture log;
        local.mapObject(root);
        const auto all = kynTerrain::Terrain::findAll(own);
        ASSERT_EQ(all.size(), c.terrains);
        // An expected error means the shovel was not built, so the terrain must have none. With no
        // terrains the loop below does not run and all[0] is never read.
        const bool mapped = c.errors.empty();
        for (const auto* terrain : all) {
            ASSERT_EQ(terrain->getShovels().size(), mapped ? 1u : 0u);
            if (mapped) {
                EXPECT_EQ(terrain->getShovels()[0], all[0]->getShovels()[0]) << "one shovel on every terrain";
                EXPECT_EQ(terrain->getShovels()[0]->getRigidBody(),
                          local.lookupKynRigidBody(std::dynamic_pointer_cast<Quarn::Physics3D::Bodies::RigidBody>(
                              root->getObject("bucket"))));
            }
        }
        // Whole lists are compared, so an extra message fails the case as much as a missing one.
        EXPECT_EQ(log.texts(spdlog::level::err), c.errors);
        EXPECT_EQ(log.texts(spdlog::level::warn), c.warnings);
    }
}

TEST(QuarnKynTerrainRoad, TheExampleBucketDigsATrenchAsItMoves) {
    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    const std::optional<Result> result = loadExampleInto(simulation, "terrain.quarn");
    ASSERT_TRUE(result->errors().empty()) << ::testing::PrintToString(lines(result->errors()));
    const auto all = kynTerrain::Terrain::findAll(simulation);
    ASSERT_EQ(all.size(), 1u);
    const kynTerrain::Terrain& ground = *all[0];
    ASSERT_EQ(ground.getShovels().size(), 1u);
    // The element under a point of the site (its frame is the terrain's, centred).
    auto heightAt = [&](double x, double y) {
        // Element centres lie evenly about the origin, so the index is x / e shifted by half of
        // the count less one. With 4 elements of 0.5 m, x = -0.75 gives -1.5 + 1.5 = 0 and x =
        // 0.75 gives 3. Points must lie on the terrain: a negative index would turn into a huge
        // one as std::size_t.
        const double e = ground.getElementSize();
        return ground.getHeight(std::size_t(std::lround(x / e + (ground.getNumElementsX() - 1) / 2.0)),
                                std::size_t(std::lround(y / e + (ground.getNumElementsY() - 1) / 2.0)));
    };
    // Level before the first step, at a point checked again below, so the trench found there was
    // dug by the steps.
    EXPECT_EQ(heightAt(-3, 0), 0);
    for (int i = 0; i < 120; ++i) {
        simulation->stepForward();
    }
    // In 2 s the cutting edge went from x = -4.6 to -2.6, 0.2 m deep and 1.2 m wide.
    for (const double x : {-4.2, -3.6, -3.0}) {
        // With a blade 1.2 m wide about y = 0, the cut reaches 0.6 m to each side: 0.4 is well
        // inside it and 1.5 well outside. Dug heights get a tolerance, while untouched ground must
        // still be exactly 0.
        for (const double y : {-0.4, 0.0, 0.4}) {
            EXPECT_NEAR(heightAt(x, y), -0.2, 1e-6) << x << ", " << y;
        }
        EXPECT_EQ(heightAt(x, 1.5), 0) << "beside the blade";
    }
    // 1.1 m beyond the edge's last place at x = -2.6.
    EXPECT_EQ(heightAt(-1.5, 0), 0) << "ahead of the blade";
    // The sweep of 2 m by 1.2 m by 0.2 m is 0.48 cubic metres; the shovel must hold more than 80 %
    // of it, 0.384.
    EXPECT_GT(ground.getShovels()[0]->getSoilVolume(), 2.0 * 1.2 * 0.2 * 0.8);
}

}  // namespace
}  // namespace terrain_test
}  // namespace QuarnKyn
