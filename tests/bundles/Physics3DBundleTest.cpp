// The Physics3D bundle as a whole: its sources load without errors, its registration, the
// inertia tensor builder through each road, models that use the bundle's defaults, and when an
// evaluated tree starts the snap solver.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BundleTestSupport.h"
#include "InteractionsTestSupport.h"
#include "Physics3DPortsTestSupport.h"
#include "Physics3DTestSupport.h"
#include "bundles/Math/Matrix3x3.h"
#include "bundles/Math/Quat.h"
#include "bundles/Math/Vec3.h"
#include "bundles/Physics3D/Bodies/Inertia.h"
#include "bundles/Physics3D/Bodies/RigidBody.h"
#include "bundles/Physics3D/Bodies/RigidBodyKinematics.h"
#include "bundles/Physics3D/Charges/Box.h"
#include "bundles/Physics3D/Charges/MateConnector.h"
#include "bundles/Physics3D/Charges/TriMesh.h"
#include "bundles/Physics3D/Interactions/LinearSpring.h"
#include "bundles/Physics3D/Interactions/RangeInteraction1DOF.h"
#include "bundles/Physics3D/Interactions/TorqueMotor.h"
#include "bundles/Physics3D/Snap/SnapSteps.h"
#include "bundles/Physics3D/System.h"
#include "bundles/Physics3D/Transform.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnCoreApi.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorFormatter.h"
#include "support/Expectations.h"

namespace Quarn::Physics3D {
namespace {

namespace fs = std::filesystem;
using Core::Any;
using Core::Object;
using Testing::Physics3DBundle::physics3dClasses;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAre;

// Both paths come from compile-time macros. The bundle sources lie two levels above the test data,
// while the manifest lies in the build tree and has to be generated before this test runs.
const fs::path kBundles = fs::path(QUARN_TEST_DATA_DIR) / ".." / ".." / "bundles";
const fs::path kManifest =
    fs::path(QUARN_BINARY_DIR) / "generated" / "bundles" / "Physics3D" / "Physics3D.manifest";
// Lookups use this "::" form of the name; the error messages of the builder spell the same name
// with dots.
const std::string kTensorKey = "Physics3D::Bodies::Inertia::symmetric_tensor";


// Flattens the matrix row by row, so e01 lands at index 1 and e10 at index 3. The tests compare
// the result with ==, which demands exact values and not close ones.
std::vector<double> elementsOf(const Math::Matrix3x3& m) {
    return {m.e00(), m.e01(), m.e02(), m.e10(), m.e11(), m.e12(), m.e20(), m.e21(), m.e22()};
}

// --- the bundle and its registration ---------------------------------------------------------

TEST(Physics3DBundleTest, TheBundleSourcesLoadAndAnalyseWithoutErrors) {
    // ElementsAre also checks the order: Math has to come before Physics.
    EXPECT_THAT(Testing::expectBundleLoadsWithoutErrors(kBundles, "Physics3D"), ElementsAre("Math", "Physics"));
}

// The bundle's classes: systems, bodies, geometries and connectors, the interactions and the
// signal ports; their factory keys in byte order.
std::vector<std::string> bundleKeys() {
    // The keys come from three tables. Sorting does not remove duplicates, so a key listed in two
    // of them would stay in twice and upset the counts below.
    std::vector<std::string> keys = Testing::Interactions::interactionKeys();
    for (const auto& row : physics3dClasses()) {
        keys.push_back(row.key);
    }
    for (const auto& port : Testing::Physics3DPorts::ports()) {
        keys.push_back(port.row.key);
    }
    // std::string compares by byte value, which gives the order the manifest is checked against.
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Factories in byte order of their keys, the tensor builder right after the Inertia factory.
TEST(Physics3DBundleTest, RegistrationEntersTheFactoriesInKeyOrderAndTheTensorBuilder) {
    // Builds the complete list of register lines, for example "register Factory
    // Physics3D::Bodies::Body Quarn::Physics3D::Bodies::Body__factory__create". The comparison
    // below depends on order, so a missing, extra or moved line fails.
    std::vector<std::string> expected;
    for (const auto& key : bundleKeys()) {
        expected.push_back("register Factory " + key + " Quarn::" + key + "__factory__create");
        // The static method line is added inside the loop, because its place directly after the
        // Inertia factory is part of what is checked.
        if (key == "Physics3D::Bodies::Inertia") {
            expected.push_back("register StaticMethod " + kTensorKey + " Physics3D__Bodies_Inertia_wrapper_symmetric_tensor");
        }
    }
    EXPECT_THAT(Testing::manifestLines(kManifest, "register "), ElementsAreArray(expected));

    const auto keys = bundleKeys();
    // An assertion and not an expectation, since front() and back() need a list that is not empty.
    // The number is the sum over the three tables and has to change with them.
    ASSERT_EQ(keys.size(), 104u);
    EXPECT_EQ(keys.front(), "Physics3D::Bodies::Body");
    EXPECT_EQ(keys.back(), "Physics3D::Transform");

    // A fresh context with no other bundle registered, so that the sizes checked below count the
    // entries of Physics3D alone.
    Core::EvaluatorContext context;
    Physics3D_register_factories(&context);
    // Kept from before the second registration, to show that the repeated call leaves the same
    // factory in place and not just the same number of them.
    const auto rigidBody = context.findFactory("Physics3D::Bodies::RigidBody");
    Physics3D_register_factories(&context);  // a second call changes nothing
    EXPECT_EQ(context.factories.size(), keys.size());
    EXPECT_EQ(context.findFactory("Physics3D::Bodies::RigidBody"), rigidBody);
    for (const auto& key : keys) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(context.factories.contains(key));
        // Each key makes a new object of its own class on every call.
        auto made = context.findFactory(key)();
        ASSERT_NE(made, nullptr);
        // The type list ends with the most derived class, so its last entry has to be the class
        // the key names.
        EXPECT_EQ(made->getTypeList().back(), "Quarn::" + key);
        // The first object is still held by made here, so the second cannot get the same address
        // by reuse, and different pointers do mean different objects.
        EXPECT_NE(context.findFactory(key)(), made);
    }
    EXPECT_EQ(context.staticMethods.size(), 1u);
    EXPECT_NE(context.findStaticMethod(kTensorKey), nullptr);
    EXPECT_TRUE(context.binaryOperators.empty());
    EXPECT_TRUE(context.unaryOperators.empty());
    EXPECT_EQ(Physics3D_method_table_entries(), 0u);
}

// --- the inertia tensor builder ----------------------------------------------------------------

TEST(Physics3DBundleTest, SymmetricTensorMirrorsTheOffDiagonalTerms) {
    // The arguments 4, 5 and 6 go to e01, e02 and e12 and are mirrored to e10, e20 and e21. With
    // the diagonal 1, 2, 3 the rows become 1 4 5, then 4 2 6, then 5 6 3.
    const std::vector<double> rows = {1, 4, 5, 4, 2, 6, 5, 6, 3};
    auto diag = Math::Vec3::fromXYZ(1, 2, 3);
    EXPECT_EQ(elementsOf(*Bodies::Inertia::symmetric_tensor(diag, 4, 5, 6)), rows);
    // The builder reads the diagonal and must leave the caller's vector as it was.
    EXPECT_EQ(diag->x(), 1);

    // The same computation through the registered wrapper, which takes its arguments as a list of
    // Any and returns the matrix as an Any.
    auto native = Testing::Physics3DBundle::registeredContext().findStaticMethod(kTensorKey);
    ASSERT_NE(native, nullptr);
    auto result = std::dynamic_pointer_cast<Math::Matrix3x3>(
        native({Any::fromObject(diag), Any(4.0), Any(5.0), Any(6.0)}).asObject());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(elementsOf(*result), rows);
    // Here the off-diagonal terms are Ints. The wrapper has to accept them where it takes Reals.
    auto identity = std::dynamic_pointer_cast<Math::Matrix3x3>(
        native({Any::fromObject(Math::Vec3::fromXYZ(1, 1, 1)), Any(0L), Any(0L), Any(0L)}).asObject());
    ASSERT_NE(identity, nullptr);
    EXPECT_EQ(elementsOf(*identity), (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

// Pairs each faulty call with its exact message. A wrong number of arguments is reported as a
// count. An object of the wrong class is reported with the parameter name, while an undefined
// diagonal already fails when it is read as an object and gives the general message of Any.
TEST(Physics3DBundleTest, SymmetricTensorRefusesAMissingDiagonalAndShortArgumentLists) {
    auto native = Testing::Physics3DBundle::registeredContext().findStaticMethod(kTensorKey);
    ASSERT_NE(native, nullptr);
    const std::string name = "Physics3D.Bodies.Inertia.symmetric_tensor";
    // The lambdas hold native by reference, so they have to run while this test body is active.
    Testing::expectRuntimeErrors(std::vector<Testing::ErrorCase>{
        {"no diagonal", [] { Bodies::Inertia::symmetric_tensor(nullptr, 0, 0, 0); }, name + ": argument diag is missing"},
        {"a quaternion as diagonal",
         [&] { native({Any::fromObject(Math::Quat::fromXYZW(0, 0, 0, 1)), Any(0L), Any(0L), Any(0L)}); },
         name + ": argument diag is not a Math.Vec3"},
        {"an undefined diagonal", [&] { native({Any(), Any(0L), Any(0L), Any(0L)}); },
         "Any does not represent an Object"},
        {"three arguments", [&] { native({Any::fromObject(Math::Vec3::fromXYZ(1, 1, 1)), Any(0L), Any(0L)}); },
         name + " needs 4 arguments, got 3"},
        {"no arguments", [&] { native({}); }, name + " needs 4 arguments, got 0"},
        // The first faulty argument in parameter order is reported.
        {"a string and a quaternion",
         [&] { native({Any::fromObject(Math::Quat::fromXYZW(0, 0, 0, 1)), Any::fromString("x"), Any(0L), Any(0L)}); },
         name + ": argument diag is not a Math.Vec3"},
        {"a string off the diagonal",
         [&] { native({Any::fromObject(Math::Vec3::fromXYZ(1, 1, 1)), Any(0L), Any::fromString("x"), Any(0L)}); },
         "Any does not represent a Real"},
    });
}

// --- evaluation --------------------------------------------------------------------------------

// A load of model text with Math, Physics and Physics3D on the search path and registered.
class Physics3DLoad {
public:
    // The one directory on the search path holds the sources of all the bundles. Registration goes
    // from the base bundle up: Math, Physics, then Physics3D.
    Physics3DLoad() : context_{std::vector<std::string>{kBundles.string()}} {
        auto* evaluator = context_.evaluatorContext().get();
        Math_register_factories(evaluator);
        Physics_register_factories(evaluator);
        Physics3D_register_factories(evaluator);
    }

    // Lets a test register factories of its own before it loads text. The reference is valid as
    // long as this object lives.
    Core::EvaluatorContext& evaluator() { return *context_.evaluatorContext(); }

    // The root; every error of the load fails the test.
    std::shared_ptr<Object> load(const std::string& text, std::optional<std::string> model = std::nullopt) {
        // Reports the errors after the load and does not stop at them, so the returned root can
        // still be null and callers have to check it.
        auto root = loadWithErrors(text, std::move(model));
        ErrorFormatter formatter;
        for (const auto& error : context_.getErrors()) {
            ADD_FAILURE() << formatter.format(*error);
        }
        return root;
    }

    // Leaves the errors in the context for hasErrors() to report. The optional model name selects
    // the model of the text to evaluate as the root.
    std::shared_ptr<Object> loadWithErrors(const std::string& text, std::optional<std::string> model = std::nullopt) {
        return Core::Api::loadModelFromString(text, std::move(model), context_);
    }

    // Errors belong to the context, so a test that asks this uses its own Physics3DLoad.
    bool hasErrors() const { return context_.hasErrors(); }

private:
    Core::Api::QuarnContext context_;
};

// "Physics3D::Charges::Box" -> "Physics3D.Charges.Box"
std::string modelName(std::string key) {
    // Two characters become one, so at + 1 is the first character after the new dot. In
    // "Physics3D::Charges::Box" the first match is at 9, the search goes on at 10 and finds the
    // next match at 17.
    for (size_t at = key.find("::"); at != std::string::npos; at = key.find("::", at + 1)) {
        key.replace(at, 2, ".");
    }
    return key;
}

// Writes a model with one member per class row, named m0, m1 and so on by the position of the row,
// and evaluates it. The members are then looked up by the same names to compare their type lists.
TEST(Physics3DBundleTest, AModelNamingEveryClassEvaluatesWithTheBundleDefaults) {
    std::string text = "M:\n";
    for (const auto& row : physics3dClasses()) {
        // The index is the distance of the row from the start of the table. This works because
        // physics3dClasses() returns the same contiguous vector on each call.
        text += "    m" + std::to_string(&row - physics3dClasses().data()) + " is " + modelName(row.key) + "\n";
    }
    Physics3DLoad load;
    auto root = load.load(text);
    ASSERT_NE(root, nullptr);
    for (const auto& row : physics3dClasses()) {
        auto object = root->getObject("m" + std::to_string(&row - physics3dClasses().data()));
        ASSERT_NE(object, nullptr) << row.key;
        EXPECT_EQ(object->getTypeList(), Testing::Physics3DBundle::typeListOf(row)) << row.key;
    }

    // Identity transforms, mass 0 and a zero tensor (both left to the geometries), empty arrays, a
    // unit frame.
    auto body = std::dynamic_pointer_cast<Bodies::RigidBody>(root->getObject("m3"));
    // m3 and the other fixed names below are row positions in the class table. A row inserted
    // before them shifts the numbers, and these casts then give null or find another class.
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->inertia(), nullptr);
    EXPECT_EQ(body->inertia()->mass(), 0.0);
    EXPECT_EQ(elementsOf(*body->inertia()->tensor()), (std::vector<double>{0, 0, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_NE(body->kinematics(), nullptr);
    auto frame = body->kinematics()->local_transform();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->position()->x() + frame->position()->y() + frame->position()->z(), 0.0);
    EXPECT_EQ(frame->rotation()->w(), 1.0);
    EXPECT_NE(body->kinematics()->local_cm_transform(), nullptr);
    auto connector = std::dynamic_pointer_cast<Charges::MateConnector>(root->getObject("m12"));
    ASSERT_NE(connector, nullptr);
    EXPECT_EQ(connector->main_axis()->z(), 1.0);
    EXPECT_EQ(connector->normal()->x(), 1.0);
    // The main axis is z and the normal is x, so their dot product is 0. A connector frame needs
    // two perpendicular directions.
    EXPECT_EQ(connector->main_axis()->dot(connector->normal()), 0.0);
    auto box = std::dynamic_pointer_cast<Charges::Box>(root->getObject("m6"));
    ASSERT_NE(box, nullptr);
    // A box made by its factory alone starts with collisions off and no size. Both values seen
    // here come from evaluating the bundle's defaults.
    EXPECT_TRUE(box->enable_collisions());
    EXPECT_NE(box->size(), nullptr);
    auto mesh = std::dynamic_pointer_cast<Charges::TriMesh>(root->getObject("m16"));
    ASSERT_NE(mesh, nullptr);
    // A mesh without data has empty arrays, not undefined ones, so vertices() and indices() can be
    // walked at once.
    EXPECT_TRUE(mesh->vertices().empty());
    EXPECT_TRUE(mesh->indices().empty());

    // The world connector is one unowned object under its namespaced name.
    auto world = root->getObject("m18");
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->getName(), "Physics3D.Charges.World");
    EXPECT_EQ(world->getOwner(), nullptr);
}

// Sets two values inside the inertia that RigidBody brings by default, without naming a new
// inertia. The tensor comes from a static method call in the text, whose whole numbers have to be
// accepted as Reals.
TEST(Physics3DBundleTest, ATensorBuiltInModelTextReachesTheInertia) {
    Physics3DLoad load;
    auto root = load.load(
        "Link is Physics3D.Bodies.RigidBody:\n"
        "    inertia.tensor: Physics3D.Bodies.Inertia.symmetric_tensor(Math.Vec3.fromXYZ(1, 2, 3), 4, 5, 6)\n"
        "    inertia.mass: 2\n");
    auto body = std::dynamic_pointer_cast<Bodies::RigidBody>(root);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->inertia()->mass(), 2.0);
    // The same rows as for the direct call of the builder, so the path through the text changes
    // neither the order nor the mirroring.
    EXPECT_EQ(elementsOf(*body->inertia()->tensor()), (std::vector<double>{1, 4, 5, 4, 2, 6, 5, 6, 3}));
}

using Testing::initLog;

// A system class of another bundle: records its onInit with the number of solver runs so far,
// then does what every system does.
class Rig : public System {
public:
    void onInit() override {
        // Recorded before the base class runs, so the count excludes a run started by this very
        // object. Were the two lines swapped, a Rig as root would log one run more.
        initLog().push_back(getName() + " " + std::to_string(Snap::Snap::runCount()));
        System::onInit();
    }
};

// Evaluates the same text with two different roots. Robot has Rigs nested at two depths, while Rig
// stands alone and is itself the root system. Either way the solver count may rise by exactly one
// for the load.
TEST(Physics3DBundleTest, TheEvaluatedRootSystemRunsTheSolverOnceAfterEverythingBelowIt) {
    const std::string text =
        "Rig is Physics3D.System\n"
        "Robot is Physics3D.System:\n"
        "    arm is Rig\n"
        "    gripper is Physics3D.StructuralComponent:\n"
        "        finger is Rig\n"
        "    plane is Physics3D.StructuralPlane\n";
    for (const std::string root : {"Robot", "Rig"}) {
        SCOPED_TRACE(root);
        Physics3DLoad load;
        // Has to be registered before the load, because evaluating the text creates the Rig
        // objects through this factory.
        load.evaluator().registerFactory("Rig", [] { return std::shared_ptr<Object>(std::make_shared<Rig>()); });
        // The log is shared between tests and between the two passes, so it is emptied first.
        initLog().clear();
        // The run count belongs to the class and carries over from earlier tests, so only its
        // difference from this value means anything.
        const size_t before = Snap::Snap::runCount();
        auto system = load.load(text, root);
        ASSERT_NE(std::dynamic_pointer_cast<System>(system), nullptr);
        EXPECT_EQ(Snap::Snap::runCount(), before + 1);
        // Nested systems, also of derived classes, initialise first and run nothing.
        const std::string count = std::to_string(before);
        // Robot is a plain System and logs nothing itself. Its two Rigs are both expected with the
        // old count, in either order, since the test does not fix the order of siblings.
        if (root == "Robot") {
            EXPECT_THAT(initLog(), UnorderedElementsAre("Robot.arm " + count, "Robot.gripper.finger " + count));
        } else {
            EXPECT_THAT(initLog(), ElementsAre("Rig " + count));
        }
        // The load has already initialised the system, so a further trigger must not start the
        // solver again.
        system->triggerOnInit();
        EXPECT_EQ(Snap::Snap::runCount(), before + 1);
    }
}

TEST(Physics3DBundleTest, ALoadWithErrorsRunsNoSolver) {
    Physics3DLoad load;
    const size_t before = Snap::Snap::runCount();
    // The division by zero fails during evaluation. The returned root is ignored, since what
    // counts is that an error is recorded and the solver stays idle, even though the root is a
    // System.
    load.loadWithErrors("Robot is Physics3D.System:\n    x is Real: 1 / 0\n");
    EXPECT_TRUE(load.hasErrors());
    EXPECT_EQ(Snap::Snap::runCount(), before);
}

// The unbounded limits of joints and controllers are the largest double exactly, and the
// fixed-point text the exporter writes for it loads back to the same value.
TEST(Physics3DBundleTest, ControllerLimitsDefaultToTheLargestDoubleAndItsExportedTextLoadsBack) {
    constexpr double kMax = std::numeric_limits<double>::max();
    char exported[400];
    // The largest double has 309 digits before the point. With the point, six decimals and the
    // closing zero byte that makes 317 characters, which fit into the 400 of the buffer.
    std::snprintf(exported, sizeof exported, "%.6f", kMax);
    Physics3DLoad load;
    // The spring gets both limits from the exported text, the lower one with a minus sign in
    // front. The range and the motor name no limits and so show the defaults.
    auto root = load.load(std::string("Limits:\n"
                                      "    range is Physics3D.Interactions.RotationalRange\n"
                                      "    motor is Physics3D.Interactions.TorqueMotor\n"
                                      "    spring is Physics3D.Interactions.LinearSpring:\n"
                                      "        min_effort: -") +
                          exported + "\n        max_effort: " + exported + "\n");
    ASSERT_NE(root, nullptr);
    auto range = std::dynamic_pointer_cast<Interactions::RangeInteraction1DOF>(root->getObject("range"));
    auto motor = std::dynamic_pointer_cast<Interactions::TorqueMotor>(root->getObject("motor"));
    auto spring = std::dynamic_pointer_cast<Interactions::LinearSpring>(root->getObject("spring"));
    ASSERT_TRUE(range && motor && spring);
    // A range has travel limits besides its effort limits, and these are unbounded by default as
    // well.
    EXPECT_EQ(range->start(), -kMax);
    EXPECT_EQ(range->end(), kMax);
    // The element type is spelled out because the three pointers have different classes and a
    // plain braced list could not deduce a common one. The pointers do not own; the shared
    // pointers above keep the objects alive.
    for (const Physics::Interactions::Interaction1DOF* controller :
         std::initializer_list<const Physics::Interactions::Interaction1DOF*>{range.get(), motor.get(), spring.get()}) {
        // Exact comparison: a text that loaded to a neighbouring double or to infinity would fail
        // here.
        EXPECT_EQ(controller->min_effort(), -kMax);
        EXPECT_EQ(controller->max_effort(), kMax);
    }
}

}  // namespace
}  // namespace Quarn::Physics3D
