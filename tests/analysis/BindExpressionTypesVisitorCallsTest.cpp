/*
 * Types member accesses and method calls inside small models and checks the resulting type, the
 * reported errors and the declarations bound to the nodes. Table tests hand expectValueTypes a
 * model text and rows of expression, declared type, expected type and expected errors, each error
 * with its column inside the expression. The other tests add their documents, run typeExpressions
 * once and then inspect single nodes. Documents that an expression refers to have to be added
 * before typing starts.
 */
#include <gtest/gtest.h>

#include "ExpressionTypingFixture.h"
#include "quarn/lang/Call.h"
#include "quarn/lang/Constant.h"
#include "quarn/lang/MemberAccess.h"
#include "quarn/lang/MethodDeclaration.h"

namespace Quarn::Testing {
namespace {

using MemberAccessTypingTest = ExpressionTypingFixture;
using CallTypingTest = ExpressionTypingFixture;

// M comes last so that a test can append further members to it by adding indented lines to the
// text.
const char* const kBodies =
    "const Origin:\n"
    "    x is Real: 0\n"
    "Hub:\n"
    "    r is Real\n"
    "Body:\n"
    "    mass is Real\n"
    "    hub is Hub\n"
    "Wheel:\n"
    "    size is Real\n"
    "M:\n"
    "    body is Body\n"
    "    speed is Real\n"
    "    wheel is Wheel\n"
    "    wheel.hub is Hub\n";

// Each step takes the type of the step before: body is a Body, its hub a Hub, and r in Hub is
// Real. When a step fails, the access gets no type, and the declared type Real is not compared
// with it, so the failed name is the sole error. In body.volume that name starts at column 6.
TEST_F(MemberAccessTypingTest, AccessesTakeTheTypeOfTheMemberTheyReach) {
    add("physics.quarn", "gravity is Real: 9.81\n", "Physics");
    expectValueTypes(kBodies,
                     {
                         {"body.mass", "Real", "Real", {}},
                         {"body.hub.r", "Real", "Real", {}},
                         {"this.speed", "Real", "Real", {}},
                         {"(body).mass", "Real", "Real", {}},
                         {"Origin.x", "Real", "Real", {}},
                         {"Origin", "Origin", "Origin", {}},
                         {"Physics.gravity", "Real", "Real", {}},
                         // nested declaration recorded by the holding model
                         {"wheel.hub", "Hub", "Hub", {}},
                         {"wheel.hub.r", "Real", "Real", {}},
                         {"body.volume", "Real", "<none>", {{6, "Member \"volume\" not found"}}},
                         {"speed.x", "Real", "<none>", {{7, "Member \"x\" not found"}}},
                         {"[1].x", "Real", "<none>", {{5, "Member \"x\" not found"}}},
                         // only the receiver's own error
                         {"nobody.mass", "Real", "<none>", {{1, "Variable \"nobody\" not found"}}},
                     },
                     "M");
}

TEST_F(MemberAccessTypingTest, BindsTheDeclarationAndLeavesNamespaceReceiversAlone) {
    add("physics.quarn", "gravity is Real: 9.81\n", "Physics");
    auto document = add("model.quarn", std::string(kBodies) +
                                            "    a is Real: body.mass\n"
                                            "    b is Real: Physics.gravity\n"
                                            "    c is Real: speed.x\n");
    typeExpressions();
    auto mass = valueOf(document, "M", "a")->asMemberAccess();
    // The access is bound to the declaration in Body itself, not to body in M through which it was
    // reached.
    EXPECT_EQ(mass->getMember(), member(model(document, "Body"), "mass"));
    auto gravity = valueOf(document, "M", "b")->asMemberAccess();
    // Physics names a namespace and not a value, so it has no type to give. It stays valid all the
    // same: a missing type alone does not mean that a node has failed.
    EXPECT_EQ(typeText(gravity->getReceiver()), "<none>");
    EXPECT_TRUE(gravity->getReceiver()->isValid());
    EXPECT_FALSE(valueOf(document, "M", "c")->isValid());
}

// Has static and instance methods, with and without a result, so that calls through the model name
// and through a value can be told apart.
const char* const kVectors =
    "Vec3:\n"
    "    x is Real\n"
    "    static fn fromXYZ(x: Real, y: Real, z: Real) -> Vec3\n"
    "    static fn log(text: String)\n"
    "    fn length() -> Real\n"
    "    fn scale(f: Real) -> Vec3\n";

// A wrong count is reported at the first surplus argument, or at the closing parenthesis when
// arguments are missing: f(1, 2) at column 6, f() at column 3. The method is known by then, so the
// call still gets its result type, as it does when an argument has the wrong type. A call that
// finds no method has no type. Through a model name the message speaks of a method, through a
// value of a member. An Int argument is accepted for a Real parameter, as in f(1).
TEST_F(CallTypingTest, CallsBindTheirMethodAndCheckTheArguments) {
    add("math.quarn", kVectors, "Math");
    expectValueTypes("M:\n"
                     "    v is Math.Vec3\n"
                     "    r is Real\n"
                     "    fn f(x: Real) -> Real\n",
                     {
                         {"Math.Vec3.fromXYZ(1, 2, 3)", "Math.Vec3", "Math.Vec3", {}},
                         {"v.length()", "Real", "Real", {}},
                         {"v.scale(2)", "Math.Vec3", "Math.Vec3", {}},
                         {"f(1)", "Real", "Real", {}},
                         {"this.f(2.5)", "Real", "Real", {}},
                         // a static method without result is bound and types nothing
                         {"Math.Vec3.log(\"a\")", "Real", "<none>", {}},
                         // the model's instance method, and no method at all
                         {"Math.Vec3.length()", "Real", "<none>",
                          {{11, "Method \"Math.Vec3.length\" not found"}}},
                         {"Math.Vec3.nope(1)", "Real", "<none>", {{11, "Method \"Math.Vec3.nope\" not found"}}},
                         {"v.nope()", "Real", "<none>", {{3, "Member \"nope\" not found"}}},
                         {"r.foo()", "Real", "<none>", {{3, "Member \"foo\" not found"}}},
                         {"g(1)", "Real", "<none>", {{1, "Variable \"g\" not found"}}},
                         {"f(1, 2)", "Real", "Real", {{6, "Wrong number of arguments in call"}}},
                         {"f()", "Real", "Real", {{3, "Wrong number of arguments in call"}}},
                         {"v.length(1)", "Real", "Real", {{10, "Wrong number of arguments in call"}}},
                         {"Math.Vec3.fromXYZ(1, 2)", "Math.Vec3", "Math.Vec3",
                          {{23, "Wrong number of arguments in call"}}},
                         {"f(\"s\")", "Real", "Real", {{3, "Type mismatch: String given, Real expected"}}},
                         {"f(unknown)", "Real", "Real", {{3, "Variable \"unknown\" not found"}}},
                         {"(r + r)()", "Real", "<none>", {{1, "Invalid expression"}}},
                         {"3()", "Real", "<none>", {{1, "Invalid expression"}}},
                     },
                     "M");
}

TEST_F(CallTypingTest, AStaticCallBindsTheMethodToItsCalleeAndSkipsTheModelName) {
    auto math = add("math.quarn", kVectors, "Math");
    auto document = add("model.quarn",
                        "M:\n"
                        "    a is Math.Vec3: Math.Vec3.fromXYZ(1, 2, 3)\n");
    typeExpressions();
    EXPECT_TRUE(errors().empty());
    auto call = valueOf(document, "M", "a")->asCall();
    auto fromXYZ = model(math, "Vec3")->findFirstMember("fromXYZ")->asMethodDeclaration();
    EXPECT_EQ(call->getMethod(), fromXYZ);
    auto callee = call->getReceiver()->asMemberAccess();
    // The callee's type is the method declaration, while the call as a whole has the method's
    // result type.
    EXPECT_EQ(callee->getType(), fromXYZ);
    // In Math.Vec3.fromXYZ the callee names fromXYZ, its receiver names Vec3, and the receiver of
    // that is the constant Math. This part of the path is left untyped without being an error.
    auto name = callee->getReceiver()->asMemberAccess()->getReceiver();
    EXPECT_EQ(name->asConstant()->getToken().lexeme, "Math");
    EXPECT_EQ(typeText(name), "<none>");
    EXPECT_TRUE(name->isValid());
}

TEST_F(CallTypingTest, AFailedArgumentInvalidatesTheCall) {
    auto document = add("model.quarn",
                        "M:\n"
                        "    fn f(x: Real, y: Real) -> Real\n"
                        "    a is Real: f(\"s\", 1)\n");
    typeExpressions();
    auto call = valueOf(document, "M", "a")->asCall();
    // The failure of one argument passes up to the call, so checking the call's own flag is enough
    // to learn of it.
    EXPECT_FALSE(call->isValid());
    EXPECT_FALSE(call->getArguments()[0]->isValid());
    // The arguments are checked one by one and the first failure does not end the loop. The second
    // keeps its own type Int although the parameter is Real.
    EXPECT_TRUE(call->getArguments()[1]->isValid());
    EXPECT_EQ(typeText(call->getArguments()[1]), "Int");
}

}  // namespace
}  // namespace Quarn::Testing
