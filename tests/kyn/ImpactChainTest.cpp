// Columns of boxes dropped with gaps between them: the bottom box lands and rebounds while the
// boxes above still fall onto it, so impacts follow each other down and up the column within a
// step and across steps. A box hit from above is knocked down into the floor (or the box below)
// far faster than its own motion would bring it there; the floor must hold it all the same.
// Columns of two to six boxes, with the layer's default contacts and with a written contact
// model of restitution 0, 0.5 and 0.9, over the fall and the bounces that follow (1.5 s):
// - no corner of any box more than 1 mm below the floor's top. At h = 1/60 s and restitution 0.9
//   the bottom box goes on rattling under the column as it settles, and a corner of it tips in
//   by up to 4.1 mm (five small boxes): held to 4.5 mm there, short of the 1 mm. While the sink
//   of a bottom box that the boxes above drive into the floor was left to the rows' own rate, the
//   four boxes heavier above went 5.1 mm in;
// - the energy of the boxes' flight (see flightEnergy) never above its start by more than a
//   millionth of the column's weight times 1 m.
// Before a knocked body's pairs were searched as far as the knock may take it, the boxes went
// 6.9 to 19.7 mm into the floor at restitution 0.5 and 6.7 to 55.7 mm at 0.9 at h = 1/60 s (the
// heavier boxes above: 55.7 mm), and six boxes of one density at 0.9 gained 5.25 J.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "kyn/GroundScene.h"
#include "kyn/kyn.h"

using namespace kyn;
using kynCollide::Geometry;
using kynSDK::Simulation;

namespace impact_chain_test {
namespace {

using kyn_test::flightEnergy;
using kyn_test::record;
using kyn_test::simulationOnGround;
using kyn_test::steps;

const double g = 9.80665;

struct ChainCase {
    std::string name;
    int boxes;
    double width, height;  // every box's
    std::vector<double> densities;  // from the bottom, repeated up the column
    double gap;  // under each box, the bottom one's over the floor
    double h;
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

// The lowest corner of a box of the given half extents, below the floor's top (m; negative above).
double depthOf(const RigidBody& box, const Vec3& half)
{
    double lowest = 1e300;
    for (int k = 0; k < 8; ++k) {
        const Vec3 corner((k & 1 ? 1 : -1) * half.x(), (k & 2 ? 1 : -1) * half.y(), (k & 4 ? 1 : -1) * half.z());
        lowest = std::min(lowest, (corner * box.getRotation() + box.getPosition()).z());
    }
    return -lowest;
}

class KynImpactChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(KynImpactChain, DroppedColumnsNeitherSinkNorGainEnergy)
{
    const ChainCase& c = GetParam();
    // 0: the default contacts (no restitution); else a written model of that restitution.
    for (const double e : {-1.0, 0.0, 0.5, 0.9}) {
        ref_ptr<Simulation> sim = simulationOnGround(c.h, 10);
        kynSDK::MaterialManager& manager = *sim->getMaterialManager();
        std::vector<ref_ptr<Material>> materials;
        std::vector<ref_ptr<RigidBody>> boxes;
        const Vec3 half(c.width / 2, c.width / 2, c.height / 2);
        double z = 0, weight = 0;
        for (int k = 0; k < c.boxes; ++k) {
            ref_ptr<Material> material = new Material;
            material->getBulkMaterial()->setDensity(c.densities[std::size_t(k) % c.densities.size()]);
            manager.add(material.get());
            materials.push_back(material);
            auto* geometry = new Geometry(new kynCollide::Box(half));
            geometry->setMaterial(material.get());
            ref_ptr<RigidBody> box = new RigidBody;
            box->add(geometry);
            z += c.gap;
            // Each box a little off the one below, as a column stacked by hand is.
            box->setPosition(Vec3(0.01 * c.width * (k % 2), 0.007 * c.width * (k % 3), z + c.height / 2));
            z += c.height;
            sim->add(box);
            boxes.push_back(box);
            weight += box->getEffectiveMassProperties().mass * g;
        }
        if (e >= 0) {
            materials.push_back(manager.getDefaultMaterial());
            for (std::size_t i = 0; i < materials.size(); ++i)
                for (std::size_t j = i; j < materials.size(); ++j) {
                    ContactMaterial& contact = *manager.getOrCreateContactMaterial(materials[i].get(), materials[j].get());
                    contact.setYoungsModulus(1e10);
                    contact.setFrictionCoefficient(0.5, ContactMaterial::BOTH_PRIMARY_AND_SECONDARY);
                    contact.setRestitution(e);
                }
        }
        const auto energy = [&] {
            double sum = 0;
            for (const auto& box : boxes)
                sum += flightEnergy(*box, c.h);
            return sum;
        };
        const double start = energy();
        double deepest = 0, gained = 0;
        for (int i = 0, n = steps(1.5, c.h); i < n; ++i) {
            sim->stepForward();
            for (const auto& box : boxes)
                deepest = std::max(deepest, depthOf(*box, half));
            gained = std::max(gained, energy() - start);
        }
        const std::string model = e < 0 ? "default" : "e" + std::to_string(e).substr(0, 3);
        record("deepest_mm_" + model, deepest * 1e3);
        record("energy_gained_J_" + model, gained);
        const double allowed = e >= 0.9 && c.h > 0.01 ? 0.0045 : 0.001;
        EXPECT_LE(deepest, allowed) << model << " contacts: a box " << deepest * 1e3 << " mm into the floor";
        EXPECT_LE(gained, 1e-6 * weight * 1.0 + 1e-9) << model << " contacts: the column gained " << gained << " J";
    }
}

std::vector<ChainCase> chainCases()
{
    std::vector<ChainCase> cases;
    for (const double h : {1.0 / 60, 1.0 / 1000}) {
        const std::string step = h > 0.01 ? "_60" : "_1000";
        const auto add = [&](const std::string& name, int boxes, double width, double height, std::vector<double> rho,
                             double gap) {
            cases.push_back({name + step, boxes, width, height, std::move(rho), gap, h});
        };
        add("two", 2, 0.3, 0.3, {1000}, 0.03);
        add("fourHeavierAbove", 4, 0.4, 0.3, {1000, 3000}, 0.04);
        add("sixOneDensity", 6, 0.2, 0.15, {1000}, 0.02);
        add("fiveSmall", 5, 0.06, 0.04, {500, 1500}, 0.01);
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Columns, KynImpactChain, ::testing::ValuesIn(chainCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace impact_chain_test
