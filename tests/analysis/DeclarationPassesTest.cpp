// The declaration passes: bases, declared types, parameter and return types, new symbols,
// operator overload checks, and what they report and remove.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AnalysisFixture.h"
#include "quarn/analysis/Pass1Visitor.h"
#include "quarn/lang/OperatorOverload.h"
#include "quarn/lang/Parameter.h"
#include "quarn/lang/PrimitiveType.h"

namespace Quarn {
namespace {

using Strings = std::vector<std::string>;

class DeclarationPasses : public Testing::AnalysisFixture {};

// A member whose type can't be found is dropped from both the member list and the new symbols, so
// a later lookup of b in M finds nothing. Its sibling a is untouched.
TEST_F(DeclarationPasses, UnknownMemberTypeIsReportedAndRemoved) {
    auto document = add("t.quarn",
                        "M:\n"
                        "    a is Real\n"
                        "    b is Vec\n"
                        "v is Real: 1\n");
    analyze();
    EXPECT_EQ(errors(), Strings{"t.quarn:3:10 Type \"Vec\" not found"});
    auto m = model(document, "M");
    EXPECT_EQ(targetsOf(m), Strings{"a"});
    EXPECT_TRUE(m->hasNewSymbol("a"));
    EXPECT_FALSE(m->hasNewSymbol("b"));
    ASSERT_NE(member(m, "a")->getType(), nullptr);
    EXPECT_EQ(member(m, "a")->getType()->toString(), "Real");
    // A typed document-level value is bound but belongs to no model.
    EXPECT_EQ(document->getMembers()[1]->asVarAssignment()->getType(), context_->getRealType());
}

// Inside Box the name Box does not resolve as a member type, and the message is the same as for an
// unknown type. Another model may use Box, alone or as the element type of an array.
TEST_F(DeclarationPasses, MemberTypedByItsOwnModelIsReported) {
    auto document = add("t.quarn",
                        "Box:\n"
                        "    inner is Box\n"
                        "Other:\n"
                        "    inner is Box\n"
                        "    list is Box[]\n");
    analyze();
    EXPECT_EQ(errors(), Strings{"t.quarn:2:14 Type \"Box\" not found"});
    // The rejected member was the only one, so the model is left empty but stays in the document.
    EXPECT_TRUE(model(document, "Box")->getMembers().empty());
    EXPECT_EQ(member(model(document, "Other"), "inner")->getType(), model(document, "Box"));
    EXPECT_EQ(member(model(document, "Other"), "list")->getType()->toString(), "Box[]");
}

// A const model can extend a const one, but a model without const can't. The two faults differ in
// what they leave behind: Child keeps its base, while Lost has none.
TEST_F(DeclarationPasses, BindsBasesAndChecksConstInheritance) {
    auto document = add("t.quarn",
                        "const Base\n"
                        "Child is Base\n"
                        "const Good is Base\n"
                        "Lost is Nope.Thing\n");
    analyze();
    EXPECT_EQ(errors(), (Strings{"t.quarn:2:1 Missing const, child model extending const model must be const",
                                 "t.quarn:4:9 Type \"Nope.Thing\" not found"}));
    auto base = model(document, "Base");
    EXPECT_EQ(model(document, "Child")->getExtends(), base);
    // The missing const is reported without invalidating the model or unbinding its base, so code
    // that walks the bases still gets from Child to Base.
    EXPECT_TRUE(model(document, "Child")->isValid());
    EXPECT_EQ(model(document, "Good")->getExtends(), base);
    // An unresolved base leaves a null pointer on a model that is still valid, so validity alone
    // does not tell that a written base was bound.
    EXPECT_EQ(model(document, "Lost")->getExtends(), nullptr);
    EXPECT_TRUE(model(document, "Lost")->isValid());
}

// The link that closes a cycle is the one cut. A is B binds first, then B is A would lead back to
// B, so the error stands at 2:6, the base name on B's line. C closes a cycle with itself. D only
// leads into the cycle and gets no error.
TEST_F(DeclarationPasses, CyclicBasesAreReportedAndCut) {
    auto document = add("t.quarn",
                        "A is B\n"
                        "B is A\n"
                        "C is C\n"
                        "D is A:\n"
                        "    x is Real\n"
                        "    x: 1\n");
    analyze();
    EXPECT_EQ(errors(), (Strings{"t.quarn:2:6 Circular dependency between models found, cycle involves: B, A",
                                 "t.quarn:3:6 Circular dependency between models found, cycle involves: C"}));
    // After the cut the chain D, A, B ends at B, so following the bases terminates.
    EXPECT_EQ(model(document, "A")->getExtends(), model(document, "B"));
    EXPECT_EQ(model(document, "B")->getExtends(), nullptr);
    EXPECT_EQ(model(document, "C")->getExtends(), nullptr);
    EXPECT_EQ(model(document, "D")->getExtends(), model(document, "A"));
}

// A chain of bases M0 <- M1 <- ... <- M599 is cut where a model would stand deeper than the
// limit below the top (at M256 and M512), whichever order the models are written in.
class LongBaseChains : public Testing::AnalysisFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(LongBaseChains, AreCutAtTheLimitInAnyOrder) {
    // The line numbers, cut points and chain sizes below are worked out for a limit of 256, so a
    // changed limit fails here first.
    ASSERT_EQ(Pass1Visitor::maxBaseChainLength, 256u);
    const bool reversed = GetParam();
    std::vector<std::string> lines{"M0"};
    for (std::size_t i = 1; i < 600; ++i) {
        lines.push_back("M" + std::to_string(i) + " is M" + std::to_string(i - 1));
    }
    if (reversed) {
        std::reverse(lines.begin(), lines.end());
    }
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    auto document = add("t.quarn", text);
    analyze();
    // The base name of "M<i> is M<i-1>" on the model's line.
    const auto at = [&](std::size_t i) {
        // For M256 the line is 257 with bases first and 600 - 256 = 344 when reversed. The column
        // skips "M", the digits and " is ": three digits give 3 + 6 = 9, where M255 starts.
        const std::size_t line = reversed ? 600 - i : i + 1;
        return "t.quarn:" + std::to_string(line) + ":" + std::to_string(std::to_string(i).size() + 6) +
               " Invalid expression";
    };
    EXPECT_EQ(errors(), (Strings{at(256), at(512)}));
    // M0 to M255 are 256 models, so M256 loses its base and becomes a new top. Counting starts
    // again there, which puts the next cut at M512.
    EXPECT_EQ(model(document, "M256")->getExtends(), nullptr);
    EXPECT_EQ(model(document, "M512")->getExtends(), nullptr);
    EXPECT_EQ(model(document, "M255")->getExtends(), model(document, "M254"));
    EXPECT_EQ(model(document, "M511")->getExtends(), model(document, "M510"));
    // The chain counts the model itself: M512 to M599 are 88 models.
    EXPECT_EQ(model(document, "M599")->baseChain().size(), 600u - 512u);
}

// Runs the test for both orders, with readable names in place of the parameter's index.
INSTANTIATE_TEST_SUITE_P(WrittenOrder, LongBaseChains, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "DerivedFirst" : "BasesFirst"; });

// A bad return type and a bad parameter type are treated differently: g is removed together with
// its symbol, while h stays with an untyped parameter. Repeated parameter names keep the method
// too.
TEST_F(DeclarationPasses, MethodParametersAndReturnTypes) {
    auto document = add("t.quarn",
                        "M:\n"
                        "    fn f(x: Real, x: Real, x: Real)\n"
                        "    fn g() -> Nope\n"
                        "    fn h(y: Nope) -> Real\n");
    analyze();
    // The third x is reported twice at column 28, which fits one error for each of the two earlier
    // parameters of that name.
    EXPECT_EQ(errors(), (Strings{"t.quarn:2:19 Symbol \"x\" already defined",
                                 "t.quarn:2:28 Symbol \"x\" already defined",
                                 "t.quarn:2:28 Symbol \"x\" already defined",
                                 "t.quarn:3:15 Type \"Nope\" not found",
                                 "t.quarn:4:13 Type \"Nope\" not found"}));
    auto m = model(document, "M");
    EXPECT_EQ(targetsOf(m), (Strings{"fn f", "fn h"}));
    EXPECT_FALSE(m->hasNewSymbol("g"));
    EXPECT_TRUE(m->hasNewSymbol("h"));
    const auto& parameters = m->getMembers()[0]->asMethodDeclaration()->getParameters();
    EXPECT_TRUE(parameters[0]->isValid());
    EXPECT_FALSE(parameters[1]->isValid());
    EXPECT_FALSE(parameters[2]->isValid());
    // The type is bound even for a parameter marked invalid as a duplicate.
    EXPECT_EQ(parameters[2]->getType()->toString(), "Real");
    auto h = m->getMembers()[1]->asMethodDeclaration();
    // The parameter stays in the list with a null type, so code that reads parameter types has to
    // allow for null.
    EXPECT_EQ(h->getParameters()[0]->getType(), nullptr);
    EXPECT_EQ(h->getReturnType(), context_->getRealType());
}

// Minus is accepted here with none, one or two parameters, whereas plus with one and times with
// three are rejected. A wrong count or an unknown return type removes the overload, so three of
// the six remain.
TEST_F(DeclarationPasses, OperatorParameterCountsAndReturnTypes) {
    auto document = add("t.quarn",
                        "operator - (a: Real) -> Real\n"
                        "operator - () -> Real\n"
                        "operator + (a: Real) -> Real\n"
                        "operator * (a: Real, b: Real, c: Real) -> Real\n"
                        "operator / (a: Real, b: Real) -> Nope\n"
                        "operator - (a: Real, a: Real) -> Real\n");
    analyze();
    EXPECT_EQ(errors(), (Strings{"t.quarn:3:10 Invalid number of parameters to operator",
                                 "t.quarn:4:10 Invalid number of parameters to operator",
                                 "t.quarn:5:34 Type \"Nope\" not found",
                                 "t.quarn:6:22 Symbol \"a\" already defined"}));
    // An assertion rather than an expectation, since the lines below index into this list.
    ASSERT_EQ(document->getMembers().size(), 3u);
    EXPECT_EQ(document->getMembers()[0]->asOperatorOverload()->getParameters().size(), 1u);
    EXPECT_EQ(document->getMembers()[1]->asOperatorOverload()->getParameters().size(), 0u);
    EXPECT_EQ(document->getMembers()[0]->asOperatorOverload()->getReturnType(), context_->getRealType());
    // A repeated parameter name invalidates the parameter, not the overload.
    EXPECT_TRUE(document->getMembers()[2]->isValid());
}

// The two plus overloads clash although one takes Int where the other takes Real, their parameter
// names differ and the second document has its own namespace. The two minus overloads with an
// unknown parameter type are reported for that type only, not as duplicates of each other.
TEST_F(DeclarationPasses, DuplicateOperatorsAreReportedInEveryDocument) {
    auto first = add("a.quarn",
                     "operator + (a: Real, b: Real) -> Real\n"
                     "operator * (a: Real, b: Real) -> Real\n"
                     "operator - (a: Nope, b: Real) -> Real\n");
    auto second = add("b.quarn",
                      "operator + (x: Int, y: Real) -> Real\n"
                      "operator - (a: Nope, b: Real) -> Real\n"
                      "operator - (a: Real) -> Real\n",
                      "Other");
    analyze();
    // The type errors of both documents come before the first duplicate, so parameter types are
    // resolved everywhere before overloads are compared.
    EXPECT_EQ(errors(), (Strings{"a.quarn:3:16 Type \"Nope\" not found", "b.quarn:2:16 Type \"Nope\" not found",
                                 "a.quarn:1:10 Operator already defined",
                                 "b.quarn:1:10 Operator already defined"}));
    // Both stay in their documents, marked invalid.
    EXPECT_FALSE(first->getMembers()[0]->isValid());
    EXPECT_TRUE(first->getMembers()[1]->isValid());
    EXPECT_FALSE(second->getMembers()[0]->isValid());
    // One parameter instead of two makes this minus a different overload.
    EXPECT_TRUE(second->getMembers()[2]->isValid());
}

// Comparing with the model taken from the math document shows that the declared type is that very
// model object. The printed array type carries the full namespaced name.
TEST_F(DeclarationPasses, TypesResolveThroughNamespacesAndArrays) {
    auto math = add("math.quarn", "Vec3\nconst Origin\n", "Math");
    auto robot = add("robot.quarn",
                     "Arm:\n"
                     "    tip is Math.Vec3\n"
                     "    path is Math.Vec3[]\n"
                     "    fn reach(to: Math.Vec3, speeds: Real[]) -> Math.Vec3\n",
                     "Robots");
    analyze();
    EXPECT_TRUE(errors().empty());
    auto arm = model(robot, "Arm");
    EXPECT_EQ(member(arm, "tip")->getType(), model(math, "Vec3"));
    EXPECT_EQ(member(arm, "path")->getType()->toString(), "Math.Vec3[]");
    auto reach = arm->getMembers()[2]->asMethodDeclaration();
    EXPECT_EQ(reach->getParameters()[1]->getType()->toString(), "Real[]");
    EXPECT_EQ(reach->getReturnType(), model(math, "Vec3"));
}

}  // namespace
}  // namespace Quarn
