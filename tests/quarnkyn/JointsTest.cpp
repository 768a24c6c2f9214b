// Mate connectors, joints between the bodies of their connectors, the joint members of pass 4
// (locks, kinematic control, observer frames) and collision groups.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <tuple>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "QuarnKynTestSupport.h"
#include "bundles/Physics/Interactions/Interaction.h"
#include "bundles/Physics3D/Charges/MateConnector.h"
#include "bundles/Physics3D/Interactions/Hinge.h"
#include "bundles/Physics3D/Interactions/Mate.h"
#include "bundles/Physics3D/System.h"
#include "quarnkyn/KYNQuarnError.h"

namespace QuarnKyn {
namespace joints_test {
namespace {

using namespace QuarnKyn::Testing;

// Compares component by component with an absolute tolerance, so 1e-12 suits values near one
// rather than very large ones. The checks do not abort: a mismatch names the component index but
// is located in this helper, which is why looped callers add a SCOPED_TRACE.
void expectNear(const kyn::Vec3& actual, const kyn::Vec3& expected, double tolerance = 1e-12) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
    }
}

// The cast gives null both for a path that finds nothing and for an object of another type. The
// expectation reports the path but lets the test run on, so the caller may still receive null.
std::shared_ptr<Quarn::Physics3D::Charges::MateConnector> connector(const std::shared_ptr<Quarn::Core::Object>& root,
                                                                     const std::string& path) {
    auto found = std::dynamic_pointer_cast<Quarn::Physics3D::Charges::MateConnector>(root->getObject(path));
    EXPECT_NE(found, nullptr) << path;
    return found;
}

// The mapper and the simulation used by the tests come from the base fixture. The two lookups
// below read the tables of that one mapper, so a test that builds its own mapper has to search
// that mapper's tables instead.
class QuarnKynJointsTest : public MapperTest {
protected:
    // Looks the mate up by object and not by name, so root must be the very tree that was mapped;
    // a second evaluation of the same text has other objects. The returned pointer does not own
    // the joint, which the mapper's table keeps alive. Null means that no joint was made for the
    // path.
    kyn::Constraint* joint(const std::shared_ptr<Quarn::Core::Object>& root, const std::string& path) {
        const auto* found = mapper.getConstraints().find(root->getObject(path));
        return found ? found->get() : nullptr;
    }
    // Searches linearly by full model name, such as "Pair.a", and returns the first match without
    // ownership. A name that is not found gives null, which is also what a joint returns for a
    // side fixed to the world, so a misspelt name can look like a world attachment in a
    // comparison.
    kyn::RigidBody* body(const std::string& name) {
        for (const auto& [model, made] : mapper.getRigidBodies()) {
            if (model->getName() == name) {
                return made.get();
            }
        }
        return nullptr;
    }
};

// --- connector frames ---

struct AxesCase {
    // Both texts carry their own parentheses because they are pasted directly behind fromXYZ in
    // the model.
    const char* mainAxis;
    const char* normal;
    kyn::Vec3 x, z;  // where the frame turns the X and Z axes
    bool parallel;    // error 4
};

// The expected Z is the main axis scaled to unit length. The expected X is the normal less its
// part along Z, then scaled: with main axis (0, 0, 1) and normal (1, 0, 1) the dot product is 1,
// which leaves (1, 0, 0). Lengths therefore do not matter, so (0, 0, 2) with (0, -3, 0) gives Z
// (0, 0, 1) and X (0, -1, 0).
TEST_F(QuarnKynJointsTest, AConnectorFrameHasZAlongTheMainAxisAndXAlongTheNormalsPartAcrossIt) {
    // Component of (0, 1, 1) after scaling to unit length, about 0.7071.
    const double r = 1 / std::sqrt(2.0);
    const std::vector<AxesCase> cases = {
        {"(0, 0, 1)", "(1, 0, 0)", {1, 0, 0}, {0, 0, 1}, false},
        {"(0, 0, 1)", "(0, 1, 0)", {0, 1, 0}, {0, 0, 1}, false},
        {"(0, 0, 1)", "(1, 0, 1)", {1, 0, 0}, {0, 0, 1}, false},
        {"(0, 0, 2)", "(0, -3, 0)", {0, -1, 0}, {0, 0, 1}, false},
        {"(1, 0, 0)", "(0, 0, 1)", {0, 0, 1}, {1, 0, 0}, false},
        {"(0, 1, 1)", "(1, 0, 0)", {1, 0, 0}, {0, r, r}, false},
        {"(0, 0, 1)", "(0, 0, 1)", {1, 0, 0}, {0, 0, 1}, true},
        {"(0, 0, 1)", "(0, 0, -1)", {1, 0, 0}, {0, 0, 1}, true},
        {"(0, 3, 0)", "(0, 1, 0)", {}, {0, 1, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("main_axis {} normal {}", c.mainAxis, c.normal));
        const auto root = evaluate(fmt::format("Top is Physics3D.System:\n"
                                               "    c is Physics3D.Charges.MateConnector:\n"
                                               "        main_axis: Math.Vec3.fromXYZ{}\n"
                                               "        normal: Math.Vec3.fromXYZ{}\n",
                                               c.mainAxis, c.normal));
        // A fresh mapper for each case starts with an empty error list; with a shared one the
        // errors of an earlier parallel case would still be there when a later case expects none.
        QuarnToKynMapper local(simulation, "mapped.quarn");
        local.mapObject(root);
        const auto frame = local.mapMateConnector(connector(root, "c"));
        expectNear(frame->getRotate().rotate(kyn::Vec3(0, 0, 1)), c.z);
        // A zero expected X marks a case that leaves the X direction open: for main axis (0, 3, 0)
        // with a parallel normal just Z is checked. The other two parallel cases do pin the
        // fallback X, at (1, 0, 0).
        if (!c.parallel || c.x.length() > 0) {
            expectNear(frame->getRotate().rotate(kyn::Vec3(1, 0, 0)), c.x);
        }
        const auto& errors = local.getErrorReporter()->getErrors();
        // An opposite normal such as (0, 0, -1) counts as parallel too. ElementsAre demands
        // exactly one error over mapObject and mapMateConnector together, and the checks above
        // show that a frame along the main axis is still returned.
        if (c.parallel) {
            EXPECT_THAT(lines(errors), ::testing::ElementsAre(::testing::HasSubstr(
                                           "main_axis and normal in MateConnector must not be parallel")));
        } else {
            EXPECT_TRUE(errors.empty());
        }
    }
}

// Three connectors share the position (0, 1, 0) and differ in what holds them. The one in Inner
// gains the system's offset (1, 0, 0) and becomes (1, 1, 0). The one in the part stays (0, 1, 0),
// and so does the redirected one, which is declared in Inner but counted as belonging to the part.
TEST_F(QuarnKynJointsTest, ASystemsConnectorComesInWorldCoordinatesABodysInTheBodys) {
    const auto root = evaluate(
        "Part is Physics3D.Bodies.RigidBody:\n"
        "    kinematics.local_transform.position: Math.Vec3.fromXYZ(5, 5, 5)\n"
        "    ball is Physics3D.Charges.Sphere\n"
        "    c is Physics3D.Charges.MateConnector:\n"
        "        position: Math.Vec3.fromXYZ(0, 1, 0)\n"
        "\n"
        "Inner is Physics3D.System:\n"
        "    local_transform.position: Math.Vec3.fromXYZ(1, 0, 0)\n"
        "    part is Part\n"
        "    c is Physics3D.Charges.MateConnector:\n"
        "        position: Math.Vec3.fromXYZ(0, 1, 0)\n"
        "    moved is Physics3D.Charges.RedirectedMateConnector:\n"
        "        position: Math.Vec3.fromXYZ(0, 1, 0)\n"
        "        redirected_parent: part\n"
        "\n"
        "Top is Physics3D.System:\n"
        "    inner is Inner\n");
    mapper.mapObject(root);
    const auto ofSystem = mapper.mapMateConnector(connector(root, "inner.c"));
    // Without a parent frame the translation read on the next line is not relative to some body's
    // frame.
    EXPECT_EQ(ofSystem->getParent(), nullptr);
    expectNear(ofSystem->getTranslate(), {1, 1, 0});
    // Had the offsets of the system and the body been added in, the result would be (6, 6, 5); the
    // body's frame supplies them once the connector frame is attached to it.
    expectNear(mapper.mapMateConnector(connector(root, "inner.part.c"))->getTranslate(), {0, 1, 0});
    expectNear(mapper.mapMateConnector(connector(root, "inner.moved"))->getTranslate(), {0, 1, 0});
    EXPECT_TRUE(mapper.getErrorReporter()->getErrors().empty());
}

// The connector sits in a Box, so there is no body or system to express it in. The frame falls
// back to the connector's own position (0, 1, 0), without the (1, 0, 0) of the enclosing system,
// and a caller gets a usable frame along with the error.
TEST_F(QuarnKynJointsTest, AConnectorHeldByNeitherASystemNorARigidBodyIsReportedAndStillGivesAFrame) {
    const auto root = evaluate(
        "Holder is Physics3D.Charges.Box:\n"
        "    c is Physics3D.Charges.MateConnector:\n"
        "        position: Math.Vec3.fromXYZ(0, 1, 0)\n"
        "\n"
        "Top is Physics3D.System:\n"
        "    local_transform.position: Math.Vec3.fromXYZ(1, 0, 0)\n"
        "    holder is Holder\n");
    mapper.mapObject(root);
    const auto frame = mapper.mapMateConnector(connector(root, "holder.c"));
    expectNear(frame->getTranslate(), {0, 1, 0});
    EXPECT_THAT(lines(mapper.getErrorReporter()->getErrors()),
                ::testing::ElementsAre(::testing::HasSubstr(
                    "MateConnector Top.holder.c must be placed in a RigidBody or System")));
}

// --- joints ---

std::string withMembers(const std::string& members) {
    // The members are appended to the system that the base text leaves open, so they need four
    // spaces of indentation and a closing line break. Their full names begin with "Pair.".
    return std::string(kTwoBodies) + members;
}

// With charges [a.c, b.c] the joint holds b as body 0 and a as body 1, the reverse of the model's
// order. When the second connector has no body, as in [a.c, w], the one body moves to place 0 and
// the world takes place 1.
TEST_F(QuarnKynJointsTest, AJointTakesTheBodiesOfItsConnectorsTheSecondOnesFirst) {
    const auto root = evaluate(withMembers(
        "    to_world is Physics3D.Interactions.Hinge:\n"
        "        charges: [a.c, w]\n"
        "    between is Physics3D.Interactions.Hinge:\n"
        "        charges: [a.c, b.c]\n"
        "    nowhere is Physics3D.Interactions.Prismatic:\n"
        "        charges: [w, w]\n"));
    const auto assembly = mapper.mapObject(root);

    auto* toWorld = joint(root, "to_world");
    ASSERT_NE(dynamic_cast<kyn::Hinge*>(toWorld), nullptr);
    EXPECT_EQ(toWorld->getName().str(), "Pair.to_world");
    EXPECT_EQ(toWorld->getBodyAt(0), body("Pair.a"));
    EXPECT_EQ(toWorld->getBodyAt(1), nullptr);
    // These are world translations, so two equal values show that the attachments of body and
    // world meet at the start and the joint begins without a gap.
    expectNear(toWorld->getAttachmentPair()->getAttachment(0)->getFrame()->getTranslate(), {0, 0, 0});
    expectNear(toWorld->getAttachmentPair()->getAttachment(1)->getFrame()->getTranslate(), {0, 0, 0});

    auto* between = joint(root, "between");
    ASSERT_NE(between, nullptr);
    EXPECT_EQ(between->getBodyAt(0), body("Pair.b"));
    EXPECT_EQ(between->getBodyAt(1), body("Pair.a"));
    // The local translation is measured in the frame of body 0, which is b here; reading the world
    // translation instead would not show which body the attachment belongs to.
    expectNear(between->getAttachmentPair()->getAttachment(0)->getFrame()->getLocalTranslate(), {-1, 0, 0});

    auto* nowhere = joint(root, "nowhere");
    ASSERT_NE(dynamic_cast<kyn::Prismatic*>(nowhere), nullptr);
    EXPECT_EQ(nowhere->getBodyAt(0), nullptr);
    EXPECT_EQ(nowhere->getBodyAt(1), nullptr);
    // Just one error is expected from the three joints. It comes from the last one, where neither
    // connector yields a body.
    EXPECT_THAT(lines(mapper.getErrorReporter()->getErrors()),
                ::testing::ElementsAre(::testing::HasSubstr("Hinge must have at least one mateconnector belonging to a RigidBody")));
    // The joint reported above still counts: it is created and added to the assembly like the
    // other two.
    EXPECT_EQ(assembly->getConstraints().size(), 3u);
}

// Covers the choice of joint class from the mate's kind and its slack, and the tables sorted by
// degrees of freedom. The lock is declared first and the prismatic last so that the mapping order
// cannot be mistaken for the order in the model.
TEST_F(QuarnKynJointsTest, EachMateKindBecomesItsJointInItsTable) {
    const auto root = evaluate(withMembers(
        "    lock is Physics3D.Interactions.Lock:\n"
        "        charges: [a.c, b.c]\n"
        "    hinge is Physics3D.Interactions.Hinge:\n"
        "        charges: [a.c, b.c]\n"
        "        enabled: false\n"
        "    slack is Physics3D.Interactions.Hinge:\n"
        "        charges: [a.c, b.c]\n"
        "        slack becomes Physics3D.Interactions.Slack.ConstantHingeSlack:\n"
        "            along_normal.distance: 0.01\n"
        "            along_cross.distance: 0.02\n"
        "            along_main.distance: 0.03\n"
        "            around_all_axes.angle: 0.1\n"
        "    other_slack is Physics3D.Interactions.Hinge:\n"
        "        charges: [a.c, b.c]\n"
        "        slack becomes Physics3D.Interactions.Slack.ConstantLockSlack\n"
        "    cylindrical is Physics3D.Interactions.Cylindrical:\n"
        "        charges: [a.c, b.c]\n"
        "        slack becomes Physics3D.Interactions.Slack.ConstantCylindricalSlack:\n"
        "            along_normal.distance: 0.04\n"
        "            along_cross.distance: 0.05\n"
        "            around_all_axes.angle: 0.2\n"
        "    prismatic is Physics3D.Interactions.Prismatic:\n"
        "        charges: [a.c, b.c]\n"));
    const auto assembly = mapper.mapObject(root);
    EXPECT_TRUE(mapper.getErrorReporter()->getErrors().empty()) << ::testing::PrintToString(lines(mapper.getErrorReporter()->getErrors()));

    // Hinges first, then cylindricals, prismatics and locks, whatever the member order.
    std::vector<std::string> order;
    for (const auto& constraint : assembly->getConstraints()) {
        order.push_back(constraint->getName().str());
    }
    // Within one kind the order of the model is kept, as the three hinges show.
    EXPECT_THAT(order, ::testing::ElementsAre("Pair.hinge", "Pair.slack", "Pair.other_slack", "Pair.cylindrical",
                                              "Pair.prismatic", "Pair.lock"));

    auto* hinge = dynamic_cast<kyn::Hinge*>(joint(root, "hinge"));
    ASSERT_NE(hinge, nullptr);
    EXPECT_FALSE(hinge->isEnabled()) << "a disabled mate is still mapped";
    // The table is keyed by the mate, hence the cast from the general object. A disabled hinge is
    // listed here like an enabled one.
    EXPECT_TRUE(mapper.getConstraints1DOF().contains(
        std::dynamic_pointer_cast<Quarn::Physics3D::Interactions::Mate>(root->getObject("hinge"))));

    auto* slack = dynamic_cast<kyn::SlackHingeJoint*>(joint(root, "slack"));
    ASSERT_NE(slack, nullptr);
    // The components follow the order normal, cross, main; the three different distances would
    // reveal a swap.
    expectNear(slack->getSlackDistances(), {0.01, 0.02, 0.03});
    // Compared for exact equality, so the angle has to arrive without a change of unit or rounding
    // on the way.
    EXPECT_EQ(slack->getSlackAngle(), 0.1);
    EXPECT_FALSE(slack->getFrictionController()->isEnabled()) << "slack joints get no friction";

    // A slack of a kind meant for another joint does not make a slack joint. ConstantLockSlack on
    // a Hinge leaves an ordinary hinge, and the empty error list checked above shows that this
    // happens silently.
    EXPECT_EQ(dynamic_cast<kyn::SlackHingeJoint*>(joint(root, "other_slack")), nullptr);
    EXPECT_NE(dynamic_cast<kyn::Hinge*>(joint(root, "other_slack")), nullptr);

    auto* cylindrical = dynamic_cast<kyn::SlackCylindricalJoint*>(joint(root, "cylindrical"));
    ASSERT_NE(cylindrical, nullptr);
    // There are two distances here and not three, for the normal and the cross direction; along
    // the main axis a cylindrical joint slides freely.
    EXPECT_EQ(cylindrical->getSlackDistances(), kyn::Vec2(0.04, 0.05));
    EXPECT_EQ(cylindrical->getSlackAngle(), 0.2);
    EXPECT_EQ(mapper.getConstraints2DOF().size(), 1u);

    EXPECT_NE(dynamic_cast<kyn::LockJoint*>(joint(root, "lock")), nullptr);
    EXPECT_EQ(mapper.getConstraints1DOF().size(), 4u) << "three hinges and a prismatic; no lock";
}

// The same model is mapped twice: by the fixture's mapper without a mesh path, where the body has
// its ball alone, and by a second mapper with a path, where markers are added to the body's
// geometries.
TEST_F(QuarnKynJointsTest, ADebugMeshMarksEachBodyAndEachAttachmentFrameOfAJointWhenThereIsOne) {
    const std::string model = withMembers(
        "    hinge is Physics3D.Interactions.Hinge:\n"
        "        charges: [a.c, b.c]\n");
    mapper.mapObject(evaluate(model));
    EXPECT_EQ(body("Pair.a")->getGeometries().size(), 1u) << "no debug mesh without a path";

    const auto path = std::filesystem::temp_directory_path() / "quarnkyn-joints-debug-frame.obj";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the mapper below opens it. The content is a single triangle, enough to load as a
    // mesh.
    std::ofstream(path) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    QuarnToKynMapper debugging(simulation, "mapped.quarn", nullptr, path.string());
    const auto root = evaluate(model);
    debugging.mapObject(root);
    // The file may go as soon as mapping is over, since the checks below use the geometries
    // already made.
    std::filesystem::remove(path);
    // The fixture's body() would search the other mapper's table, so the lookup goes through the
    // mapper that was given the mesh path.
    const auto* a = debugging.getRigidBodies().find(root->getObject("a"));
    ASSERT_NE(a, nullptr);
    // Its ball, the marker of its own frame at its origin, the marker of the hinge's frame.
    ASSERT_EQ((*a)->getGeometries().size(), 3u);
    // The markers are for viewing: as sensors with collisions switched off they must not alter how
    // the bodies move. The fatal size check above makes the two indices valid.
    for (const auto& marker : {(*a)->getGeometries()[1], (*a)->getGeometries()[2]}) {
        EXPECT_TRUE(marker->isSensor());
        EXPECT_FALSE(marker->getEnableCollisions());
    }
    expectNear((*a)->getGeometries()[1]->getFrame()->getLocalTranslate(), {0, 0, 0});
    // The hinge's marker sits at the connector's place in the body's own frame, one unit along X,
    // while the first marker sits at the body's origin.
    expectNear((*a)->getGeometries()[2]->getFrame()->getLocalTranslate(), {1, 0, 0});
}

// The annotation counts when it is a string that matches a name exactly, upper case included. A
// lower-case name, an unknown name and a number all end at DIRECT, the same value as with no
// annotation at all.
TEST_F(QuarnKynJointsTest, OnlyAnExactSolveTypeAnnotationSetsTheSolveType) {
    struct Case {
        const char* annotation;
        int solveType;
    };
    const std::vector<Case> cases = {
        {"", kyn::Constraint::DIRECT},
        {"        .kyn_solve_type: \"DIRECT_AND_ITERATIVE\"\n", kyn::Constraint::DIRECT_AND_ITERATIVE},
        {"        .kyn_solve_type: \"ITERATIVE\"\n", kyn::Constraint::ITERATIVE},
        {"        .kyn_solve_type: \"direct\"\n", kyn::Constraint::DIRECT},
        {"        .kyn_solve_type: \"SPLIT\"\n", kyn::Constraint::DIRECT},
        {"        .kyn_solve_type: 4\n", kyn::Constraint::DIRECT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.annotation);
        // The annotation carries eight spaces of its own so that it lands inside the hinge; at
        // four it would belong to the enclosing system.
        const auto root = evaluate(withMembers(std::string("    hinge is Physics3D.Interactions.Hinge:\n"
                                                           "        charges: [a.c, b.c]\n") +
                                               c.annotation));
        QuarnToKynMapper local(simulation, "mapped.quarn");
        local.mapObject(root);
        const auto* made = local.getConstraints().find(root->getObject("hinge"));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ((*made)->getSolveType(), c.solveType);
    }
}

// A controller such as a motor has to find the mate it drives by comparing charges. Candidates are
// the mates filed under the first charge; the whole list must then agree in order and length, and
// the mate mapped last wins.
TEST_F(QuarnKynJointsTest, AControllerFindsTheMateMappedLastWithItsChargesInItsOrder) {
    const auto root = evaluate(withMembers(
        "    forward is Physics3D.Interactions.Hinge:\n"
        "        charges: [a.c, b.c]\n"
        "    backward is Physics3D.Interactions.Hinge:\n"
        "        charges: [b.c, a.c]\n"
        "    again is Physics3D.Interactions.Prismatic:\n"
        "        charges: [a.c, b.c]\n"
        "    motor is Physics3D.Interactions.RotationalVelocityMotor:\n"
        "        charges: [a.c, b.c]\n"
        "    reversed is Physics3D.Interactions.RotationalVelocityMotor:\n"
        "        charges: [b.c, a.c]\n"
        "    three is Physics3D.Interactions.RotationalVelocityMotor:\n"
        "        charges: [a.c, b.c, w]\n"));
    mapper.mapObject(root);
    // Looks a member up as an interaction, the type the search takes; an object of another type
    // would give null.
    const auto interaction = [&](const std::string& name) {
        return std::dynamic_pointer_cast<Quarn::Physics::Interactions::Interaction>(root->getObject(name));
    };
    // Both forward and again have the charges [a.c, b.c]. The prismatic is mapped later, so it is
    // the answer even though a rotational motor asks.
    EXPECT_EQ(mapper.findMateWithSameCharges(interaction("motor")), root->getObject("again"))
        << "prismatics are mapped after hinges";
    EXPECT_EQ(mapper.findMateWithSameCharges(interaction("reversed")), root->getObject("backward"));
    // The first two charges equal those of forward, but the third makes the lists differ, so a
    // shared beginning is not enough.
    EXPECT_EQ(mapper.findMateWithSameCharges(interaction("three")), nullptr);
    EXPECT_EQ(mapper.findMateWithSameCharges(interaction("again")), root->getObject("forward")) << "itself skipped";
    // Each of the three mates touches both connectors, yet b.c lists just backward and a.c lists
    // forward and again. A search that starts from the second charge would therefore miss its
    // mate.
    EXPECT_EQ(mapper.getMatesByCharge().find(connector(root, "b.c"))->size(), 1u) << "a mate only under its first";
    EXPECT_EQ(mapper.getMatesByCharge().find(connector(root, "a.c"))->size(), 2u);
}

// The search is a static function over an attachment pair, so no mapper or model is needed. In a
// cylindrical joint the translational angle has index 0 and the rotational one index 1; a hinge
// has no translational angle and gives null, which a caller has to expect.
TEST(QuarnKynFindAngle, TheFirstAngleOfTheTypeOrNone) {
    // Built without bodies or frames, because just the angles are looked at. The reference-counted
    // pointer must outlive the pair reference taken from the joint on the next line.
    kyn::ref_ptr<kyn::CylindricalJoint> cylindrical = new kyn::CylindricalJoint(nullptr, nullptr, nullptr, nullptr);
    auto& pair = *cylindrical->getAttachmentPair();
    EXPECT_EQ(QuarnToKynMapper::findAngleOfType(pair, kyn::Angle::ROTATIONAL).get(), pair.getAngle(1));
    EXPECT_EQ(QuarnToKynMapper::findAngleOfType(pair, kyn::Angle::TRANSLATIONAL).get(), pair.getAngle(0));
    kyn::ref_ptr<kyn::Hinge> hinge = new kyn::Hinge(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(QuarnToKynMapper::findAngleOfType(*hinge->getAttachmentPair(), kyn::Angle::TRANSLATIONAL), nullptr);
}

// --- the rest of pass 4 ---

TEST_F(QuarnKynJointsTest, OutputsGetOneObserverFramePerConnectorNameAndNoneForTheWorld) {
    const auto root = evaluate(withMembers(
        "    seen is Physics3D.Signals.MateConnector.PositionOutput:\n"
        "        source: a.c\n"
        "        relative_to: Physics3D.Charges.World\n"
        "    again is Physics3D.Signals.MateConnector.PositionOutput:\n"
        "        source: a.c\n"
        "        relative_to: w\n"
        "    kinematically_controlled: [a, b]\n"));
    const auto assembly = mapper.mapObject(root);
    EXPECT_TRUE(mapper.getErrorReporter()->getErrors().empty());
    std::vector<std::string> names;
    for (const auto& frame : assembly->getObserverFrames()) {
        names.push_back(frame->getName().str());
    }
    EXPECT_THAT(names, ::testing::ElementsAre("Pair.a.c", "Pair.w"));
    EXPECT_EQ(assembly->getObserverFrames()[0]->getRigidBody(), body("Pair.a"));
    // A connector without a rigid body still gets an observer frame; what it lacks is the body to
    // follow.
    EXPECT_EQ(assembly->getObserverFrames()[1]->getRigidBody(), nullptr);
    expectNear(assembly->getObserverFrames()[0]->getPosition(), {0, 0, 0});
    // Both bodies listed under kinematically_controlled must have switched, so their motion is
    // prescribed and not computed from forces.
    EXPECT_EQ(body("Pair.a")->getMotionControl(), kyn::RigidBody::KINEMATICS);
    EXPECT_EQ(body("Pair.b")->getMotionControl(), kyn::RigidBody::KINEMATICS);
}

// Joints of a subsystem are made before those of the system around it and stay in the subsystem's
// own assembly. The kinematic lock becomes a merged body of the system that declares it and adds
// no constraint.
TEST_F(QuarnKynJointsTest, SubsystemsJointsComeFirstAndKinematicLocksWeldInTheirSystem) {
    const auto root = evaluate(std::string(kTwoBodies) +
                               "    inside is Physics3D.Interactions.Hinge:\n"
                               "        charges: [a.c, b.c]\n"
                               "\n"
                               "Top is Physics3D.System:\n"
                               "    pair is Pair\n"
                               "    slide is Physics3D.Interactions.Prismatic:\n"
                               "        charges: [pair.a.c, pair.w]\n"
                               "    weld is Physics.KinematicLock:\n"
                               "        bodies: [pair.a, pair.b]\n");
    const auto assembly = mapper.mapObject(root);
    EXPECT_TRUE(mapper.getErrorReporter()->getErrors().empty());
    std::vector<std::string> order;
    // Walking the table gives the joints in the order in which they were mapped, which is what
    // makes the order testable here.
    for (const auto& [mate, made] : mapper.getConstraints()) {
        order.push_back(made->getName().str());
    }
    EXPECT_THAT(order, ::testing::ElementsAre("Top.pair.inside", "Top.slide"));
    const auto* pair = assembly->getAssembly(kyn::Name("Top.pair"), false);
    ASSERT_NE(pair, nullptr);
    ASSERT_EQ(pair->getConstraints().size(), 1u);
    EXPECT_EQ(pair->getConstraints()[0]->getName().str(), "Top.pair.inside");
    // Just the slide is counted: the inner hinge lies in the nested assembly, and the weld shows
    // up among the merged bodies on the next line.
    ASSERT_EQ(assembly->getConstraints().size(), 1u);
    EXPECT_EQ(assembly->getMergedBodies().size(), 1u);
}

// Groups go by their short name, so the "arms" of Inner and the "arms" of Top form one group
// although two systems declare them. A body contributes all its geometries, a system those of its
// bodies, and a geometry named directly contributes itself if a body holds it.
TEST_F(QuarnKynJointsTest, CollisionGroupsNameTheGeometriesOfTheirMembersAndPairsDisableThemEverywhere) {
    const auto root = evaluate(
        "Part is Physics3D.Bodies.RigidBody:\n"
        "    ball is Physics3D.Charges.Sphere\n"
        "    cube is Physics3D.Charges.Box\n"
        "\n"
        "Inner is Physics3D.System:\n"
        "    part is Part\n"
        "    loose is Physics3D.Charges.Box\n"
        "    arms is Simulation.CollisionGroup:\n"
        "        bodies: [part]\n"
        "\n"
        "Top is Physics3D.System:\n"
        "    inner is Inner\n"
        "    left is Part\n"
        "    right is Part\n"
        "    arms is Simulation.CollisionGroup:\n"
        "        bodies: [left]\n"
        "        geometries: [inner.loose]\n"
        "    hands is Simulation.CollisionGroup:\n"
        "        bodies: [left]\n"
        "        geometries: [right.cube]\n"
        "    everything is Simulation.CollisionGroup:\n"
        "        systems: [inner]\n"
        "    apart is Simulation.DisableCollisionPair:\n"
        "        group1: arms\n"
        "        group2: hands\n");
    mapper.mapObject(root);
    EXPECT_TRUE(mapper.getErrorReporter()->getErrors().empty());
    // Tests the three group names in a fixed order, so the expected lists follow that order and
    // not the model's. The body must exist, as its pointer is used unchecked; a geometry that is
    // not found gives the same empty list as one without groups.
    const auto groupsOf = [&](const std::string& bodyName, const std::string& geometry) {
        std::vector<std::string> groups;
        const auto* found = body(bodyName)->getGeometry(kyn::Name(bodyName + "." + geometry));
        for (const char* group : {"arms", "hands", "everything"}) {
            if (found != nullptr && found->hasGroup(kyn::Name(group))) {
                groups.push_back(group);
            }
        }
        return groups;
    };
    EXPECT_THAT(groupsOf("Top.left", "ball"), ::testing::ElementsAre("arms", "hands"));
    // Top's hands group names the cube of right and not the body, so the ball beside it stays out.
    EXPECT_THAT(groupsOf("Top.right", "ball"), ::testing::ElementsAre());
    EXPECT_THAT(groupsOf("Top.right", "cube"), ::testing::ElementsAre("hands"));
    // The cube joins arms through Inner's own group of that name and everything through the group
    // that lists the whole system.
    EXPECT_THAT(groupsOf("Top.inner.part", "cube"), ::testing::ElementsAre("arms", "everything"));
    const auto* loose = mapper.getGeometries().find(root->getObject("inner.loose"));
    ASSERT_NE(loose, nullptr);
    EXPECT_FALSE((*loose)->hasGroup(kyn::Name("arms"))) << "a system's own geometry joins no group";
    EXPECT_FALSE((*loose)->hasGroup(kyn::Name("everything")));
    // The pair is switched off in the simulation's space by group name, so it holds for whatever
    // geometry carries those names, in whichever system it was declared. Pairs that were not
    // listed, such as the one below, stay enabled.
    EXPECT_FALSE(simulation->getSpace()->getEnablePair(kyn::Name("arms"), kyn::Name("hands")));
    EXPECT_TRUE(simulation->getSpace()->getEnablePair(kyn::Name("arms"), kyn::Name("everything")));
}

// --- through the whole road ---

TEST(QuarnKynJointsRoad, ABodyHingedToTheWorldSwingsWithThePendulumsPeriod) {
    const double length = 1.0;
    // Five degrees in radians, about 0.0873; small enough that the first correction term for the
    // amplitude is sufficient.
    const double start = 5 * std::numbers::pi / 180;
    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    std::optional<Result> result;
    printedBy([&] {
        // The bob starts at (sin 5°, 0, -cos 5°), about (0.087, 0, -0.996), and its connector has
        // the negated position in the body, so the two add up to the origin where the pivot lies.
        // Changing one without the other would start the hinge with a gap. Both main axes point
        // along Y, which keeps the swing in the XZ plane.
        result = load_quarn_string(
            simulation,
            fmt::format("Pendulum is Physics3D.System:\n"
                        "    pivot is Physics3D.Charges.MateConnector:\n"
                        "        main_axis: Math.Vec3.fromXYZ(0, 1, 0)\n"
                        "    bob is Physics3D.Bodies.RigidBody:\n"
                        "        kinematics.local_transform.position: Math.Vec3.fromXYZ({x}, 0, {z})\n"
                        "        inertia.mass: 1\n"
                        "        inertia.tensor: Math.Matrix3x3.diag(1e-6, 1e-6, 1e-6)\n"
                        "        ball is Physics3D.Charges.Sphere:\n"
                        "            radius: 0.01\n"
                        "        top is Physics3D.Charges.MateConnector:\n"
                        "            position: Math.Vec3.fromXYZ({mx}, 0, {mz})\n"
                        "            main_axis: Math.Vec3.fromXYZ(0, 1, 0)\n"
                        "    swing is Physics3D.Interactions.Hinge:\n"
                        "        charges: [bob.top, pivot]\n",
                        fmt::arg("x", length * std::sin(start)), fmt::arg("z", -length * std::cos(start)),
                        fmt::arg("mx", -length * std::sin(start)), fmt::arg("mz", length * std::cos(start))),
            standardBundles());
    });
    ASSERT_TRUE(result->errors().empty()) << ::testing::PrintToString(lines(result->errors()));
    simulation->add(result->assembly());
    kyn::RigidBody* bob = result->assembly()->getRigidBody(kyn::Name("Pendulum.bob"));
    ASSERT_NE(bob, nullptr);

    // Times at which the bob passes x = 0 going the same way, interpolated within the step.
    const double step = simulation->getTimeStep();
    std::vector<double> crossings;
    double before = bob->getFrame()->getTranslate().x();
    double furthest = 0;
    // Simulates ten seconds at most. A period is about two seconds and the first crossing comes
    // after a quarter of it, so four crossings, near 0.5, 2.5, 4.5 and 6.5 s, fit in with room to
    // spare.
    for (int i = 1; i <= int(10 / step) && crossings.size() < 4; ++i) {
        simulation->stepForward();
        const kyn::Vec3 at = bob->getFrame()->getTranslate();
        // The pivot lies at the origin, so the distance from there should remain equal to the
        // length; the largest deviation in either direction is kept.
        furthest = std::max(furthest, std::abs((at - kyn::Vec3(0, 0, 0)).length() - length));
        // Counts just the passes from positive to negative x, so neighbouring crossings are a
        // whole period apart and not half of one. Because before is above zero and the new x is
        // not, the divisor below cannot be zero.
        if (before > 0 && at.x() <= 0) {
            // Step i began at time i - 1 in units of the step. If x goes from 0.02 to -0.01, the
            // crossing lies 0.02 / 0.03, or two thirds, into it. Without this the crossing times
            // would be off by up to a step.
            crossings.push_back((i - 1 + before / (before - at.x())) * step);
        }
        before = at.x();
    }
    ASSERT_GE(crossings.size(), 3u);
    // Four crossings span three periods; averaging over them reduces the error of the single
    // crossing times. The fatal check above keeps the divisor from being zero.
    const double period = (crossings.back() - crossings.front()) / double(crossings.size() - 1);
    // Gravity points down, so its z is negated before the division. The last factor is the first
    // correction for a finite amplitude: 0.0873² / 16 adds about 0.05 percent, well inside the one
    // percent allowed below.
    const double expected = 2 * std::numbers::pi * std::sqrt(length / -simulation->getUniformGravity().z()) *
                            (1 + start * start / 16);
    EXPECT_NEAR(period, expected, 0.01 * expected);
    EXPECT_LT(furthest, 1e-3) << "the bob stays on its circle";
}

// Loads the model, steps it for `steps` steps and returns the largest joint gap seen; every body
// stays finite.
double largestJointGap(const std::string& text, int steps, std::size_t& joints) {
    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    std::optional<Result> result;
    printedBy([&] { result = load_quarn_string(simulation, text, standardBundles()); });
    // The imported descriptions name their meshes by relative paths, which are reported.
    for (const auto code : codes(result->errors())) {
        EXPECT_EQ(code, PathNotAbsolute) << ::testing::PrintToString(lines(result->errors()));
    }
    simulation->add(result->assembly());
    // Raw pointers into the assembly, which the result and the simulation keep alive until the
    // function returns.
    std::vector<kyn::Constraint*> found;
    std::vector<kyn::RigidBody*> bodies;
    collect(*result->assembly(), found, bodies);
    joints = found.size();
    double largest = 0;
    for (int i = 0; i < steps; ++i) {
        simulation->stepForward();
        for (const auto* joint : found) {
            // Joints that are disabled or no longer valid do not hold their bodies together, so
            // their gap says nothing about the solver.
            if (joint->isValid() && joint->isEnabled()) {
                largest = std::max(largest, gap(*joint));
            }
        }
    }
    // With an empty list the loop below would check nothing and pass.
    EXPECT_FALSE(bodies.empty());
    for (const auto* body : bodies) {
        // The positions are checked separately because std::max(largest, NaN) returns largest: a
        // gap that is not a number would leave the returned maximum looking harmless.
        const kyn::Vec3 at = body->getFrame()->getTranslate();
        EXPECT_TRUE(std::isfinite(at.x()) && std::isfinite(at.y()) && std::isfinite(at.z())) << body->getName().str();
    }
    return largest;
}

TEST(QuarnKynJointsRoad, TheRobotExamplesJointsHoldTogetherForTenSeconds) {
    std::ifstream file(QUARN_TEST_DATA_DIR "/../../examples/robot.quarn");
    std::stringstream text;
    text << file.rdbuf();
    std::size_t joints = 0;
    // At the default step of 1/60 s, 600 steps make the ten seconds. The call also fills in the
    // joint count, so the check of that count has to come after it.
    EXPECT_LT(largestJointGap(text.str(), 600, joints), 1e-3);
    EXPECT_EQ(joints, 2u);
}

// The robot example as loaded (a 1.2 kg arm swinging into its shoulder's range, a tool welded to
// its end), and the same with a 10 g tool on a 5 kg arm (tensors given): at 1/60 s the joints
// stay within 1 mm, the tool within 1 mm and 1° of where its weld holds it, and the arm never holds
// more energy than it was released with (beyond the constant m·g²·h²/8 each link reports with its
// half step).
TEST(QuarnKynJointsRoad, TheRobotExampleHoldsItsJointsAndGainsNoEnergy) {
    std::ifstream file(QUARN_TEST_DATA_DIR "/../../examples/robot.quarn");
    std::stringstream text;
    text << file.rdbuf();
    // LightTool derives from Arm and replaces masses and tensors only, so joints and geometry are
    // the same. The arm now weighs 500 times as much as the tool, a ratio that makes the weld
    // harder to solve.
    const std::string light = text.str() +
                              "\nLightTool is Arm:\n"
                              "    upper.inertia.mass: 5\n"
                              "    upper.inertia.tensor: Physics3D.Bodies.Inertia.symmetric_tensor(Math.Vec3.fromXYZ(0.07, 0.07, 0.002), 0, 0, 0)\n"
                              "    tool.inertia.mass: 0.01\n"
                              "    tool.inertia.tensor: Physics3D.Bodies.Inertia.symmetric_tensor(Math.Vec3.fromXYZ(1e-5, 1e-5, 1e-5), 0, 0, 0)\n";
    for (const auto& [model, name] : std::vector<std::pair<std::string, std::string>>{{text.str(), "Arm"}, {light, "LightTool"}}) {
        SCOPED_TRACE(name);
        kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
        std::optional<Result> result;
        // A closing model that derives from the chosen one selects what gets loaded, so the full
        // names begin with a prefix of its own. The bodies are therefore recognised further down
        // by the ends of their names.
        const std::string loaded = model + "\nLoaded is " + name + "\n";
        printedBy([&] { result = load_quarn_string(simulation, loaded, standardBundles()); });
        ASSERT_TRUE(result->errors().empty()) << ::testing::PrintToString(lines(result->errors()));
        simulation->add(result->assembly());
        std::vector<kyn::Constraint*> joints;
        std::vector<kyn::RigidBody*> bodies;
        collect(*result->assembly(), joints, bodies);
        ASSERT_EQ(joints.size(), 2u);
        kyn::RigidBody* upper = nullptr;
        kyn::RigidBody* tool = nullptr;
        for (auto* body : bodies) {
            if (body->getName().str().ends_with(".upper")) {
                upper = body;
            } else if (body->getName().str().ends_with(".tool")) {
                tool = body;
            }
        }
        ASSERT_TRUE(upper && tool);
        const kyn::Vec3 gravity = simulation->getUniformGravity();
        // Adds the kinetic energy of both links to their potential energy, -m g·x. With gravity
        // (0, 0, -9.81) a link of 1 kg at height 1 has +9.81 J. The zero level does not matter, as
        // only differences from the released state are used.
        auto energy = [&] {
            double e = 0;
            for (const auto* body : {upper, tool}) {
                const kyn::RigidBody::Effective mass = body->getEffectiveMassProperties();
                // The tensor is expressed in the axes of the centre-of-mass frame, so the angular
                // velocity has to be turned into that frame before the two are multiplied.
                const kyn::Vec3 w = body->getCmFrame()->transformVectorToLocal(body->getAngularVelocity());
                e += 0.5 * mass.mass * body->getVelocity().length2() + 0.5 * w.dot(mass.tensor.getMatrix().mulColumn(w)) -
                     mass.mass * gravity.dot(body->getCmPosition());
            }
            return e;
        };
        const double h = simulation->getTimeStep();
        // For 1/60 s and 9.81 m/s² this comes to about 0.0033 J per kilogram of the two links, so
        // it grows with the heavier arm of the second model.
        const double allowance = (upper->getEffectiveMassProperties().mass + tool->getEffectiveMassProperties().mass) *
                                 gravity.length2() * h * h / 8;
        // The tool's pose relative to the arm, taken before the first step as the reference for
        // the weld. Matrices are applied from left to right here, so held times the arm's current
        // matrix, further down, tells where the tool ought to be.
        const kyn::AffineMatrix4x4 held = tool->getFrame()->getMatrix() * upper->getFrame()->getMatrix().inverse();
        const double released = energy();
        // The gain starts below zero so that a pure loss of energy is not recorded as a gain of
        // zero. The other three are sizes and cannot be negative.
        double gain = -1, largest = 0, apart = 0, turned = 0;
        for (int i = 0; i < 180; ++i) {
            simulation->stepForward();
            for (const auto* joint : joints) {
                largest = std::max(largest, gap(*joint));
            }
            gain = std::max(gain, energy() - released);
            const kyn::AffineMatrix4x4 where = held * upper->getFrame()->getMatrix();
            apart = std::max(apart, (where.getTranslate() - tool->getFrame()->getTranslate()).length());
            const kyn::Quat off = where.getRotate().conj() * tool->getFrame()->getRotate();
            // The vector part of a unit quaternion has length sin(angle / 2) and w is cos(angle /
            // 2); for 1° that is 0.0087 and nearly 1. The absolute value of w is needed because q
            // and -q are the same turn, and without it a tiny turn could read as almost 360°.
            // Unlike an arc cosine, atan2 stays accurate near zero.
            turned = std::max(turned, 2 * std::atan2(kyn::Vec3(off.x(), off.y(), off.z()).length(), std::abs(off.w())));
        }
        EXPECT_LT(largest, 1e-3);
        EXPECT_LT(apart, 1e-3);
        EXPECT_LT(turned, std::numbers::pi / 180);
        EXPECT_LE(gain, allowance);
    }
}

TEST(QuarnKynJointsRoad, ImportedRobotsMapTheirJointsAndStepWithFiniteValues) {
    for (const auto& [file, model, expectedJoints] :
         std::vector<std::tuple<std::string, std::string, std::size_t>>{{"arm.urdf", "six_axis_arm", 6},
                                                                         {"gripper.urdf", "gripper", 0}}) {
        SCOPED_TRACE(file);
        // Gives the import an absolute path, and throws if the file does not exist, which fails
        // the test at this point.
        const std::string path = std::filesystem::canonical(QUARN_TEST_DATA_DIR "/../fixtures/urdf/" + file).string();
        std::size_t joints = 0;
        // The largest gap is ignored on purpose: this test is about the joint count, the error
        // codes and the finite positions, the last two being checked inside the helper.
        largestJointGap(fmt::format("import \"{}\"\n\nRobot is {}\n", path, model), 1000, joints);
        // Zero means that the count is left unchecked, not that the model should have no joints.
        if (expectedJoints > 0) {
            EXPECT_EQ(joints, expectedJoints);
        }
    }
}

TEST(QuarnKynJointsRoad, ImportedArmRestsOnAFloorWithItsLinksOnTheirJoints) {
    // The arm's neighbouring links overlap at their joints (its forearm carries a 7 m box).
    const std::string path = std::filesystem::canonical(QUARN_TEST_DATA_DIR "/../fixtures/urdf/arm.urdf").string();
    // At the default step and a coarser one: its links whip about at up to 60 rad/s as it lands.
    for (const double step : {1.0 / 60, 1.0 / 40}) {
        SCOPED_TRACE(fmt::format("h = {}", step));
        kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
        simulation->setTimeStep(step);
        std::optional<Result> result;
        printedBy([&] {
            result = load_quarn_string(simulation, fmt::format("import \"{}\"\n\nRobot is six_axis_arm\n", path),
                                       standardBundles());
        });
        ASSERT_TRUE(result->assembly());
        simulation->add(result->assembly());
        // The floor is built directly and added beside the assembly, so the collect call below
        // does not pick it up among the arm's bodies. Being static, it stays put under gravity and
        // under the arm's impact.
        kyn::ref_ptr<kyn::RigidBody> floor = new kyn::RigidBody;
        floor->add(new kynCollide::Geometry(new kynCollide::Box(kyn::Vec3(50, 50, 1))));
        floor->setPosition(kyn::Vec3(0, 0, -5));
        floor->setMotionControl(kyn::RigidBody::STATIC);
        simulation->add(floor);
        std::vector<kyn::Constraint*> joints;
        std::vector<kyn::RigidBody*> bodies;
        collect(*result->assembly(), joints, bodies);
        ASSERT_EQ(joints.size(), 6u);
        for (const auto* joint : joints) {
            EXPECT_FALSE(joint->getEnableContacts()) << "the joined links do not touch";
        }
        double largest = 0;
        for (int i = 0; i < 1000; ++i) {
            simulation->stepForward();
            for (const auto* joint : joints) {
                // Sampled after every step and not just at the end, because the joints are
                // strained most while the arm lands.
                if (joint->isValid() && joint->isEnabled()) {
                    largest = std::max(largest, gap(*joint));
                }
            }
        }
        // Their contacts on, the overlapping links push the joints up to 0.85 m apart and fly
        // about; off, the joints open by 2e-5 m at most. (While the joints' passes took a body's
        // turn over the step as linear in its angular velocity, they failed on fast links: the
        // joints opened by 4.5 mm as the arm landed at 1/60 and 15 cm at 1/40.)
        EXPECT_LT(largest, 1e-3) << "the links stay on their joints, landing too";
        // The floor's centre is at -5, so the bound of -20 is a loose one: it tells a link that
        // rests from one that fell through or slid off the edge.
        for (const auto* body : bodies) {
            // Falling freely for 1000 steps would take it 1300 m down: the floor holds it.
            EXPECT_GT(body->getFrame()->getTranslate().z(), -20) << body->getName().str();
        }
    }
}

}  // namespace
}  // namespace joints_test
}  // namespace QuarnKyn

namespace QuarnKyn {
namespace joints_test {
namespace {

// A heavy body locked 0.19 m above a light foot (50 g) that rests on a floor, as a model gives
// it: the body stands, at 1/60 and 1/1000, sinking no more than its foot's contact gives, and
// the lock holds.
TEST(QuarnKynJointsRoad, AHeavyBodyLockedOnALightFootStandsOnTheFloor) {
    // Against the foot's 0.05 kg these masses are 200 and 2000 times larger. The load of the heavy
    // body has to pass through the light one to reach the floor, which is hard on an iterative
    // contact solution.
    for (const double mass : {10.0, 100.0}) {
        for (const double step : {1.0 / 60, 1.0 / 1000}) {
            SCOPED_TRACE(fmt::format("{} kg, h = {}", mass, step));
            kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
            std::optional<Result> result;
            printedBy([&] {
                // The heights fit together exactly. The floor's box reaches up to 0, the foot is
                // 0.02 thick and centred at 0.01, and the body at 0.2 has its connector 0.19
                // lower, at 0.01, where the foot's connector lies. So contact and lock both start
                // without a gap. The body has no shape of its own, which leaves the foot to carry
                // everything.
                result = load_quarn_string(
                    simulation,
                    fmt::format("Standing is Physics3D.System:\n"
                                "    floor is Physics3D.Charges.Box:\n"
                                "        size: Math.Vec3.fromXYZ(10, 10, 1)\n"
                                "        local_transform.position: Math.Vec3.fromXYZ(0, 0, -0.5)\n"
                                "    body is Physics3D.Bodies.RigidBody:\n"
                                "        inertia.mass: {}\n"
                                "        inertia.tensor: Physics3D.Bodies.Inertia.symmetric_tensor(Math.Vec3.fromXYZ(1, 1, 1), 0, 0, 0)\n"
                                "        kinematics.local_transform.position: Math.Vec3.fromXYZ(0, 0, 0.2)\n"
                                "        c is Physics3D.Charges.MateConnector:\n"
                                "            position: Math.Vec3.fromXYZ(0, 0, -0.19)\n"
                                "    foot is Physics3D.Bodies.RigidBody:\n"
                                "        inertia.mass: 0.05\n"
                                "        inertia.tensor: Physics3D.Bodies.Inertia.symmetric_tensor(Math.Vec3.fromXYZ(4.2e-5, 4.2e-5, 8.3e-5), 0, 0, 0)\n"
                                "        kinematics.local_transform.position: Math.Vec3.fromXYZ(0, 0, 0.01)\n"
                                "        shell is Physics3D.Charges.Box:\n"
                                "            size: Math.Vec3.fromXYZ(0.1, 0.1, 0.02)\n"
                                "        c is Physics3D.Charges.MateConnector\n"
                                "    lock is Physics3D.Interactions.Lock:\n"
                                "        charges: [body.c, foot.c]\n",
                                mass),
                    standardBundles());
            });
            ASSERT_TRUE(result->errors().empty()) << ::testing::PrintToString(lines(result->errors()));
            simulation->add(result->assembly());
            simulation->setTimeStep(step);
            kyn::RigidBody* body = result->assembly()->getRigidBody(kyn::Name("Standing.body"));
            ASSERT_NE(body, nullptr);
            std::vector<kyn::Constraint*> joints;
            std::vector<kyn::RigidBody*> bodies;
            collect(*result->assembly(), joints, bodies);
            ASSERT_EQ(joints.size(), 1u);
            // Starting values on the wrong side of the resting height 0.2, so that the first step
            // replaces both.
            double low = 1, high = -1, largest = 0;
            // Two seconds at either step size: 120 steps at 1/60 and 2000 at 1/1000. Rounding
            // matters because a quotient just below the whole number would lose a step if it were
            // cut off.
            for (int i = 0; i < int(std::lround(2 / step)); ++i) {
                simulation->stepForward();
                low = std::min(low, body->getPosition().z());
                high = std::max(high, body->getPosition().z());
                largest = std::max(largest, gap(*joints[0]));
            }
            // The allowed band is 0.197 to 0.201. It is wider below because the contact yields a
            // little under the load, while a rise would mean that the body was pushed off.
            EXPECT_GT(low, 0.2 - 3e-3) << "it does not sink into the floor";
            EXPECT_LT(high, 0.2 + 1e-3) << "it is not thrown off";
            EXPECT_LT(largest, 1e-3);
        }
    }
}

}  // namespace
}  // namespace joints_test
}  // namespace QuarnKyn
