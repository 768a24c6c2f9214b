// The Physics3D signal ports: their class tables (type names, entries, object fields, every
// member kind), the kind code each carries once evaluated, what a reference member keeps, and
// the order in which the mate-connector outputs list and initialise their two connectors.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BundleTestSupport.h"
#include "ClassTableChecks.h"
#include "Physics3DPortsTestSupport.h"
#include "Physics3DTestSupport.h"
#include "bundles/Physics3D/Charges/MateConnector.h"
#include "bundles/Physics3D/Interactions/ElasticHinge.h"
#include "bundles/Physics3D/Signals/HingeAngleOutput.h"
#include "bundles/Physics3D/Signals/MateConnector/Output.h"
#include "bundles/StandardBundles.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnCoreApi.h"
#include "quarn/lang/ErrorFormatter.h"
#include "support/LogCapture.h"

namespace Quarn::Physics3D {
namespace {

using Core::Any;
using Core::Object;
using Testing::entryNames;
using Testing::objectFields;
using Testing::PhysicsBundle::ClassRow;
using Testing::Physics3DPorts::ports;
using Testing::Physics3DBundle::create;
using Testing::Physics3DBundle::make;
using ::testing::ElementsAre;

// Two levels up from the test data lies the directory that holds the bundles; only the test that
// loads a model text reads it.
const std::filesystem::path kPortBundles = std::filesystem::path(QUARN_TEST_DATA_DIR) / ".." / ".." / "bundles";

// Looks the key up among the ports first and falls back to the class tables, because a port's base
// chain leaves the port table: PositionOutput leads to MateConnector::Output, still a port row,
// and from there to Physics::Signals::Output, which is not. A key unknown to both throws
// std::logic_error. The returned reference stays valid, since the rows live in function-local
// statics.
const ClassRow& portOrAnyRow(const std::string& key) {
    for (const auto& port : ports()) {
        if (port.row.key == key) {
            return port.row;
        }
    }
    return Testing::Physics3DBundle::anyClassRow(key);
}

const Testing::ClassTables kPortTables{portOrAnyRow, create};

TEST(Physics3DPortsTest, FreshPortsListTheirTypesEntriesAndOneEmptyFieldPerReference) {
    for (const auto& port : ports()) {
        Testing::expectFreshObjectMatchesItsRow(port.row, kPortTables);
        // Nothing but evaluation gives a port its kind.
        EXPECT_EQ(create(port.row.key)->getDynamic("type"), Any(0L)) << port.row.key;
    }
    // The entry orders: own and inherited members in byte order, then the dynamic ones.
    auto spring = create("Physics3D::Signals::TorsionSpringAngleInput");
    // No member of the class is called gain, so it becomes a dynamic entry. In byte order it would
    // come first; finding it last shows that dynamic entries are not sorted in among the members.
    spring->setDynamic("gain", Any(1.0));
    EXPECT_THAT(entryNames(*spring), ElementsAre("reference_id", "spring", "type", "gain"));
    EXPECT_THAT(entryNames(*create("Physics3D::Signals::MateConnector::RPYOutput")),
                ElementsAre("relative_to", "source", "type"));
    // Here the class's own motor precedes the inherited reference_id, while spring above sits
    // between two inherited names, so the sort runs over both groups together.
    EXPECT_THAT(entryNames(*create("Physics3D::Signals::ForceMotorForceInput")),
                ElementsAre("motor", "reference_id", "type"));
}

TEST(Physics3DPortsTest, EveryMemberStoresItsKindAndRefusesOthers) {
    for (const auto& port : ports()) {
        Testing::expectEveryMemberStoresItsKindAndRefusesOthers(port.row, kPortTables);
    }
}

// Builds one model with a member for each port, named by row index, so that p0 is the first row,
// ForceMotorForceInput, and must carry kind 11. The same index leads back to the row once the
// model is loaded.
TEST(Physics3DPortsTest, EachEvaluatedPortCarriesItsKindCode) {
    std::string text = "Ports:\n";
    for (size_t i = 0; i < ports().size(); ++i) {
        text += "    p" + std::to_string(i) + " is " + Testing::modelNameOfKey(ports()[i].row.key) + "\n";
    }
    Core::Api::QuarnContext context{std::vector<std::string>{kPortBundles.string()}};
    Bundles::registerStandardBundles(context.evaluatorContext().get());
    auto root = Core::Api::loadModelFromString(text, "Ports", context);
    ErrorFormatter formatter;
    // Each load error is reported as a non-fatal failure before the root is checked, so that a
    // failed load shows its messages and not just a null root.
    for (const auto& error : context.getErrors()) {
        ADD_FAILURE() << formatter.format(*error);
    }
    ASSERT_NE(root, nullptr);
    for (size_t i = 0; i < ports().size(); ++i) {
        SCOPED_TRACE(ports()[i].row.key);
        auto port = root->getObject("p" + std::to_string(i));
        ASSERT_NE(port, nullptr);
        // The last type name is the object's own class. Checking it matters because kind codes are
        // not unique: 1 belongs to both LinearSpringPositionInput and PrismaticPositionOutput.
        EXPECT_EQ(port->getTypeList().back(), "Quarn::" + ports()[i].row.key);
        EXPECT_EQ(port->getDynamic("type"), Any(ports()[i].kind));
    }
}

// A reference member keeps objects of its class and of classes derived from it; any other
// object is stored as nothing, without an error.
TEST(Physics3DPortsTest, ReferencesKeepTheirClassAndItsSubclassesOnly) {
    struct Case {
        std::string port;
        std::string member;
        std::string value;
        bool kept;
    };
    // The refused values include siblings and unrelated classes, but also a base: Body is not
    // enough for rigid_body, although RigidBody derives from it. StructuralPlanarConnector is kept
    // two levels below MateConnector, by way of RedirectedMateConnector.
    const Case cases[] = {
        {"Physics3D::Signals::HingeAngleOutput", "hinge", "Physics3D::Interactions::Prismatic", false},
        {"Physics3D::Signals::HingeAngleOutput", "hinge", "Physics3D::Interactions::ElasticHinge", true},
        {"Physics3D::Signals::PrismaticVelocityOutput", "prismatic", "Physics3D::Interactions::Hinge", false},
        {"Physics3D::Signals::RotationalVelocityMotorVelocityInput", "motor",
         "Physics3D::Interactions::LinearVelocityMotor", false},
        {"Physics3D::Signals::TorsionSpringAngleInput", "spring", "Physics3D::Interactions::LinearSpring", false},
        {"Physics3D::Signals::RigidBodyRPYOutput", "rigid_body", "Physics3D::Bodies::Body", false},
        {"Physics3D::Signals::MateConnector::PositionOutput", "source", "Physics3D::Bodies::RigidBody", false},
        {"Physics3D::Signals::MateConnector::PositionOutput", "source", "Physics3D::Charges::World", true},
        {"Physics3D::Signals::MateConnector::Velocity3DOutput", "relative_to",
         "Physics3D::Charges::StructuralPlanarConnector", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port + "." + c.member + " <- " + c.value);
        auto port = create(c.port);
        auto value = create(c.value);
        // A null value would equal the empty field of a refusing port and so upset the comparison
        // of the last field below.
        ASSERT_NE(value, nullptr);
        port->setDynamic(c.member, Any::fromObject(value));
        EXPECT_EQ(port->getDynamic(c.member), c.kept ? Any::fromObject(value) : Any());
        // The last object field is the one reference of a simple port, and source in a
        // mate-connector output. A kept relative_to is therefore not found there, as it occupies
        // the field before.
        EXPECT_EQ(objectFields(*port).back() == value, c.kept && c.member != "relative_to");
    }

    auto output = make<Signals::HingeAngleOutput>("Physics3D::Signals::HingeAngleOutput");
    auto hinge = create("Physics3D::Interactions::ElasticHinge");
    output->setDynamic("hinge", Any::fromObject(hinge));
    EXPECT_EQ(output->hinge(), hinge);
    // A refused object does not leave the earlier one in place: the accessor goes from the
    // ElasticHinge to null.
    output->setDynamic("hinge", Any::fromObject(create("Physics3D::Interactions::Prismatic")));
    EXPECT_EQ(output->hinge(), nullptr);
    // The local variable accounts for the single owner, as the temporary Any objects are gone by
    // now; a reference left in the port would make it 2.
    EXPECT_EQ(hinge.use_count(), 1);  // the port let go of the hinge
}

using Testing::initLog;
using Testing::logged;

TEST(Physics3DPortsTest, MateConnectorOutputsListRelativeToFirstAndInitialiseSourceFirst) {
    auto output = make<Signals::MateConnector::Output>("Physics3D::Signals::MateConnector::PositionOutput");
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->source(), nullptr);
    EXPECT_EQ(output->relative_to(), nullptr);

    initLog().clear();
    auto source = logged<Charges::MateConnector>("source");
    output->setDynamic("source", Any::fromObject(source));
    // Both fields are listed even while relative_to is empty, so the null holds its place in front
    // of source.
    EXPECT_EQ(objectFields(*output), (std::vector<std::shared_ptr<Object>>{nullptr, source}));
    EXPECT_EQ(output->getDynamic("source").asObject(), output->source());
    EXPECT_TRUE(output->getDynamic("relative_to").isUndefined());
    // Initialising with an empty relative_to must simply pass over it; the log then names source
    // alone.
    output->triggerOnInit();
    EXPECT_THAT(initLog(), ElementsAre("source"));

    initLog().clear();
    auto port = logged<Signals::MateConnector::Output>("port");
    auto reference = logged<Charges::MateConnector>("relative_to");
    // The connectors are set in the opposite order to the expected initialisation, which shows
    // that the order comes from the class and not from the assignments.
    port->setDynamic("relative_to", Any::fromObject(reference));
    port->setDynamic("source", Any::fromObject(logged<Charges::MateConnector>("source")));
    EXPECT_EQ(objectFields(*port).front(), reference);
    port->triggerOnInit();
    // The second call must add nothing to the log: each object is initialised once, the connectors
    // before the port that refers to them.
    port->triggerOnInit();
    EXPECT_THAT(initLog(), ElementsAre("source", "relative_to", "port"));
}

// The name called is that of an existing member, type, which shows that callDynamic does not fall
// back on data entries when there is no such method. A new capture for each port makes the check
// demand exactly one error line per call.
TEST(Physics3DPortsTest, CallDynamicOfAnyNameLogsAndAnswersUndefined) {
    for (const auto& port : ports()) {
        SCOPED_TRACE(port.row.key);
        auto object = create(port.row.key);
        Testing::LogCapture log;
        EXPECT_TRUE(object->callDynamic("type", {}).isUndefined());
        EXPECT_THAT(log.texts(spdlog::level::err), ElementsAre("type was not found and will return Any::Undefined"));
    }
}

}  // namespace
}  // namespace Quarn::Physics3D
