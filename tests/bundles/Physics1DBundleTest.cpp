// The Physics1D bundle: its model sources load without errors, its generated classes against the
// class tables (type names, entries, object fields), the narrowed inertia, kinematics and
// charges, the ports' references, and the registration that enters exactly its 17 factories.
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BundleTestSupport.h"
#include "ClassTableChecks.h"
#include "Physics1DTestSupport.h"
#include "PhysicsTestSupport.h"
#include "bundles/Math.h"
#include "bundles/Physics.h"
#include "bundles/Physics1D.h"
#include "bundles/Physics1D/Bodies/Body.h"
#include "bundles/Physics1D/Bodies/Inertia.h"
#include "bundles/Physics1D/Bodies/LinearBody.h"
#include "bundles/Physics1D/Bodies/LinearKinematics.h"
#include "bundles/Physics1D/Bodies/RotationalBody.h"
#include "bundles/Physics1D/Bodies/RotationalKinematics.h"
#include "bundles/Physics1D/Charges/LinearConnector.h"
#include "bundles/Physics1D/Charges/MateConnector.h"
#include "bundles/Physics1D/Charges/RotationalConnector.h"
#include "bundles/Physics1D/Interactions/Mate.h"
#include "bundles/Physics1D/Interactions/RotationalVelocityMotor.h"
#include "bundles/Physics1D/Interactions/VelocityMotor.h"
#include "bundles/Physics1D/Signals/RotationalBodyAngleOutput.h"
#include "bundles/Physics1D/Signals/RotationalVelocityMotor1DVelocityInput.h"
#include "bundles/StandardBundles.h"
#include "quarn/core/EvaluatorContext.h"
#include "support/Expectations.h"
#include "support/LogCapture.h"

namespace Quarn::Physics1D {
namespace {

namespace fs = std::filesystem;
using Core::Any;
using Core::Object;
using Testing::entryNames;
using Testing::objectFields;
using Testing::PhysicsBundle::ClassRow;
using Testing::PhysicsBundle::MemberRow;
using Testing::Physics1DBundle::physics1DClasses;
using ::testing::ElementsAre;

// The bundle sources are found relative to the test data directory, two levels up, while the
// manifest below comes from the build tree, so it must have been generated before these tests run.
const fs::path kBundles = fs::path(QUARN_TEST_DATA_DIR) / ".." / ".." / "bundles";
const fs::path kManifest =
    fs::path(QUARN_BINARY_DIR) / "generated" / "bundles" / "Physics1D" / "Physics1D.manifest";

// Searches the Physics1D table first and then the Physics table, because a Physics1D class may
// name a base from the other bundle. Keys carry no "Quarn::" prefix. The result refers to a row
// inside the table, and a key found in neither throws, so a misspelled base ends the test instead
// of silently shortening a chain.
const ClassRow& anyRow(const std::string& key) {
    for (const auto* table : {&physics1DClasses(), &Testing::PhysicsBundle::physicsClasses()}) {
        auto found = std::find_if(table->begin(), table->end(), [&](const ClassRow& row) { return row.key == key; });
        if (found != table->end()) {
            return *found;
        }
    }
    throw std::logic_error("no class row " + key);
}

// The class and its bases across both bundles, the class first.
std::vector<const ClassRow*> chainAcrossBundles(const ClassRow& row) {
    // Follows the base keys until a row with an empty base. The pointers refer to the caller's row
    // and to table rows, so the row passed in must outlive the chain. A cycle among the bases in
    // the tables would keep this loop running.
    std::vector<const ClassRow*> chain{&row};
    while (!chain.back()->base.empty()) {
        chain.push_back(&anyRow(chain.back()->base));
    }
    return chain;
}

std::vector<std::string> typeNamesOf(const ClassRow& row) {
    // The rows end at the topmost bundle class, so Core::Object is put in front by hand. Walking
    // the chain backwards then gives root first and the class itself last, the order getTypeList()
    // is compared against.
    std::vector<std::string> list{"Quarn::Core::Object"};
    auto chain = chainAcrossBundles(row);
    for (auto link = chain.rbegin(); link != chain.rend(); ++link) {
        list.push_back("Quarn::" + (*link)->key);
    }
    return list;
}

// Every member name of the class and its bases once, in byte order; and how many are single
// object references (the object fields of a fresh object).
std::pair<std::vector<std::string>, size_t> membersOf(const ClassRow& row) {
    // The map both sorts the names and removes repeats. emplace keeps the entry already present,
    // and the chain starts at the class itself, so when a derived class declares a member again
    // its row wins over the one of its base and the member counts once.
    std::map<std::string, MemberRow> members;
    for (const ClassRow* link : chainAcrossBundles(row)) {
        for (const auto& member : link->members) {
            members.emplace(member.name, member);
        }
    }
    std::vector<std::string> names;
    size_t references = 0;
    for (const auto& [name, member] : members) {
        names.push_back(name);
        // Arrays of objects are left out because objectFields() does not report them. A LinearBody
        // counts 2, for inertia and kinematics, while the charges of a motor add nothing.
        references += member.isObject() && !member.isArray() ? 1 : 0;
    }
    return {names, references};
}

using Testing::PhysicsBundle::create;
using Testing::PhysicsBundle::make;

// Takes any container of pairs whose first part is a string. Sorting makes the comparison
// independent of the order in which the container is iterated.
std::vector<std::string> sortedKeys(const auto& table) {
    std::vector<std::string> keys;
    for (const auto& entry : table) {
        keys.push_back(entry.first);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// --- the bundle and its class tables ---------------------------------------------------------

TEST(Physics1DBundleTest, TheBundleLoadsWithZeroErrors) {
    EXPECT_EQ(Testing::expectBundleLoadsWithoutErrors(kBundles, "Physics1D"),
              (std::vector<std::string>{"Math", "Physics"}));
}

TEST(Physics1DBundleTest, TheManifestListsExactlyTheClassesAndMembersOfTheTables) {
    // This ties the generated manifest to the tables, and the next test ties the created objects
    // to the same tables, so a class changed in one place alone makes one of the two fail.
    Testing::expectManifestListsTheTable(kManifest, physics1DClasses());
}

TEST(Physics1DBundleTest, FreshObjectsListTheirTypesEntriesAndEmptyObjectFields) {
    for (const auto& row : physics1DClasses()) {
        SCOPED_TRACE(row.key);
        auto object = create(row.key);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->getTypeList(), typeNamesOf(row));
        auto [names, references] = membersOf(row);
        // A name the class does not declare is accepted at run time and must be listed with the
        // declared ones. It is appended to the expected names without sorting again, so it has to
        // be a name that sorts behind them all.
        object->setDynamic("zz_extra", Any(1L));
        names.push_back("zz_extra");
        EXPECT_EQ(entryNames(*object), names);
        // The expected vector holds that many null pointers, so this checks two things at once:
        // the number of reference slots, and that a fresh object has none of them filled.
        EXPECT_EQ(objectFields(*object), std::vector<std::shared_ptr<Object>>(references));
        // No class has natives: every call is logged and answers Undefined.
        Testing::LogCapture log;
        EXPECT_TRUE(object->callDynamic("mass", {}).isUndefined());
        EXPECT_THAT(log.texts(spdlog::level::err), ElementsAre("mass was not found and will return Any::Undefined"));
    }
    // The orders the readers of these objects rely on, spelled out.
    EXPECT_THAT(entryNames(*create("Physics1D::Charges::LinearConnector")), ElementsAre("position", "value"));
    EXPECT_THAT(entryNames(*create("Physics1D::Bodies::RotationalKinematics")), ElementsAre("angle", "velocity"));
    EXPECT_THAT(entryNames(*create("Physics1D::Interactions::RotationalVelocityMotor")),
                ElementsAre("charges", "desired_speed", "enabled", "max_effort", "min_effort"));
    EXPECT_THAT(entryNames(*create("Physics1D::Signals::RotationalVelocityMotor1DVelocityInput")),
                ElementsAre("motor", "reference_id", "type"));
}

TEST(Physics1DBundleTest, ScalarsStartAtZeroAndAreSetThroughTheBaseChain) {
    auto motor = make<Interactions::RotationalVelocityMotor>("Physics1D::Interactions::RotationalVelocityMotor");
    EXPECT_EQ(motor->desired_speed(), 0.0);
    // Read by name, a scalar that was never set is a Real zero, not Undefined.
    EXPECT_EQ(motor->getDynamic("min_effort"), Any(0.0));
    motor->setDynamic("desired_speed", Any(3L));  // an Int stored as a Real
    motor->setDynamic("min_effort", Any(-2.0));
    EXPECT_EQ(motor->getDynamic("desired_speed"), Any(3.0));
    EXPECT_EQ(motor->min_effort(), -2.0);
    // A string is not converted to a number. The setter throws before it stores anything, which is
    // why the 3.0 set above is still there afterwards.
    Testing::expectThrowsMessage([&] { motor->setDynamic("desired_speed", Any::fromString("fast")); },
                                 "Any does not represent a Real");
    EXPECT_EQ(motor->desired_speed(), 3.0);

    auto inertia = make<Bodies::Inertia>("Physics1D::Bodies::Inertia");
    inertia->setDynamic("inertia", Any(2L));
    EXPECT_EQ(inertia->getDynamic("inertia"), Any(2.0));
    auto kinematics = create("Physics1D::Bodies::RotationalKinematics");
    kinematics->setDynamic("velocity", Any(1.5));
    EXPECT_EQ(kinematics->getDynamic("velocity"), Any(1.5));
    // Reading a name the object does not have gives Undefined and does not throw.
    EXPECT_TRUE(kinematics->getDynamic("mass").isUndefined());
}

// --- narrowing -------------------------------------------------------------------------------

TEST(Physics1DBundleTest, BodiesKeepOnlyKinematicsAndInertiaOfTheirNarrowClass) {
    auto linear = make<Bodies::LinearBody>("Physics1D::Bodies::LinearBody");
    // These two references view the same object as its bases, so the checks below can compare what
    // kinematics() returns at each level of the class chain.
    const Physics::Bodies::Body& root = *linear;
    const Bodies::Body& body = *linear;

    // An object of the wrong class is not an error: the call returns normally and the member is
    // null. A value that is no object at all throws instead, as shown further down.
    linear->setDynamic("kinematics", Any::fromObject(create("Physics1D::Bodies::RotationalKinematics")));
    EXPECT_EQ(linear->kinematics(), nullptr);
    EXPECT_EQ(root.kinematics(), nullptr);
    // A null reference reads back by name as Undefined, yet its slot still appears in the object
    // fields as a null pointer.
    EXPECT_TRUE(linear->getDynamic("kinematics").isUndefined());
    EXPECT_EQ(objectFields(*linear), std::vector<std::shared_ptr<Object>>(2));  // inertia, kinematics

    auto moving = make<Bodies::LinearKinematics>("Physics1D::Bodies::LinearKinematics");
    auto inertia = create("Physics1D::Bodies::Inertia");
    linear->setDynamic("kinematics", Any::fromObject(moving));
    linear->setDynamic("inertia", Any::fromObject(inertia));
    EXPECT_EQ(linear->kinematics(), moving);
    EXPECT_EQ(body.kinematics(), moving);  // one storage, seen through each class
    EXPECT_EQ(root.kinematics(), moving);
    // The fields come in name order, inertia before kinematics, although kinematics was set first.
    EXPECT_THAT(objectFields(*linear), ElementsAre(inertia, moving));

    // The wrong kind of value is refused and the member keeps its object.
    Testing::expectThrowsMessage([&] { linear->setDynamic("inertia", Any(2L)); }, "Any does not represent an Object");
    // Undefined counts as a value that is no object, so assigning it does not clear a declared
    // reference.
    Testing::expectThrowsMessage([&] { linear->setDynamic("kinematics", Any()); },
                                 "Any does not represent an Object");
    EXPECT_EQ(linear->kinematics(), moving);
    EXPECT_EQ(linear->getDynamic("inertia"), Any::fromObject(inertia));

    // A plain body takes either kinematics of the bundle, but not the dimension-free root's.
    for (const char* key : {"Physics1D::Bodies::LinearKinematics", "Physics1D::Bodies::RotationalKinematics"}) {
        // A new body for each key, so that the kinematics stored in one round cannot hide a
        // refusal in the next.
        auto plain = make<Bodies::Body>("Physics1D::Bodies::Body");
        auto kinematics = create(key);
        plain->setDynamic("kinematics", Any::fromObject(kinematics));
        EXPECT_EQ(plain->kinematics(), kinematics) << key;
    }
    auto plain = make<Bodies::Body>("Physics1D::Bodies::Body");
    plain->setDynamic("kinematics", Any::fromObject(create("Physics::Bodies::Kinematics")));
    plain->setDynamic("inertia", Any::fromObject(create("Physics::Bodies::Inertia")));
    EXPECT_EQ(plain->kinematics(), nullptr);
    EXPECT_EQ(plain->inertia(), nullptr);

    auto rotational = make<Bodies::RotationalBody>("Physics1D::Bodies::RotationalBody");
    rotational->setDynamic("kinematics", Any::fromObject(create("Physics1D::Bodies::LinearKinematics")));
    EXPECT_EQ(rotational->kinematics(), nullptr);
}

TEST(Physics1DBundleTest, ChargesKeepTheArrayLengthWithNullForForeignConnectors) {
    auto linear = create("Physics1D::Charges::LinearConnector");
    auto rotational = create("Physics1D::Charges::RotationalConnector");
    auto geometry = create("Physics::Charges::ContactGeometry");  // a charge, but not a 1D connector
    for (const char* key : {"Physics1D::Interactions::Mate", "Physics1D::Interactions::VelocityMotor",
                            "Physics1D::Interactions::RotationalVelocityMotor"}) {
        SCOPED_TRACE(key);
        auto interaction = create(key);
        // The narrowed charges() is reached through Mate or through VelocityMotor, which also
        // covers RotationalVelocityMotor as its subclass. The second cast is dereferenced
        // directly, so a key added to the loop must name a class derived from one of these two.
        auto charges = [&] {
            if (auto mate = std::dynamic_pointer_cast<Interactions::Mate>(interaction)) {
                return mate->charges();
            }
            return std::dynamic_pointer_cast<Interactions::VelocityMotor>(interaction)->charges();
        };
        auto root = std::dynamic_pointer_cast<Physics::Interactions::Interaction>(interaction);

        // Linear and rotational connectors may be mixed in one interaction, and their order is
        // kept.
        interaction->setDynamic("charges", Any::fromArray({Any::fromObject(linear), Any::fromObject(rotational)}));
        EXPECT_THAT(charges(), ElementsAre(linear, rotational));

        // The foreign charge sits in the middle on purpose. Were it dropped, linear would move
        // from index 2 to index 1; with a null in its place the later connectors keep their index.
        interaction->setDynamic("charges",
                                Any::fromArray({Any::fromObject(rotational), Any::fromObject(geometry),
                                                Any::fromObject(linear)}));
        EXPECT_THAT(charges(), ElementsAre(rotational, nullptr, linear));
        // The view through the Physics base class has the same length, so both levels agree on the
        // indexes.
        EXPECT_EQ(root->charges().size(), 3u);
        EXPECT_EQ(interaction->getDynamic("charges"),
                  Any::fromArray({Any::fromObject(rotational), Any(), Any::fromObject(linear)}));
        EXPECT_TRUE(objectFields(*interaction).empty());  // arrays are never object fields

        // A failing conversion leaves the array exactly as it was.
        Testing::expectThrowsMessage(
            [&] {
                // The first two elements are valid and the third is Undefined, so the failure
                // comes after two good conversions. Finding rotational, null, linear afterwards
                // shows that no part of the new array was stored. It also means that an array read
                // back with Undefined in place of a null cannot be assigned again as it is.
                interaction->setDynamic("charges",
                                        Any::fromArray({Any::fromObject(linear), Any::fromObject(linear), Any()}));
            },
            "Any does not represent an Object");
        Testing::expectThrowsMessage([&] { interaction->setDynamic("charges", Any(1.0)); },
                                     "Any does not represent an Array");
        EXPECT_THAT(charges(), ElementsAre(rotational, nullptr, linear));
    }
}

TEST(Physics1DBundleTest, PortsKeepOnlyRotationalBodiesAndRotationalMotors) {
    auto angle = make<Signals::RotationalBodyAngleOutput>("Physics1D::Signals::RotationalBodyAngleOutput");
    // A LinearBody is a body of this bundle but not a rotational one, so the port ends up with
    // null and no exception, the same rule as for the narrowed members of bodies.
    angle->setDynamic("body", Any::fromObject(create("Physics1D::Bodies::LinearBody")));
    EXPECT_EQ(angle->body(), nullptr);
    EXPECT_EQ(objectFields(*angle), std::vector<std::shared_ptr<Object>>(1));
    auto wheel = create("Physics1D::Bodies::RotationalBody");
    angle->setDynamic("body", Any::fromObject(wheel));
    EXPECT_EQ(angle->body(), wheel);
    EXPECT_THAT(objectFields(*angle), ElementsAre(wheel));
    Testing::expectThrowsMessage([&] { angle->setDynamic("body", Any(1L)); }, "Any does not represent an Object");
    EXPECT_EQ(angle->body(), wheel);

    auto velocity = make<Signals::RotationalVelocityMotor1DVelocityInput>(
        "Physics1D::Signals::RotationalVelocityMotor1DVelocityInput");
    // VelocityMotor is the base class of the motor this port needs. Being a base is not enough:
    // the object itself must be a RotationalVelocityMotor.
    velocity->setDynamic("motor", Any::fromObject(create("Physics1D::Interactions::VelocityMotor")));
    EXPECT_EQ(velocity->motor(), nullptr);
    auto motor = create("Physics1D::Interactions::RotationalVelocityMotor");
    velocity->setDynamic("motor", Any::fromObject(motor));
    EXPECT_EQ(velocity->motor(), motor);
    velocity->setDynamic("reference_id", Any::fromString("throttle"));
    EXPECT_EQ(velocity->getDynamic("reference_id"), Any::fromString("throttle"));
    // The native class leaves the kind to the model: a fresh port holds 0.
    EXPECT_EQ(velocity->getDynamic("type"), Any(0L));
}

// --- registration ----------------------------------------------------------------------------

TEST(Physics1DBundleTest, RegistrationEntersExactlyTheSeventeenFactoriesAndRepeatsIdentically) {
    // The baseline holds Math and Physics alone. Whatever the second context has beyond it must
    // come from the Physics1D registration.
    Core::EvaluatorContext before;
    Math_register_factories(&before);
    Physics_register_factories(&before);

    Core::EvaluatorContext context;
    Math_register_factories(&context);
    Physics_register_factories(&context);
    // The capture starts after Math and Physics are registered, so the empty log speaks for
    // Physics1D alone.
    Testing::LogCapture log;
    Physics1D_register_factories(&context);
    EXPECT_TRUE(log.lines().empty());

    // Expected are the baseline keys plus one per table row, sorted again because the new keys
    // were appended. Comparing whole lists catches a missing factory as well as an extra one.
    std::vector<std::string> expected = sortedKeys(before.factories);
    for (const auto& row : physics1DClasses()) {
        expected.push_back(row.key);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sortedKeys(context.factories), expected);
    // Keys that existed before must still map to the same factory, so the bundle may add entries
    // but not replace those of Math or Physics.
    for (const auto& [key, factory] : before.factories) {
        EXPECT_EQ(context.findFactory(key), factory) << key;
    }
    // The bundle brings no static methods or operators, and its method table is empty, in line
    // with its classes having no natives.
    EXPECT_EQ(sortedKeys(context.staticMethods), sortedKeys(before.staticMethods));
    EXPECT_EQ(context.binaryOperators.size(), before.binaryOperators.size());
    EXPECT_EQ(context.unaryOperators.size(), before.unaryOperators.size());
    EXPECT_EQ(Physics1D_method_table_entries(), 0u);

    // This has to be a copy, since the second registration works on the same context. Comparing
    // the maps covers the factories as well as the keys.
    auto factoriesBefore = context.factories;
    Physics1D_register_factories(&context);
    EXPECT_EQ(context.factories, factoriesBefore);

    auto motor = context.findFactory("Physics1D::Interactions::RotationalVelocityMotor")();
    const auto& types = motor->getTypeList();
    // Stops the test before the index below is computed: size() is unsigned, so with fewer than
    // two entries size() - 2 would wrap around to a huge index.
    ASSERT_GE(types.size(), 2u);
    EXPECT_EQ(types[types.size() - 2], "Quarn::Physics1D::Interactions::VelocityMotor");
    EXPECT_EQ(types.back(), "Quarn::Physics1D::Interactions::RotationalVelocityMotor");

    // The standard registration carries the bundle after Physics.
    Core::EvaluatorContext standard;
    Bundles::registerStandardBundles(&standard);
    for (const auto& row : physics1DClasses()) {
        EXPECT_NE(standard.findFactory(row.key), nullptr) << row.key;
    }
}

}  // namespace
}  // namespace Quarn::Physics1D
