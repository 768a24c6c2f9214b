// Every number the mapping reads (numericMembers) written as NaN, +inf, -inf, a negative value and
// zero: refused at the member written, naming it and its range, or accepted and stepped without a
// NaN. A row added to the mapping's list without a scene here fails, so none goes unchecked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "QuarnKynTestSupport.h"

namespace QuarnKyn {
namespace numeric_members_test {
namespace {

using namespace QuarnKyn::Testing;

// Where a row's owner is written: the text before the member's line, that line's indent, the text
// after it, and the owner's path from the system Scene.
struct Scene {
    Scene(std::string before_, int indent_ = 8, std::string after_ = "", std::string owner_ = "x")
        : before(std::move(before_)), indent(indent_), after(std::move(after_)), owner(std::move(owner_)) {}
    std::string before;
    int indent;
    std::string after;
    std::string owner;
};

const std::string kBodies = "Scene is Physics3D.System:\n"
                            "    a is Physics3D.Bodies.RigidBody:\n"
                            "        shape is Physics3D.Charges.Box\n"
                            "        c is Physics3D.Charges.MateConnector\n"
                            "    b is Physics3D.Bodies.RigidBody:\n"
                            "        shape is Physics3D.Charges.Sphere\n"
                            "        c is Physics3D.Charges.MateConnector\n";

// The owner `x` of class `model`, on a joint `j` of class `joint` between a and b.
Scene onJoint(const std::string& joint, const std::string& model) {
    return {kBodies + fmt::format("    j is Physics3D.Interactions.{}:\n        charges: [a.c, b.c]\n"
                                  "    x is {}:\n        charges: j.charges\n",
                                  joint, model)};
}

Scene material(const std::string& model) {
    // A member the mapping does not read after the line, so that the body is never empty.
    return {"const Stone is Physics.Charges." + model + ":\n", 4,
            "    breakableness becomes Physics.Interactions.Breakableness.DefaultBreakableness\n" + kBodies +
                "    a.shape.material: Stone\n",
            "a.shape.material"};
}

const std::map<std::string, Scene> kScenes = {
    {"Physics3D.Interactions.Hinge", {kBodies + "    x is Physics3D.Interactions.Hinge:\n        charges: [a.c, b.c]\n"}},
    {"Physics3D.Interactions.Cylindrical",
     {kBodies + "    x is Physics3D.Interactions.Cylindrical:\n        charges: [a.c, b.c]\n"}},
    {"Physics3D.Interactions.Prismatic",
     {kBodies + "    x is Physics3D.Interactions.Prismatic:\n        charges: [a.c, b.c]\n"}},
    {"Physics.Interactions.Interaction1DOF", onJoint("Hinge", "Physics3D.Interactions.RotationalVelocityMotor")},
    {"Physics3D.Interactions.VelocityMotor", onJoint("Prismatic", "Physics3D.Interactions.LinearVelocityMotor")},
    {"Physics3D.Interactions.TorqueMotor", onJoint("Hinge", "Physics3D.Interactions.TorqueMotor")},
    {"Physics3D.Interactions.ForceMotor", onJoint("Prismatic", "Physics3D.Interactions.ForceMotor")},
    {"Physics3D.Interactions.RangeInteraction1DOF", onJoint("Hinge", "Physics3D.Interactions.RotationalRange")},
    {"Physics3D.Interactions.TorsionSpring", onJoint("Hinge", "Physics3D.Interactions.TorsionSpring")},
    {"Physics3D.Interactions.LinearSpring", onJoint("Prismatic", "Physics3D.Interactions.LinearSpring")},
    {"Physics1D.Interactions.VelocityMotor",
     {"Scene is Physics3D.System:\n"
      "    a is DriveTrain.Shaft\n"
      "    x is Physics1D.Interactions.RotationalVelocityMotor:\n"
      "        charges: [a.input]\n"}},
    {"Physics.Charges.Material", material("Material")},
    {"Physics.Charges.ElasticMaterial", material("ElasticMaterial")},
    {"Physics.Interactions.SurfaceContact.Model",
     {"const Steel is Physics.Charges.Material:\n"
      "    density: 7850\n"
      "Scene is Physics3D.System:\n"
      "    slab is Physics3D.Charges.Box:\n"
      "        material: Steel\n"
      "    x is Physics.Interactions.SurfaceContact.Model:\n"
      "        material_1: Steel\n"
      "        material_2: Steel\n"
      "        normal_deformation becomes Physics.Interactions.Deformation.ElasticDeformation\n"
      "        adhesion becomes Physics.Interactions.Adhesion.ConstantForceAdhesion\n"
      "        slack becomes Physics.Interactions.Slack.ConstantDistanceSlack\n"}},
};

// The values written, and for each range whether it takes them (in this order) and the error of
// one it does not take ("{}" the member's path).
const char* const kValues[] = {"Math.Functions.sqrt(-1)", "Math.INF", "-Math.INF", "-5", "0"};
struct Expected {
    bool accepts[std::size(kValues)];
    const char* error;
};
const std::map<NumberRange, Expected> kExpected = {
    {NumberRange::Finite, {{false, false, false, true, true}, "{} must be finite"}},
    {NumberRange::AboveZero, {{false, false, false, false, false}, "{} must be finite and above zero"}},
    // Only a material's density is of this range: its error names the density without a path.
    {NumberRange::NotNegative,
     {{false, false, false, false, true}, "A material's density must be finite and not negative"}},
    {NumberRange::ZeroToOne, {{false, false, false, false, true}, "{} must be from 0 to 1"}},
    // An infinite range end, a lower effort limit of -infinity and an upper one of +infinity mean
    // unbounded; the other infinities would demand an infinite effort.
    {NumberRange::NotNaN, {{false, true, true, true, true}, "{} must not be NaN"}},
    {NumberRange::LowerBound, {{false, false, true, true, true}, "{} must not be NaN or +infinity"}},
    {NumberRange::UpperBound, {{false, true, false, true, true}, "{} must not be NaN or -infinity"}},
};

TEST(QuarnKynNumericMembers, EachNumberIsRefusedAtItsMemberOrAcceptedByItsRange) {
    // Every Real member of each scene's owner is in the list: a number added to a mapped model
    // has to be given its range.
    for (const auto& [model, scene] : kScenes) {
        auto [root, evaluation] = parse_and_evaluate_string(standardBundles(), scene.before + scene.after, "Scene");
        ASSERT_TRUE(evaluation.empty()) << ::testing::PrintToString(lines(evaluation)) << model;
        std::shared_ptr<Quarn::Core::Object> owner = root;
        std::istringstream segments(scene.owner);
        for (std::string segment; owner && std::getline(segments, segment, '.');) {
            owner = owner->getDynamic(segment).asObject();
        }
        ASSERT_TRUE(owner) << model << ": no " << scene.owner;
        std::vector<std::pair<std::string, Quarn::Core::Any>> entries;
        owner->extractEntriesTo(entries);
        for (const auto& entry : entries) {
            const std::string& name = entry.first;  // a plain name: lambdas cannot capture a binding
            const Quarn::Core::Any& value = entry.second;
            const bool listed = std::ranges::any_of(numericMembers(), [&](const NumericMember& row) {
                return row.isOwner(*owner) && row.path == name;
            });
            EXPECT_TRUE(!value.isReal() || listed) << model << "'s " << name << " is not in the mapping's list";
        }
    }

    for (const NumericMember& row : numericMembers()) {
        const auto scene = kScenes.find(row.owner);
        ASSERT_NE(scene, kScenes.end()) << "no scene for " << row.owner << ": add one for its member " << row.path;
        const Expected& expected = kExpected.at(row.range);
        for (std::size_t v = 0; v < std::size(kValues); ++v) {
            const std::string path(row.path);
            const std::string written = std::string(scene->second.indent, ' ') + path + ": " + kValues[v] + "\n";
            const std::string text = scene->second.before + written + scene->second.after;
            SCOPED_TRACE(fmt::format("{}.{} written as {}", row.owner, row.path, kValues[v]));
            auto [root, evaluation] = parse_and_evaluate_string(standardBundles(), text, "Scene");
            ASSERT_TRUE(evaluation.empty()) << ::testing::PrintToString(lines(evaluation)) << text;

            kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
            QuarnToKynMapper mapper(simulation, "m.quarn");
            const auto assembly = mapper.mapObject(root);
            const auto errors = lines(mapper.getErrorReporter()->getErrors());
            if (!expected.accepts[v]) {
                // At the member's last segment on its line.
                const auto line = std::count(scene->second.before.begin(), scene->second.before.end(), '\n') + 1;
                const auto column = scene->second.indent + 1 + (path.rfind('.') + 1);
                EXPECT_EQ(errors, std::vector<std::string>{fmt::format("m.quarn:{}:{} {}", line, column,
                                                                       fmt::format(fmt::runtime(expected.error), path))});
                continue;
            }
            EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
            simulation->add(assembly);
            for (int step = 0; step < 5; ++step) {
                simulation->stepForward();
            }
            std::vector<kyn::Constraint*> joints;
            std::vector<kyn::RigidBody*> bodies;
            collect(*assembly, joints, bodies);
            for (const kyn::RigidBody* body : bodies) {
                const kyn::Vec3 at = body->getFrame()->getTranslate();
                EXPECT_TRUE(std::isfinite(at.x()) && std::isfinite(at.y()) && std::isfinite(at.z()))
                    << body->getName().str() << " stepped to a NaN or infinite place";
            }
        }
    }
}

}  // namespace
}  // namespace numeric_members_test
}  // namespace QuarnKyn
