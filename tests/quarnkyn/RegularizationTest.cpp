// The rules that turn deformation, damping and friction models into the compliance, damping and
// force range of layer constraint rows and into joint friction controllers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuarnKynTestSupport.h"
#include "bundles/Physics/Interactions/Damping/DefaultDamping.h"
#include "bundles/Physics/Interactions/Deformation/DefaultDeformation.h"
#include "bundles/Physics/Interactions/Friction/DefaultFriction.h"
#include "bundles/Physics3D/Interactions/Cylindrical.h"
#include "bundles/Physics3D/Interactions/Hinge.h"
#include "bundles/Physics3D/Interactions/Lock.h"
#include "bundles/Physics3D/Interactions/Prismatic.h"
#include "quarn/lang/Annotation.h"
#include "quarnkyn/JointKinds.h"
#include "quarnkyn/Regularization.h"

namespace QuarnKyn {
namespace regularization_test {
namespace {

using namespace QuarnKyn::Testing;
using Quarn::Physics::Interactions::Damping::DefaultDamping;
using Quarn::Physics::Interactions::Deformation::DefaultDeformation;
using Quarn::Physics::Interactions::Friction::DefaultFriction;

// One model of every deformation, damping and friction the rules tell apart.
constexpr const char* kModels =
    "Models:\n"
    "    rigid is Physics.Interactions.Deformation.RigidDeformation\n"
    "    plain_deformation is Physics.Interactions.Deformation.DefaultDeformation\n"
    "    elastic is Physics.Interactions.Deformation.ElasticDeformation:\n"
    "        stiffness: 1e6\n"
    "    stiff is Physics.Interactions.Deformation.ElasticDeformation:\n"
    "        stiffness: 1e4\n"
    "    zero is Physics.Interactions.Deformation.ElasticDeformation:\n"
    "        stiffness: 0\n"
    "    tiny is Physics.Interactions.Deformation.ElasticDeformation:\n"
    "        stiffness: 1e-300 / 1e10\n"
    "    plastic is Physics.Interactions.Deformation.ElastoPlasticDeformation:\n"
    "        stiffness: 4e5\n"
    "    relaxation is Physics.Interactions.Damping.ConstraintRelaxationTimeDamping:\n"
    "        time: 0.2\n"
    "    mechanical is Physics.Interactions.Damping.MechanicalDamping:\n"
    "        damping: 50\n"
    "    plain_damping is Physics.Interactions.Damping.DefaultDamping\n"
    "    annotated is Physics.Interactions.Damping.DefaultDamping:\n"
    "        .kyn_relaxation_time: 0.03\n"
    "    negated is Physics.Interactions.Damping.DefaultDamping:\n"
    "        .kyn_relaxation_time: -0.03\n"
    "    worded is Physics.Interactions.Damping.DefaultDamping:\n"
    "        .kyn_relaxation_time: \"0.03\"\n"
    "    dry is Physics.Interactions.Friction.DryBoxFriction:\n"
    "        coefficient: 0.4\n"
    "    limit is Physics.Interactions.Friction.ConstantLimitFriction:\n"
    "        limit: 5\n"
    "    negative_limit is Physics.Interactions.Friction.ConstantLimitFriction:\n"
    "        limit: -5\n"
    "    asymmetric is Physics.Interactions.Friction.AsymmetricLimitFriction:\n"
    "        positive_limit: 2\n"
    "        negative_limit: -3\n"
    "    crossed is Physics.Interactions.Friction.AsymmetricLimitFriction:\n"
    "        positive_limit: 1\n"
    "        negative_limit: 4\n"
    "    viscous is Physics.Interactions.Friction.DefaultViscous:\n"
    "        viscosity: 3\n";

// Evaluates kModels once for the whole suite and hands out its members by name. The tests share
// these objects and must not change them; a test that needs an altered model builds its own, as
// the one with two annotations does.
class QuarnKynRegularizationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto [root, errors] = parse_and_evaluate_string(standardBundles(), kModels, "");
        // A model text with errors ends the set-up here, and models_ stays null.
        ASSERT_TRUE(errors.empty()) << ::testing::PrintToString(lines(errors));
        // The shared pointer itself lives on the heap, so the model tree is released in
        // TearDownTestSuite and not at some point during the destruction of statics.
        models_ = new std::shared_ptr<Quarn::Core::Object>(root);
    }
    static void TearDownTestSuite() {
        delete models_;
        models_ = nullptr;
    }
    template <class T>
    static std::shared_ptr<T> model(const std::string& name) {
        // An empty name stands for "no model" in the case tables, so null is a valid answer here
        // and not a failure.
        if (name.empty()) {
            return nullptr;
        }
        auto found = std::dynamic_pointer_cast<T>((*models_)->getObject(name));
        // A misspelt name or a member of another type fails the test but still returns null.
        // ASSERT cannot be used, because it returns without a value and this function has to
        // return one.
        EXPECT_TRUE(found) << name;
        return found;
    }

    // Null except between the suite's set-up and its tear-down.
    static std::shared_ptr<Quarn::Core::Object>* models_;
};

std::shared_ptr<Quarn::Core::Object>* QuarnKynRegularizationTest::models_ = nullptr;

// Taken from a default-constructed row, so the expectations follow the layer's defaults instead of
// repeating their numbers. Being constexpr, they need a Row that can be built at compile time.
constexpr double kDefaultCompliance = kyn::ElementaryConstraint::Row().compliance;
constexpr double kDefaultDamping = kyn::ElementaryConstraint::Row().damping;
constexpr double kUnbounded = std::numeric_limits<double>::infinity();

// Compliance is the inverse of stiffness: 1e6 gives 1e-6. The stiffness of "tiny" is 1e-300 / 1e10
// = 1e-310, which is not zero, but its inverse exceeds the largest double of about 1.8e308. It is
// therefore treated like a stiffness of zero: the force range shrinks to 0..0 and no infinite
// compliance reaches the row.
TEST_F(QuarnKynRegularizationTest, TheDeformationGivesTheRowItsComplianceOrNoForce) {
    const struct {
        const char* deformation;  // "" for none
        double compliance;
        double lower, upper;  // the row's force range
    } cases[] = {
        {"", kDefaultCompliance, -kUnbounded, kUnbounded},
        {"plain_deformation", kDefaultCompliance, -kUnbounded, kUnbounded},
        {"rigid", 2.220446049250313e-16, -kUnbounded, kUnbounded},
        {"elastic", 1e-6, -kUnbounded, kUnbounded},
        {"plastic", 1 / 4e5, -kUnbounded, kUnbounded},
        // No stiffness at all: no force, the compliance kept.
        {"zero", kDefaultCompliance, 0, 0},
        {"tiny", kDefaultCompliance, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deformation);
        // Three rows, so that the row being set has a neighbour on each side which must keep its
        // defaults.
        kyn::ref_ptr<kyn::ElementaryConstraint> rows = new kyn::ElementaryConstraint(3);
        setCompliance(*rows, 1, model<DefaultDeformation>(c.deformation));
        // Exact comparison works because the expected values are written as the same single
        // division, such as 1 / 4e5, or as the exact constant.
        EXPECT_EQ(rows->getCompliance(1), c.compliance);
        EXPECT_EQ(rows->getForceRange(1).lower(), c.lower);
        EXPECT_EQ(rows->getForceRange(1).upper(), c.upper);
        // The other rows, and a row past the last, are left alone.
        setCompliance(*rows, 3, model<DefaultDeformation>(c.deformation));
        // Checked after both calls, so this covers a spill from row 1 as well as one from the
        // index 3, which is one past the end.
        for (int other : {0, 2}) {
            EXPECT_EQ(rows->getCompliance(other), kDefaultCompliance);
            EXPECT_EQ(rows->getForceRange(other).lower(), -kUnbounded);
        }
    }
}

// A relaxation time model wins whatever the deformation is. Mechanical damping needs a stiffness
// to divide by: 50 / 1e4 = 0.005 s, and nothing for a rigid deformation or a stiffness of zero.
// The annotation counts only if it is a number and the deformation is elastic: with "stiff" it
// gives 0.03, with "rigid" or "plain_deformation" nothing.
TEST_F(QuarnKynRegularizationTest, TheRelaxationTimeFollowsTheFirstRuleThatApplies) {
    const struct {
        const char* damping;
        const char* deformation;
        // Empty when no rule applies, which is different from a time of zero: the row then keeps
        // its default damping.
        std::optional<double> time;
    } cases[] = {
        {"relaxation", "rigid", 0.2},
        {"relaxation", "", 0.2},
        {"mechanical", "stiff", 50 / 1e4},
        {"mechanical", "plastic", 50 / 4e5},
        {"mechanical", "zero", std::nullopt},
        {"mechanical", "rigid", std::nullopt},
        {"annotated", "stiff", 0.03},
        {"negated", "stiff", -0.03},
        {"annotated", "rigid", std::nullopt},
        {"annotated", "plain_deformation", std::nullopt},
        {"worded", "stiff", std::nullopt},
        {"plain_damping", "stiff", std::nullopt},
        {"", "stiff", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.damping) + " on " + c.deformation);
        const auto damping = model<DefaultDamping>(c.damping);
        const auto deformation = model<DefaultDeformation>(c.deformation);
        EXPECT_EQ(findRelaxationTime(damping, deformation), c.time);
        // The row's damping is the relaxation time, when there is one.
        kyn::ref_ptr<kyn::ElementaryConstraint> rows = new kyn::ElementaryConstraint(2);
        setRelaxationTime(*rows, 1, damping, deformation);
        // Index 2 is one past the last of the two rows and has to be ignored.
        setRelaxationTime(*rows, 2, damping, deformation);
        EXPECT_EQ(rows->getDamping(1), c.time.value_or(kDefaultDamping));
        EXPECT_EQ(rows->getDamping(0), kDefaultDamping);
    }
}

TEST_F(QuarnKynRegularizationTest, TwoRelaxationTimeAnnotationsGiveNone) {
    // A model cannot say it twice; an object can carry it twice.
    const auto annotation = model<DefaultDamping>("annotated")->findAnnotations("kyn_relaxation_time");
    // Guards the calls to front() below, which are undefined on an empty list.
    ASSERT_EQ(annotation.size(), 1u);
    // A fresh object, because appending to the shared "annotated" model would change it for the
    // other tests.
    const auto twice = std::make_shared<DefaultDamping>();
    twice->appendToAnnotations(annotation.front());
    twice->appendToAnnotations(annotation.front());
    // With one such annotation this pair gives 0.03. With two there is no rule for choosing, so
    // neither is used, even though both say the same.
    EXPECT_EQ(findRelaxationTime(twice, model<DefaultDeformation>("stiff")), std::nullopt);
}

TEST_F(QuarnKynRegularizationTest, JointRowsCountOverTheElementaryConstraints) {
    // A hinge's elementary constraints hold 3, 1 and 1 rows.
    kyn::ref_ptr<kyn::Hinge> hinge = new kyn::Hinge(nullptr, nullptr, nullptr, nullptr);
    // Index 2 is used below, so a different number of elementary constraints has to stop the test
    // here.
    ASSERT_EQ(hinge->getNumElementaryConstraints(), 3);
    // Joint rows are numbered through all elementary constraints: the first holds rows 0 to 2, the
    // second row 3, the third row 4. Row 4 is thus row 0 of the elementary constraint at index 2.
    setCompliance(*hinge, 4, model<DefaultDeformation>("rigid"));
    // The deformation may be null here, since a relaxation time model needs no stiffness.
    setRelaxationTime(*hinge, 4, model<DefaultDamping>("relaxation"), nullptr);
    EXPECT_EQ(hinge->getElementaryConstraint(2)->getCompliance(0), kRigidCompliance);
    EXPECT_EQ(hinge->getElementaryConstraint(2)->getDamping(0), 0.2);
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(hinge->getCompliance(row), kDefaultCompliance) << row;
        EXPECT_EQ(hinge->getDamping(row), kDefaultDamping) << row;
    }
    // Past the last row nothing is set (and nothing breaks).
    setCompliance(*hinge, 5, model<DefaultDeformation>("elastic"));
    setRelaxationTime(*hinge, 5, model<DefaultDamping>("relaxation"), nullptr);
    // Still the rigid value: the elastic model sent to row 5 was not written to the last row
    // instead.
    EXPECT_EQ(hinge->getCompliance(4), kRigidCompliance);
}

// Per-axis stiffness and relaxation time, each distinct, so that a row shows which axis set it.
const std::map<std::string, std::pair<double, double>> kAxes = {
    {"along_normal", {1e1, 0.01}}, {"along_cross", {1e2, 0.02}},  {"along_main", {1e3, 0.03}},
    {"around_normal", {1e4, 0.04}}, {"around_cross", {1e5, 0.05}}, {"around_main", {1e6, 0.06}},
};

// A mate of the kind whose every axis is elastic and mechanically damped as kAxes says.
std::string elasticMate(const std::string& kind, const std::vector<std::string>& axes) {
    // The deformation and damping types are named after the joint kind, so the kind's name alone
    // selects the mate and both of its containers.
    std::string text = "M:\n    mate is Physics3D.Interactions." + kind + ":\n" +
                       "        deformation becomes Physics3D.Interactions.Deformation." + kind + "ElasticityDeformation:\n";
    for (const auto& axis : axes) {
        // The "{}" format writes the shortest text that reads back as the same double, so the
        // exact comparisons in the test are not upset by rounding in the text.
        text += "            " + axis + ".stiffness: " + fmt::format("{}", kAxes.at(axis).first) + "\n";
    }
    text += "        damping becomes Physics3D.Interactions.Damping." + kind + "MechanicalDamping:\n";
    for (const auto& axis : axes) {
        const auto [stiffness, time] = kAxes.at(axis);
        // The model takes a damping and not a time, so the wanted time is multiplied by the
        // stiffness. For around_main this is 1e6 * 0.06 = 60000, and dividing by the stiffness
        // gives back 0.06.
        text += "            " + axis + ".damping: " + fmt::format("{}", stiffness * time) + "\n";
    }
    return text;
}

// A row that took its values from the wrong axis shows up at once, because no two axes share a
// stiffness or a time. The order differs by kind: a hinge starts with the three translations, a
// prismatic joint with the three rotations.
TEST_F(QuarnKynRegularizationTest, EachJointKindSetsItsRowsFromItsAxes) {
    const struct {
        const char* kind;
        std::vector<std::string> rows;   // the axis of each joint row
        // The same axes as in rows, but in the order they are written into the model text. The
        // order in the text must not influence the order of the rows.
        std::vector<std::string> axes;   // every axis of the model's containers
    } cases[] = {
        {"Hinge", {"along_normal", "along_cross", "along_main", "around_normal", "around_cross"},
         {"along_normal", "along_cross", "along_main", "around_normal", "around_cross"}},
        {"Prismatic", {"around_normal", "around_cross", "around_main", "along_normal", "along_cross"},
         {"along_normal", "along_cross", "around_main", "around_normal", "around_cross"}},
        {"Cylindrical", {"around_normal", "around_cross", "along_normal", "along_cross"},
         {"along_normal", "along_cross", "around_normal", "around_cross"}},
        {"Lock", {"along_normal", "along_cross", "along_main", "around_normal", "around_cross", "around_main"},
         {"along_normal", "along_cross", "along_main", "around_normal", "around_cross", "around_main"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        auto [root, errors] = parse_and_evaluate_string(standardBundles(), elasticMate(c.kind, c.axes), "");
        ASSERT_TRUE(errors.empty()) << ::testing::PrintToString(lines(errors));
        const auto mate = root->getObject("mate");
        // Stays null if the mate is none of the four kinds, which the check after the chain turns
        // into a failure.
        kyn::ref_ptr<kyn::Constraint> joint;
        if (const auto hinge = std::dynamic_pointer_cast<Quarn::Physics3D::Interactions::Hinge>(mate)) {
            // The null arguments are enough, because only the settings of the joint's rows are
            // read and the joint is never simulated.
            joint = new kyn::Hinge(nullptr, nullptr, nullptr, nullptr);
        } else if (const auto prismatic = std::dynamic_pointer_cast<Quarn::Physics3D::Interactions::Prismatic>(mate)) {
            joint = new kyn::Prismatic(nullptr, nullptr, nullptr, nullptr);
        } else if (const auto cylindrical = std::dynamic_pointer_cast<Quarn::Physics3D::Interactions::Cylindrical>(mate)) {
            joint = new kyn::CylindricalJoint(nullptr, nullptr, nullptr, nullptr);
        } else if (const auto lock = std::dynamic_pointer_cast<Quarn::Physics3D::Interactions::Lock>(mate)) {
            joint = new kyn::LockJoint(nullptr, nullptr, nullptr, nullptr);
        }
        ASSERT_TRUE(joint.valid());
        // The mate's own type selects the rules, and these write straight into the joint. The
        // joint created above therefore has to be of the matching kind.
        jointKindOf(*mate)->regularize(*joint, *mate);
        // Has to hold before the loop, which uses every index of c.rows on the joint.
        ASSERT_EQ(joint->getNumDOF(), static_cast<int>(c.rows.size()));
        for (std::size_t row = 0; row < c.rows.size(); ++row) {
            const auto [stiffness, time] = kAxes.at(c.rows[row]);
            EXPECT_EQ(joint->getCompliance(static_cast<int>(row)), 1 / stiffness) << c.rows[row];
            // Written as the product divided again, not as plain time, because that repeats the
            // mapper's arithmetic. Rounding could make the result differ from time in its last
            // bit, and the comparison is exact.
            EXPECT_EQ(joint->getDamping(static_cast<int>(row)), stiffness * time / stiffness) << c.rows[row];
        }
    }
}

// A constant limit acts in both directions whatever its sign: 5 and -5 both give -5..5. Asymmetric
// limits are put in ascending order, so a positive limit of 1 and a negative limit of 4 become
// 1..4 and not an inverted range. Dry friction sets the coefficient and leaves the range at 0..0.
// A viscous model, or none, switches the controller off.
TEST_F(QuarnKynRegularizationTest, FrictionModelsSetTheFrictionController) {
    const struct {
        const char* friction;
        bool enabled;
        double coefficient;
        double lower, upper;  // the minimum static force range
    } cases[] = {
        {"dry", true, 0.4, 0, 0},
        {"limit", true, 0, -5, 5},
        {"negative_limit", true, 0, -5, 5},
        {"asymmetric", true, 0, -3, 2},
        {"crossed", true, 0, 1, 4},
        {"viscous", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.friction);
        kyn::ref_ptr<kyn::Hinge> hinge = new kyn::Hinge(nullptr, nullptr, nullptr, nullptr);
        // The controller belongs to the hinge, so the reference is valid only as long as the hinge
        // is held.
        kyn::FrictionController& controller = *hinge->getFrictionController();
        // Starts from the opposite of what is expected, so the check proves that the mapping sets
        // the flag either way and does not just leave it.
        controller.setEnable(!c.enabled);
        mapConstraintFriction(controller, model<DefaultFriction>(c.friction));
        EXPECT_EQ(controller.getEnable(), c.enabled);
        EXPECT_EQ(controller.getFrictionCoefficient(), c.coefficient);
        EXPECT_EQ(controller.getMinimumStaticFrictionForceRange().lower(), c.lower);
        EXPECT_EQ(controller.getMinimumStaticFrictionForceRange().upper(), c.upper);
    }
}

// A hinge and a prismatic joint have one free degree of freedom and so one controller, fed from
// the mate's single friction model. A cylindrical joint has two, each with a friction model and a
// controller of its own.
TEST_F(QuarnKynRegularizationTest, JointFrictionGoesToTheFreeDegreesOfFreedom) {
    auto [root, errors] = parse_and_evaluate_string(standardBundles(),
                                                    "M:\n"
                                                    "    hinge is Physics3D.Interactions.Hinge:\n"
                                                    "        friction becomes Physics.Interactions.Friction.ConstantLimitFriction:\n"
                                                    "            limit: 5\n"
                                                    "    slider is Physics3D.Interactions.Prismatic:\n"
                                                    "        friction becomes Physics.Interactions.Friction.DryConeFriction:\n"
                                                    "            coefficient: 0.2\n"
                                                    "    shaft is Physics3D.Interactions.Cylindrical:\n"
                                                    "        friction_translational becomes Physics.Interactions.Friction.DryConeFriction:\n"
                                                    "            coefficient: 0.3\n"
                                                    "        friction_rotational becomes Physics.Interactions.Friction.DefaultViscous\n",
                                                    "");
    ASSERT_TRUE(errors.empty()) << ::testing::PrintToString(lines(errors));
    kyn::ref_ptr<kyn::Hinge> hinge = new kyn::Hinge(nullptr, nullptr, nullptr, nullptr);
    const auto mapFriction = [](kyn::Constraint& joint, const Quarn::Core::Object& mate) {
        jointKindOf(mate)->mapFriction(joint, mate);
    };
    mapFriction(*hinge, *root->getObject("hinge"));
    EXPECT_TRUE(hinge->getFrictionController()->getEnable());
    EXPECT_EQ(hinge->getFrictionController()->getMinimumStaticFrictionForceRange().lower(), -5);

    kyn::ref_ptr<kyn::Prismatic> slider = new kyn::Prismatic(nullptr, nullptr, nullptr, nullptr);
    mapFriction(*slider, *root->getObject("slider"));
    EXPECT_TRUE(slider->getFrictionController()->getEnable());
    // The cone model lands in the same coefficient as the box model does in the test above.
    EXPECT_EQ(slider->getFrictionController()->getFrictionCoefficient(), 0.2);

    kyn::ref_ptr<kyn::CylindricalJoint> shaft = new kyn::CylindricalJoint(nullptr, nullptr, nullptr, nullptr);
    // Switched on first, so that finding it off below shows that the viscous model disabled it.
    shaft->getFrictionController(kyn::Constraint2DOF::ROTATIONAL)->setEnable(true);
    mapFriction(*shaft, *root->getObject("shaft"));
    const auto* translational = shaft->getFrictionController(kyn::Constraint2DOF::TRANSLATIONAL);
    EXPECT_TRUE(translational->getEnable());
    EXPECT_EQ(translational->getFrictionCoefficient(), 0.3);
    // The two controllers are independent: the translational one was switched on by the same call
    // that switched this one off.
    EXPECT_FALSE(shaft->getFrictionController(kyn::Constraint2DOF::ROTATIONAL)->getEnable());
}

}  // namespace
}  // namespace regularization_test
}  // namespace QuarnKyn
