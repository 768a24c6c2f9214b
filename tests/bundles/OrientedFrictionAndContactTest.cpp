// The oriented dry frictions and the surface-contact models of the Physics3D interactions: fresh
// objects, every member through setDynamic, the references they keep and refuse, the narrowed
// normal deformation and friction that live in the base model's storage, the order of
// initialisation, and evaluation with the bundle defaults and in the form that an exported
// contact material takes.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BundleTestSupport.h"
#include "ClassTableChecks.h"
#include "ContactModelsTestSupport.h"
#include "Physics3DTestSupport.h"
#include "bundles/Math/Quat.h"
#include "bundles/Math/Vec3.h"
#include "bundles/Physics/Bodies/Body.h"
#include "bundles/Physics/Charges/Material.h"
#include "bundles/Physics/Interactions/Adhesion/DefaultAdhesion.h"
#include "bundles/Physics/Interactions/Damping/DefaultDamping.h"
#include "bundles/Physics/Interactions/Damping/MechanicalDamping.h"
#include "bundles/Physics/Interactions/Deformation/ElasticDeformation.h"
#include "bundles/Physics/Interactions/Friction/DefaultDryFriction.h"
#include "bundles/Physics/Interactions/Friction/DefaultFriction.h"
#include "bundles/Physics/Interactions/Friction/DryConeFriction.h"
#include "bundles/Physics/Interactions/Slack/DefaultSlack.h"
#include "bundles/Physics/Interactions/SurfaceContact/Model.h"
#include "bundles/Physics/Interactions/SurfaceContact/PatchElasticity.h"
#include "bundles/Physics/Interactions/SurfaceContact/PointwiseElasticity.h"
#include "bundles/Physics3D/Bodies/Body.h"
#include "bundles/Physics3D/Bodies/RigidBody.h"
#include "bundles/Physics3D/Charges/Box.h"
#include "bundles/Physics3D/Charges/ContactGeometry.h"
#include "bundles/Physics3D/Interactions/Friction/BodyOrientedDryConeFriction.h"
#include "bundles/Physics3D/Interactions/Friction/DefaultBodyOrientedDryFriction.h"
#include "bundles/Physics3D/Interactions/Friction/DefaultGeometryOrientedDryFriction.h"
#include "bundles/Physics3D/Interactions/Friction/DefaultOrientedDryFriction.h"
#include "bundles/Physics3D/Interactions/Friction/GeometryOrientedDryConeFriction.h"
#include "bundles/Physics3D/Interactions/SurfaceContact/PatchElasticityDryFrictionModel.h"
#include "bundles/Physics3D/Interactions/SurfaceContact/PointwiseElasticityDryFrictionModel.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnCoreApi.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorFormatter.h"

namespace Quarn::Physics3D::Interactions {
namespace {

namespace fs = std::filesystem;
namespace P = Quarn::Physics::Interactions;
using Core::Any;
using Core::Object;
using Testing::entryNames;
using Testing::initLog;
using Testing::logged;
using Testing::objectFields;
using Testing::Physics3DBundle::create;
using Testing::Physics3DBundle::make;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using Testing::ContactModels::classRow;
using Testing::ContactModels::contactClasses;
using Testing::ContactModels::F;
using Testing::ContactModels::kPatchModel;
using Testing::ContactModels::kPointwiseModel;

// The shared checks take the class tables as a pair of functions: one finds the row of a class,
// the other makes an object from a factory key.
const Testing::ClassTables kContactTables{classRow, create};

// The base model's own view of a contact model's storage.
std::shared_ptr<P::SurfaceContact::Model> baseModel(const std::shared_ptr<Object>& object) {
    // The cast shares ownership with the argument and yields an empty pointer for an object that
    // is no contact model, such as one of the frictions in the same table.
    return std::dynamic_pointer_cast<P::SurfaceContact::Model>(object);
}

// --- the class tables ------------------------------------------------------------------------

// Entries list every member of the chain in byte order, references Undefined and Reals at zero,
// then the dynamic fields; object fields hold one empty pointer per reference.
TEST(OrientedFrictionAndContactTest, FreshObjectsListTheirTypesEntriesAndEmptyObjectFields) {
    for (const auto& row : contactClasses()) {
        Testing::expectFreshObjectMatchesItsRow(row, kContactTables);
        // The expected list is derived from the table: an object member starts as an Undefined
        // Any, a number as 0.0. Comparing whole vectors pins names, values and order together, and
        // a surplus or absent entry fails too.
        std::vector<std::pair<std::string, Any>> expected;
        for (const auto& member : Testing::PhysicsBundle::allMembers(row, classRow)) {
            expected.emplace_back(member.name, member.isObject() ? Any() : Any(0.0));
        }
        std::vector<std::pair<std::string, Any>> entries;
        create(row.key)->extractEntriesTo(entries);
        EXPECT_EQ(entries, expected) << row.key;
    }
    // These names are written out by hand, so a mistake that the table and the class had in common
    // would still be noticed.
    EXPECT_THAT(entryNames(*create(kPointwiseModel)),
                ElementsAre("adhesion", "damping", "friction", "material_1", "material_2", "normal_deformation",
                            "normal_restitution", "slack", "tangential_restitution"));
    auto scaleBox = create(F + "BodyOrientedDryScaleBoxFriction");
    scaleBox->setDynamic("grip", Any(1L));
    // In byte order "grip" would come right after "coefficient". It stands last because it is a
    // dynamic field, and those follow the declared members.
    EXPECT_THAT(entryNames(*scaleBox),
                ElementsAre("coefficient", "primary_direction", "reference_body", "secondary_coefficient", "grip"));
}

TEST(OrientedFrictionAndContactTest, EveryMemberStoresItsKindAndRefusesOthers) {
    for (const auto& row : contactClasses()) {
        Testing::expectEveryMemberStoresItsKindAndRefusesOthers(row, kContactTables);
    }
}

// A reference member given first an object it keeps (`earlier`), then `value`: it keeps `value`
// exactly when `kept`, and releases the earlier object either way.
struct StoreCase {
    std::string owner;   // factory key of the class holding the member
    std::string member;
    std::string value;   // factory key of the object given
    bool kept;
};

// The earlier object must be of a class that the member keeps, or the first comparison below
// already fails. The owner is returned so that callers can go on to inspect the same object
// through other accessors.
std::shared_ptr<Object> expectStoresOrEmpties(const StoreCase& c, const std::string& earlierKey) {
    SCOPED_TRACE(c.owner + " " + c.member + " " + c.value);
    auto owner = create(c.owner);
    auto earlier = create(earlierKey);
    owner->setDynamic(c.member, Any::fromObject(earlier));
    EXPECT_EQ(owner->getDynamic(c.member), Any::fromObject(earlier));
    auto value = create(c.value);
    owner->setDynamic(c.member, Any::fromObject(value));
    // A refused object does not leave the earlier one in place: the member reads as Undefined
    // afterwards. The assignment thus takes effect in both cases, and the outcome differs just in
    // what is stored.
    EXPECT_EQ(owner->getDynamic(c.member), c.kept ? Any::fromObject(value) : Any());
    // The temporaries made for the calls above are gone by now, so a count of 1 means that the
    // local variable is the sole owner and that the member has let go of the object.
    EXPECT_EQ(earlier.use_count(), 1);
    return owner;
}

// --- oriented dry friction -------------------------------------------------------------------

TEST(OrientedFrictionAndContactTest, ThePrimaryDirectionIsTheVectorGivenAndNothingElse) {
    auto friction = make<Friction::BodyOrientedDryConeFriction>(F + "BodyOrientedDryConeFriction");
    auto direction = Math::Vec3::fromXYZ(0, 1, 0);
    friction->setDynamic("primary_direction", Any::fromObject(direction));
    // The accessor and getDynamic must both return the very object that was given, since pointers
    // are compared here and a copy with equal coordinates would fail.
    EXPECT_EQ(friction->primary_direction(), direction);
    EXPECT_EQ(friction->getDynamic("primary_direction"), Any::fromObject(direction));
    // There is one slot for each reference and none for the two coefficients: first the direction,
    // then the reference body, which is still empty.
    EXPECT_EQ(objectFields(*friction), (std::vector<std::shared_ptr<Object>>{direction, nullptr}));

    // A quaternion is no direction: the member empties and stays listed, Undefined.
    friction->setDynamic("primary_direction", Any::fromObject(Math::Quat::fromXYZW(0, 0, 0, 1)));
    EXPECT_EQ(friction->primary_direction(), nullptr);
    // The count falls back to 1, which shows that refusing the quaternion also released the vector
    // held before.
    EXPECT_EQ(direction.use_count(), 1);
    std::vector<std::pair<std::string, Any>> entries;
    friction->extractEntriesTo(entries);
    // The four entries are coefficient, primary_direction, reference_body and
    // secondary_coefficient, which puts the direction at index 1. The size is asserted first
    // because the next line indexes into the vector.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[1], (std::pair<std::string, Any>{"primary_direction", Any()}));

    // Member names match whole and case-sensitively; anything else is a dynamic field.
    friction->setDynamic("Primary_direction", Any::fromObject(direction));
    EXPECT_EQ(friction->primary_direction(), nullptr);
    EXPECT_EQ(friction->getDynamic("Primary_direction"), Any::fromObject(direction));
    // With a trailing space the name matches neither the member nor a stored field. Reading such a
    // name gives Undefined instead of throwing.
    EXPECT_TRUE(friction->getDynamic("primary_direction ").isUndefined());
}

TEST(OrientedFrictionAndContactTest, BothCoefficientsAreRealsAndTheFirstIsThePhysicsDryFrictions) {
    for (const auto& row : contactClasses()) {
        // The table holds contact models as well as frictions; for the models the cast is empty
        // and the loop moves on.
        auto friction = std::dynamic_pointer_cast<Friction::DefaultOrientedDryFriction>(create(row.key));
        if (!friction) {
            continue;
        }
        SCOPED_TRACE(row.key);
        friction->setDynamic("coefficient", Any(0.25));
        friction->setDynamic("secondary_coefficient", Any(2L));
        // Reading through a reference to the Physics base class shows that the value set by name
        // reached the base's own coefficient and not a second one declared further down.
        const P::Friction::DefaultDryFriction& dry = *friction;
        EXPECT_EQ(dry.coefficient(), 0.25);
        EXPECT_EQ(friction->secondary_coefficient(), 2.0);
        // The integer 2 was given, and the real 2.0 comes back: the member converts on storing and
        // does not remember the original kind.
        EXPECT_EQ(friction->getDynamic("secondary_coefficient"), Any(2.0));
    }
}

// reference_body keeps any Physics3D body, reference_geometry any Physics3D contact geometry;
// anything else empties the member and releases what it held.
TEST(OrientedFrictionAndContactTest, ReferencesKeepTheirClassAndItsSubclassesOnly) {
    // The cases come from both sides of the class limit. A RigidBody is kept as a kind of
    // Physics3D body, while the plain Physics body is refused although its class has the same
    // short name; the same holds for the geometries. A body given as a geometry, or a geometry as
    // a body, is refused as well.
    const std::vector<StoreCase> cases = {
        {F + "BodyOrientedDryConeFriction", "reference_body", "Physics3D::Bodies::RigidBody", true},
        {F + "DefaultBodyOrientedDryFriction", "reference_body", "Physics3D::Bodies::Body", true},
        {F + "BodyOrientedDryScaleBoxFriction", "reference_body", "Physics::Bodies::Body", false},
        {F + "BodyOrientedDryConeFriction", "reference_body", "Physics3D::Charges::Box", false},
        {F + "GeometryOrientedDryConeFriction", "reference_geometry", "Physics3D::Charges::Box", true},
        {F + "GeometryOrientedDryScaleBoxFriction", "reference_geometry", "Physics3D::Charges::Sphere", true},
        {F + "DefaultGeometryOrientedDryFriction", "reference_geometry", "Physics::Charges::ContactGeometry", false},
        {F + "GeometryOrientedDryConeFriction", "reference_geometry", "Physics3D::Bodies::RigidBody", false},
    };
    for (const auto& c : cases) {
        // The earlier object has to suit the member under test, so it is chosen by the member's
        // name: a rigid body for one, a box for the other.
        auto friction = expectStoresOrEmpties(
            c, c.member == "reference_body" ? "Physics3D::Bodies::RigidBody" : "Physics3D::Charges::Box");
        // The reference occupies the last object slot, after the direction. A refused object must
        // leave that slot present but empty, in agreement with what getDynamic returns.
        EXPECT_EQ(objectFields(*friction).back(), c.kept ? friction->getDynamic(c.member).asObject() : nullptr);
    }
    auto body = make<Bodies::RigidBody>("Physics3D::Bodies::RigidBody");
    // The object is a cone friction but is held by a pointer to its base class, so the typed
    // accessor checked below is the one declared for every body-oriented friction.
    auto byBody = make<Friction::DefaultBodyOrientedDryFriction>(F + "BodyOrientedDryConeFriction");
    byBody->setDynamic("reference_body", Any::fromObject(body));
    EXPECT_EQ(byBody->reference_body(), body);
    auto box = make<Charges::Box>("Physics3D::Charges::Box");
    auto byGeometry = make<Friction::DefaultGeometryOrientedDryFriction>(F + "GeometryOrientedDryScaleBoxFriction");
    byGeometry->setDynamic("reference_geometry", Any::fromObject(box));
    EXPECT_EQ(byGeometry->reference_geometry(), box);
}

// An oriented friction initialises its reference, then its direction, then itself; a second call
// visits them again and initialises nothing.
TEST(OrientedFrictionAndContactTest, InitialisationRunsTheReferenceThenTheDirectionThenTheFriction) {
    struct Case {
        std::shared_ptr<Object> friction;
        std::string member;
        std::shared_ptr<Object> reference;
    };
    // The logged objects share one log, into which each writes its label when it is initialised.
    // That makes the order visible across objects of different classes.
    const std::vector<Case> cases = {
        {logged<Friction::GeometryOrientedDryConeFriction>("friction"), "reference_geometry",
         logged<Charges::Box>("reference")},
        {logged<Friction::BodyOrientedDryConeFriction>("friction"), "reference_body",
         logged<Bodies::RigidBody>("reference")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        c.friction->setDynamic("primary_direction", Any::fromObject(logged<Math::Vec3>("direction")));
        // The reference is set after the direction, yet it must be initialised before it. The
        // expected order therefore cannot come from the order of assignment.
        c.friction->setDynamic(c.member, Any::fromObject(c.reference));
        // Anything logged while the objects were made and assigned is dropped here, so the
        // comparison covers the one call that follows.
        initLog().clear();
        c.friction->triggerOnInit();
        EXPECT_THAT(initLog(), ElementsAre("reference", "direction", "friction"));
        initLog().clear();
        c.friction->triggerOnInit();
        EXPECT_THAT(initLog(), ElementsAre());
    }
}

// --- surface-contact models ------------------------------------------------------------------

// The narrowed members keep only their class, in the base model's storage: what a contact model
// refuses empties the member for the base model's accessor too and releases the earlier object.
TEST(OrientedFrictionAndContactTest, NarrowedMembersKeepOnlyTheirClassInTheBaseModelsStorage) {
    const std::string D = "Physics::Interactions::";
    // Each model takes the elasticity of its own kind and refuses that of the other. For friction
    // the line runs between dry and not dry: DefaultFriction and DefaultViscous are refused, while
    // the box, cone and oriented variants pass as kinds of dry friction.
    const std::vector<StoreCase> cases = {
        {kPatchModel, "normal_deformation", D + "SurfaceContact::PatchElasticity", true},
        {kPatchModel, "normal_deformation", D + "SurfaceContact::PointwiseElasticity", false},
        {kPatchModel, "normal_deformation", D + "Deformation::ElasticDeformation", false},
        {kPointwiseModel, "normal_deformation", D + "SurfaceContact::PointwiseElasticity", true},
        {kPointwiseModel, "normal_deformation", D + "SurfaceContact::PatchElasticity", false},
        {kPointwiseModel, "normal_deformation", D + "Deformation::RigidDeformation", false},
        {kPatchModel, "friction", D + "Friction::DefaultFriction", false},
        {kPointwiseModel, "friction", D + "Friction::DefaultViscous", false},
        {kPatchModel, "friction", D + "Friction::DefaultDryFriction", true},
        {kPointwiseModel, "friction", D + "Friction::DryBoxFriction", true},
        {kPatchModel, "friction", F + "BodyOrientedDryConeFriction", true},
        {kPointwiseModel, "friction", F + "GeometryOrientedDryScaleBoxFriction", true},
    };
    for (const auto& c : cases) {
        // The first object must be one that the member accepts, otherwise there would be nothing
        // to release. The elasticity therefore depends on the owner, while a cone friction suits
        // both models.
        const std::string earlier = c.member == "friction"   ? D + "Friction::DryConeFriction"
                                    : c.owner == kPatchModel ? D + "SurfaceContact::PatchElasticity"
                                                             : D + "SurfaceContact::PointwiseElasticity";
        auto model = expectStoresOrEmpties(c, earlier);
        auto base = baseModel(model);
        // The two accessors return pointers to different classes, so one branch is converted to a
        // pointer to Object explicitly; without that the conditional would have no common type.
        const std::shared_ptr<Object> stored =
            c.member == "friction" ? std::shared_ptr<Object>(base->friction()) : base->normal_deformation();
        // After a refusal getDynamic gives Undefined, which holds no object, so isObject is asked
        // before asObject. The helper has already checked that value against the case; this line
        // carries the result over to the base accessor.
        EXPECT_EQ(stored, model->getDynamic(c.member).isObject() ? model->getDynamic(c.member).asObject() : nullptr)
            << c.owner << " " << c.value;
    }

    // The narrowed accessors and the base model's hand out the one object.
    auto model = make<SurfaceContact::PointwiseElasticityDryFrictionModel>(kPointwiseModel);
    auto friction = make<Friction::BodyOrientedDryConeFriction>(F + "BodyOrientedDryConeFriction");
    auto elasticity = make<P::SurfaceContact::PointwiseElasticity>(D + "SurfaceContact::PointwiseElasticity");
    model->setDynamic("friction", Any::fromObject(friction));
    model->setDynamic("normal_deformation", Any::fromObject(elasticity));
    // The narrowed accessors return the derived classes and the base accessors the wider ones, but
    // all four must lead to the two objects set above. Separate storage in the derived class would
    // leave the base pointers empty.
    EXPECT_EQ(model->friction(), friction);
    EXPECT_EQ(model->normal_deformation(), elasticity);
    EXPECT_EQ(baseModel(model)->friction(), friction);
    EXPECT_EQ(baseModel(model)->normal_deformation(), elasticity);
    // Of the nine members the two restitutions are numbers and have no slot. The other seven
    // follow in byte order: adhesion, damping, friction, material_1, material_2,
    // normal_deformation, slack. Hence friction is third and the elasticity sixth.
    EXPECT_EQ(objectFields(*model),
              (std::vector<std::shared_ptr<Object>>{nullptr, nullptr, friction, nullptr, nullptr, elasticity, nullptr}));
}

TEST(OrientedFrictionAndContactTest, TheOtherMembersAreTheBaseModels) {
    for (const auto& key : {kPatchModel, kPointwiseModel}) {
        SCOPED_TRACE(key);
        auto model = create(key);
        auto material = create("Physics::Charges::Material");
        model->setDynamic("material_1", Any::fromObject(material));
        model->setDynamic("tangential_restitution", Any(1L));
        // A damping is no slack, so this assignment must leave the member empty. It shows that the
        // inherited members keep their own class checks in the narrowed models.
        model->setDynamic("slack", Any::fromObject(create("Physics::Interactions::Damping::DefaultDamping")));
        EXPECT_EQ(model->getDynamic("material_1"), Any::fromObject(material));
        EXPECT_EQ(model->getDynamic("tangential_restitution"), Any(1.0));
        EXPECT_TRUE(model->getDynamic("slack").isUndefined());
        // Setting went through the derived object and reading goes through the base model, so both
        // must work on the same storage.
        EXPECT_EQ(baseModel(model)->material_1(), material);
        EXPECT_EQ(baseModel(model)->tangential_restitution(), 1.0);
    }
}

// A contact model initialises its normal deformation and friction first, then the base model's
// members in their order, then itself: each once, although the two come round twice.
TEST(OrientedFrictionAndContactTest, InitialisationRunsDeformationAndFrictionBeforeTheOtherMembers) {
    const std::vector<std::shared_ptr<Object>> models = {
        logged<SurfaceContact::PatchElasticityDryFrictionModel>("model"),
        logged<SurfaceContact::PointwiseElasticityDryFrictionModel>("model"),
    };
    for (const auto& model : models) {
        SCOPED_TRACE(model->getTypeList().back());
        // The two models accept different elasticities, so the kind is found first and the
        // matching class is made in the list below. The wrong one would be refused and would be
        // absent from the log.
        const bool patch = std::dynamic_pointer_cast<SurfaceContact::PatchElasticityDryFrictionModel>(model) != nullptr;
        const std::vector<std::pair<std::string, std::shared_ptr<Object>>> members = {
            {"material_1", logged<Physics::Charges::Material>("material_1")},
            {"material_2", logged<Physics::Charges::Material>("material_2")},
            {"adhesion", logged<P::Adhesion::DefaultAdhesion>("adhesion")},
            {"damping", logged<P::Damping::MechanicalDamping>("damping")},
            {"slack", logged<P::Slack::DefaultSlack>("slack")},
            {"friction", logged<Friction::GeometryOrientedDryConeFriction>("friction")},
            {"normal_deformation", patch ? std::shared_ptr<Object>(logged<P::SurfaceContact::PatchElasticity>("normal_deformation"))
                                         : logged<P::SurfaceContact::PointwiseElasticity>("normal_deformation")},
        };
        // The two narrowed members are assigned last but must be initialised first, so the order
        // in the log is that of the initialisation and not that of these assignments.
        for (const auto& [name, value] : members) {
            model->setDynamic(name, Any::fromObject(value));
        }
        initLog().clear();
        model->triggerOnInit();
        // The deformation and the friction are visited again among the base model's members, but
        // each label may appear just once. The model comes last, when everything it refers to has
        // been initialised.
        EXPECT_THAT(initLog(), ElementsAre("normal_deformation", "friction", "material_1", "material_2", "adhesion",
                                           "damping", "slack", "model"));
        initLog().clear();
        model->triggerOnInit();
        // A second call on the finished model must find every object already initialised and add
        // nothing to the log.
        EXPECT_THAT(initLog(), ElementsAre());
    }
}

// --- evaluation ------------------------------------------------------------------------------

const fs::path kContactBundles = fs::path(QUARN_TEST_DATA_DIR) / ".." / ".." / "bundles";

// The root of model text loaded with the Math, Physics and Physics3D bundles; every error of the
// load fails the test.
std::shared_ptr<Object> load(const std::string& text) {
    Core::Api::QuarnContext context{std::vector<std::string>{kContactBundles.string()}};
    // The factories of all three bundles are registered before the text is loaded, so that the
    // tests can cast the loaded objects to their C++ classes and use the typed accessors.
    auto* evaluator = context.evaluatorContext().get();
    Math_register_factories(evaluator);
    Physics_register_factories(evaluator);
    Physics3D_register_factories(evaluator);
    auto root = Core::Api::loadModelFromString(text, std::nullopt, context);
    ErrorFormatter formatter;
    // The load collects its errors in the context. ADD_FAILURE does not stop the test, so every
    // one of them is reported, and callers still have to check the returned root for null.
    for (const auto& error : context.getErrors()) {
        ADD_FAILURE() << formatter.format(*error);
    }
    return root;
}

std::vector<double> xyz(const std::shared_ptr<Math::Vec3>& v) {
    // An empty pointer becomes an empty vector, so a direction that is not set shows up as a
    // failed comparison and not as a crash.
    return v ? std::vector<double>{v->x(), v->y(), v->z()} : std::vector<double>{};
}

// Oriented frictions point along x and are isotropic; contact models hold the elasticity of
// their kind and a plain dry friction.
TEST(OrientedFrictionAndContactTest, ModelsNamingEachClassEvaluateWithTheBundleDefaults) {
    std::string text = "M:\n";
    for (const auto& row : contactClasses()) {
        // The distance from the start of the table serves as the index, giving members m0, m1 and
        // so on. This needs the loop variable to be a reference into the table itself; a copy of
        // the row would make the subtraction meaningless.
        text += "    m" + std::to_string(&row - contactClasses().data()) + " is " +
                Testing::modelNameOfKey(row.key) + "\n";
    }
    auto root = load(text);
    ASSERT_NE(root, nullptr);
    for (const auto& row : contactClasses()) {
        SCOPED_TRACE(row.key);
        // The name is computed in the same way as when the text was built, so row and member
        // belong together.
        auto object = root->getObject("m" + std::to_string(&row - contactClasses().data()));
        ASSERT_NE(object, nullptr);
        // The last entry of the type list is the object's own class. This rules out that a factory
        // delivered a base class that would still pass the casts below.
        EXPECT_EQ(object->getTypeList().back(), "Quarn::" + row.key);
        // Frictions are checked and finished inside this branch; whatever gets past it must be a
        // contact model.
        if (auto friction = std::dynamic_pointer_cast<Friction::DefaultOrientedDryFriction>(object)) {
            EXPECT_EQ(xyz(friction->primary_direction()), (std::vector<double>{1, 0, 0}));
            EXPECT_EQ(friction->coefficient(), 0.0);
            EXPECT_EQ(friction->secondary_coefficient(), 0.0);
            continue;
        }
        auto model = baseModel(object);
        ASSERT_NE(model, nullptr);
        ASSERT_NE(model->normal_deformation(), nullptr);
        // Index 5 is normal_deformation, counted from 0 in byte order after adhesion, damping,
        // friction and the two materials. The table thus supplies the elasticity expected for this
        // model, and a new member that sorts earlier would shift the index.
        EXPECT_EQ(model->normal_deformation()->getTypeList().back(),
                  "Quarn::" + Testing::PhysicsBundle::allMembers(row, classRow)[5].classKey());
        ASSERT_NE(model->friction(), nullptr);
        EXPECT_EQ(model->friction()->getTypeList().back(), "Quarn::Physics::Interactions::Friction::DefaultDryFriction");
    }
}

TEST(OrientedFrictionAndContactTest, TheSecondaryCoefficientFollowsTheCoefficientUnlessGiven) {
    // Grip gives just the first coefficient, so its second must follow at 0.4, while sled
    // overrides the second alone and keeps 0.4 for the first. Skid repeats the check on the
    // general oriented class and sets one coordinate of the direction.
    auto root = load(
        "Grip is Physics3D.Interactions.Friction.GeometryOrientedDryScaleBoxFriction:\n"
        "    coefficient: 0.4\n"
        "M:\n"
        "    grip is Grip\n"
        "    sled is Grip:\n"
        "        secondary_coefficient: 0.1\n"
        "    skid is Physics3D.Interactions.Friction.DefaultOrientedDryFriction:\n"
        "        coefficient: 0.7\n"
        "        primary_direction.y: 2\n");
    ASSERT_NE(root, nullptr);
    struct Case {
        std::string member;
        double coefficient;
        double secondary;
    };
    for (const auto& c : {Case{"grip", 0.4, 0.4}, Case{"sled", 0.4, 0.1}, Case{"skid", 0.7, 0.7}}) {
        SCOPED_TRACE(c.member);
        auto friction = std::dynamic_pointer_cast<Friction::DefaultOrientedDryFriction>(root->getObject(c.member));
        ASSERT_NE(friction, nullptr);
        // Exact comparison works because the number in the model text and the literal here are
        // read as the same double and no arithmetic comes between them.
        EXPECT_EQ(friction->coefficient(), c.coefficient);
        EXPECT_EQ(friction->secondary_coefficient(), c.secondary);
    }
    auto skid = std::dynamic_pointer_cast<Friction::DefaultOrientedDryFriction>(root->getObject("skid"));
    // Setting y alone leaves x at its default of 1, and the result (1, 2, 0) is not normalised.
    // The loop above has already asserted that skid is an oriented friction, so the cast is used
    // unchecked.
    EXPECT_EQ(xyz(skid->primary_direction()), (std::vector<double>{1, 2, 0}));
}

// A contact material as the exporter writes it, with body-oriented cone friction: the friction
// declaration extends the oriented class and the contact model's friction becomes it, with the
// coefficients, the body it refers to and the direction set member by member. The body is a const
// model here, so that the contact model can name the very body the system holds.
TEST(OrientedFrictionAndContactTest, AnExportedContactWithOrientedFrictionLoadsWithItsValues) {
    auto root = load(R"(const steel is Physics.Charges.ElasticMaterial:
    density: 7800.000000
    youngs_modulus: 200000000000.000000

const box is Physics3D.Bodies.RigidBody:
    .uuid: "5e0c2a1d-7f3b-4c1e-9a55-0d2b8e6f4a10"
    kinematics.local_transform.position.z: 0.500000

`BodyOrientedDryConeFriction9c4d1f2e-3b6a-4e8d-a1f7-2c5e9b0d3a64` is Physics3D.Interactions.Friction.BodyOrientedDryConeFriction:
    .kyn_friction_solve_type: "DIRECT"

`9c4d1f2e-3b6a-4e8d-a1f7-2c5e9b0d3a64` is Physics.Interactions.SurfaceContact.Model:
    material_1: steel
    material_2: steel
    tangential_restitution: 0.000000
    normal_restitution: 0.300000
    normal_deformation becomes Physics.Interactions.SurfaceContact.PointwiseElasticity:
        stiffness: 200000000000.000000
    damping becomes Physics.Interactions.Damping.MechanicalDamping:
        damping: 10000000000.000000
    friction becomes `BodyOrientedDryConeFriction9c4d1f2e-3b6a-4e8d-a1f7-2c5e9b0d3a64`:
        coefficient: 0.500000
        secondary_coefficient: 0.250000
        reference_body: box
        primary_direction.x: 0.000000
        primary_direction.y: 0.600000
        primary_direction.z: 0.800000

scene is Physics3D.System:
    local_transform.position.x: 0.000000
    box is box
    `9c4d1f2e-3b6a-4e8d-a1f7-2c5e9b0d3a64` is `9c4d1f2e-3b6a-4e8d-a1f7-2c5e9b0d3a64`
)");
    ASSERT_NE(root, nullptr);
    // The root is the scene, the last declaration of the text, and its member bears the same
    // quoted name as the declaration it extends. The backquotes belong to the syntax and are left
    // out of the lookup.
    auto contact = baseModel(root->getObject("9c4d1f2e-3b6a-4e8d-a1f7-2c5e9b0d3a64"));
    ASSERT_NE(contact, nullptr);
    // The declared contact is the general model, whose accessor returns a wider friction class.
    // The cast shows that "becomes" replaced the default friction with an object of the oriented
    // class.
    auto friction = std::dynamic_pointer_cast<Friction::BodyOrientedDryConeFriction>(contact->friction());
    ASSERT_NE(friction, nullptr);
    EXPECT_EQ(friction->coefficient(), 0.5);
    EXPECT_EQ(friction->secondary_coefficient(), 0.25);
    EXPECT_EQ(xyz(friction->primary_direction()), (std::vector<double>{0, 0.6, 0.8}));
    // Pointers are compared: the friction must refer to the very body that is a member of the
    // scene, not to another body with equal values.
    EXPECT_EQ(friction->reference_body(), root->getObject("box"));
    // The annotation stands on the friction's own declaration and must still be there once the
    // contact's friction has become it. The lookup takes the name without its leading dot.
    EXPECT_EQ(friction->findAnnotations("kyn_friction_solve_type").size(), 1u);
    EXPECT_EQ(contact->normal_restitution(), 0.3);
    // Both members name steel, and both must hold one and the same object.
    EXPECT_EQ(contact->material_1(), contact->material_2());
    const std::string dump = root->toJson();
    // The expected text breaks off inside the reference body, which is written out in full between
    // the direction and the second coefficient. The rest of the friction is matched separately
    // below, so the body's remaining content is left open.
    EXPECT_THAT(dump, HasSubstr(R"("friction":{"coefficient":0.5,"primary_direction":{"x":0,"y":0.6,"z":0.8},)"
                                R"("reference_body":{"inertia":{"mass":0,)"));
    // The closing brace after the annotation pins it as the last entry of its object, behind the
    // members. Here the name keeps its leading dot, unlike in the lookup above.
    EXPECT_THAT(dump, HasSubstr(R"("secondary_coefficient":0.25,".kyn_friction_solve_type":"DIRECT"})"));
}

}  // namespace
}  // namespace Quarn::Physics3D::Interactions
