// The DriveTrain and Terrain bundles: their model sources load without errors, the generated
// classes against the class tables (type names, entries, object fields, every member kind), the
// registrations that enter exactly their factories, the narrowed mates of the actuators, the
// converter's two descriptions of its tables, and the order in which members initialise.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BundleTestSupport.h"
#include "ClassTableChecks.h"
#include "DriveTrainTestSupport.h"
#include "bundles/DriveTrain.h"
#include "bundles/DriveTrain/Actuator.h"
#include "bundles/DriveTrain/CombustionEngine.h"
#include "bundles/DriveTrain/EmpiricalTorqueConverter.h"
#include "bundles/DriveTrain/HingeActuator.h"
#include "bundles/DriveTrain/PrismaticActuator.h"
#include "bundles/DriveTrain/Shaft.h"
#include "bundles/DriveTrain/Signals/TorqueMotorInput.h"
#include "bundles/DriveTrain/TorqueLimitedSlipDifferential.h"
#include "bundles/DriveTrain/TorqueMotor.h"
#include "bundles/DriveTrain/VelocityRatioTorqueMultiplicationPair.h"
#include "bundles/Math/Line.h"
#include "bundles/Math/Vec3.h"
#include "bundles/Physics1D/Bodies/Inertia.h"
#include "bundles/Physics1D/Bodies/RotationalKinematics.h"
#include "bundles/Physics1D/Charges/MateConnector.h"
#include "bundles/Physics3D/Bodies/RigidBody.h"
#include "bundles/Physics3D/Interactions/Hinge.h"
#include "bundles/Physics3D/Interactions/Prismatic.h"
#include "bundles/Terrain.h"
#include "bundles/Terrain/Shovel.h"
#include "bundles/Terrain/Terrain.h"
#include "quarn/core/EvaluatorContext.h"
#include "support/Expectations.h"
#include "support/LogCapture.h"

namespace Quarn::DriveTrain {
namespace {

namespace fs = std::filesystem;
using Core::Any;
using Core::Object;
using Testing::entryNames;
using Testing::initLog;
using Testing::logged;
using Testing::objectFields;
using Testing::DriveTrainBundle::anyClassRow;
using Testing::DriveTrainBundle::create;
using Testing::DriveTrainBundle::driveTrainClasses;
using Testing::DriveTrainBundle::make;
using Testing::DriveTrainBundle::terrainClasses;
using Testing::PhysicsBundle::ClassRow;
using ::testing::ElementsAre;
using ::testing::StartsWith;

using Objects = std::vector<std::shared_ptr<Object>>;

// Climbs two levels from the test data directory to reach the model sources, as opposed to the
// generated output below.
const fs::path kBundles = fs::path(QUARN_TEST_DATA_DIR) / ".." / ".." / "bundles";
const fs::path kGenerated = fs::path(QUARN_BINARY_DIR) / "generated" / "bundles";
// Hands the shared checks a way to find a row and a way to create an object. The lookup also
// covers the base bundles, which the checks need for inherited members.
const Testing::ClassTables kTables{anyClassRow, create};

// Both bundles' classes, DriveTrain's first.
std::vector<ClassRow> allRows() {
    // Starts from a copy, because the table itself is a shared constant that must not grow. Both
    // iterators of the insert come from the same static vector, since each call of terrainClasses
    // returns the same one.
    std::vector<ClassRow> rows = driveTrainClasses();
    rows.insert(rows.end(), terrainClasses().begin(), terrainClasses().end());
    return rows;
}

// --- the bundles and their registration ------------------------------------------------------

TEST(DriveTrainBundleTest, BothBundlesLoadWithZeroErrorsAndNameEveryBundleTheyNeed) {
    // The check returns the names of the bundles that were needed. Terrain's list below lacks
    // Physics1D, so a one-dimensional type entering its models would show up here.
    EXPECT_THAT(Testing::expectBundleLoadsWithoutErrors(kBundles, "DriveTrain"),
                ElementsAre("Math", "Physics", "Physics1D", "Physics3D"));
    EXPECT_THAT(Testing::expectBundleLoadsWithoutErrors(kBundles, "Terrain"), ElementsAre("Math", "Physics", "Physics3D"));
}

// One bundle's expected rows next to its generated entry points, so that both bundles run through
// the same loop.
struct BundleCase {
    std::string name;
    // A reference is enough because the tables are static and outlive the cases.
    const std::vector<ClassRow>& rows;
    void (*registerFactories)(Core::EvaluatorContext*);
    std::size_t (*methodTableEntries)();
};

// Compares three sources for each bundle: the table, the generated manifest and the factories that
// registration really enters. A class added to one but not to the others makes the test fail.
TEST(DriveTrainBundleTest, RegistrationEntersExactlyTheTableKeysInKeyOrderAndRepeatsIdentically) {
    const BundleCase bundles[] = {
        {"DriveTrain", driveTrainClasses(), DriveTrain_register_factories, DriveTrain_method_table_entries},
        {"Terrain", terrainClasses(), Terrain_register_factories, Terrain_method_table_entries},
    };
    for (const auto& bundle : bundles) {
        SCOPED_TRACE(bundle.name);
        // For DriveTrain this gives generated/bundles/DriveTrain/DriveTrain.manifest.
        const fs::path manifest = kGenerated / bundle.name / (bundle.name + ".manifest");
        Testing::expectManifestListsTheTable(manifest, bundle.rows);
        std::vector<std::string> keys;
        std::vector<std::string> registrations;
        for (const auto& row : bundle.rows) {
            keys.push_back(row.key);
            // For DriveTrain::Gear the expected line is "register Factory DriveTrain::Gear
            // Quarn::DriveTrain::Gear__factory__create".
            registrations.push_back("register Factory " + row.key + " Quarn::" + row.key + "__factory__create");
        }
        // The table itself must be sorted, because the registered names are sorted further down
        // and then compared with these keys position by position.
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
        EXPECT_EQ(Testing::manifestLines(manifest, "register "), registrations);

        Core::EvaluatorContext context;
        // Capturing starts just before the call, so the empty log speaks for the registration
        // alone.
        Testing::LogCapture log;
        bundle.registerFactories(&context);
        EXPECT_TRUE(log.lines().empty());
        std::vector<std::string> registered;
        for (const auto& [key, factory] : context.factories) {
            registered.push_back(key);
        }
        // Sorting makes the comparison independent of the order in which the factory map is
        // walked. The order of registration is checked through the manifest lines instead.
        std::sort(registered.begin(), registered.end());
        EXPECT_EQ(registered, keys);
        // These classes bring factories and nothing else, so the other tables of a context that
        // started empty must still be empty.
        EXPECT_TRUE(context.staticMethods.empty());
        EXPECT_TRUE(context.binaryOperators.empty());
        EXPECT_TRUE(context.unaryOperators.empty());
        EXPECT_EQ(bundle.methodTableEntries(), 0u);

        // Taken as a copy: a reference would follow the second registration and the comparison
        // would hold whatever it changed.
        const auto before = context.factories;
        bundle.registerFactories(&context);
        EXPECT_EQ(context.factories, before);
    }

    // Keys are matched exactly: a port is found under its family only.
    Core::EvaluatorContext context;
    // A fresh context holding DriveTrain alone. The full key is found, while leaving out either
    // "Signals::" or the leading "DriveTrain::" finds nothing.
    DriveTrain_register_factories(&context);
    EXPECT_NE(context.findFactory("DriveTrain::Signals::GearTorqueOutput"), nullptr);
    EXPECT_EQ(context.findFactory("DriveTrain::GearTorqueOutput"), nullptr);
    EXPECT_EQ(context.findFactory("Signals::GearTorqueOutput"), nullptr);
}

// --- the class tables ------------------------------------------------------------------------

TEST(DriveTrainBundleTest, FreshObjectsListTheirTypesEntriesAndEmptyObjectFields) {
    // The shared check covers each row, and the lists after the loop pin down single classes
    // literally, so an error common to the table and the check can still be noticed.
    for (const auto& row : allRows()) {
        Testing::expectFreshObjectMatchesItsRow(row, kTables);
        // No class has natives: every call is logged and answers Undefined.
        auto object = create(row.key);
        // Created after the object, so that it records the call and not the construction. Gear has
        // a member named ratio, and even there the call finds no method.
        Testing::LogCapture log;
        EXPECT_TRUE(object->callDynamic("ratio", {Any(1.0)}).isUndefined());
        EXPECT_THAT(log.texts(spdlog::level::err), ElementsAre("ratio was not found and will return Any::Undefined"));
    }
    // The orders the readers of these objects rely on, spelled out.
    EXPECT_THAT(create("DriveTrain::TorqueLimitedSlipDifferential")->getTypeList(),
                ElementsAre("Quarn::Core::Object", "Quarn::Physics::Interactions::Interaction",
                            "Quarn::Physics1D::Interactions::Mate", "Quarn::DriveTrain::Differential",
                            "Quarn::DriveTrain::TorqueLimitedSlipDifferential"));
    EXPECT_THAT(create("DriveTrain::HingeActuator")->getTypeList(),
                ElementsAre("Quarn::Core::Object", "Quarn::DriveTrain::Actuator", "Quarn::DriveTrain::HingeActuator"));
    // Entries are merged over the whole base chain and sorted by name: breakaway_torque is the
    // class's own, drive_shaft and gear_ratio come from Differential, and charges and enabled from
    // further up.
    EXPECT_THAT(entryNames(*create("DriveTrain::TorqueLimitedSlipDifferential")),
                ElementsAre("breakaway_torque", "charges", "drive_shaft", "enabled", "gear_ratio", "left_axle_shaft",
                            "right_axle_shaft"));
    // The class adds no member of its own, so these four are all inherited.
    EXPECT_THAT(entryNames(*create("DriveTrain::TorqueMotor")),
                ElementsAre("charges", "enabled", "max_effort", "min_effort"));
    // An input lists a reference_id and a type besides its own member, whereas the output on the
    // next line has the type only.
    EXPECT_THAT(entryNames(*create("DriveTrain::Signals::TorqueMotorInput")), ElementsAre("motor", "reference_id", "type"));
    EXPECT_THAT(entryNames(*create("DriveTrain::Signals::GearTorqueOutput")), ElementsAre("gear", "type"));
    EXPECT_THAT(entryNames(*create("Terrain::Terrain")),
                ElementsAre("element_size", "inertia", "kinematics", "max_depth", "num_elements_x", "num_elements_y"));
    // Objects(4) is a vector of four null pointers: an unset object member still takes its place
    // in the list.
    EXPECT_EQ(objectFields(*create("DriveTrain::Shaft")), Objects(4));  // inertia, input, kinematics, output
    // The entry charges shown above does not count as an object field, so the list is empty here
    // and not one null.
    EXPECT_TRUE(objectFields(*create("DriveTrain::TorqueMotor")).empty());
    // Five factor pairs and seven multiplier pairs make twelve. The two list members add nothing
    // to the count.
    EXPECT_EQ(objectFields(*create("DriveTrain::EmpiricalTorqueConverter")), Objects(12));
}

TEST(DriveTrainBundleTest, EveryMemberStoresItsKindAndRefusesOthersKeepingItsValue) {
    // Inherited members are part of the picture too, which is why the check receives the lookup in
    // kTables and not just the row.
    for (const auto& row : allRows()) {
        Testing::expectEveryMemberStoresItsKindAndRefusesOthers(row, kTables);
    }
}

// Follows writes by name into typed storage and back. An Int is widened for a Real member, an
// inherited member is reached through the derived object, and a name differing in case is a
// different name.
TEST(DriveTrainBundleTest, MembersAnswerByTheirExactNameAndTheBaseChainAnswersTheRest) {
    auto engine = make<CombustionEngine>("DriveTrain::CombustionEngine");
    EXPECT_EQ(engine->max_torque(), 0.0);  // scalars start at zero until the model sets them
    // Written as the Int 300 and read back below as the Real 300.0, since the member's kind
    // decides what is stored.
    engine->setDynamic("max_torque", Any(300L));
    engine->setDynamic("max_torque_RPM", Any(4500.0));
    // CombustionEngine does not declare max_effort, so this write has to travel up to the base
    // class.
    engine->setDynamic("max_effort", Any(50.0));
    EXPECT_EQ(engine->getDynamic("max_torque"), Any(300.0));
    EXPECT_EQ(engine->getDynamic("max_torque_RPM"), Any(4500.0));
    EXPECT_EQ(engine->max_effort(), 50.0);
    // Undefined at this point because nothing has been stored under the upper-case name yet. The
    // write that follows creates a separate dynamic value and leaves the 300.0 of the real member
    // alone.
    EXPECT_TRUE(engine->getDynamic("MAX_TORQUE").isUndefined());
    engine->setDynamic("MAX_TORQUE", Any(1.0));  // no member: kept among the dynamic members
    EXPECT_EQ(engine->getDynamic("MAX_TORQUE"), Any(1.0));
    EXPECT_EQ(engine->max_torque(), 300.0);

    auto motor = make<TorqueMotor>("DriveTrain::TorqueMotor");
    motor->setDynamic("min_effort", Any(-5L));
    EXPECT_EQ(motor->getDynamic("min_effort"), Any(-5.0));
    EXPECT_EQ(motor->min_effort(), -5.0);

    // A port answers its kind and reference from the Physics port it derives from.
    auto input = make<Signals::TorqueMotorInput>("DriveTrain::Signals::TorqueMotorInput");
    // A fresh port already answers a type, the Int 0, and not Undefined.
    EXPECT_EQ(input->getDynamic("type"), Any(0L));
    input->setDynamic("type", Any(9L));
    input->setDynamic("reference_id", Any::fromString("wheel_torque"));
    EXPECT_EQ(input->getDynamic("type"), Any(9L));
    EXPECT_EQ(input->getDynamic("reference_id"), Any::fromString("wheel_torque"));
    // Both bundles have a class called TorqueMotor. The object is accepted without an exception,
    // but the typed member stays null because the class is not the one it holds.
    input->setDynamic("motor", Any::fromObject(create("Physics3D::Interactions::TorqueMotor")));  // the other one
    EXPECT_EQ(input->motor(), nullptr);
    input->setDynamic("motor", Any::fromObject(motor));
    EXPECT_EQ(input->motor(), motor);
}

// --- narrowed mates --------------------------------------------------------------------------

TEST(DriveTrainBundleTest, ActuatorsKeepOnlyTheMatesOfTheirKind) {
    // One pairing of an actuator class with a mate class, and whether the mate is still there
    // after being set.
    struct Case {
        std::string actuator;
        std::string mate;
        bool kept;
    };
    // Covers the exact class, a more special one such as DampedElasticHinge, and a sibling such as
    // Prismatic on a hinge actuator. The plain Actuator takes them all, down to the bare Mate.
    const Case cases[] = {
        {"DriveTrain::Actuator", "Physics3D::Interactions::Hinge", true},
        {"DriveTrain::Actuator", "Physics3D::Interactions::Prismatic", true},
        {"DriveTrain::Actuator", "Physics3D::Interactions::Lock", true},
        {"DriveTrain::Actuator", "Physics3D::Interactions::Mate", true},
        {"DriveTrain::HingeActuator", "Physics3D::Interactions::Hinge", true},
        {"DriveTrain::HingeActuator", "Physics3D::Interactions::DampedElasticHinge", true},
        {"DriveTrain::HingeActuator", "Physics3D::Interactions::Prismatic", false},
        {"DriveTrain::HingeActuator", "Physics3D::Interactions::Cylindrical", false},
        {"DriveTrain::PrismaticActuator", "Physics3D::Interactions::Prismatic", true},
        {"DriveTrain::PrismaticActuator", "Physics3D::Interactions::ElasticPrismatic", true},
        {"DriveTrain::PrismaticActuator", "Physics3D::Interactions::Hinge", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.actuator + " <- " + c.mate);
        // Held as the base class on purpose, so that mate_3d() below is Actuator's own accessor
        // even for the two narrowed classes.
        auto actuator = make<Actuator>(c.actuator);
        auto connector = create("Physics1D::Charges::MateConnector");
        auto mate = create(c.mate);
        // Without a mate the refused cases would pass for the wrong reason, as a null is what they
        // expect.
        ASSERT_NE(mate, nullptr);
        actuator->setDynamic("connector_1d", Any::fromObject(connector));
        actuator->setDynamic("mate_3d", Any::fromObject(mate));
        // A refused mate reads as null. For HingeActuator with a Cylindrical, expected is null,
        // and the connector set beside it must survive.
        const std::shared_ptr<Object> expected = c.kept ? mate : nullptr;
        EXPECT_EQ(actuator->mate_3d(), expected);  // the one storage, as the base class sees it
        EXPECT_EQ(actuator->getDynamic("mate_3d"), c.kept ? Any::fromObject(mate) : Any());
        // A refused mate does not shorten the list: the connector stays first and the second place
        // is null. The narrowed class declares mate_3d again, yet it is listed once.
        EXPECT_EQ(objectFields(*actuator), (Objects{connector, expected}));
        std::vector<std::pair<std::string, Any>> entries;
        actuator->extractEntriesTo(entries);
        EXPECT_EQ(entries, (std::vector<std::pair<std::string, Any>>{{"connector_1d", Any::fromObject(connector)},
                                                                     {"mate_3d", Any::fromObject(expected)}}));
    }

    // A hinge actuator given a prismatic mate reads it empty and does not initialise it.
    initLog().clear();
    auto actuator = make<HingeActuator>("DriveTrain::HingeActuator");
    actuator->setDynamic("mate_3d", Any::fromObject(logged<Physics3D::Interactions::Prismatic>("prismatic")));
    EXPECT_EQ(actuator->mate_3d(), nullptr);
    // The actuator is made without logging, so the only name that could appear in the log is the
    // prismatic mate's.
    actuator->triggerOnInit();
    EXPECT_TRUE(initLog().empty());
    // A value that is no object is refused and the mate stays as it was.
    auto hinge = create("Physics3D::Interactions::Hinge");
    actuator->setDynamic("mate_3d", Any::fromObject(hinge));
    // An object of the wrong class is dropped quietly, but a Real throws. The hinge set just
    // before must survive the throw, which the next check confirms.
    Testing::expectThrowsMessage([&] { actuator->setDynamic("mate_3d", Any(1.0)); }, "Any does not represent an Object");
    EXPECT_EQ(actuator->mate_3d(), hinge);
}

// --- the torque converter's tables -----------------------------------------------------------

TEST(DriveTrainBundleTest, ConverterListsKeepTheirLengthFailWholeAndAreIndependentOfTheNumberedPairs) {
    auto converter = make<EmpiricalTorqueConverter>("DriveTrain::EmpiricalTorqueConverter");
    auto first = create("DriveTrain::VelocityRatioTorqueMultiplicationPair");
    auto third = create("DriveTrain::VelocityRatioTorqueMultiplicationPair");
    auto factor = create("DriveTrain::VelocityRatioGeometryFactorPair");
    // The middle element is an object of the other pair class. It becomes null in its place, so
    // third keeps index 2 and does not slide to 1.
    converter->setDynamic("velocity_ratio_torque_multiplier_list",
                          Any::fromArray({Any::fromObject(first), Any::fromObject(factor), Any::fromObject(third)}));
    converter->setDynamic("velocity_ratio_geometry_factor_list", Any::fromArray({Any::fromObject(factor)}));
    const auto multipliers = converter->velocity_ratio_torque_multiplier_list();
    // Stops the test here on a wrong length, because the lines below index up to 2.
    ASSERT_EQ(multipliers.size(), 3u);
    EXPECT_EQ(multipliers[0], first);
    EXPECT_EQ(multipliers[1], nullptr);  // the other pair class
    EXPECT_EQ(multipliers[2], third);
    // Read back dynamically, the null in the middle appears as Undefined.
    const Any listed = Any::fromArray({Any::fromObject(first), Any(), Any::fromObject(third)});
    EXPECT_EQ(converter->getDynamic("velocity_ratio_torque_multiplier_list"), listed);

    // The numbered pairs are separate members: the lists leave them empty, and they leave the lists.
    EXPECT_EQ(objectFields(*converter), Objects(12));
    converter->setDynamic("mult_pair1", Any::fromObject(first));
    converter->setDynamic("factor_pair5", Any::fromObject(factor));
    EXPECT_EQ(converter->mult_pair1(), first);
    EXPECT_EQ(converter->getDynamic("velocity_ratio_torque_multiplier_list"), listed);
    // The list had one factor before factor_pair5 was set and must still have one.
    EXPECT_EQ(converter->velocity_ratio_geometry_factor_list().size(), 1u);

    // A failing conversion leaves a list exactly as it was.
    Testing::expectRuntimeErrors(std::vector<Testing::ErrorCase>{
        {"a Real for the list",
         [&] { converter->setDynamic("velocity_ratio_torque_multiplier_list", Any(2.0)); },
         "Any does not represent an Array"},
        {"an element that is no object",
         [&] {
             // The first element is valid and the second is not. A conversion that stored elements
             // as it went would leave third at the front, so the whole array has to convert before
             // the list is replaced.
             converter->setDynamic("velocity_ratio_torque_multiplier_list", Any::fromArray({Any::fromObject(third), Any(1L)}));
         },
         "Any does not represent an Object"},
        {"a Real for the other list", [&] { converter->setDynamic("velocity_ratio_geometry_factor_list", Any(2.0)); },
         "Any does not represent an Array"},
    });
    // Checked once after all three failures, against the contents from before the first one.
    EXPECT_EQ(converter->getDynamic("velocity_ratio_torque_multiplier_list"), listed);
    EXPECT_EQ(converter->getDynamic("velocity_ratio_geometry_factor_list"), Any::fromArray({Any::fromObject(factor)}));

    // Initialisation reaches the numbered pairs, never the entries of the lists.
    initLog().clear();
    // A new converter, because the pairs held by the first one are not logged and would tell
    // nothing.
    auto fresh = make<EmpiricalTorqueConverter>("DriveTrain::EmpiricalTorqueConverter");
    fresh->setDynamic("velocity_ratio_torque_multiplier_list",
                      Any::fromArray({Any::fromObject(logged<VelocityRatioTorqueMultiplicationPair>("listed"))}));
    // Set in the order 7, then 2, while the log must show 2, then 7: declaration order counts, not
    // the order of assignment. If list entries were initialised, "listed" would appear as well.
    fresh->setDynamic("mult_pair7", Any::fromObject(logged<VelocityRatioTorqueMultiplicationPair>("mult_pair7")));
    fresh->setDynamic("mult_pair2", Any::fromObject(logged<VelocityRatioTorqueMultiplicationPair>("mult_pair2")));
    fresh->triggerOnInit();
    EXPECT_THAT(initLog(), ElementsAre("mult_pair2", "mult_pair7"));
}

// --- initialisation --------------------------------------------------------------------------

TEST(DriveTrainBundleTest, MembersInitialiseInDeclarationOrderBeforeTheirHolderAndOnceEach) {
    // Builds a shaft whose four members log under names such as "shaft.input". They are set in the
    // reverse of the expected order, so a pass cannot come from the order of assignment.
    auto shaftWithMembers = [](const std::string& tag) {
        auto shaft = logged<Shaft>(tag);
        shaft->setDynamic("output", Any::fromObject(logged<Physics1D::Charges::MateConnector>(tag + ".output")));
        shaft->setDynamic("input", Any::fromObject(logged<Physics1D::Charges::MateConnector>(tag + ".input")));
        shaft->setDynamic("kinematics",
                          Any::fromObject(logged<Physics1D::Bodies::RotationalKinematics>(tag + ".kinematics")));
        shaft->setDynamic("inertia", Any::fromObject(logged<Physics1D::Bodies::Inertia>(tag + ".inertia")));
        return shaft;
    };
    initLog().clear();
    shaftWithMembers("shaft")->triggerOnInit();
    // Shaft's own input and output come first, then kinematics and inertia from its base, and the
    // shaft itself last, when its members are ready.
    EXPECT_THAT(initLog(), ElementsAre("shaft.input", "shaft.output", "shaft.kinematics", "shaft.inertia", "shaft"));

    // A shaft named by a differential and held by the model too initialises once.
    initLog().clear();
    auto differential = logged<TorqueLimitedSlipDifferential>("differential");
    auto drive = logged<Shaft>("drive");
    differential->setDynamic("right_axle_shaft", Any::fromObject(logged<Shaft>("right")));
    differential->setDynamic("left_axle_shaft", Any::fromObject(logged<Shaft>("left")));
    differential->setDynamic("drive_shaft", Any::fromObject(drive));
    // A plain Object stands in for the model and keeps both values as dynamic members. The drive
    // shaft can thus be reached in two ways, directly as axle and through the differential.
    auto root = std::make_shared<Object>();
    root->setDynamic("axle", Any::fromObject(drive));
    root->setDynamic("differential", Any::fromObject(differential));
    root->triggerOnInit();
    // Traced: axle initialises drive, then the differential finds drive already done, goes on to
    // left and right, and logs itself last. Without the once-only rule drive would appear a second
    // time.
    EXPECT_THAT(initLog(), ElementsAre("drive", "left", "right", "differential"));

    // A hinge actuator reaches its hinge twice (narrowed, then through Actuator): one onInit.
    initLog().clear();
    auto actuator = logged<HingeActuator>("actuator");
    actuator->setDynamic("connector_1d", Any::fromObject(logged<Physics1D::Charges::MateConnector>("connector")));
    actuator->setDynamic("mate_3d", Any::fromObject(logged<Physics3D::Interactions::Hinge>("hinge")));
    actuator->triggerOnInit();
    // The hinge precedes the connector although Actuator declares the connector first, because the
    // derived class's own mate_3d is handled before the members of its base.
    EXPECT_THAT(initLog(), ElementsAre("hinge", "connector", "actuator"));

    // A port initialises its unit first.
    initLog().clear();
    auto port = logged<Signals::TorqueMotorInput>("port");
    port->setDynamic("motor", Any::fromObject(logged<TorqueMotor>("motor")));
    port->triggerOnInit();
    EXPECT_THAT(initLog(), ElementsAre("motor", "port"));

    // A shovel initialises its members in declaration order but lists them in name order.
    initLog().clear();
    auto shovel = logged<Terrain::Shovel>("shovel");
    auto direction = logged<Math::Vec3>("cutting_direction");
    auto cutting = logged<Math::Line>("cutting_edge");
    auto top = logged<Math::Line>("top_edge");
    auto body = logged<Physics3D::Bodies::RigidBody>("body");
    // The members are set from last to first in declaration order, so that the expected log cannot
    // simply mirror these calls.
    shovel->setDynamic("cutting_direction", Any::fromObject(direction));
    shovel->setDynamic("cutting_edge", Any::fromObject(cutting));
    shovel->setDynamic("top_edge", Any::fromObject(top));
    shovel->setDynamic("body", Any::fromObject(body));
    shovel->triggerOnInit();
    EXPECT_THAT(initLog(), ElementsAre("body", "top_edge", "cutting_edge", "cutting_direction", "shovel"));
    // By name the order is body, cutting_direction, cutting_edge, top_edge, which differs from the
    // log above after the first place. Code must not take one order for the other.
    EXPECT_EQ(objectFields(*shovel), (Objects{body, direction, cutting, top}));
}

// --- terrain ---------------------------------------------------------------------------------

TEST(DriveTrainBundleTest, TerrainKeepsItsGridNumbersAndOnlyThreeDimensionalKinematics) {
    // Numbers convert in one direction only: an Int is accepted for the Real element_size, but a
    // Real is refused for the Int num_elements_x even when it is whole, like 12.0.
    auto terrain = make<Terrain::Terrain>("Terrain::Terrain");
    terrain->setDynamic("num_elements_x", Any(10L));
    Testing::expectThrowsMessage([&] { terrain->setDynamic("num_elements_x", Any(12.0)); },
                                 "Any does not represent an Int");
    // Still 10, since the refused 12.0 must not touch the stored value.
    EXPECT_EQ(terrain->getDynamic("num_elements_x"), Any(10L));
    terrain->setDynamic("element_size", Any(2L));
    EXPECT_EQ(terrain->getDynamic("element_size"), Any(2.0));
    EXPECT_EQ(terrain->element_size(), 2.0);

    // The member kinematics is inherited from the three-dimensional Body, so the one-dimensional
    // class does not fit. It is dropped without an exception and the member reads as Undefined.
    terrain->setDynamic("kinematics", Any::fromObject(create("Physics1D::Bodies::RotationalKinematics")));
    EXPECT_EQ(terrain->kinematics(), nullptr);
    EXPECT_TRUE(terrain->getDynamic("kinematics").isUndefined());
    auto kinematics = create("Physics3D::Bodies::Kinematics");
    terrain->setDynamic("kinematics", Any::fromObject(kinematics));
    EXPECT_EQ(terrain->getDynamic("kinematics"), Any::fromObject(kinematics));

    auto shovel = make<Terrain::Shovel>("Terrain::Shovel");
    // The base class Body is not enough where a RigidBody is asked for: narrowing accepts the
    // class itself or something more special, not something more general.
    shovel->setDynamic("body", Any::fromObject(create("Physics3D::Bodies::Body")));  // a body, but not rigid
    shovel->setDynamic("top_edge", Any::fromObject(Math::Vec3::fromXYZ(0, 0, 1)));
    EXPECT_EQ(shovel->body(), nullptr);
    EXPECT_EQ(shovel->top_edge(), nullptr);
    // Two members were refused and two never set, and each still holds a null place, giving four.
    EXPECT_EQ(objectFields(*shovel), Objects(4));
}

}  // namespace
}  // namespace Quarn::DriveTrain
