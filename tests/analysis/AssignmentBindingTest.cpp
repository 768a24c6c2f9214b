// Assignment binding: the declarations bound to each segment of an assignment target, the
// `becomes` checks, and the implicit values of members typed by const models.
#include <gtest/gtest.h>

#include "AnalysisFixture.h"
#include "quarn/lang/Constant.h"
#include "quarn/lang/MemberAccess.h"
#include "quarn/lang/NodeToStringVisitor.h"

namespace Quarn {
namespace {

using Strings = std::vector<std::string>;
using Declarations = std::vector<std::shared_ptr<VarAssignment>>;

class AssignmentBinding : public Testing::AnalysisFixture {};

// A target is looked up one segment at a time: body.mass finds body in M, then mass in Body. In N,
// body is a Real, which has no members, so the same target fails there. A method is no target
// either, hence the error for call.
TEST_F(AssignmentBinding, BindsTargetsThroughMembersAndReportsUnknownOnes) {
    auto document = add("t.quarn",
                        "Body:\n"
                        "    mass is Real\n"
                        "M:\n"
                        "    size is Real\n"
                        "    size: 2\n"
                        "    sise: 2\n"
                        "    body is Body\n"
                        "    body.mass: 1\n"
                        "    body.nope: 1\n"
                        "    wheel is Body\n"
                        "    wheel.radius is Real\n"
                        "N:\n"
                        "    body is Real\n"
                        "    body.mass: 1\n"
                        "    fn call()\n"
                        "    call: 1\n");
    analyze();
    EXPECT_EQ(errors(), (Strings{"t.quarn:6:5 Variable \"sise\" not found",
                                 "t.quarn:9:10 Variable \"body.nope\" not found",
                                 "t.quarn:14:10 Variable \"body.mass\" not found",
                                 "t.quarn:16:5 Variable \"call\" not found"}));
    auto m = model(document, "M");
    auto size = member(m, "size");
    auto body = member(m, "body");
    auto mass = member(model(document, "Body"), "mass");
    // The index picks among members with the same target: 0 is the declaration of size, 1 the
    // assignment below it. Both bind to the declaration, which is thus its own target.
    EXPECT_EQ(sharedNodes(member(m, "size", 1)->getTargetTypes()), Declarations{size});
    EXPECT_EQ(sharedNodes(size->getTargetTypes()), Declarations{size});
    EXPECT_EQ(sharedNodes(member(m, "body.mass")->getTargetTypes()), (Declarations{body, mass}));
    auto radius = member(m, "wheel.radius");
    // A nested declaration ends its own list: the first segment is bound to wheel, the last to the
    // assignment that declares radius.
    EXPECT_EQ(sharedNodes(radius->getTargetTypes()), (Declarations{member(m, "wheel"), radius}));
    // No partial result is left behind: body.nope has an empty list even though its first segment,
    // body, could be found.
    for (const auto& failed : {member(m, "sise"), member(m, "body.nope"), member(model(document, "N"), "body.mass")}) {
        EXPECT_FALSE(failed->isValid());
        EXPECT_TRUE(failed->getTargetTypes().empty());
    }
}

// Inside a block, names start from the type of the block's target. Under arm they are looked up in
// Arm, and under the inner joint block in Joint, so speed fails at 13:13.
TEST_F(AssignmentBinding, LooksSegmentsUpThroughEnclosingBlocks) {
    auto document = add("t.quarn",
                        "Joint:\n"
                        "    angle is Real\n"
                        "Arm:\n"
                        "    joint is Joint\n"
                        "M:\n"
                        "    arm is Arm\n"
                        "    arm.extra is Real\n"
                        "    arm:\n"
                        "        joint.angle: 0\n"
                        "        extra: 1\n"
                        "        joint:\n"
                        "            angle: 2\n"
                        "            speed: 3\n");
    analyze();
    EXPECT_EQ(errors(), Strings{"t.quarn:13:13 Variable \"speed\" not found"});
    auto m = model(document, "M");
    auto arm = member(m, "arm");
    auto joint = member(model(document, "Arm"), "joint");
    auto angle = member(model(document, "Joint"), "angle");
    auto block = member(m, "arm", 1);
    EXPECT_EQ(sharedNodes(block->getTargetTypes()), Declarations{arm});
    const auto& inner = block->getMembers();
    EXPECT_EQ(sharedNodes(inner[0]->getTargetTypes()), (Declarations{joint, angle}));
    // Arm does not declare extra. It is found because M has added it to its own arm, and the
    // result is that two-segment declaration.
    EXPECT_EQ(sharedNodes(inner[1]->getTargetTypes()), Declarations{member(m, "arm.extra")});
    EXPECT_EQ(sharedNodes(inner[2]->getTargetTypes()), Declarations{joint});
    EXPECT_EQ(sharedNodes(inner[2]->getMembers()[0]->getTargetTypes()), Declarations{angle});
    // getTargetTypes covers the segments written on the line, here angle alone. The complete list
    // puts the targets of the enclosing blocks in front, outermost first: arm, joint, angle.
    EXPECT_EQ(inner[2]->getMembers()[0]->getCompleteTargetTypes(), (Declarations{arm, joint, angle}));
}

// Own has no base, so there is no x for it to replace. Good passes because Special extends Shape,
// the declared type, while Other is unrelated to it and is reported at the new type, column 15.
TEST_F(AssignmentBinding, BecomesNeedsAnAssignableInheritedMember) {
    auto document = add("t.quarn",
                        "Shape\n"
                        "Special is Shape\n"
                        "Other\n"
                        "Base:\n"
                        "    x is Shape\n"
                        "Own:\n"
                        "    x becomes Special\n"
                        "Good is Base:\n"
                        "    x becomes Special\n"
                        "Bad is Base:\n"
                        "    x becomes Other:\n"
                        "        y: 1\n");
    analyze();
    EXPECT_EQ(errors(), (Strings{"t.quarn:7:5 Variable \"x\" not found", "t.quarn:11:15 Type mismatch: Other given, Shape declared",
                                 "t.quarn:12:9 Variable \"y\" not found"}));
    auto inherited = member(model(document, "Base"), "x");
    EXPECT_EQ(sharedNodes(member(model(document, "Good"), "x")->getTargetTypes()), Declarations{inherited});
    auto bad = member(model(document, "Bad"), "x");
    EXPECT_FALSE(bad->isValid());
    EXPECT_EQ(sharedNodes(bad->getTargetTypes()), Declarations{inherited});
}

// Replacing Wheel by Wheel is refused because Base has added a hub to its wheel, and a plain Wheel
// would lack it. Unlike y in the test above, nope inside the refused block raises no further
// error.
TEST_F(AssignmentBinding, BecomesOnAnExtendedMemberIsAMismatch) {
    auto document = add("t.quarn",
                        "Hub\n"
                        "Wheel\n"
                        "Base:\n"
                        "    wheel is Wheel\n"
                        "    wheel.hub is Hub\n"
                        "Derived is Base:\n"
                        "    wheel becomes Wheel:\n"
                        "        nope: 1\n");
    analyze();
    EXPECT_EQ(errors(), Strings{"t.quarn:7:19 Type mismatch: Wheel given, Wheel declared and extended by a base model"});
    auto wheel = member(model(document, "Derived"), "wheel");
    EXPECT_FALSE(wheel->isValid());
    EXPECT_EQ(sharedNodes(wheel->getTargetTypes()), Declarations{member(model(document, "Base"), "wheel")});
}

// The printed value of the member, or "-" without one.
std::string valueOf(const std::shared_ptr<VarAssignment>& assignment) {
    if (!assignment->getValue()) return "-";
    NodeToStringVisitor printer;
    assignment->getValue()->accept(printer);
    return printer.getString();
}

// The namespaces matter: Robot lives in Robotics and writes Tools.Gripper, yet the implicit value
// spells the full path Robotics.Tools.Gripper. A value that was written stays, as given shows, and
// a model that is not const gives none, as plain shows.
TEST_F(AssignmentBinding, MembersTypedByConstModelsGetTheirInstance) {
    auto tools = add("tools.quarn", "const Gripper\nPlain\n", "Robotics.Tools");
    add("one.quarn", "const Motor\n", "Drives");
    auto local = add("robot.quarn",
                     "const Base\n"
                     "Robot:\n"
                     "    tool is Tools.Gripper\n"
                     "    given is Tools.Gripper: other\n"
                     "    plain is Tools.Plain\n"
                     "    motor is Drives.Motor\n"
                     "    base is Base\n"
                     "    arm:\n"
                     "        grip is Tools.Gripper\n",
                     "Robotics");
    // The name other is declared nowhere, and still no error is expected: names inside values are
    // not looked up by this step.
    analyze(Testing::Step::BindImplicitRhs);
    EXPECT_TRUE(errors().empty());
    auto robot = model(local, "Robot");
    struct Case {
        std::string member;
        std::string value;
    };
    const Case cases[] = {
        {"tool", "Robotics.Tools.Gripper"}, {"given", "other"}, {"plain", "-"},
        {"motor", "Drives.Motor"},          {"base", "Robotics.Base"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(valueOf(member(robot, c.member)), c.value) << c.member;
    }
    // A declaration inside a block gets no implicit value, although Gripper is const.
    EXPECT_EQ(valueOf(member(robot, "arm")->getMembers()[0]), "-");
    // The model's name keeps its position; the namespace segments are made here.
    auto access = member(robot, "tool")->getValue()->asMemberAccess();
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->getMemberToken(), model(tools, "Gripper")->getNameToken());
    EXPECT_EQ(access->getReceiver()->asMemberAccess()->getMemberToken(), Token(TokenType::Identifier, "Tools", 0, 0));
    // The implicit value is still untyped at this step.
    EXPECT_EQ(access->getType(), nullptr);
}

// With no namespace to put in front, the value is a plain constant holding the model's name and
// not a member access, so code that reads implicit values has to handle both forms.
TEST_F(AssignmentBinding, ConstModelWithoutNamespaceGivesABareName) {
    auto document = add("t.quarn", "const Gravity\nWorld:\n    g is Gravity\n");
    analyze(Testing::Step::BindImplicitRhs);
    auto value = member(model(document, "World"), "g")->getValue();
    ASSERT_NE(value, nullptr);
    ASSERT_TRUE(value->isConstant());
    EXPECT_EQ(value->asConstant()->getToken(), Token(TokenType::Identifier, "Gravity", 0, 0));
}

}  // namespace
}  // namespace Quarn
