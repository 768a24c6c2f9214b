// Materials of contact geometries and the contact materials that surface-contact models make.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "QuarnKynTestSupport.h"
#include "bundles/Physics/Charges/Material.h"
#include "bundles/Physics/Interactions/Friction/DefaultDryFriction.h"
#include "bundles/Physics/Interactions/SurfaceContact/Model.h"
#include "bundles/Physics3D/Charges/ContactGeometry.h"
#include "bundles/Physics3D/System.h"
#include "bundles/StandardBundles.h"
#include "quarn/core/EvaluatorContext.h"
#include "quarnkyn/KYNQuarnError.h"
#include "quarnkyn/QuarnToKynMapper.h"
#include "support/LogCapture.h"

namespace QuarnKyn {
namespace materials_test {
namespace {

using namespace QuarnKyn::Testing;
using ::testing::ElementsAre;
using Quarn::Testing::LogCapture;

// Parses model text with the standard bundles, maps the evaluated root into a KYN simulation, and
// compares the materials, contact materials, friction models and errors that come out with
// expected values. GoogleTest builds a new fixture object for each test, so the simulation and
// mapper below start fresh every time. Tests with a single scene go through `map` and then read
// the results from `manager()`, `contact()` and `errorLines()`. Tests with a table of cases build
// another mapper per case, and mostly another simulation too, so that counts from one case don't
// leak into the next.
class QuarnKynMaterialsTest : public ::testing::Test {
protected:
    // Maps the last model of the text (a Physics3D system) and returns its root.
    std::shared_ptr<Quarn::Core::Object> map(const std::string& text) {
        // The root is what evaluation returns for the text; the empty last argument stays the same
        // in every call here, and the name scene.quarn seen in reported errors comes from the
        // mapper's constructor instead.
        auto [root, errors] = parse_and_evaluate_string(standardBundles(), text, "");
        // An EXPECT and not an ASSERT, since the ASSERT macros return without a value and can't be
        // used in a function that returns one. A text with errors therefore still reaches the
        // mapper after the failure is recorded.
        EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(lines(errors));
        mapper.mapObject(root);
        return root;
    }
    // The model material of the system's geometry member.
    static std::shared_ptr<Quarn::Physics::Charges::Material> materialOf(const std::shared_ptr<Quarn::Core::Object>& root,
                                                                       const std::string& geometry) {
        // The name may be a dotted path, as in "inner.under" for a geometry of a nested system.
        // The cast gives null for a member that is absent or isn't a contact geometry, and the
        // caller then gets a null material instead of a crash.
        const auto found = std::dynamic_pointer_cast<Quarn::Physics3D::Charges::ContactGeometry>(root->getObject(geometry));
        return found ? found->material() : nullptr;
    }
    kynSDK::MaterialManager& manager() { return *simulation->getMaterialManager(); }
    // The contact material of the first pair of materials named `a` and `b` in the manager.
    kyn::ContactMaterial* contact(const std::string& a, const std::string& b) {
        // Both orders of the pair match, so a caller needn't know which material the model named
        // first. Names aren't unique in the manager: with several pairs of equal names the
        // earliest in the list is returned, which is why a test with two materials named Steel
        // goes by index instead. The pointer is a borrowed one; the manager keeps the contact
        // material alive.
        for (const auto& candidate : manager().getContactMaterials()) {
            const std::string first = candidate->getMaterial1()->getName().str();
            const std::string second = candidate->getMaterial2()->getName().str();
            if ((first == a && second == b) || (first == b && second == a)) {
                return candidate.get();
            }
        }
        return nullptr;
    }
    // Covers only the fixture's own mapper. Cases that build a local mapper have to read that
    // mapper's reporter.
    std::vector<std::string> errorLines() { return lines(mapper.getErrorReporter()->getErrors()); }

    // Must stay declared before `mapper`: members are initialised in declaration order, and the
    // mapper's initialiser reads this pointer.
    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    QuarnToKynMapper mapper{simulation, "scene.quarn"};
};

// Materials declared for the cases below; Plain leaves its density alone.
constexpr const char* kMaterials =
    "const Plain is Physics.Charges.Material\n"
    "const Dense is Physics.Charges.Material:\n"
    "    density: 7850\n"
    "const Elastic is Physics.Charges.ElasticMaterial:\n"
    "    youngs_modulus: 2e11\n"
    "const Steel is Physics.Charges.Material:\n"
    "    density: 7850\n"
    "const Ice is Physics.Charges.Material:\n"
    "    density: 917\n";

// What decides is whether the material is the untouched plain one, not whether its values differ
// from the defaults: the Plain row has density 1000 and the default Young's modulus and still gets
// an entry, while the row with no material line gets none.
TEST_F(QuarnKynMaterialsTest, GeometriesOfThePlainDefaultMaterialKeepTheLayersDefault) {
    const struct {
        const char* material;  // the geometry's material member, as model text; "" for its default
        bool mapped;           // whether it gets an entry in the material table
        double density;
        double youngsModulus;
    } cases[] = {
        {"", false, 0, 0},
        // A model declared from the plain material is a derived model, even when it assigns nothing.
        {"Plain", true, 1000, kyn::BulkMaterial().getYoungsModulus()},
        {"Dense", true, 7850, kyn::BulkMaterial().getYoungsModulus()},  // plain, density assigned
        {"Elastic", true, 1000, 2e11},                              // derived, density at its default
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.material);
        // The material table belongs to the mapper, so a new mapper per case is enough for the
        // size check to start from zero. The simulation can be shared because nothing here counts
        // what is in its manager.
        QuarnToKynMapper fresh(simulation, "scene.quarn");
        // The material line is appended only when the first character isn't the terminating zero,
        // so the "" row leaves the member out altogether instead of assigning an empty value.
        const std::string text = std::string(kMaterials) +
                                 "Scene is Physics3D.System:\n"
                                 "    slab is Physics3D.Charges.Box:\n"
                                 "        size.x: 2\n" +
                                 (*c.material ? std::string("        material: ") + c.material + "\n" : "");
        auto [root, errors] = parse_and_evaluate_string(standardBundles(), text, "");
        ASSERT_TRUE(errors.empty()) << ::testing::PrintToString(lines(errors));
        fresh.mapObject(root);
        const auto material = materialOf(root, "slab");
        ASSERT_TRUE(material);
        // `usesDefaultMaterial` has to agree with the table: true exactly when the mapper adds no
        // entry.
        EXPECT_EQ(usesDefaultMaterial(*material), !c.mapped);
        // An ASSERT, because the lookup below dereferences its result and needs the entry to be
        // there.
        ASSERT_EQ(fresh.getMaterials().size(), c.mapped ? 1u : 0u);
        if (c.mapped) {
            // The table is keyed by the model's material object, so the lookup takes the same
            // shared pointer the geometry holds, not a name.
            const auto& mapped = *fresh.getMaterials().find(material);
            EXPECT_EQ(mapped->getName().str(), material->getName());
            EXPECT_EQ(mapped->getBulkMaterial()->getDensity(), c.density);
            EXPECT_EQ(mapped->getBulkMaterial()->getYoungsModulus(), c.youngsModulus);
        }
    }
}

// Identity counts, not equality of values. Steel and the material of `own` both have density 7850,
// yet they make two entries, while the three geometries that refer to Steel share one.
TEST_F(QuarnKynMaterialsTest, OneModelMaterialObjectIsOneLayerMaterial) {
    const auto root = map(std::string(kMaterials) +
                          "Inner is Physics3D.System:\n"
                          "    under is Physics3D.Charges.Sphere:\n"
                          "        material: Steel\n"
                          "Scene is Physics3D.System:\n"
                          "    inner is Inner\n"
                          "    left is Physics3D.Charges.Box:\n"
                          "        material: Steel\n"
                          "    right is Physics3D.Charges.Box:\n"
                          "        material: Steel\n"
                          "    own is Physics3D.Charges.Box:\n"
                          "        material.density: 7850\n");
    // Steel is shared by three geometries in two systems; `own` has an equal material of its own.
    EXPECT_EQ(mapper.getMaterials().size(), 2u);
    // These comparisons are of pointers. They confirm the premise of the count above: evaluation
    // hands the one constant Steel to both geometries, also across the nested system, and `own`
    // gets a separate object.
    EXPECT_EQ(materialOf(root, "left"), materialOf(root, "right"));
    EXPECT_EQ(materialOf(root, "left"), materialOf(root, "inner.under"));
    EXPECT_NE(materialOf(root, "left"), materialOf(root, "own"));
    // Geometries alone make no contact materials; those come from surface contact models, and this
    // scene has none.
    EXPECT_TRUE(manager().getContactMaterials().empty());
    EXPECT_TRUE(errorLines().empty());
}

// Dry cone friction of coefficient 0.3, as the member lines of a contact model.
constexpr const char* kConeFriction =
    "        friction becomes Physics.Interactions.Friction.DryConeFriction:\n"
    "            coefficient: 0.3\n";

// A scene with one contact model between Steel and Ice (its members follow as model text; the
// contact model is on line 15), both materials of geometries.
std::string contactScene(const std::string& contactMembers, const std::string& friction = kConeFriction) {
    return std::string(kMaterials) +
           "Scene is Physics3D.System:\n"
           "    slab is Physics3D.Charges.Box:\n"
           "        material: Steel\n"
           "    rink is Physics3D.Charges.Box:\n"
           "        material: Ice\n"
           "    contact is Physics.Interactions.SurfaceContact.Model:\n"
           "        material_1: Steel\n"
           "        material_2: Ice\n" +
           friction + contactMembers;
}

// Every setting is given a value that can be told apart from the others, so a value written to the
// wrong property shows up. Steel belongs to `slab`, the first geometry, and is therefore entry 0
// of the material table.
TEST_F(QuarnKynMaterialsTest, AContactModelConfiguresTheContactMaterialOfItsPair) {
    map(contactScene("        normal_deformation becomes Physics.Interactions.Deformation.ElasticDeformation:\n"
                     "            stiffness: 1e8\n"
                     "        damping becomes Physics.Interactions.Damping.MechanicalDamping:\n"
                     "            damping: 1000\n"
                     "        normal_restitution: 0.5\n"
                     "        tangential_restitution: 0.25\n"));
    EXPECT_TRUE(errorLines().empty());
    // The list must be checked for exactly one entry, since `contact` would return the first match
    // even if the pair had been made twice.
    ASSERT_EQ(manager().getContactMaterials().size(), 1u);
    const kyn::ContactMaterial* steelOnIce = contact("Steel", "Ice");
    ASSERT_NE(steelOnIce, nullptr);
    // The pair is made of the geometries' own layer materials.
    EXPECT_EQ(steelOnIce->getMaterial1(), mapper.getMaterials().at(0).second.get());
    EXPECT_EQ(steelOnIce->getYoungsModulus(), 1e8);
    // The layer's damping is a relaxation time, so the model's damping coefficient is divided by
    // its stiffness: 1000 / 1e8 = 1e-5. The division is the reason for comparing with DOUBLE_EQ
    // where the copied values use plain equality.
    EXPECT_DOUBLE_EQ(steelOnIce->getDamping(), 1e-5);
    EXPECT_FALSE(steelOnIce->getUseContactAreaApproach());
    // A cone friction with one coefficient has to fill both directions; setting only the primary
    // one would leave the secondary at the layer's default.
    EXPECT_EQ(steelOnIce->getFrictionCoefficient(kyn::ContactMaterial::PRIMARY_DIRECTION), 0.3);
    EXPECT_EQ(steelOnIce->getFrictionCoefficient(kyn::ContactMaterial::SECONDARY_DIRECTION), 0.3);
    EXPECT_EQ(steelOnIce->getRestitution(), 0.5);
    EXPECT_EQ(steelOnIce->getTangentialRestitution(kyn::ContactMaterial::PRIMARY_DIRECTION), 0.25);
    EXPECT_EQ(steelOnIce->getTangentialRestitution(kyn::ContactMaterial::SECONDARY_DIRECTION), 0.25);
    // The model names neither adhesion nor slack, so both numbers stay zero.
    EXPECT_EQ(steelOnIce->getAdhesion(), 0);
    EXPECT_EQ(steelOnIce->getAdhesiveOverlap(), 0);
}

// Stiffness and damping are set independently: the elastic rows without a damping member change
// Young's modulus and leave the layer's damping, and the last row, with no deformation at all,
// leaves both.
TEST_F(QuarnKynMaterialsTest, NormalDeformationAndDampingGiveStiffnessAndRelaxationTime) {
    // Read from a newly made contact material, so the expectation follows the layer's own default
    // instead of repeating a number.
    const double untouched = kyn::ContactMaterial(nullptr, nullptr).getDamping();
    const struct {
        const char* name;
        std::string members;
        double timeStep;
        double youngsModulus;  // NaN: the layer's value stays
        double damping;
        bool contactArea;
    } cases[] = {
        {"rigid", "        normal_deformation becomes Physics.Interactions.Deformation.RigidDeformation\n", 0.01, 1e16,
         0.02, false},
        {"relaxation time whatever the stiffness",
         "        normal_deformation becomes Physics.Interactions.Deformation.ElasticDeformation:\n"
         "            stiffness: 3e9\n"
         "        damping becomes Physics.Interactions.Damping.ConstraintRelaxationTimeDamping:\n"
         "            time: 0.05\n",
         1.0 / 60, 3e9, 0.05, false},
        {"patch elasticity uses the contact area",
         "        normal_deformation becomes Physics.Interactions.SurfaceContact.PatchElasticity:\n"
         "            stiffness: 4e7\n",
         1.0 / 60, 4e7, untouched, true},
        {"pointwise elasticity does not",
         "        normal_deformation becomes Physics.Interactions.SurfaceContact.PointwiseElasticity:\n"
         "            stiffness: 4e7\n",
         1.0 / 60, 4e7, untouched, false},
        {"the plain deformation leaves both", "", 1.0 / 60, std::nan(""), untouched, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One simulation per case: the count of contact materials must be exactly one, and the
        // time step differs between rows.
        kyn::ref_ptr<kynSDK::Simulation> own = new kynSDK::Simulation;
        // Has to come before mapping. A rigid deformation takes its damping from the step, two
        // steps long: 0.01 gives the 0.02 of the first row. The other rows have dampings that
        // don't depend on the step.
        own->setTimeStep(c.timeStep);
        QuarnToKynMapper fresh(own, "scene.quarn");
        auto [root, errors] = parse_and_evaluate_string(standardBundles(), contactScene(c.members), "");
        ASSERT_TRUE(errors.empty()) << ::testing::PrintToString(lines(errors));
        fresh.mapObject(root);
        EXPECT_TRUE(fresh.getErrorReporter()->getErrors().empty());
        // Guards the index [0] on the next line; an empty list would otherwise be read out of
        // range.
        ASSERT_EQ(own->getMaterialManager()->getContactMaterials().size(), 1u);
        const auto& made = *own->getMaterialManager()->getContactMaterials()[0];
        // NaN compares unequal to everything, itself included, so the marker has to be tested with
        // isnan.
        if (std::isnan(c.youngsModulus)) {
            // The reference value is from a contact material of the same two materials, not of
            // null ones, so that it still holds if the layer's default depends on the pair.
            EXPECT_EQ(made.getYoungsModulus(), kyn::ContactMaterial(made.getMaterial1(), made.getMaterial2()).getYoungsModulus());
        } else {
            EXPECT_EQ(made.getYoungsModulus(), c.youngsModulus);
        }
        EXPECT_DOUBLE_EQ(made.getDamping(), c.damping);
        // Only the PatchElasticity row expects true. PointwiseElasticity has the same stiffness of
        // 4e7, so the flag follows the class of the deformation and not its value.
        EXPECT_EQ(made.getUseContactAreaApproach(), c.contactArea);
    }
}

TEST_F(QuarnKynMaterialsTest, ASecondModelOfTheSamePairIsErrorFourteenAndWins) {
    map(std::string(kMaterials) +
        "Scene is Physics3D.System:\n"
        "    slab is Physics3D.Charges.Box:\n"
        "        material: Steel\n"
        "    rink is Physics3D.Charges.Box:\n"
        "        material: Ice\n"
        "    first is Physics.Interactions.SurfaceContact.Model:\n"
        "        material_1: Steel\n"
        "        material_2: Ice\n"
        "        friction becomes Physics.Interactions.Friction.DryConeFriction\n"
        "        normal_restitution: 0.1\n"
        "    second is Physics.Interactions.SurfaceContact.Model:\n"
        "        material_1: Ice\n"
        "        material_2: Steel\n"
        "        friction becomes Physics.Interactions.Friction.DryBoxFriction\n"
        "        normal_restitution: 0.7\n");
    // Reported once, at the second model's member name.
    EXPECT_THAT(errorLines(),
                ElementsAre("scene.quarn:20:5 Two surface contact models have the same material pair referenced"));
    // The second model reconfigures the pair instead of adding another contact material.
    ASSERT_EQ(manager().getContactMaterials().size(), 1u);
    const kyn::ContactMaterial* pair = contact("Steel", "Ice");
    ASSERT_NE(pair, nullptr);
    // The restitution and the friction model both come from `second`: 0.7 instead of 0.1, and a
    // box instead of a cone. Checking the two shows that the later model wins as a whole.
    EXPECT_EQ(pair->getRestitution(), 0.7);
    EXPECT_NE(dynamic_cast<kyn::BoxFrictionModel*>(pair->getFrictionModel()), nullptr);
}

// `slab` has the default material, so the mapper's table stays empty and the contact models can't
// borrow a material from it. `plain_on_dense` leaves out `material_1`, which then is the plain
// material.
TEST_F(QuarnKynMaterialsTest, MaterialsOfNoGeometryGetLayerMaterialsOfTheirOwn) {
    map(std::string(kMaterials) +
        "Scene is Physics3D.System:\n"
        "    slab is Physics3D.Charges.Box\n"
        "    steel_on_steel is Physics.Interactions.SurfaceContact.Model:\n"
        "        material_1: Steel\n"
        "        material_2: Steel\n"
        "        friction becomes Physics.Interactions.Friction.DryConeFriction\n"
        "    plain_on_dense is Physics.Interactions.SurfaceContact.Model:\n"
        "        material_2: Dense\n"
        "        friction becomes Physics.Interactions.Friction.DryConeFriction\n");
    // Steel against itself is a valid pair; it must not be taken for a duplicate.
    EXPECT_TRUE(errorLines().empty());
    EXPECT_TRUE(mapper.getMaterials().empty());
    // The indexes below count on the contact materials being in the order in which the scene
    // declares its models: `steel_on_steel` first, then `plain_on_dense`.
    ASSERT_EQ(manager().getContactMaterials().size(), 2u);
    // Each mention of Steel is a material of its own, in the manager.
    const auto& steel = *manager().getContactMaterials()[0];
    // Different objects with the same name and density: a name lookup couldn't tell the two apart,
    // so the pointers are compared.
    EXPECT_NE(steel.getMaterial1(), steel.getMaterial2());
    EXPECT_EQ(steel.getMaterial1()->getName().str(), "Steel");
    EXPECT_EQ(steel.getMaterial1()->getBulkMaterial()->getDensity(), 7850);
    // The plain material left at its default density stands for the layer's default material,
    // which the geometries of that material collide with.
    const auto& plain = *manager().getContactMaterials()[1];
    EXPECT_EQ(plain.getMaterial1(), manager().getDefaultMaterial());
    EXPECT_EQ(plain.getMaterial2()->getName().str(), "Dense");
    // Two for Steel and one for Dense. The layer's default material used by `plain_on_dense` adds
    // nothing to this list.
    EXPECT_EQ(manager().getMaterials().size(), 3u);
}

TEST_F(QuarnKynMaterialsTest, UnsupportedDeformationOrFrictionIsErrorSevenAtThatMember) {
    const struct {
        const char* name;
        std::string friction;
        std::string members;
        std::string error;
        std::string log;
        double youngsModulus;
    } cases[] = {
        {"elasto-plastic deformation", kConeFriction,
         "        normal_deformation becomes Physics.Interactions.Deformation.ElastoPlasticDeformation:\n"
         "            stiffness: 6e6\n"
         "        normal_restitution: 0.5\n",
         // The member's declaration in the contact model's class lies in the bundle's file: where the
         // member was written in this text instead.
         "scene.quarn:20:9 Invalid friction model", "KYNQuarn only supports Deformation.Rigid and Deformation.Elastic.",
         6e6},
        {"viscous friction", "        friction becomes Physics.Interactions.Friction.DefaultViscous\n",
         "        normal_deformation becomes Physics.Interactions.Deformation.ElasticDeformation:\n"
         "            stiffness: 7e6\n"
         "        normal_restitution: 0.5\n",
         "scene.quarn:18:9 Invalid friction model", "KYNQuarn only supports DryFriction.", 7e6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kyn::ref_ptr<kynSDK::Simulation> own = new kynSDK::Simulation;
        QuarnToKynMapper fresh(own, "scene.quarn");
        auto [root, errors] = parse_and_evaluate_string(standardBundles(), contactScene(c.members, c.friction), "");
        ASSERT_TRUE(errors.empty()) << ::testing::PrintToString(lines(errors));
        // Created after parsing and just before mapping, so that the log lines compared below are
        // those of the mapper.
        LogCapture log;
        fresh.mapObject(root);
        // ElementsAre matches the whole list, so a second error caused by the first would fail
        // here as well.
        EXPECT_THAT(lines(fresh.getErrorReporter()->getErrors()), ElementsAre(c.error));
        EXPECT_THAT(log.texts(spdlog::level::err), ElementsAre(c.log));
        // The contact material exists in spite of the error: it is made before the unsupported
        // member is met.
        ASSERT_EQ(own->getMaterialManager()->getContactMaterials().size(), 1u);
        const auto& made = *own->getMaterialManager()->getContactMaterials()[0];
        // What the deformation set stays; nothing after it is set.
        EXPECT_EQ(made.getYoungsModulus(), c.youngsModulus);
        // In the first row the cone friction itself is supported, but the deformation is handled
        // earlier and its failure ends the mapping of the model, so no friction model is set there
        // either.
        EXPECT_EQ(made.getFrictionModel(), nullptr);
        EXPECT_EQ(made.getFrictionCoefficient(), kyn::ContactMaterial(nullptr, nullptr).getFrictionCoefficient());
        // Both rows ask for a restitution of 0.5. The 0 shows that mapping stopped before it got
        // that far.
        EXPECT_EQ(made.getRestitution(), 0);
    }
}

// A contact model that names only its materials, or gives the plain default friction, keeps the
// layer's default dry friction and sets the rest of what it says.
TEST_F(QuarnKynMaterialsTest, AContactModelWithoutADryFrictionKeepsTheLayersDefaultFriction) {
    // The baseline for what "untouched" means, made without materials because only its friction
    // settings are read.
    const kyn::ContactMaterial untouched(nullptr, nullptr);
    // The list holds two literals, each converted to a string. The empty one leaves the friction
    // member out of the model, the other names the plain default class; both must end the same
    // way.
    for (const std::string friction : {"", "        friction becomes Physics.Interactions.Friction.DefaultFriction\n"}) {
        SCOPED_TRACE(friction);
        kyn::ref_ptr<kynSDK::Simulation> own = new kynSDK::Simulation;
        QuarnToKynMapper fresh(own, "scene.quarn");
        auto [root, errors] = parse_and_evaluate_string(standardBundles(),
                                                        contactScene("        normal_restitution: 0.5\n", friction), "");
        ASSERT_TRUE(errors.empty()) << ::testing::PrintToString(lines(errors));
        fresh.mapObject(root);
        // This separates DefaultFriction from the viscous class of the previous test, which isn't
        // a dry friction either but is reported as an error.
        EXPECT_TRUE(fresh.getErrorReporter()->getErrors().empty())
            << ::testing::PrintToString(lines(fresh.getErrorReporter()->getErrors()));
        ASSERT_EQ(own->getMaterialManager()->getContactMaterials().size(), 1u);
        const auto& made = *own->getMaterialManager()->getContactMaterials()[0];
        // A comparison of pointers: it holds when both have no friction model, and would fail if
        // the mapper had made one for this pair.
        EXPECT_EQ(made.getFrictionModel(), untouched.getFrictionModel());
        EXPECT_EQ(made.getFrictionCoefficient(kyn::ContactMaterial::PRIMARY_DIRECTION),
                  untouched.getFrictionCoefficient(kyn::ContactMaterial::PRIMARY_DIRECTION));
        EXPECT_EQ(made.getFrictionCoefficient(kyn::ContactMaterial::SECONDARY_DIRECTION),
                  untouched.getFrictionCoefficient(kyn::ContactMaterial::SECONDARY_DIRECTION));
        // Restitution is set after friction, so the 0.5 shows that mapping went on past the
        // friction it had nothing to do for.
        EXPECT_EQ(made.getRestitution(), 0.5);
    }
}

// Two annotations are covered. The approximate-cone one turns off exact projection for a cone,
// where true gives false, and has no effect on a box. The solve type must match one of the
// upper-case names exactly: "iterative" falls back to DIRECT with a warning, while the number 2,
// which isn't a string, falls back without one.
TEST_F(QuarnKynMaterialsTest, TheFrictionClassChoosesTheModelAndItsAnnotationsTheSolveType) {
    // Names the expected class of friction model for the switch below; the layer's classes
    // themselves can't be stored in a table row.
    enum Kind { Cone, Box, ScaleBox, OrientedCone, OrientedScaleBox };
    const struct {
        std::string friction;  // the friction's class and its own member lines
        Kind kind;
        int solveType;
        bool exactProjection;  // for cones
        std::string warning;
    } cases[] = {
        {"Physics.Interactions.Friction.DefaultDryFriction", Cone, kyn::FrictionModel::DIRECT, false, ""},
        {"Physics.Interactions.Friction.DryConeFriction", Cone, kyn::FrictionModel::DIRECT, true, ""},
        {"Physics.Interactions.Friction.DryConeFriction:\n            .kyn_approximate_cone_friction: true", Cone,
         kyn::FrictionModel::DIRECT, false, ""},
        {"Physics.Interactions.Friction.DryConeFriction:\n            .kyn_approximate_cone_friction: false", Cone,
         kyn::FrictionModel::DIRECT, true, ""},
        {"Physics.Interactions.Friction.DryBoxFriction:\n            .kyn_approximate_cone_friction: true", Box,
         kyn::FrictionModel::DIRECT, false, ""},
        {"Physics.Interactions.Friction.DryScaleBoxFriction", ScaleBox, kyn::FrictionModel::DIRECT, false, ""},
        {"Physics.Interactions.Friction.DryBoxFriction:\n            .kyn_friction_solve_type: \"ITERATIVE\"", Box,
         kyn::FrictionModel::ITERATIVE, false, ""},
        {"Physics.Interactions.Friction.DryBoxFriction:\n            .kyn_friction_solve_type: \"SPLIT\"", Box,
         kyn::FrictionModel::SPLIT, false, ""},
        {"Physics.Interactions.Friction.DryBoxFriction:\n            .kyn_friction_solve_type: \"DIRECT_AND_ITERATIVE\"",
         Box, kyn::FrictionModel::DIRECT_AND_ITERATIVE, false, ""},
        {"Physics.Interactions.Friction.DryBoxFriction:\n            .kyn_friction_solve_type: \"iterative\"", Box,
         kyn::FrictionModel::DIRECT, false, "KYN friction solve type annotation defaults to DIRECT, iterative is not supported"},
        {"Physics.Interactions.Friction.DryBoxFriction:\n            .kyn_friction_solve_type: 2", Box,
         kyn::FrictionModel::DIRECT, false, ""},
        {"Physics3D.Interactions.Friction.BodyOrientedDryConeFriction:\n            reference_body: crate", OrientedCone,
         kyn::FrictionModel::DIRECT, true, ""},
        {"Physics3D.Interactions.Friction.GeometryOrientedDryScaleBoxFriction:\n            reference_geometry: slab",
         OrientedScaleBox, kyn::FrictionModel::DIRECT, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.friction);
        kyn::ref_ptr<kynSDK::Simulation> own = new kynSDK::Simulation;
        QuarnToKynMapper fresh(own, "scene.quarn");
        // The friction text is followed by `crate` at four spaces, which ends the contact model
        // and makes the body a member of the scene. The row with `reference_body: crate` needs it
        // there, so that the body is mapped; `slab` for the geometry row is already part of the
        // scene text.
        const std::string text = contactScene("", "        friction becomes " + c.friction + "\n") +
                                 "    crate is Physics3D.Bodies.RigidBody\n";
        auto [root, errors] = parse_and_evaluate_string(standardBundles(), text, "");
        ASSERT_TRUE(errors.empty()) << ::testing::PrintToString(lines(errors));
        LogCapture log;
        fresh.mapObject(root);
        const auto warnings = log.texts(spdlog::level::warn);
        // The full list is compared, so an unexpected warning fails a row that expects none.
        EXPECT_EQ(warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
        ASSERT_EQ(own->getMaterialManager()->getContactMaterials().size(), 1u);
        const kyn::FrictionModel* made = own->getMaterialManager()->getContactMaterials()[0]->getFrictionModel();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->getSolveType(), c.solveType);
        // A dynamic_cast of a pointer gives null on a mismatch. An oriented cone has to pass both
        // casts on the same object, a plain cone only the first.
        const auto* cone = dynamic_cast<const kyn::IterativeProjectedConeFriction*>(made);
        const auto* oriented = dynamic_cast<const kyn::FrictionOrientation*>(made);
        switch (c.kind) {
            case Cone:
                // ASSERT, because the projection flag is read through this pointer. A failure
                // leaves the whole test, so the remaining rows are then not run.
                ASSERT_NE(cone, nullptr);
                EXPECT_EQ(oriented, nullptr);
                EXPECT_EQ(cone->getEnableDirectExactConeProjection(), c.exactProjection);
                break;
            case Box:
                EXPECT_NE(dynamic_cast<const kyn::BoxFrictionModel*>(made), nullptr);
                // The cast before this one would also accept a class derived from
                // BoxFrictionModel, so a scale box has to be ruled out separately.
                EXPECT_EQ(dynamic_cast<const kyn::ScaleBoxFrictionModel*>(made), nullptr);
                break;
            case ScaleBox:
                EXPECT_NE(dynamic_cast<const kyn::ScaleBoxFrictionModel*>(made), nullptr);
                EXPECT_EQ(oriented, nullptr);
                break;
            case OrientedCone:
                ASSERT_NE(cone, nullptr);
                EXPECT_NE(oriented, nullptr);
                EXPECT_EQ(cone->getEnableDirectExactConeProjection(), c.exactProjection);
                break;
            case OrientedScaleBox:
                EXPECT_NE(dynamic_cast<const kyn::OrientedScaleBoxFrictionModel*>(made), nullptr);
                break;
        }
    }
}

// The table of friction classes against the registered classes: every dry friction class the
// standard bundles register chooses a kind of friction model, but for the Default… classes that
// choose none (a new class without a row would be loaded as the default cone, solved split,
// without a word), and every kind the layer has (but the plain model no class chooses) is some
// class's, so that each kind the export writes back loads as itself.
TEST(QuarnKynFrictionKinds, EveryRegisteredDryFrictionClassChoosesAKind) {
    // No simulation or mapper is needed: the registered factories are enough to ask
    // `frictionKindOf` about each class.
    Quarn::Core::EvaluatorContext context;
    Quarn::Bundles::registerStandardBundles(&context);
    std::set<kyn::FrictionModelKind> chosen;
    for (const auto& [key, factory] : context.factories) {
        // An instance is made because a factory alone doesn't tell its class; both the filter and
        // `frictionKindOf` work on the object.
        const std::shared_ptr<Quarn::Core::Object> object = factory();
        // The cast also accepts classes derived from DefaultDryFriction, which is how the other
        // dry frictions are picked out; everything else the bundles register is skipped.
        if (dynamic_cast<const Quarn::Physics::Interactions::Friction::DefaultDryFriction*>(object.get()) == nullptr) {
            continue;
        }
        SCOPED_TRACE(key);
        const std::string& type = object->getTypeList().back();
        // Cuts the namespaces off the type name: "Friction::DryBoxFriction" becomes
        // "DryBoxFriction". A name without a colon is kept whole, since rfind then gives npos, and
        // npos + 1 wraps round to 0.
        const std::string name = type.substr(type.rfind(':') + 1);
        const auto kind = frictionKindOf(*object);
        // The exemption goes by the name alone, so a new class whose name starts with "Default" is
        // required to choose no kind.
        if (name.starts_with("Default")) {
            EXPECT_FALSE(kind.has_value()) << "a default class that chooses a friction model";
            continue;
        }
        // Stops here when there is no kind, as the next line dereferences it. The trace above
        // names the class at fault.
        ASSERT_TRUE(kind.has_value()) << "a dry friction class without a row in the table of friction classes";
        chosen.insert(*kind);
    }
    // Walks the enum by number, which needs the kinds to be numbered from 0 without gaps and
    // LastFrictionModelKind to be the highest. A kind added after it wouldn't be visited.
    for (int k = 0; k <= int(kyn::LastFrictionModelKind); ++k) {
        const auto kind = kyn::FrictionModelKind(k);
        // A set counts a value as 0 or 1, so several classes may share one kind, but each kind
        // other than Plain needs at least one class.
        EXPECT_EQ(chosen.count(kind), kind == kyn::FrictionModelKind::Plain ? 0u : 1u) << "kind " << k;
    }
}

// `Lone` is a constant outside the scene, so no KYN body is made for it and the reference can't be
// resolved. Unlike error seven, this one doesn't end the mapping of the contact model: the
// friction model is still made, with its direction and coefficients.
TEST_F(QuarnKynMaterialsTest, AnUnmappedReferenceIsErrorNineAndLeavesTheModelWithoutFrame) {
    map("const Lone is Physics3D.Bodies.RigidBody\n" +
        contactScene("",
                     "        friction becomes Physics3D.Interactions.Friction.BodyOrientedDryScaleBoxFriction:\n"
                     "            coefficient: 0.2\n"
                     "            secondary_coefficient: 0.7\n"
                     "            primary_direction: Math.Vec3.fromXYZ(0, 1, 0)\n"
                     "            reference_body: Lone\n"));
    // At the name of the friction's model declaration, in the bundle's file, with this source id.
    const auto errors = mapper.getErrorReporter()->getErrors();
    ASSERT_EQ(errors.size(), 1u);
    // The code is the one for a missing geometry, though the missing reference here is a body.
    EXPECT_EQ(errors[0]->getErrorCode(), MissingInstanceGeometry);
    EXPECT_EQ(errors[0]->getSourceId(), "scene.quarn");
    const kyn::ContactMaterial* made = contact("Steel", "Ice");
    ASSERT_NE(made, nullptr);
    const auto* oriented = dynamic_cast<const kyn::OrientedScaleBoxFrictionModel*>(made->getFrictionModel());
    ASSERT_NE(oriented, nullptr);
    // Null means that the direction below isn't tied to a body or geometry.
    EXPECT_EQ(oriented->getReferenceFrame(), nullptr);
    EXPECT_EQ(oriented->getPrimaryDirection(), kyn::Vec3(0, 1, 0));
    // The coefficients differ, 0.2 and 0.7, so swapped directions would be noticed.
    EXPECT_EQ(made->getFrictionCoefficient(kyn::ContactMaterial::PRIMARY_DIRECTION), 0.2);
    EXPECT_EQ(made->getFrictionCoefficient(kyn::ContactMaterial::SECONDARY_DIRECTION), 0.7);
}

// Force and overlap are written together as soon as either is above zero: a force of 30 comes with
// overlap 0, and a slack of 0.001 with force 0. A force of -1 in a row isn't an expected value but
// selects the branch that checks for no change.
TEST_F(QuarnKynMaterialsTest, AdhesionIsSetWhenItsForceOrOverlapIsPositive) {
    const struct {
        std::string members;
        double force, overlap;
    } cases[] = {
        {"", 0, 0},
        {"        adhesion becomes Physics.Interactions.Adhesion.ConstantForceAdhesion:\n            force: 30\n", 30, 0},
        {"        slack becomes Physics.Interactions.Slack.ConstantDistanceSlack:\n            distance: 0.001\n", 0, 0.001},
        {"        adhesion becomes Physics.Interactions.Adhesion.ConstantForceAdhesion:\n            force: 0\n"
         "        slack becomes Physics.Interactions.Slack.ConstantDistanceSlack:\n            distance: 0\n",
         -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        kyn::ref_ptr<kynSDK::Simulation> own = new kynSDK::Simulation;
        QuarnToKynMapper fresh(own, "scene.quarn");
        auto [root, errors] = parse_and_evaluate_string(standardBundles(), contactScene(c.members), "");
        ASSERT_TRUE(errors.empty()) << ::testing::PrintToString(lines(errors));
        fresh.mapObject(root);
        ASSERT_EQ(own->getMaterialManager()->getContactMaterials().size(), 1u);
        // Not const, unlike in the other tests, because the last row writes to it.
        auto& made = *own->getMaterialManager()->getContactMaterials()[0];
        if (c.force < 0) {
            // Both zero: adhesion is not touched (a value set before stays).
            made.setAdhesion(5, 0.5);
            // Maps the same contact model again, directly and without the rest of the scene. Had
            // the zeros been written, the 5 and 0.5 set just before would be gone.
            fresh.mapSurfaceContactDefinition(std::dynamic_pointer_cast<Quarn::Physics::Interactions::SurfaceContact::Model>(
                root->getObject("contact")));
            EXPECT_EQ(made.getAdhesion(), 5);
            EXPECT_EQ(made.getAdhesiveOverlap(), 0.5);
        } else {
            EXPECT_EQ(made.getAdhesion(), c.force);
            EXPECT_EQ(made.getAdhesiveOverlap(), c.overlap);
        }
    }
}

}  // namespace
}  // namespace materials_test
}  // namespace QuarnKyn
