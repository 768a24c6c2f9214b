// The Simulation, Visuals, Vehicles and Urdf bundles as wholes: their sources load without
// errors, their registration functions enter exactly their factories, and models that name their
// classes evaluate with the bundles' defaults.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BundleTestSupport.h"
#include "VehiclesTestSupport.h"
#include "bundles/Math/Vec3.h"
#include "bundles/Physics3D/Charges/Box.h"
#include "bundles/Physics3D/Bodies/Inertia.h"
#include "bundles/Physics3D/Charges/Cylinder.h"
#include "bundles/Simulation.h"
#include "bundles/Simulation/CollisionGroup.h"
#include "bundles/Simulation/DisableCollisionPair.h"
#include "bundles/StandardBundles.h"
#include "bundles/Urdf.h"
#include "bundles/Vehicles.h"
#include "bundles/Vehicles/Tracks/BoxLinkDescription.h"
#include "bundles/Vehicles/Tracks/BoxLinkVariation.h"
#include "bundles/Vehicles/Tracks/FixedLinkCountBelt.h"
#include "bundles/Vehicles/Tracks/RigidCylindricalIdler.h"
#include "bundles/Vehicles/Tracks/RigidCylindricalRoadWheelBody.h"
#include "bundles/Vehicles/Tracks/RigidCylindricalRoller.h"
#include "bundles/Vehicles/Tracks/RigidCylindricalSprocket.h"
#include "bundles/Vehicles/Tracks/SinusoidalVariation.h"
#include "bundles/Vehicles/Tracks/System.h"
#include "bundles/Visuals.h"
#include "bundles/Visuals/Geometries/Box.h"

namespace Quarn::Vehicles {
namespace {

namespace fs = std::filesystem;
using Core::Object;
using Testing::VehiclesBundles::ClassRow;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The bundle sources and, one level up, the examples are both located from this directory. The
// tests move from loading those sources, through registration, to evaluated models read with typed
// accessors. The ClassRow tables drive the registration test and the model that names every class,
// so they have to be kept in step with the bundles.
const fs::path kBundles = Testing::VehiclesBundles::bundlesDir();

fs::path manifestOf(const std::string& bundle) {
    // Manifests are read from the build tree, so the bundles must have been generated before the
    // tests run. For Urdf the path ends in generated/bundles/Urdf/Urdf.manifest.
    return fs::path(QUARN_BINARY_DIR) / "generated" / "bundles" / bundle / (bundle + ".manifest");
}

TEST(VehiclesBundlesTest, TheBundleSourcesLoadAndAnalyseWithoutErrors) {
    // The returned names must match completely and in this order, so an extra, absent or reordered
    // name fails.
    EXPECT_THAT(Testing::expectBundleLoadsWithoutErrors(kBundles, "Simulation"), ElementsAre("Math", "Physics"));
    EXPECT_THAT(Testing::expectBundleLoadsWithoutErrors(kBundles, "Visuals"), ElementsAre("Math"));
    EXPECT_THAT(Testing::expectBundleLoadsWithoutErrors(kBundles, "Vehicles"),
                ElementsAre("Math", "Physics", "Physics3D"));
    EXPECT_TRUE(Testing::expectBundleLoadsWithoutErrors(kBundles, "Urdf").empty());
}

// Each bundle registers its factories in the byte order of their keys and nothing else; a
// second call changes nothing, and classes named alike in two bundles stay apart.
TEST(VehiclesBundlesTest, EachRegistrationEntersExactlyItsFactoriesInKeyOrder) {
    // Function pointers let one loop drive all the bundles. The count is written out separately
    // from the class table, so a class dropped from both the table and the bundle is still
    // noticed. Adding a class means a new row and a higher count. The table is held by reference
    // and must outlive the array.
    struct Bundle {
        std::string name;
        void (*registration)(Core::EvaluatorContext*);
        std::size_t (*methodTableEntries)();
        const std::vector<ClassRow>& classes;
        std::size_t count;
    };
    const Bundle bundles[] = {
        {"Simulation", Simulation_register_factories, Simulation_method_table_entries,
         Testing::VehiclesBundles::simulationClasses(), 2},
        {"Visuals", Visuals_register_factories, Visuals_method_table_entries,
         Testing::VehiclesBundles::visualsClasses(), 8},
        {"Vehicles", Vehicles_register_factories, Vehicles_method_table_entries,
         Testing::VehiclesBundles::vehiclesClasses(), 21},
        {"Urdf", Urdf_register_factories, Urdf_method_table_entries, Testing::VehiclesBundles::urdfClasses(), 1},
    };
    // This context is filled by the combined registration and serves as a second check: a bundle
    // that registers correctly alone but is left out of the standard set fails below.
    Core::EvaluatorContext standard;
    Bundles::registerStandardBundles(&standard);
    for (const auto& bundle : bundles) {
        SCOPED_TRACE(bundle.name);
        // A wrong count ends the whole test here, before the later bundles are looked at.
        ASSERT_EQ(bundle.classes.size(), bundle.count);
        std::vector<std::string> expected;
        for (const auto& row : bundle.classes) {
            // For the key Visuals::Geometries::Box the line reads "register Factory
            // Visuals::Geometries::Box Quarn::Visuals::Geometries::Box__factory__create". The
            // function name is the key with Quarn:: in front and the suffix behind.
            expected.push_back("register Factory " + row.key + " Quarn::" + row.key + "__factory__create");
        }
        // The matcher compares positions as well as contents, so the rows of each table must stand
        // in the order of the manifest.
        EXPECT_THAT(Testing::manifestLines(manifestOf(bundle.name), "register "), ElementsAreArray(expected));

        Core::EvaluatorContext context;
        bundle.registration(&context);
        // This has to be a copy taken between the two calls; a reference would compare the entries
        // with themselves and pass whatever the second call did.
        auto first = context.factories;
        bundle.registration(&context);
        EXPECT_EQ(context.factories, first);
        // The size together with the lookups below proves that the keys are exactly those of the
        // table: none can be absent, and an extra one would raise the size.
        EXPECT_EQ(context.factories.size(), bundle.count);
        for (const auto& row : bundle.classes) {
            EXPECT_TRUE(context.factories.contains(row.key)) << row.key;
            EXPECT_TRUE(standard.factories.contains(row.key)) << row.key;
        }
        // These bundles bring classes only. A native function or operator added to one of them
        // would show up here or in its method table count.
        EXPECT_TRUE(context.staticMethods.empty());
        EXPECT_TRUE(context.binaryOperators.empty());
        EXPECT_TRUE(context.unaryOperators.empty());
        EXPECT_EQ(bundle.methodTableEntries(), 0u);
    }
    // Alike names, different classes.
    EXPECT_EQ(standard.findFactory("Visuals::Geometries::Box")()->getTypeList().back(),
              "Quarn::Visuals::Geometries::Box");
    // The type list of an object ends with its own class, so creating one through the factory
    // reveals a key bound to the class of the same short name in the other bundle.
    EXPECT_EQ(standard.findFactory("Physics3D::Charges::Box")()->getTypeList().back(), "Quarn::Physics3D::Charges::Box");
    EXPECT_EQ(standard.findFactory("Vehicles::Tracks::System")()->getTypeList().back(),
              "Quarn::Vehicles::Tracks::System");
    EXPECT_EQ(standard.findFactory("Physics3D::System")()->getTypeList().back(), "Quarn::Physics3D::System");
}

// --- evaluation --------------------------------------------------------------------------------

std::shared_ptr<Object> load(const std::string& text) {
    // Serves the models written as text in this file; the example test calls the helper itself
    // because it passes a path.
    return Testing::VehiclesBundles::loadReportingErrors(text);
}

TEST(VehiclesBundlesTest, AModelNamingEveryClassEvaluatesWithTheBundleDefaults) {
    std::string text = "M:\n";
    std::vector<const ClassRow*> rows;
    for (const auto* table : Testing::VehiclesBundles::allTables()) {
        for (const auto& row : *table) {
            // The number is taken before the row is stored, so member m0 belongs to rows[0], m1 to
            // rows[1] and so on. Moving the push_back above this line would shift each name by one
            // against its row.
            text += "    m" + std::to_string(rows.size()) + " is " + Testing::modelNameOfKey(row.key) + "\n";
            // The pointers lead into the tables themselves, which have to stay alive until the
            // second loop is done.
            rows.push_back(&row);
        }
    }
    auto root = load(text);
    ASSERT_NE(root, nullptr);
    for (size_t i = 0; i < rows.size(); ++i) {
        auto object = root->getObject("m" + std::to_string(i));
        ASSERT_NE(object, nullptr) << rows[i]->key;
        // The complete type list is compared, bases included, so a changed base class fails even
        // when the object's own class is right.
        EXPECT_EQ(object->getTypeList(), Testing::VehiclesBundles::typeListOf(*rows[i])) << rows[i]->key;
    }
}

// The defaults that make a track usable as written: a box link of a fixed-count belt, rigid
// wheels whose cylinder follows the wheel's radius and width, groups that start empty.
TEST(VehiclesBundlesTest, TrackDefaultsFitTogether) {
    // Only the period, the idler's radius and the list of wheels are given values here; whatever
    // else is checked below comes from defaults. The belt, its link description and the height
    // variation are each replaced by a concrete class, and the casts below confirm each
    // replacement.
    auto root = load(
        "Track is Vehicles.Tracks.System:\n"
        "    belt becomes Vehicles.Tracks.FixedLinkCountBelt:\n"
        "        link_description becomes Vehicles.Tracks.BoxLinkDescription:\n"
        "            variation.height_variation becomes Vehicles.Tracks.SinusoidalVariation:\n"
        "                period: 2\n"
        "    idler is Vehicles.Tracks.RigidCylindricalIdler:\n"
        "        radius: 0.25\n"
        "    group is Simulation.CollisionGroup\n"
        "    road_wheels: [idler]\n");
    auto track = std::dynamic_pointer_cast<Tracks::System>(root);
    ASSERT_NE(track, nullptr);
    auto belt = std::dynamic_pointer_cast<Tracks::FixedLinkCountBelt>(track->belt());
    ASSERT_NE(belt, nullptr);
    // The model sets no link count, so the default has to be positive; its exact value is left
    // open.
    EXPECT_GT(belt->link_count(), 0);
    auto links = std::dynamic_pointer_cast<Tracks::BoxLinkDescription>(belt->link_description());
    ASSERT_NE(links, nullptr);
    ASSERT_NE(links->contact_geometry(), nullptr);
    ASSERT_NE(links->variation(), nullptr);
    auto height = std::dynamic_pointer_cast<Tracks::SinusoidalVariation>(links->variation()->height_variation());
    ASSERT_NE(height, nullptr);
    EXPECT_EQ(height->period(), 2.0);
    // Not set in the model, unlike the period, so this reads the default.
    EXPECT_EQ(height->additional_amplitude(), 0.0);

    ASSERT_EQ(track->road_wheels().size(), 1u);
    auto idler = std::dynamic_pointer_cast<Tracks::RigidCylindricalIdler>(track->road_wheels()[0]);
    ASSERT_NE(idler, nullptr);
    ASSERT_NE(idler->body(), nullptr);
    ASSERT_NE(idler->body()->geometry(), nullptr);
    // The model gives 0.25 to the wheel only, so finding it on the cylinder shows that the body
    // takes its radius from the wheel.
    EXPECT_EQ(idler->body()->geometry()->radius(), 0.25);
    // Neither number is written in the model; the test fixes their equality and leaves the default
    // width free to change.
    EXPECT_EQ(idler->body()->geometry()->height(), idler->width());
    EXPECT_EQ(idler->local_center_axis()->z(), 1.0);
    EXPECT_NE(idler->center_connector(), nullptr);

    // The group is a member that this model adds to the track, so it is fetched by name and cast.
    auto group = std::dynamic_pointer_cast<Simulation::CollisionGroup>(root->getObject("group"));
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->systems().empty());
    EXPECT_TRUE(group->bodies().empty());
    EXPECT_TRUE(group->geometries().empty());
}

// The example reads as the track mapping will read it: the wheels in order with their kinds and
// bodies, the belt's box links and their variation, the groups and the pair that joins them.
TEST(VehiclesBundlesTest, TheTrackedVehicleExampleReadsThroughTheAccessors) {
    auto root = Testing::VehiclesBundles::loadReportingErrors("", kBundles / ".." / "examples" / "tracked_vehicle.quarn");
    ASSERT_NE(root, nullptr);
    auto side = std::dynamic_pointer_cast<Tracks::System>(root->getObject("left"));
    ASSERT_NE(side, nullptr);
    const auto wheels = side->road_wheels();
    // Must hold before the fixed indexes 0 to 3 are used below.
    ASSERT_EQ(wheels.size(), 4u);
    EXPECT_NE(std::dynamic_pointer_cast<Tracks::RigidCylindricalSprocket>(wheels[0]), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<Tracks::RigidCylindricalRoller>(wheels[1]), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<Tracks::RigidCylindricalRoller>(wheels[2]), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<Tracks::RigidCylindricalIdler>(wheels[3]), nullptr);
    for (const auto& wheel : wheels) {
        // Radius and body are read through the common cylindrical base, so the sprocket, rollers
        // and idler share one set of checks.
        auto cylindrical = std::dynamic_pointer_cast<Tracks::CylindricalRoadWheel>(wheel);
        ASSERT_NE(cylindrical, nullptr);
        auto body = std::dynamic_pointer_cast<Tracks::RigidCylindricalRoadWheelBody>(cylindrical->body());
        ASSERT_NE(body, nullptr) << wheel->getName();
        // Checked against the wheel's own radius and not a literal, so the sizes in the example
        // may change freely.
        EXPECT_EQ(body->geometry()->radius(), cylindrical->radius()) << wheel->getName();
        EXPECT_GT(body->inertia()->mass(), 0.0) << wheel->getName();
    }
    // Names are full paths from the root of the model, and the order of the list decides which
    // wheel stands at index 1.
    EXPECT_EQ(wheels[1]->getName(), "Vehicle.left.front_wheel");

    auto belt = std::dynamic_pointer_cast<Tracks::FixedLinkCountBelt>(side->belt());
    ASSERT_NE(belt, nullptr);
    EXPECT_EQ(belt->link_count(), 64);
    auto links = std::dynamic_pointer_cast<Tracks::BoxLinkDescription>(belt->link_description());
    ASSERT_NE(links, nullptr);
    EXPECT_EQ(links->width(), 0.35);
    // The contact box has to be as wide as the link, and its width lies along z.
    EXPECT_EQ(links->contact_geometry()->size()->z(), 0.35);
    auto height = std::dynamic_pointer_cast<Tracks::SinusoidalVariation>(links->variation()->height_variation());
    ASSERT_NE(height, nullptr);
    EXPECT_EQ(height->additional_amplitude(), 0.005);
    EXPECT_EQ(height->period(), 0.7);

    // Collects by type, not by member name, so a second pair added to the example would fail the
    // count.
    auto pairs = root->getValues<Simulation::DisableCollisionPair>();
    ASSERT_EQ(pairs.size(), 1u);
    ASSERT_NE(pairs[0]->group1(), nullptr);
    ASSERT_NE(pairs[0]->group2(), nullptr);
    EXPECT_EQ(pairs[0]->group1()->getName(), "Vehicle.wheel_group");
    EXPECT_EQ(pairs[0]->group1()->systems().size(), 8u);
    // Compares pointers: the group must refer to the very wheel that the left track lists last,
    // not to an equal copy.
    EXPECT_EQ(pairs[0]->group1()->systems()[3], wheels[3]);
    // Requires the hull to be the only body in the second group. The cast gives the expected
    // vector the same element type as the accessor's result, and the elements are again compared
    // by identity.
    EXPECT_EQ(pairs[0]->group2()->bodies(), std::vector<std::shared_ptr<Physics::Bodies::Body>>{
                                                std::dynamic_pointer_cast<Physics::Bodies::Body>(root->getObject("hull"))});
}

}  // namespace
}  // namespace Quarn::Vehicles
