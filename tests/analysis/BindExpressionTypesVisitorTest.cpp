/*
 * Types literals, names, annotation values and whole assignments, and checks how a value's type is
 * compared with the declared one. Names depend on where the value stands: a model offers itself,
 * its members and those of its bases, while a document offers only its namespace. The tests read
 * types and validity flags from the nodes after typing, together with the collected errors. One
 * test runs the visitor by hand on models it has changed after the earlier passes.
 */
#include <gtest/gtest.h>

#include "ExpressionTypingFixture.h"
#include "quarn/lang/Annotation.h"
#include "quarn/lang/Expression.h"

namespace Quarn::Testing {
namespace {

using ExpressionTypingTest = ExpressionTypingFixture;

// A number is Int only when it has neither a point nor an exponent: 1e3 and 3. are Real although
// their values are whole. In the first row the literal stays Int under a Real declaration.
TEST_F(ExpressionTypingTest, LiteralsGetTheirPrimitiveType) {
    expectValueTypes("M:\n",
                     {
                         {"2", "Real", "Int", {}},
                         {"2.0", "Real", "Real", {}},
                         {"1e3", "Real", "Real", {}},
                         {"5E2", "Real", "Real", {}},
                         {".5", "Real", "Real", {}},
                         {"3.", "Real", "Real", {}},
                         {"\"text\"", "String", "String", {}},
                         {"true", "Bool", "Bool", {}},
                         {"false", "Bool", "Bool", {}},
                         {"\"\"\"two\nlines\"\"\"", "String", "String", {}},
                     },
                     "M");
}

// Plain names: "this", then const models and values in the namespace, then the typed members
// of the holding model and its bases.
TEST_F(ExpressionTypingTest, NamesResolveInLookupOrder) {
    // Shared exists twice, as a const model and as a Real member of M; the const model wins. The
    // value this has the type M and is accepted for a Base declaration because M extends Base. The
    // member inherited is found through the same base.
    expectValueTypes("const Shared:\n"
                     "    k is Real: 1\n"
                     "Base:\n"
                     "    inherited is Real\n"
                     "M is Base:\n"
                     "    mass is Real\n"
                     "    count is Int\n"
                     "    Shared is Real\n",
                     {
                         {"mass", "Real", "Real", {}},
                         {"count", "Real", "Int", {}},
                         {"inherited", "Real", "Real", {}},
                         {"this", "Base", "M", {}},
                         {"Shared", "Shared", "Shared", {}},
                         {"undeclared", "Real", "<none>", {{1, "Variable \"undeclared\" not found"}}},
                     },
                     "M");
}

// Int is accepted for Real, but not the other way round. A refused value keeps the type it was
// given, unlike a name that could not be found. Array literals have no named element type and are
// judged by their elements: [1, 2] fits Real[], [1.5] does not fit Int[], and [] fits since it
// holds nothing that could clash.
TEST_F(ExpressionTypingTest, ValuesAreCheckedAgainstTheDeclaredType) {
    expectValueTypes("M:\n",
                     {
                         {"3", "Real", "Int", {}},
                         {"3.5", "Int", "Real", {{1, "Type mismatch: Real given, Int declared"}}},
                         {"\"text\"", "Real", "String", {{1, "Type mismatch: String given, Real declared"}}},
                         {"1 / 2", "Int", "Real", {{1, "Type mismatch: Real given, Int declared"}}},
                         {"true", "String", "Bool", {{1, "Type mismatch: Bool given, String declared"}}},
                         {"[1, 2]", "Real[]", "<anonymous array - no type known>", {}},
                         {"[1.5]", "Int[]", "<anonymous array - no type known>", {{1, "Type mismatch: array literal given, Int[] declared"}}},
                         {"[]", "Int[]", "<anonymous array - no type known>", {}},
                     },
                     "M");
}

TEST_F(ExpressionTypingTest, AFailedValueInvalidatesOnlyAnAssignmentWithoutDeclaredType) {
    auto document = add("model.quarn",
                        "M:\n"
                        "    x is Real: \"text\"\n"
                        "    w is Real\n"
                        "    w: undeclared\n"
                        "    z is Real\n"
                        "    z: 2\n");
    typeExpressions();
    EXPECT_EQ(errors(), (std::vector<std::string>{"model.quarn:2:16 Type mismatch: String given, Real declared",
                                                  "model.quarn:4:8 Variable \"undeclared\" not found"}));
    auto owner = model(document, "M");
    // The declaration names its type, so x stays usable for others and only its value is marked
    // invalid.
    EXPECT_TRUE(member(owner, "x")->isValid());
    EXPECT_FALSE(member(owner, "x")->getValue()->isValid());
    EXPECT_TRUE(member(owner, "w", 0)->isValid());
    // Index 1 is the plain assignment w: undeclared. It has no declared type of its own to fall
    // back on, so it becomes invalid together with its value.
    EXPECT_FALSE(member(owner, "w", 1)->isValid());
    EXPECT_FALSE(member(owner, "w", 1)->getValue()->isValid());
    // A value assigned to a declared member is checked against that declaration's type.
    EXPECT_TRUE(member(owner, "z", 1)->isValid());
    EXPECT_EQ(typeText(member(owner, "z", 1)->getValue()), "Int");
}

// B extends the type of its member wheel with a hub, so a plain Wheel cannot be assigned to it.
TEST_F(ExpressionTypingTest, AssigningAMemberThatABaseExtendsIsAMismatch) {
    // The last line assigns the same w to a member declared in D as a plain Wheel. It passes,
    // which shows that the hub added in B causes the error at 10:12 and not the value.
    add("model.quarn",
        "Hub:\n"
        "    r is Real\n"
        "Wheel:\n"
        "    size is Real\n"
        "B:\n"
        "    wheel is Wheel\n"
        "    wheel.hub is Hub\n"
        "D is B:\n"
        "    w is Wheel\n"
        "    wheel: w\n"
        "    other is Wheel: w\n");
    typeExpressions();
    EXPECT_EQ(errors(), (std::vector<std::string>{"model.quarn:10:12 Type mismatch: Wheel given, Wheel declared and extended by a base model"}));
}

// B's values are typed again while D is visited (B is listed first, so that visit is the last);
// "this" there is still B, the model whose member is typed.
TEST_F(ExpressionTypingTest, InheritedValuesAreTypedAgainAndReportedOnce) {
    // Top, B and D form a chain, so D finds n two bases up. The value t has to end up typed B even
    // though the visit of D comes later and types it again.
    auto document = add("model.quarn",
                        "Top:\n"
                        "    n is Int\n"
                        "B is Top:\n"
                        "    u is Real: undeclared\n"
                        "    t is Top: this\n"
                        "D is B:\n"
                        "    m is Real: n\n");
    typeExpressions();
    // The name is looked up once more with each visit of B's values, yet its error may appear just
    // once.
    EXPECT_EQ(errors(), (std::vector<std::string>{"model.quarn:4:16 Variable \"undeclared\" not found"}));
    EXPECT_EQ(typeText(valueOf(document, "D", "m")), "Int");
    EXPECT_EQ(typeText(valueOf(document, "B", "t")), "B");
}

// The declaration passes refuse cyclic bases; should a cycle still reach this pass, each walk
// along the bases stops when a model comes up again.
TEST_F(ExpressionTypingTest, ACycleOfBasesEndsTheWalk) {
    auto document = add("model.quarn",
                        "A:\n"
                        "    a is Real: unknownInA\n"
                        "B:\n"
                        "    b is Int: 2\n");
    // The bases are joined after this call, so the passes that refuse cycles see two unrelated
    // models. The visitor is then run directly on the cyclic pair; if a walk did not stop, the
    // test would hang instead of failing.
    analyze();
    auto a = model(document, "A");
    auto b = model(document, "B");
    a->setExtends(b);
    b->setExtends(a);
    BindExpressionTypesVisitor visitor(context_, reporter_);
    visitor.bind(document);
    EXPECT_EQ(errors(), (std::vector<std::string>{"model.quarn:2:16 Variable \"unknownInA\" not found"}));
    EXPECT_EQ(typeText(valueOf(document, "B", "b")), "Int");
    // Opens the cycle again before the test ends, so that the two models no longer refer to each
    // other when they are released.
    a->setExtends(nullptr);
}

// Annotations of the model and of its member are both visited. The value -1.5 is a minus applied
// to a literal, so it needs the operator rules as well.
TEST_F(ExpressionTypingTest, AnnotationValuesAreTyped) {
    auto document = add("model.quarn",
                        "M:\n"
                        "    .scale: -1.5\n"
                        "    .label: \"wheel\"\n"
                        "    r is Real:\n"
                        "        .count: 3\n");
    typeExpressions();
    EXPECT_TRUE(errors().empty());
    auto owner = model(document, "M");
    EXPECT_EQ(typeText(owner->getAnnotations()[0]->getValue()), "Real");
    EXPECT_EQ(typeText(owner->getAnnotations()[1]->getValue()), "String");
    EXPECT_EQ(typeText(member(owner, "r")->getAnnotations()[0]->getValue()), "Int");
}

// Outside a model there is no "this": only the namespace resolves names, and a bare call has no
// model to take its method from.
TEST_F(ExpressionTypingTest, DocumentLevelValuesSeeOnlyTheNamespace) {
    // The name gravity is found without a prefix because both values stand in the namespace
    // Physics, and Real times Int gives Real. In the last line f fails as an unknown variable, and
    // its argument adds no error.
    auto document = add("physics.quarn",
                        "gravity is Real: 9.81\n"
                        "twice is Real: gravity * 2\n"
                        "self is Real: this\n"
                        "called is Real: f(1)\n",
                        "Physics");
    typeExpressions();
    EXPECT_EQ(errors(), (std::vector<std::string>{"physics.quarn:3:15 Variable \"this\" not found",
                                                  "physics.quarn:4:17 Variable \"f\" not found"}));
    auto twice = document->findFirstMember("twice")->asVarAssignment();
    EXPECT_EQ(typeText(twice->getValue()), "Real");
}

}  // namespace
}  // namespace Quarn::Testing
