// Track systems mapped to layer tracks: wheels, links varied per node, annotated settings, and
// the nodes' place around the wheels wherever the track's owner sits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "QuarnKynTestSupport.h"
#include "bundles/Physics3D/System.h"
#include "bundles/Vehicles/Tracks/System.h"
#include "support/LogCapture.h"

namespace QuarnKyn {
namespace tracks_test {
namespace {

using namespace QuarnKyn::Testing;
using ::testing::ElementsAre;
using Quarn::Testing::LogCapture;

// The lines one level (four blanks) less indented.
std::string outdented(const std::string& lines) {
    std::string out;
    std::size_t start = 0;
    while (start < lines.size()) {
        const std::size_t end = lines.find('\n', start);
        const std::string line = lines.substr(start, end - start);
        out += (line.starts_with("    ") ? line.substr(4) : line) + "\n";
        start = end == std::string::npos ? lines.size() : end + 1;
    }
    return out;
}

// A system Top whose member `left` is a track system of model Left with `wheels` (declarations
// and the road_wheels list) and a belt of `belt` lines; `annotations` go on the track system,
// `top` on Top. (Lines are written as they would stand in a member block of Top.)
std::string trackModel(const std::string& wheels, const std::string& belt, const std::string& annotations = "",
                       const std::string& top = "") {
    return "Left is Vehicles.Tracks.System:\n" +
           outdented(annotations + wheels + "        belt becomes Vehicles.Tracks.FixedLinkCountBelt:\n" + belt) +
           "\nTop is Physics3D.System:\n" + top + "    left is Left\n";
}

// A sprocket 0.6 m ahead and an idler 0.6 m behind, both of radius 0.3.
const std::string kSprocketAndIdler =
    "        sprocket is Vehicles.Tracks.RigidCylindricalSprocket:\n"
    "            radius: 0.3\n"
    "            local_transform.position: Math.Vec3.fromXYZ(0.6, 0, 0)\n"
    "        idler is Vehicles.Tracks.RigidCylindricalIdler:\n"
    "            radius: 0.3\n"
    "            local_transform.position: Math.Vec3.fromXYZ(-0.6, 0, 0)\n";
const std::string kTwoWheels = kSprocketAndIdler + "        road_wheels: [sprocket, idler]\n";

// Box links `width` wide and 0.04 high of 2 kg, and more lines for the link description.
std::string boxBelt(const std::string& link = "", int links = 20, double width = 0.2) {
    return fmt::format(
        "            link_count: {}\n"
        "            link_description becomes Vehicles.Tracks.BoxLinkDescription:\n"
        "                width: {}\n"
        "                height: 0.04\n"
        "                inertia.mass: 2\n"
        "{}",
        links, width, link);
}

class QuarnKynTracksTest : public MapperTest {
protected:
    // The one track that mapping the model made (null when none).
    kynVehicle::Track* mapTrack(const std::string& text) {
        root = evaluate(text);
        assembly = mapper.mapObject(root);
        return mapper.getTracks().empty() ? nullptr : mapper.getTracks().front().get();
    }
    std::shared_ptr<Quarn::Core::Object> root;
    kyn::ref_ptr<kynSDK::Assembly> assembly;
};

// The link box of a node: its half extents and its place on the node's body.
const kynCollide::Box& linkBox(const kynVehicle::TrackNode& node) {
    const auto& geometries = node.getRigidBody()->getGeometries();
    EXPECT_EQ(geometries.size(), 1u);
    return dynamic_cast<const kynCollide::Box&>(*geometries.front()->getShapes().front());
}
kyn::Vec3 linkPlace(const kynVehicle::TrackNode& node) {
    return node.getRigidBody()->getGeometries().front()->getFrame()->getLocalTranslate();
}

TEST_F(QuarnKynTracksTest, ATrackIsNamedAfterItsSystemAndRunsOverTheSprocketAndIdlerBodies) {
    kynVehicle::Track* track = mapTrack(trackModel(kTwoWheels, boxBelt()));
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->getName().str(), "Top.left_track");
    EXPECT_EQ(track->getParent(), assembly.get()) << "in the assembly of the track system's owner";
    ASSERT_EQ(track->getWheels().size(), 2u);
    const auto left = root->getObject("left");
    EXPECT_EQ(track->getWheels()[0]->getModel(), kynVehicle::TrackWheel::SPROCKET);
    EXPECT_EQ(track->getWheels()[0]->getRigidBody(), assembly->getRigidBody(kyn::Name("Top.left.sprocket.body")));
    EXPECT_EQ(track->getWheels()[1]->getModel(), kynVehicle::TrackWheel::IDLER);
    EXPECT_EQ(track->getWheels()[0]->getRadius(), 0.3);
    // The axle (Y of the wheel frame) along the model's centre axis, z.
    const kyn::Vec3 axle = track->getWheels()[0]->getFrame().transform3x3(kyn::Vec3::Y_AXIS());
    EXPECT_NEAR((axle - kyn::Vec3::Z_AXIS()).length(), 0, 1e-12);

    ASSERT_EQ(track->nodes().size(), 20u);
    for (std::size_t i = 0; i < track->nodes().size(); ++i) {
        const auto& node = track->nodes()[i];
        // Each link named after the track, so that what lists bodies tells them apart.
        EXPECT_EQ(node->getRigidBody()->getName().str(), "Top.left_track_link_" + std::to_string(i));
        EXPECT_EQ(linkBox(*node).getHalfExtents(), kyn::Vec3(0.02, 0.1, node->getLength() / 2));
        EXPECT_EQ(linkPlace(*node), kyn::Vec3(0, 0, node->getHalfExtents().z()));
        EXPECT_EQ(node->getRigidBody()->getMassProperties()->getMass(), 2);
    }
    // The wheels' bodies are placed once, by their road wheels' systems.
    EXPECT_EQ(track->getWheels()[0]->getRigidBody()->getPosition(), kyn::Vec3(0.6, 0, 0));
    EXPECT_EQ(track->getWheels()[1]->getRigidBody()->getPosition(), kyn::Vec3(-0.6, 0, 0));
}

TEST_F(QuarnKynTracksTest, RoadWheelsOfOtherKindsAddNoWheel) {
    struct Case {
        const char* wheel;
        std::vector<int> models;
        std::vector<std::string> errors;
    };
    const std::vector<Case> cases = {
        {"        extra is Vehicles.Tracks.RigidCylindricalRoller:\n"
         "            local_transform.position: Math.Vec3.fromXYZ(0, -0.1, 0)\n",
         {0, 1, 2},
         {}},
        {"        extra is Vehicles.Tracks.CylindricalRoadWheel\n", {0, 1}, {}},
        {"        extra is Vehicles.Tracks.RoadWheel\n",
         {0, 1},
         {"Road wheel Top.left.extra not inheriting from CylindricalRoadWheel, not supported."}},
        {"        extra is Vehicles.Tracks.CylindricalRoller\n",
         {0, 1},
         {"Could not find mapped body of Cylindrical Roller: Top.left.extra.body"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wheel);
        const std::string wheels = kSprocketAndIdler + c.wheel + "        road_wheels: [sprocket, idler, extra]\n";
        QuarnToKynMapper local(simulation, "mapped.quarn");
        const auto model = evaluate(trackModel(wheels, boxBelt()));
        LogCapture log;
        local.mapObject(model);
        ASSERT_EQ(local.getTracks().size(), 1u);
        std::vector<int> models;
        for (const auto& wheel : local.getTracks().front()->getWheels()) {
            models.push_back(wheel->getModel());
        }
        EXPECT_EQ(models, c.models);
        EXPECT_EQ(log.texts(spdlog::level::err), c.errors);
    }
}

TEST_F(QuarnKynTracksTest, BeltsThatMakeNoTrack) {
    struct Case {
        std::string belt;
        std::size_t errorLines;
    };
    const std::vector<Case> cases = {
        {boxBelt("", 0), 1},
        {boxBelt("", -3), 1},
        {boxBelt("", 100001), 1},
        {boxBelt("", 20, -0.2), 1},
        {"            link_count: 0\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.belt);
        QuarnToKynMapper local(simulation, "mapped.quarn");
        const auto model = evaluate(trackModel(kTwoWheels, c.belt));
        LogCapture log;
        local.mapObject(model);
        EXPECT_TRUE(local.getTracks().empty());
        EXPECT_EQ(log.texts(spdlog::level::err).size(), c.errorLines);
    }
    // A system of the plain belt gives no track and says nothing.
    const auto model = evaluate(
        "Left is Vehicles.Tracks.System:\n" + outdented(kTwoWheels) +
        "\nTop is Physics3D.System:\n"
        "    left is Left\n");
    LogCapture log;
    mapper.mapObject(model);
    EXPECT_TRUE(mapper.getTracks().empty());
    EXPECT_TRUE(log.texts(spdlog::level::err).empty());
}

// One idler of radius 0.4 and 8 links 0.04 high: each node is an eighth of the way round at 0.42.
constexpr const char* kOneWheel =
    "        idler is Vehicles.Tracks.RigidCylindricalIdler:\n"
    "            radius: 0.4\n"
    "        road_wheels: [idler]\n";

TEST_F(QuarnKynTracksTest, VariationsChangeEachNodesLinkBox) {
    const double a = 0.01, h0 = 0.04, w0 = 0.2;
    const double nodeLength = 2 * std::numbers::pi * (0.4 + 0.02) / 8;
    struct Case {
        std::string variation;
        std::function<double(int)> height, width;
    };
    auto plain = [](double base) { return [base](int) { return base; }; };
    const std::vector<Case> cases = {
        {"                variation.height_variation becomes Vehicles.Tracks.DiscretePulseVariation:\n"
         "                    additional_amplitude: 0.01\n"
         "                    discrete_period: 3\n",
         [&](int i) { return i % 3 == 0 ? h0 + a : h0; }, plain(w0)},
        {fmt::format("                variation.width_variation becomes Vehicles.Tracks.SinusoidalVariation:\n"
                     "                    additional_amplitude: 0.01\n"
                     "                    period: {:.17g}\n",
                     nodeLength),
         plain(h0), [&](int i) { return i % 2 == 0 ? w0 + a : w0 - a; }},
        {"                variation.height_variation becomes Vehicles.Tracks.DiscretePulseVariation:\n"
         "                    additional_amplitude: 0.01\n"
         "                    discrete_period: 0\n",
         plain(h0), plain(w0)},
        {"                variation.height_variation becomes Vehicles.Tracks.SinusoidalVariation:\n"
         "                    additional_amplitude: 0.01\n"
         "                    period: 0\n",
         plain(h0), plain(w0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variation);
        QuarnToKynMapper local(simulation, "mapped.quarn");
        local.mapObject(evaluate(trackModel(kOneWheel, boxBelt(c.variation, 8))));
        ASSERT_EQ(local.getTracks().size(), 1u);
        const auto& nodes = local.getTracks().front()->nodes();
        ASSERT_EQ(nodes.size(), 8u);
        for (int i = 0; i < 8; ++i) {
            const kyn::Vec3 half = linkBox(*nodes[i]).getHalfExtents();
            EXPECT_NEAR(2 * half.x(), c.height(i), 1e-6) << i;
            EXPECT_NEAR(2 * half.y(), c.width(i), 1e-6) << i;
            // A taller link is moved inwards by half the extra height.
            EXPECT_NEAR(linkPlace(*nodes[i]).x(), -(c.height(i) - h0) / 2, 1e-6) << i;
        }
    }
}

TEST_F(QuarnKynTracksTest, AnnotationsSetTheTrackSettingsInTheirCountingForms) {
    using Track = kynVehicle::Track;
    struct Case {
        std::string annotations;
        std::function<void(const Track&)> check;
    };
    const std::vector<Case> cases = {
        {"", [](const Track& t) {
             EXPECT_FALSE(t.getProperties()->getEnableHingeRange());
             EXPECT_EQ(t.getInternalMergeProperties()->getContactReduction(), 1);
             EXPECT_EQ(t.getProperties()->getHingeCompliance(), 1e-10);
         }},
        {"        .kyn_set_contact_reduction: \"bogus\"\n"
         "        .kyn_set_contact_reduction: \"MINIMAL\"\n",
         [](const Track& t) { EXPECT_EQ(t.getInternalMergeProperties()->getContactReduction(), 1); }},
        {"        .kyn_set_contact_reduction: \"bogus\"\n"
         "        .kyn_set_contact_reduction: \"NONE\"\n"
         "        .kyn_set_contact_reduction: \"AGGRESSIVE\"\n",
         [](const Track& t) { EXPECT_EQ(t.getInternalMergeProperties()->getContactReduction(), 0); }},
        {"        .kyn_set_contact_reduction: \"moderate\"\n",
         [](const Track& t) { EXPECT_EQ(t.getInternalMergeProperties()->getContactReduction(), 1); }},
        {"        .kyn_track_hinge_range_upper: 0.5\n", [](const Track& t) {
             EXPECT_TRUE(t.getProperties()->getEnableHingeRange());
             EXPECT_EQ(t.getProperties()->getHingeRangeRange().lower(), -kyn::Infinity);
             EXPECT_EQ(t.getProperties()->getHingeRangeRange().upper(), 0.5);
             for (const auto& hinge : t.getHinges()) {
                 EXPECT_TRUE(hinge->getRange1D()->getEnable());
             }
         }},
        {"        .kyn_track_hinge_range_lower: \"low\"\n", [](const Track& t) {
             EXPECT_TRUE(t.getProperties()->getEnableHingeRange());
             EXPECT_EQ(t.getProperties()->getHingeRangeRange().lower(), -kyn::Infinity);
             EXPECT_EQ(t.getProperties()->getHingeRangeRange().upper(), kyn::Infinity);
         }},
        {"        .kyn_track_hinge_compliance: \"soft\"\n"
         "        .kyn_track_hinge_compliance: 1e-6\n",
         [](const Track& t) { EXPECT_EQ(t.getProperties()->getHingeCompliance(), 1e-10); }},
        {"        .kyn_track_hinge_compliance: 1e-6\n"
         "        .kyn_track_hinge_relaxation_time: 0.25\n",
         [](const Track& t) {
             EXPECT_EQ(t.getProperties()->getHingeCompliance(), 1e-6);
             EXPECT_EQ(t.getProperties()->getHingeDamping(), 0.25);
             EXPECT_EQ(t.getHinges().front()->getCompliance(0), 1e-6);
         }},
        {"        .kyn_track_node_wheel_overlap: 0.01\n"
         "        .kyn_track_stabilizing_friction_parameter: 2\n"
         "        .kyn_track_min_stabilizing_normal_force: 50\n"
         "        .kyn_track_node_wheel_merge_threshold: 0.2\n"
         "        .kyn_track_node_wheel_split_threshold: 0.3\n",
         [](const Track& t) {
             EXPECT_EQ(t.getProperties()->getTransformNodesToWheelsOverlap(), 0.01);
             EXPECT_EQ(t.getProperties()->getStabilizingHingeFrictionParameter(), 2);
             EXPECT_EQ(t.getProperties()->getMinStabilizingHingeNormalForce(), 50);
             EXPECT_EQ(t.getProperties()->getNodesToWheelsMergeThreshold(), 0.2);
             EXPECT_EQ(t.getProperties()->getNodesToWheelsSplitThreshold(), 0.3);
         }},
        {"        .kyn_track_on_initialize_merge_nodes_to_wheels: 1\n"
         "        .kyn_track_on_initialize_merge_nodes_to_wheels: true\n"
         "        .kyn_track_on_initialize_transform_nodes_to_wheels: true\n"
         "        .kyn_set_enable_merge: \"yes\"\n"
         "        .kyn_set_enable_merge: true\n"
         "        .kyn_set_enable_lock_to_reach_merge_condition: true\n",
         [](const Track& t) {
             EXPECT_TRUE(t.getProperties()->getEnableOnInitializeMergeNodesToWheels());
             EXPECT_TRUE(t.getProperties()->getEnableOnInitializeTransformNodesToWheels());
             EXPECT_TRUE(t.getInternalMergeProperties()->getEnableMerge());
             EXPECT_TRUE(t.getInternalMergeProperties()->getEnableLockToReachMergeCondition());
         }},
        {"        .kyn_set_lock_to_reach_merge_condition_compliance: \"stiff\"\n"
         "        .kyn_set_lock_to_reach_merge_condition_compliance: 1e-9\n"
         "        .kyn_set_lock_to_reach_merge_condition_relaxation_time: 0.5\n"
         "        .kyn_set_num_nodes_per_merge_segment: \"many\"\n"
         "        .kyn_set_num_nodes_per_merge_segment: 5.9\n"
         "        .kyn_track_num_nodes_in_average_direction: 7.9\n",
         [](const Track& t) {
             EXPECT_EQ(t.getInternalMergeProperties()->getLockToReachMergeConditionCompliance(), 1e-9);
             EXPECT_EQ(t.getInternalMergeProperties()->getLockToReachMergeConditionDamping(), 0.5);
             EXPECT_EQ(t.getInternalMergeProperties()->getNumNodesPerMergeSegment(), 5u);
             EXPECT_EQ(t.getProperties()->getNumNodesIncludedInAverageDirection(), 7u);
         }},
        // Counts that are negative keep the layer's defaults rather than wrapping around.
        {"        .kyn_set_num_nodes_per_merge_segment: -1\n"
         "        .kyn_track_num_nodes_in_average_direction: -2\n"
         "        .kyn_track_num_nodes_in_average_direction: 4\n",
         [](const Track& t) {
             EXPECT_EQ(t.getInternalMergeProperties()->getNumNodesPerMergeSegment(), 3u);
             EXPECT_EQ(t.getProperties()->getNumNodesIncludedInAverageDirection(), 3u);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.annotations);
        // A model keeps one annotation of an identifier per object: each line goes on a carrier
        // of its own, and the track system takes the carriers' annotations in line order.
        std::string carriers;
        std::size_t count = 0;
        for (std::size_t start = 0; start < c.annotations.size(); ++count) {
            const std::size_t end = c.annotations.find('\n', start);
            carriers += fmt::format("    carrier{} is Math.Vec3:\n    {}\n", count,
                                    c.annotations.substr(start, end - start));
            start = end + 1;
        }
        const auto root = evaluate(trackModel(kTwoWheels, boxBelt("", 10), "", carriers));
        const auto left = root->getObject("left");
        for (std::size_t k = 0; k < count; ++k) {
            for (const auto& annotation : root->getObject(fmt::format("carrier{}", k))->getAnnotations()) {
                left->appendToAnnotations(annotation);
            }
        }
        QuarnToKynMapper local(simulation, "mapped.quarn");
        local.mapObject(root);
        ASSERT_EQ(local.getTracks().size(), 1u);
        c.check(*local.getTracks().front());
    }
}

// The nodes lie on the path around the wheels when the system that owns the track is moved and
// turned: the track joins that system's assembly after its nodes were laid.
TEST_F(QuarnKynTracksTest, NodesLieAroundTheWheelsWhereverTheOwnerIsPlaced) {
    kynVehicle::Track* track = mapTrack(
        trackModel(kTwoWheels, boxBelt(), "",
                   "    local_transform.position: Math.Vec3.fromXYZ(10, -3, 2)\n"
                   "    local_transform.rotation: Math.Quat.fromXYZW(0.7071067811865476, 0, 0, 0.7071067811865476)\n"));
    ASSERT_NE(track, nullptr);
    const kyn::Vec3 a = track->getWheels()[0]->getRigidBody()->getPosition();
    const kyn::Vec3 b = track->getWheels()[1]->getRigidBody()->getPosition();
    EXPECT_NEAR((a - kyn::Vec3(10.6, -3, 2)).length(), 0, 1e-12);
    for (const auto& node : track->nodes()) {
        const kyn::Vec3 p = node->getRigidBody()->getPosition();
        const double t = std::clamp((p - b).dot(a - b) / (a - b).length2(), 0.0, 1.0);
        EXPECT_NEAR((p - (b + (a - b) * t)).length(), 0.3 + 0.02, 1e-3) << "half a link's height out";
    }
}

TEST(QuarnKynTracksRoad, TheExampleVehicleDrivesForwardOnItsTracks) {
    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    const std::optional<Result> result = loadExampleInto(simulation, "tracked_vehicle.quarn");
    ASSERT_TRUE(result->errors().empty()) << ::testing::PrintToString(lines(result->errors()));
    const auto& tracks = result->quarn_to_kyn_mapper()->getTracks();
    ASSERT_EQ(tracks.size(), 2u);
    for (const auto& track : tracks) {
        EXPECT_EQ(track->getWheels().size(), 4u);
        EXPECT_EQ(track->nodes().size(), 64u);
    }
    kyn::RigidBody* hull = result->assembly()->getRigidBody(kyn::Name("Vehicle.hull"));
    ASSERT_NE(hull, nullptr);
    const kyn::Vec3 start = hull->getPosition();
    EXPECT_NEAR(start.z(), 0.35, 1e-9) << "the vehicle's y axis is the world's z";

    const double seconds = 4;
    for (int i = 0; i < int(seconds / simulation->getTimeStep()); ++i) {
        simulation->stepForward();
    }
    const kyn::Vec3 moved = hull->getPosition() - start;
    // The belts run at 2 rad/s times 0.32 m; the vehicle needs a moment to get going.
    const double full = 2 * 0.32 * seconds;
    EXPECT_GT(moved.x(), 0.6 * full) << "forward";
    EXPECT_LT(moved.x(), 1.05 * full);
    EXPECT_LT(std::abs(moved.y()), 0.05 * full) << "straight ahead";
    EXPECT_LT(std::abs(moved.z()), 0.05) << "on its tracks, neither sunk nor lifted";
    // Upright: the hull's up axis still points up.
    const kyn::Vec3 up = hull->getFrame()->transformVectorToWorld(kyn::Vec3::Y_AXIS());
    EXPECT_GT(up.z(), 0.99);
    // The belts stay closed around their wheels (gaps of 1.5 cm at most between links 14 cm
    // long, the loop's hinges stretched by the drive).
    for (const auto& track : tracks) {
        const auto& nodes = track->nodes();
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const auto& node = *nodes[i];
            const kyn::Vec3 end = kyn::Vec3(0, 0, node.getLength()) * node.getRigidBody()->getFrame()->getMatrix();
            EXPECT_LT((end - nodes[(i + 1) % nodes.size()]->getRigidBody()->getPosition()).length(), 0.02) << i;
        }
    }
}

// Equal drive on both sprockets of a symmetric vehicle: it drives straight at 1/60 s, its
// heading within 2° of where it started over 20 s. With the belts' loops swept rather than
// solved it turned 42°. What remains is a random walk of the heading (about 1° here; 2–3° for
// other small compliances of the loops): the contacts' sweeps are not converged. The veer
// shows only over many seconds, which take 3 s in a plain build and minutes under the
// sanitizers: the plain build runs it alone.
TEST(QuarnKynTracksRoad, TheExampleVehicleDrivesStraightOnEqualDrive_Slow) {
#ifdef QUARN_SANITIZER_BUILD
    GTEST_SKIP() << "20 s of the tracked vehicle: the plain build runs it";
#endif
    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    const std::optional<Result> result = loadExampleInto(simulation, "tracked_vehicle.quarn");
    ASSERT_TRUE(result->errors().empty()) << ::testing::PrintToString(lines(result->errors()));
    kyn::RigidBody* hull = result->assembly()->getRigidBody(kyn::Name("Vehicle.hull"));
    ASSERT_NE(hull, nullptr);
    double worst = 0;
    for (int i = 0; i < int(20 / simulation->getTimeStep()); ++i) {
        simulation->stepForward();
        const kyn::Vec3 ahead = hull->getFrame()->transformVectorToWorld(kyn::Vec3::X_AXIS());
        worst = std::max(worst, std::abs(std::atan2(ahead.y(), ahead.x())));
    }
    EXPECT_LT(worst, 2 * std::numbers::pi / 180);
}

}  // namespace
}  // namespace tracks_test
}  // namespace QuarnKyn
