// The generated classes of the Physics3D bundle against its class tables: type names, entries
// and object fields of fresh objects, every member kind through setDynamic, what an object of
// the wrong class stores, the frames the snap solver rewrites and the order of initialisation.
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ClassTableChecks.h"
#include "Physics3DTestSupport.h"
#include "bundles/Math/AffineTransform.h"
#include "bundles/Math/Matrix3x3.h"
#include "bundles/Math/PlainObjects.h"
#include "bundles/Math/Quat.h"
#include "bundles/Math/Vec3.h"
#include "bundles/Physics/Charges/Material.h"
#include "bundles/Physics3D/Bodies/Body.h"
#include "bundles/Physics3D/Bodies/Inertia.h"
#include "bundles/Physics3D/Bodies/Kinematics.h"
#include "bundles/Physics3D/Bodies/RigidBody.h"
#include "bundles/Physics3D/Bodies/RigidBodyKinematics.h"
#include "bundles/Physics3D/Charges/AdaptiveMateConnector.h"
#include "bundles/Physics3D/Charges/Box.h"
#include "bundles/Physics3D/Charges/MateConnector.h"
#include "bundles/Physics3D/Charges/RedirectedMateConnector.h"
#include "bundles/Physics3D/Charges/StructuralPlanarConnector.h"
#include "bundles/Physics3D/Charges/TriMesh.h"
#include "bundles/Physics3D/Snap/SnapSteps.h"
#include "bundles/Physics3D/StructuralPlane.h"
#include "bundles/Physics3D/System.h"
#include "bundles/Physics3D/Transform.h"
#include "support/Expectations.h"
#include "support/LogCapture.h"

namespace Quarn::Physics3D {
namespace {

using Core::Any;
using Core::Object;
using Testing::entryNames;
using Testing::objectFields;
using Testing::Physics3DBundle::anyClassRow;
using Testing::Physics3DBundle::create;
using Testing::Physics3DBundle::make;
using Testing::Physics3DBundle::physics3dClasses;
using ::testing::ElementsAre;

// The row lookup and the factory that the shared table checks work with. The checks get both
// through this object and so are not tied to one bundle.
const Testing::ClassTables kTables{anyClassRow, create};

// Gives a new vector on each call. The identity and use count checks below depend on that.
std::shared_ptr<Math::Vec3> vec(double x, double y, double z) {
    return Math::Vec3::fromXYZ(x, y, z);
}

// --- the class tables ------------------------------------------------------------------------

TEST(Physics3DClassesTest, FreshObjectsListTheirTypesEntriesAndEmptyObjectFields) {
    // Walks the whole class table, so a row added there is checked here without a new test.
    for (const auto& row : physics3dClasses()) {
        Testing::expectFreshObjectMatchesItsRow(row, kTables);
    }
}

// Goes through the same table once more, this time writing to the members of each class through
// setDynamic, both with values of the right kind and with others.
TEST(Physics3DClassesTest, EveryMemberStoresItsKindAndRefusesOthers) {
    for (const auto& row : physics3dClasses()) {
        Testing::expectEveryMemberStoresItsKindAndRefusesOthers(row, kTables);
    }
}

// Objects straight from their factories have not seen the defaults of the bundle's model text:
// object members are null, flags are false, numbers are 0 and arrays are empty.
TEST(Physics3DClassesTest, FreshObjectsHoldNoMemberObjectsAndScalarsStartAtZero) {
    auto box = make<Charges::Box>("Physics3D::Charges::Box");
    EXPECT_EQ(box->size(), nullptr);
    EXPECT_TRUE(box->getDynamic("size").isUndefined());
    EXPECT_FALSE(box->enable_collisions());
    // A vector built from the number 3 holds three null pointers, so this checks the number of
    // object fields and their emptiness together. The flag enable_collisions is no object and does
    // not count.
    EXPECT_EQ(objectFields(*box), std::vector<std::shared_ptr<Object>>(3));  // local_transform, material, size
    auto inertia = make<Bodies::Inertia>("Physics3D::Bodies::Inertia");
    EXPECT_EQ(inertia->mass(), 0.0);
    EXPECT_EQ(inertia->tensor(), nullptr);
    auto system = make<System>("Physics3D::System");
    EXPECT_EQ(system->local_transform(), nullptr);
    EXPECT_TRUE(system->kinematically_controlled().empty());
    std::vector<std::pair<std::string, Any>> entries;
    system->extractEntriesTo(entries);
    // An empty array member reads as an empty array, while an unset object member reads as
    // undefined. The entries come in the order of the member names.
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, Any>>{{"kinematically_controlled", Any::fromArray({})},
                                                                 {"local_transform", Any()}}));
    EXPECT_EQ(make<Charges::StructuralPlanarConnector>("Physics3D::Charges::StructuralPlanarConnector")->angle(), 0.0);
}

// Members are set in a different order from the expected one, so the result can only come from the
// names and not from the order of assignment.
TEST(Physics3DClassesTest, ObjectFieldsFollowTheByteOrderOfTheMemberNames) {
    auto transform = make<Transform>("Physics3D::Transform");
    auto position = vec(1, 2, 3);
    auto rotation = Math::Quat::fromXYZW(0, 0, 0, 1);
    transform->setDynamic("rotation", Any::fromObject(rotation));
    transform->setDynamic("position", Any::fromObject(position));
    EXPECT_EQ(objectFields(*transform), (std::vector<std::shared_ptr<Object>>{position, rotation}));

    auto kinematics = create("Physics3D::Bodies::RigidBodyKinematics");
    auto frame = create("Physics3D::Transform");
    auto cm = create("Physics3D::Transform");
    auto velocity = vec(1, 0, 0);
    auto spin = vec(0, 0, 1);
    kinematics->setDynamic("local_transform", Any::fromObject(frame));
    kinematics->setDynamic("linear_velocity", Any::fromObject(velocity));
    kinematics->setDynamic("angular_velocity", Any::fromObject(spin));
    kinematics->setDynamic("local_cm_transform", Any::fromObject(cm));
    // The names sort as angular_velocity, linear_velocity, local_cm_transform, local_transform.
    // The last two part at "c" against "t", which puts cm before frame.
    EXPECT_EQ(objectFields(*kinematics), (std::vector<std::shared_ptr<Object>>{spin, velocity, cm, frame}));
}

// --- objects of the wrong class --------------------------------------------------------------

// What a single object member stores for an object of a given class: the object itself or
// nothing, never an error.
TEST(Physics3DClassesTest, ObjectMembersKeepOnlyObjectsOfTheirClass) {
    // One assignment: the factory key of the holder, the member to set, the factory key of the
    // value, and whether the member holds the value afterwards.
    struct Case {
        std::string holder;
        std::string member;
        std::string valueKey;
        bool kept;
    };
    // A member accepts its own class and classes derived from it. Body.kinematics therefore takes
    // a RigidBodyKinematics, while RigidBody.kinematics refuses the plain Kinematics. The Physics
    // base classes are refused too, because they are wider than the Physics3D class of the member.
    const Case cases[] = {
        {"Physics3D::Charges::Box", "size", "Math::Quat", false},
        {"Physics3D::Charges::Box", "size", "Math::Vec3", true},
        {"Physics3D::Charges::Sphere", "local_transform", "Math::AffineTransform", false},
        {"Physics3D::Charges::Sphere", "local_transform", "Physics3D::Transform", true},
        {"Physics3D::System", "local_transform", "Math::AffineTransform", false},
        {"Physics3D::Bodies::RigidBody", "kinematics", "Physics3D::Bodies::Kinematics", false},
        {"Physics3D::Bodies::RigidBody", "kinematics", "Physics3D::Bodies::RigidBodyKinematics", true},
        {"Physics3D::Bodies::RigidBody", "inertia", "Physics::Bodies::Inertia", false},
        {"Physics3D::Bodies::Body", "kinematics", "Physics::Bodies::Kinematics", false},
        {"Physics3D::Bodies::Body", "kinematics", "Physics3D::Bodies::RigidBodyKinematics", true},
        {"Physics3D::Charges::RedirectedMateConnector", "redirected_parent", "Physics3D::Bodies::RigidBody", true},
        {"Physics3D::Charges::RedirectedMateConnector", "redirected_parent", "Math::Vec3", false},
        {"Physics3D::Charges::RedirectedMateConnector", "redirected_parent", "Physics::Bodies::Body", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holder + "." + c.member + " <- " + c.valueKey);
        auto holder = create(c.holder);
        auto value = create(c.valueKey);
        ASSERT_NE(value, nullptr);
        // A first object of the same class goes in before the real one. For an accepted class the
        // member must then hold the second object and not keep the first.
        holder->setDynamic(c.member, Any::fromObject(create(c.valueKey)));  // replaced below
        holder->setDynamic(c.member, Any::fromObject(value));
        // A refused object leaves the member undefined and raises no error.
        EXPECT_EQ(holder->getDynamic(c.member), c.kept ? Any::fromObject(value) : Any());
    }

    // A narrowed member reads through the narrower class; the base's accessor sees the one field.
    auto body = make<Bodies::RigidBody>("Physics3D::Bodies::RigidBody");
    auto plain = create("Physics3D::Bodies::Kinematics");
    // The qualified name switches off virtual dispatch, so the setter of the Physics base class
    // runs. It accepts the wider class and puts a plain Kinematics into the field that RigidBody
    // shares with its bases.
    static_cast<Physics::Bodies::Body&>(*body).Physics::Bodies::Body::setDynamic("kinematics", Any::fromObject(plain));
    EXPECT_EQ(body->kinematics(), nullptr);
    // The object is in the field and visible through Bodies::Body, whose member type it fits.
    // RigidBody reads the same field through its narrower class and sees null.
    EXPECT_EQ(static_cast<const Bodies::Body&>(*body).kinematics(), plain);
    EXPECT_TRUE(body->getDynamic("kinematics").isUndefined());
    // The two fields are inertia and kinematics. Both come out as null, because the listing uses
    // the narrow view as well.
    EXPECT_EQ(objectFields(*body), std::vector<std::shared_ptr<Object>>(2));
}

// Objects of the wrong class inside an array become null at their own position. Dropping them
// would shift the later elements, and indices that refer to vertices by position would then point
// to others.
TEST(Physics3DClassesTest, ArrayMembersKeepTheirLengthAndAreReplacedAllOrNothing) {
    auto mesh = make<Charges::TriMesh>("Physics3D::Charges::TriMesh");
    auto first = vec(0, 0, 0);
    auto last = vec(1, 0, 0);
    mesh->setDynamic("vertices", Any::fromArray({Any::fromObject(first), Any::fromObject(Math::Quat::fromXYZW(0, 0, 0, 1)),
                                                 Any::fromObject(last)}));
    EXPECT_EQ(mesh->vertices(), (std::vector<std::shared_ptr<Math::Vec3>>{first, nullptr, last}));
    // The null element reads back as undefined.
    EXPECT_EQ(mesh->getDynamic("vertices"), Any::fromArray({Any::fromObject(first), Any(), Any::fromObject(last)}));

    // Sets a valid value first, so that the failing calls below have something they could damage.
    mesh->setDynamic("indices", Any::fromArray({Any(2L), Any(1L), Any(0L)}));
    // In the first case the element 0 is valid and the error comes at 1.0. An undefined element is
    // an error, unlike an object of the wrong class, which is stored as null.
    Testing::expectRuntimeErrors(std::vector<Testing::ErrorCase>{
        {"a Real index", [&] { mesh->setDynamic("indices", Any::fromArray({Any(0L), Any(1.0)})); },
         "Any does not represent an Int"},
        {"indices not an array", [&] { mesh->setDynamic("indices", Any(1L)); }, "Any does not represent an Array"},
        {"vertices not an array", [&] { mesh->setDynamic("vertices", Any(1.0)); }, "Any does not represent an Array"},
        {"an undefined vertex", [&] { mesh->setDynamic("vertices", Any::fromArray({Any::fromObject(first), Any()})); },
         "Any does not represent an Object"},
    });
    // Both arrays still hold their earlier contents, so a failed assignment writes no part of the
    // new array.
    EXPECT_EQ(mesh->indices(), (std::vector<std::int64_t>{2, 1, 0}));
    EXPECT_EQ(mesh->vertices(), (std::vector<std::shared_ptr<Math::Vec3>>{first, nullptr, last}));

    auto system = make<System>("Physics3D::System");
    auto rigid1 = make<Bodies::RigidBody>("Physics3D::Bodies::RigidBody");
    auto rigid2 = make<Bodies::RigidBody>("Physics3D::Bodies::RigidBody");
    // The array of a system follows the same rule: the plain Body is no RigidBody and leaves a
    // null between the two that are.
    system->setDynamic("kinematically_controlled",
                       Any::fromArray({Any::fromObject(rigid1), Any::fromObject(create("Physics3D::Bodies::Body")),
                                       Any::fromObject(rigid2)}));
    EXPECT_EQ(system->kinematically_controlled(), (std::vector<std::shared_ptr<Bodies::RigidBody>>{rigid1, nullptr, rigid2}));
}

// The same name is tried on two related classes. The first does not declare angle and stores it as
// an extra member; the second declares it and writes its own field.
TEST(Physics3DClassesTest, NamesThatAreNoMemberOfTheClassBecomeDynamicMembers) {
    auto connector = create("Physics3D::Charges::RedirectedMateConnector");
    connector->setDynamic("angle", Any(1.5));
    // The extra member comes after the declared ones. Sorted by name it would stand first, as it
    // does for the planar connector below.
    EXPECT_THAT(entryNames(*connector), ElementsAre("main_axis", "normal", "position", "redirected_parent", "angle"));
    EXPECT_EQ(connector->getDynamic("angle"), Any(1.5));
    auto planar = make<Charges::StructuralPlanarConnector>("Physics3D::Charges::StructuralPlanarConnector");
    planar->setDynamic("angle", Any(2L));
    // The member is a Real, so the Int 2 is stored as 2.0.
    EXPECT_EQ(planar->angle(), 2.0);
    // Here angle appears once, in its sorted place, which shows that no extra member was added
    // beside the field.
    EXPECT_THAT(entryNames(*planar), ElementsAre("angle", "main_axis", "normal", "position", "redirected_parent", "x", "y"));
}

// The tensor builder is registered as a static method, so calling its name on an object finds
// nothing, even on an Inertia.
TEST(Physics3DClassesTest, CallDynamicOfAnyNameLogsAndAnswersUndefined) {
    for (const std::string key : {"Physics3D::Bodies::Inertia", "Physics3D::Charges::World", "Physics3D::System"}) {
        SCOPED_TRACE(key);
        auto object = create(key);
        // Created after the object, so the captured log holds the messages of the call alone.
        Testing::LogCapture log;
        EXPECT_TRUE(object->callDynamic("symmetric_tensor", {Any::fromObject(vec(1, 1, 1)), Any(0L), Any(0L), Any(0L)})
                        .isUndefined());
        EXPECT_THAT(log.texts(spdlog::level::err),
                    ElementsAre("symmetric_tensor was not found and will return Any::Undefined"));
    }
}

// --- the frames the snap solver rewrites -----------------------------------------------------

TEST(Physics3DClassesTest, ConnectorFramesAreReplacedByTheVeryVectorsGiven) {
    // The object is an AdaptiveMateConnector held through its base class, whose three frame
    // members are tested here.
    auto connector = make<Charges::MateConnector>("Physics3D::Charges::AdaptiveMateConnector");
    for (const std::string name : {"position", "main_axis", "normal"}) {
        SCOPED_TRACE(name);
        auto first = vec(1, 0, 0);
        auto second = vec(0, 1, 0);
        connector->setDynamic(name, Any::fromObject(first));
        connector->setDynamic(name, Any::fromObject(second));
        EXPECT_EQ(connector->getDynamic(name), Any::fromObject(second));
        // The two references are the local variable and the field of the connector. The temporary
        // Any values of the lines above are already gone, so a further hidden holder would show up
        // as 3.
        EXPECT_EQ(second.use_count(), 2);  // the connector shares it; nothing kept the first
        EXPECT_EQ(first.use_count(), 1);
    }
    // The typed accessor and the dynamic one have to return the same object.
    EXPECT_EQ(connector->position(), connector->getDynamic("position").asObject());
}

// Covers a connector moved by a transform, one without a transform, and a missing main axis.
TEST(Physics3DClassesTest, UpdateConnectorTransformWritesTheTurnedUnitFrame) {
    Snap::Snap solver;
    auto connector = make<Charges::MateConnector>("Physics3D::Charges::AdaptiveMateConnector");
    // A quarter turn about z, moved to (1, 2, 3).
    auto transform = Math::AffineTransform::from(vec(1, 2, 3), Math::Quat::fromXYZW(0, 0, std::sqrt(0.5), std::sqrt(0.5)));
    // A plain value copied from the transform's members, with no link to the objects it came from.
    const Math::Plain::Affine value{Math::Plain::valueOf(*transform->position()),
                                    Math::Plain::valueOf(*transform->rotation())};
    // The directions have lengths 2 and 3 on purpose. They are reduced to (0, 0, 1) and (1, 0, 0)
    // and then turned by 90 degrees about z, which leaves the first as it is and takes the second
    // to (0, 1, 0).
    solver.updateConnectorTransform(connector, value, vec(0, 0, 2), vec(3, 0, 0));
    // ASSERT_NE returns from the lambda alone and not from the test, so the later checks still
    // run. The tolerance covers the rounding of the square roots in the quaternion.
    auto expectVec = [](const std::shared_ptr<Math::Vec3>& v, double x, double y, double z) {
        ASSERT_NE(v, nullptr);
        EXPECT_NEAR(v->x(), x, 1e-12);
        EXPECT_NEAR(v->y(), y, 1e-12);
        EXPECT_NEAR(v->z(), z, 1e-12);
    };
    expectVec(connector->position(), 1, 2, 3);
    expectVec(connector->main_axis(), 0, 0, 1);
    expectVec(connector->normal(), 0, 1, 0);
    EXPECT_NE(connector->position(), transform->position());  // a copy: later moves of the transform stay there

    // The connector's own directions may be passed; without a transform they are only normalised.
    solver.updateConnectorTransform(connector, std::nullopt, connector->normal(), connector->main_axis());
    expectVec(connector->position(), 0, 0, 0);
    expectVec(connector->main_axis(), 0, 1, 0);
    expectVec(connector->normal(), 0, 0, 1);

    // Remembers the object itself, so the comparison after the failed call shows that the field
    // was not replaced, even by an equal vector.
    auto before = connector->main_axis();
    Testing::expectThrowsMessage([&] { solver.updateConnectorTransform(connector, value, nullptr, vec(1, 0, 0)); },
                                 "Snap.updateConnectorTransform: the main axis is missing");
    EXPECT_EQ(connector->main_axis(), before);
}

// --- initialisation --------------------------------------------------------------------------

using Testing::initLog;
using Testing::logged;

// Objects made by logged write their name to the shared log when they initialise, which makes the
// order visible. Members are assigned in the reverse of the expected order, so the order of
// assignment cannot produce the result.
TEST(Physics3DClassesTest, InitialisationRunsOwnMembersThenTheBasesThenTheObject) {
    initLog().clear();
    auto box = logged<Charges::Box>("box");
    box->setDynamic("material", Any::fromObject(logged<Physics::Charges::Material>("material")));
    box->setDynamic("local_transform", Any::fromObject(logged<Transform>("local_transform")));
    box->setDynamic("size", Any::fromObject(logged<Math::Vec3>("size")));
    box->triggerOnInit();
    // The object's own member size comes first, then the members it inherits, and the box last.
    // When onInit runs on an object, its members are therefore ready.
    EXPECT_THAT(initLog(), ElementsAre("size", "local_transform", "material", "box"));

    // The second half adds depth: members that have members of their own.
    initLog().clear();
    auto body = logged<Bodies::RigidBody>("body");
    auto kinematics = logged<Bodies::RigidBodyKinematics>("kinematics");
    kinematics->setDynamic("angular_velocity", Any::fromObject(logged<Math::Vec3>("angular_velocity")));
    kinematics->setDynamic("linear_velocity", Any::fromObject(logged<Math::Vec3>("linear_velocity")));
    kinematics->setDynamic("local_transform", Any::fromObject(logged<Transform>("local_transform")));
    kinematics->setDynamic("local_cm_transform", Any::fromObject(logged<Transform>("local_cm_transform")));
    body->setDynamic("kinematics", Any::fromObject(kinematics));
    auto inertia = logged<Bodies::Inertia>("inertia");
    inertia->setDynamic("tensor", Any::fromObject(logged<Math::Matrix3x3>("tensor")));
    body->setDynamic("inertia", Any::fromObject(inertia));
    body->triggerOnInit();
    // Each member is finished with all below it before the next one starts, so tensor precedes
    // inertia. This is not the order of objectFields, where angular_velocity stands before
    // linear_velocity and both before the transforms.
    EXPECT_THAT(initLog(), ElementsAre("tensor", "inertia", "local_cm_transform", "local_transform", "linear_velocity",
                                       "angular_velocity", "kinematics", "body"));
}

// The parent is declared by RedirectedMateConnector itself and the frame members come from its
// base, so the parent initialises before them. Unset members of the parent are null and add
// nothing to the log.
TEST(Physics3DClassesTest, RedirectedConnectorsStartWithTheirParentAndInitialiseOnce) {
    initLog().clear();
    auto connector = logged<Charges::RedirectedMateConnector>("connector");
    connector->setDynamic("normal", Any::fromObject(logged<Math::Vec3>("normal")));
    connector->setDynamic("main_axis", Any::fromObject(logged<Math::Vec3>("main_axis")));
    connector->setDynamic("position", Any::fromObject(logged<Math::Vec3>("position")));
    connector->setDynamic("redirected_parent", Any::fromObject(logged<Bodies::RigidBody>("parent")));
    connector->triggerOnInit();
    EXPECT_THAT(initLog(), ElementsAre("parent", "position", "main_axis", "normal", "connector"));

    // A second call walks the members again (a new one initialises) but not the connector.
    initLog().clear();
    connector->setDynamic("position", Any::fromObject(logged<Math::Vec3>("new position")));
    connector->triggerOnInit();
    // The old main_axis, normal and parent were initialised by the first call and stay silent, as
    // does the connector itself.
    EXPECT_THAT(initLog(), ElementsAre("new position"));
}

// --- the snap solver's start -----------------------------------------------------------------

// A system whose owner a test sets.
class OwnedSystem : public StructuralPlane {
public:
    // Takes a shared pointer but does not keep the owner alive; the test below relies on that when
    // it releases the owner.
    void setOwner(const std::shared_ptr<Object>& newOwner) { owner = newOwner; }
};

// Calls onInit directly, which has no guard against repetition: without an owner each call is a
// solver run. The counts are measured from the value at the start, since the counter is shared
// with other tests.
TEST(Physics3DClassesTest, OnlyASystemWithoutOwnerRunsTheSolverOnEveryOnInit) {
    auto system = std::make_shared<OwnedSystem>();
    const size_t before = Snap::Snap::runCount();
    system->onInit();
    system->onInit();
    EXPECT_EQ(Snap::Snap::runCount(), before + 2);

    // Held in a local variable, because the system needs a living owner for the next call to be
    // skipped.
    auto owner = std::make_shared<Object>();
    system->setOwner(owner);
    system->onInit();
    // The count stays at before + 2, because an owned system leaves the solver to the system at
    // the root.
    EXPECT_EQ(Snap::Snap::runCount(), before + 2);
    owner.reset();  // a released owner counts as none
    // With the owner gone the system is a root again and runs the solver, which makes the third
    // run.
    system->onInit();
    EXPECT_EQ(Snap::Snap::runCount(), before + 3);

    // Through triggerOnInit once only.
    auto root = make<System>("Physics3D::StructuralComponent");
    root->triggerOnInit();
    root->triggerOnInit();
    // Two triggers add a single run, since triggerOnInit calls onInit once per object. Direct
    // calls would have reached before + 5.
    EXPECT_EQ(Snap::Snap::runCount(), before + 4);
}

}  // namespace
}  // namespace Quarn::Physics3D
