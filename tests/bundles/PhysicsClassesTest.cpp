// The generated classes of the Physics bundle against its class tables: type names, entries and
// object fields of fresh objects, every member kind through setDynamic, narrowing and the class
// tree that readers test with dynamic casts, and the order of initialisation.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BundleTestSupport.h"
#include "ClassTableChecks.h"
#include "PhysicsTestSupport.h"
#include "bundles/Math.h"
#include "bundles/Physics/Bodies/Body.h"
#include "bundles/Physics/Bodies/Inertia.h"
#include "bundles/Physics/Bodies/Kinematics.h"
#include "bundles/Physics/Charges/Charge.h"
#include "bundles/Physics/Charges/ContactGeometry.h"
#include "bundles/Physics/Charges/ElasticMaterial.h"
#include "bundles/Physics/Charges/ElastoPlasticDeformationMaterial.h"
#include "bundles/Physics/Charges/Material.h"
#include "bundles/Physics/Interactions/Adhesion/DefaultAdhesion.h"
#include "bundles/Physics/Interactions/Breakableness/DefaultBreakableness.h"
#include "bundles/Physics/Interactions/Damping/DefaultDamping.h"
#include "bundles/Physics/Interactions/Deformation/ElasticDeformation.h"
#include "bundles/Physics/Interactions/Deformation/ElastoPlasticDeformation.h"
#include "bundles/Physics/Interactions/Friction/DefaultDryFriction.h"
#include "bundles/Physics/Interactions/Friction/DefaultFriction.h"
#include "bundles/Physics/Interactions/Interaction.h"
#include "bundles/Physics/Interactions/Interaction1DOF.h"
#include "bundles/Physics/Interactions/Slack/DefaultSlack.h"
#include "bundles/Physics/Interactions/SurfaceContact/Model.h"
#include "bundles/Physics/KinematicLock.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnCoreApi.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorFormatter.h"
#include "support/Expectations.h"
#include "support/LogCapture.h"

namespace Quarn::Physics {
namespace {

namespace fs = std::filesystem;
using Core::Any;
using Core::Object;
using Testing::entryNames;
using Testing::initLog;
using Testing::logged;
using Testing::objectFields;
using Testing::PhysicsBundle::allMembers;
using Testing::PhysicsBundle::create;
using Testing::PhysicsBundle::make;
using Testing::PhysicsBundle::physicsClasses;
using Testing::PhysicsBundle::typeListOf;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Testing::PhysicsBundle::classRow;

// Creates objects by key through the factories and holds them against the rows of the class
// tables. The first two tests apply shared checks to all rows, and kTables hands those checks the
// row lookup and the creation helper. The later tests cover what needs particular objects:
// narrowing, casts along the class tree, the order of initialisation, and finally a model that
// holds all the classes. The initialisation tests share initLog(), to which logged objects add
// their names as they initialise, so each of these tests clears it before building its objects.
const Testing::ClassTables kTables{classRow, create};

// --- the class tables ------------------------------------------------------------------------

TEST(PhysicsClassesTest, FreshObjectsListTheirTypesEntriesAndEmptyObjectFields) {
    for (const auto& row : physicsClasses()) {
        Testing::expectFreshObjectMatchesItsRow(row, kTables);
    }
}

TEST(PhysicsClassesTest, EveryMemberStoresItsKindAndRefusesOthers) {
    for (const auto& row : physicsClasses()) {
        Testing::expectEveryMemberStoresItsKindAndRefusesOthers(row, kTables);
    }
}

// These are the values of objects fresh from their factories, before any model is evaluated. The
// bundle's own defaults come with evaluation: there the same Interaction1DOF has enabled true and
// min_effort at the lowest finite double instead of false and 0.0.
TEST(PhysicsClassesTest, ScalarMembersStartAtZeroAndFalse) {
    auto interaction = make<Interactions::Interaction1DOF>("Physics::Interactions::Interaction1DOF");
    EXPECT_FALSE(interaction->enabled());
    EXPECT_EQ(interaction->min_effort(), 0.0);
    EXPECT_TRUE(interaction->charges().empty());
    auto material = make<Charges::ElasticMaterial>("Physics::Charges::ElasticMaterial");
    EXPECT_EQ(material->getDynamic("density"), Any(0.0));
    EXPECT_EQ(material->getDynamic("youngs_modulus"), Any(0.0));
}

// --- narrowing and the class tree ------------------------------------------------------------

TEST(PhysicsClassesTest, TheNarrowedElasticityKeepsOnlyElastoPlasticDeformations) {
    auto material = make<Charges::ElastoPlasticDeformationMaterial>(
        "Physics::Charges::ElastoPlasticDeformationMaterial");
    // The same object seen as its base class. The static type picks the accessor, so calling
    // elasticity() through both names exercises the narrowed accessor and the base's.
    const Charges::ElasticMaterial& asElastic = *material;
    EXPECT_EQ(material->getTypeList(),
              (std::vector<std::string>{"Quarn::Core::Object", "Quarn::Physics::Charges::Material",
                                        "Quarn::Physics::Charges::ElasticMaterial",
                                        "Quarn::Physics::Charges::ElastoPlasticDeformationMaterial"}));

    // A plain elastic deformation is stored empty.
    material->setDynamic("elasticity", Any::fromObject(create("Physics::Interactions::Deformation::ElasticDeformation")));
    // An object of too wide a class is not refused with an exception; the member simply ends up
    // empty. A caller has to read it back to notice, unlike with scalar members, where a wrong
    // kind throws.
    EXPECT_EQ(material->elasticity(), nullptr);
    EXPECT_EQ(asElastic.elasticity(), nullptr);
    EXPECT_TRUE(material->getDynamic("elasticity").isUndefined());
    auto fields = objectFields(*material);  // breakableness, damping, elasticity
    // An empty field keeps its place in the list, so the size stays three and index 2 is still
    // elasticity. The assertion protects the indexing on the next line.
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[2], nullptr);

    auto plastic = make<Interactions::Deformation::ElastoPlasticDeformation>(
        "Physics::Interactions::Deformation::ElastoPlasticDeformation");
    material->setDynamic("elasticity", Any::fromObject(plastic));
    EXPECT_EQ(material->elasticity(), plastic);
    EXPECT_EQ(asElastic.elasticity(), plastic);  // one storage, in ElasticMaterial
    EXPECT_EQ(material->getDynamic("elasticity"), Any::fromObject(plastic));
    EXPECT_EQ(objectFields(*material)[2], plastic);
}

TEST(PhysicsClassesTest, ReadersTellTheSettingKindsApartByTheClassTree) {
    using namespace Interactions;
    // make() yields null when the created object is not of the requested class, so these checks
    // are really dynamic casts. An elasto-plastic deformation passes as an elastic one, while a
    // viscous friction does not pass as a dry one.
    EXPECT_NE(make<Deformation::ElasticDeformation>("Physics::Interactions::Deformation::ElastoPlasticDeformation"),
              nullptr);
    EXPECT_NE(make<Friction::DefaultDryFriction>("Physics::Interactions::Friction::DryScaleBoxFriction"), nullptr);
    EXPECT_NE(make<Friction::DefaultDryFriction>("Physics::Interactions::Friction::DryConeFriction"), nullptr);
    EXPECT_EQ(make<Friction::DefaultDryFriction>("Physics::Interactions::Friction::DefaultViscous"), nullptr);
    EXPECT_NE(make<Deformation::ElasticDeformation>("Physics::Interactions::SurfaceContact::PatchElasticity"),
              nullptr);

    auto model = make<SurfaceContact::Model>("Physics::Interactions::SurfaceContact::Model");
    // The patch is an ElasticDeformation by inheritance and is stored unchanged. The Material
    // below has nothing to do with friction and leaves that member empty without an exception.
    auto patch = create("Physics::Interactions::SurfaceContact::PatchElasticity");
    model->setDynamic("normal_deformation", Any::fromObject(patch));
    EXPECT_EQ(model->normal_deformation(), patch);
    model->setDynamic("friction", Any::fromObject(create("Physics::Charges::Material")));
    EXPECT_EQ(model->friction(), nullptr);

    // Inherited members are reached through the base chain and read by the base's accessor.
    auto cone = make<Friction::DefaultDryFriction>("Physics::Interactions::Friction::DryConeFriction");
    // Written by name on the cone and read through the accessor of DefaultDryFriction, so a second
    // storage in the derived class would show up as a difference.
    cone->setDynamic("coefficient", Any(0.25));
    EXPECT_EQ(cone->coefficient(), 0.25);
    auto elastic = create("Physics::Interactions::Deformation::ElasticDeformation");
    elastic->setDynamic("elastic_limit", Any(2.0));  // not a member here: a dynamic field
    // The dynamic field follows the declared member although "elastic_limit" sorts before
    // "stiffness", so the entries are not simply in name order.
    EXPECT_THAT(entryNames(*elastic), ElementsAre("stiffness", "elastic_limit"));
}

TEST(PhysicsClassesTest, CallDynamicOfAnyNameLogsAndAnswersUndefined) {
    auto friction = create("Physics::Interactions::Friction::DryBoxFriction");
    Testing::LogCapture log;
    // The failure is an Undefined result and one error line, not an exception, so a caller that
    // ignores the result finds the mistake only in the log.
    EXPECT_TRUE(friction->callDynamic("coefficient", {Any(1.0)}).isUndefined());
    EXPECT_THAT(log.texts(spdlog::level::err), ElementsAre("coefficient was not found and will return Any::Undefined"));
}

// --- initialisation --------------------------------------------------------------------------

TEST(PhysicsClassesTest, InitialisationRunsMembersBeforeOwnersAndSharedObjectsOnce) {
    // The log is shared by the tests of the program, so entries left by an earlier one would
    // otherwise break the exact comparison.
    initLog().clear();
    auto inertia = logged<Bodies::Inertia>("inertia");
    auto first = logged<Bodies::Body>("body 1");
    auto second = logged<Bodies::Body>("body 2");
    first->setDynamic("inertia", Any::fromObject(inertia));
    first->setDynamic("kinematics", Any::fromObject(logged<Bodies::Kinematics>("kinematics 1")));
    // Both bodies hold the same inertia object. The first trigger runs inertia, kinematics 1 and
    // body 1; the second finds the inertia already initialised and has no kinematics, so it adds
    // just body 2. That gives four entries instead of five.
    second->setDynamic("inertia", Any::fromObject(inertia));
    first->triggerOnInit();
    second->triggerOnInit();
    EXPECT_THAT(initLog(), ElementsAre("inertia", "kinematics 1", "body 1", "body 2"));

    // Own members first, then the base's, then the object itself.
    initLog().clear();
    auto material = logged<Charges::ElasticMaterial>("material");
    // Members are set in the reverse of the order expected below, which shows that the order of
    // initialisation comes from the classes and not from the assignments. It is not the order of
    // objectFields() either, which lists breakableness first.
    material->setDynamic("breakableness",
                         Any::fromObject(logged<Interactions::Breakableness::DefaultBreakableness>("breakableness")));
    material->setDynamic("damping", Any::fromObject(logged<Interactions::Damping::DefaultDamping>("damping")));
    material->setDynamic("elasticity",
                         Any::fromObject(logged<Interactions::Deformation::ElasticDeformation>("elasticity")));
    material->triggerOnInit();
    EXPECT_THAT(initLog(), ElementsAre("elasticity", "damping", "breakableness", "material"));
}

// The members are set in a scrambled order on purpose: slack comes first here but runs last before
// the model. The material stands in two members yet appears once in the log, and members that were
// never set are skipped.
TEST(PhysicsClassesTest, ASurfaceContactModelInitialisesItsSharedMaterialOnceBeforeTheSettings) {
    initLog().clear();
    auto model = logged<Interactions::SurfaceContact::Model>("model");
    auto material = logged<Charges::Material>("material");
    model->setDynamic("slack", Any::fromObject(logged<Interactions::Slack::DefaultSlack>("slack")));
    model->setDynamic("friction", Any::fromObject(logged<Interactions::Friction::DefaultFriction>("friction")));
    model->setDynamic("material_2", Any::fromObject(material));
    model->setDynamic("material_1", Any::fromObject(material));
    model->setDynamic("adhesion", Any::fromObject(logged<Interactions::Adhesion::DefaultAdhesion>("adhesion")));
    model->triggerOnInit();
    EXPECT_THAT(initLog(), ElementsAre("material", "friction", "adhesion", "slack", "model"));
    // The fields come in name order, unlike the initialisation above. The two members left unset
    // keep their places as null, and the shared material is listed twice, once for each member
    // that holds it.
    EXPECT_EQ(objectFields(*model),
              (std::vector<std::shared_ptr<Object>>{model->adhesion(), nullptr, model->friction(), material, material,
                                                    nullptr, model->slack()}));
}

TEST(PhysicsClassesTest, LocksAndInteractionsNeverInitialiseOrListTheirArrays) {
    initLog().clear();
    auto lock = logged<KinematicLock>("lock");
    // An object reached only through an array is not initialised when its holder is triggered, so
    // neither "body" nor "charge" may appear in the log below. Such objects do not count as object
    // fields either.
    lock->setDynamic("bodies", Any::fromArray({Any::fromObject(logged<Bodies::Body>("body"))}));
    auto interaction = logged<Interactions::Interaction>("interaction");
    interaction->setDynamic("charges", Any::fromArray({Any::fromObject(logged<Charges::Charge>("charge"))}));
    lock->triggerOnInit();
    interaction->triggerOnInit();
    EXPECT_THAT(initLog(), ElementsAre("lock", "interaction"));
    EXPECT_THAT(objectFields(*lock), IsEmpty());
    EXPECT_THAT(objectFields(*interaction), IsEmpty());
}

// --- evaluation ------------------------------------------------------------------------------

const fs::path kClassBundles = fs::path(QUARN_TEST_DATA_DIR) / ".." / ".." / "bundles";

TEST(PhysicsClassesTest, AModelHoldingEveryPhysicsClassEvaluatesWithTheBundleDefaults) {
    Core::Api::QuarnContext context{std::vector<std::string>{kClassBundles.string()}};
    // Registration goes into the context's own evaluator context, and before the model is loaded,
    // since evaluation takes its factories from there. Math is registered first because Physics
    // depends on it.
    Math_register_factories(context.evaluatorContext().get());
    Physics_register_factories(context.evaluatorContext().get());
    std::string text = "M:\n";
    for (size_t i = 0; i < physicsClasses().size(); ++i) {
        // Members are named by their row index, so the text starts with "M:", then m0 for the
        // first row, m1 for the second and so on. The same index leads back from a key to its
        // member.
        text += "    m" + std::to_string(i) + " is " + Testing::modelNameOfKey(physicsClasses()[i].key) + "\n";
    }
    auto root = Core::Api::loadModelFromString(text, std::nullopt, context);
    // Turns a key back into its row index and reads that member of the root. It dereferences root,
    // so it must not be called before the null check below.
    auto member = [&](const std::string& key) {
        for (size_t i = 0; i < physicsClasses().size(); ++i) {
            if (physicsClasses()[i].key == key) {
                return root->getObject("m" + std::to_string(i));
            }
        }
        // An unknown key gives an empty pointer, which the callers' assertions catch before any
        // use.
        return std::shared_ptr<Object>();
    };
    ErrorFormatter formatter;
    // Errors are reported before root is asserted, so that when loading yields nothing the output
    // still says why.
    for (const auto& error : context.getErrors()) {
        ADD_FAILURE() << formatter.format(*error);
    }
    ASSERT_NE(root, nullptr);
    for (const auto& row : physicsClasses()) {
        SCOPED_TRACE(row.key);
        auto object = member(row.key);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->getTypeList(), typeListOf(row));
    }

    // The narrowed member holds an object of the narrower class; objects of the members' classes
    // are made, scalars have their defaults.
    auto plastic = std::dynamic_pointer_cast<Charges::ElastoPlasticDeformationMaterial>(
        member("Physics::Charges::ElastoPlasticDeformationMaterial"));
    ASSERT_NE(plastic, nullptr);
    // The setter leaves this member empty for anything wider than ElastoPlasticDeformation, so a
    // value here means that evaluation made an object of the narrower class and not a plain
    // ElasticDeformation.
    EXPECT_NE(plastic->elasticity(), nullptr);
    EXPECT_NE(plastic->breakableness(), nullptr);
    auto interaction = std::dynamic_pointer_cast<Interactions::Interaction1DOF>(member("Physics::Interactions::Interaction1DOF"));
    ASSERT_NE(interaction, nullptr);
    EXPECT_TRUE(interaction->enabled());
    // The effort bounds default to the largest finite double and its negative, in effect
    // unlimited, where the bare factory object has a min_effort of zero.
    EXPECT_EQ(interaction->max_effort(), 1.7976931348623157e308);
    EXPECT_EQ(interaction->min_effort(), -1.7976931348623157e308);
}

}  // namespace
}  // namespace Quarn::Physics
