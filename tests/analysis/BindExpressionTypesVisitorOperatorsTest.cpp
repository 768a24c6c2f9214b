/*
 * Types operators, indexing and array literals and checks which type, errors and overload each
 * expression ends up with. Operands are typed first; primitive ones are then combined by built-in
 * rules, while model and array operands need an overload declared in a document. An operand that
 * has failed leaves the outer expression without a type and without a second error. Tables of
 * expressions go through expectValueTypes, and the remaining checks read the typed nodes
 * afterwards.
 */
#include <gtest/gtest.h>

#include "ExpressionTypingFixture.h"
#include "quarn/lang/Array.h"
#include "quarn/lang/ArrayType.h"
#include "quarn/lang/BinaryOp.h"
#include "quarn/lang/OperatorOverload.h"
#include "quarn/lang/PrimitiveType.h"
#include "quarn/lang/Unary.h"

namespace Quarn::Testing {
namespace {

using OperatorTypingTest = ExpressionTypingFixture;

// One member for each primitive type plus an array, so that rows can use variables beside
// literals. Each row's expression is typed inside M.
const char* const kPrimitives =
    "M:\n"
    "    r is Real\n"
    "    i is Int\n"
    "    s is String\n"
    "    b is Bool\n"
    "    xs is Real[]\n";

// Two Int operands stay Int, one Real makes the result Real, and division gives Real even for 1 /
// 2. A mismatch is reported at the start of the operation and leaves it without a type. In -(1 +
// "a") the inner sum fails at column 2, and the minus adds nothing.
TEST_F(OperatorTypingTest, PrimitiveOperationsFollowTheBuiltInTable) {
    expectValueTypes(kPrimitives,
                     {
                         {"1 + 2", "Int", "Int", {}},
                         {"1 + 2.5", "Real", "Real", {}},
                         {"2.5 + 1", "Real", "Real", {}},
                         {"2 * 3.0", "Real", "Real", {}},
                         {"i - i", "Int", "Int", {}},
                         {"r * i", "Real", "Real", {}},
                         {"1 / 2", "Real", "Real", {}},
                         {"s / s", "Real", "Real", {}},
                         {"\"a\" + \"b\"", "String", "String", {}},
                         {"true * b", "Bool", "Bool", {}},
                         {"\"a\" + 1", "Real", "<none>", {{1, "Type mismatch: String + Int"}}},
                         {"1 - b", "Real", "<none>", {{1, "Type mismatch: Int - Bool"}}},
                         {"s + r", "Real", "<none>", {{1, "Type mismatch: String + Real"}}},
                         {"-i", "Int", "Int", {}},
                         {"-2.5", "Real", "Real", {}},
                         {"-s", "Real", "<none>", {{1, "Type mismatch: -String"}}},
                         {"-true", "Real", "<none>", {{1, "Type mismatch: -Bool"}}},
                         // an operand's failure is reported once, where it happens
                         {"-(1 + \"a\")", "Real", "<none>", {{2, "Type mismatch: Int + String"}}},
                         {"(1 + x) * 2", "Real", "<none>", {{6, "Variable \"x\" not found"}}},
                         {"-x", "Real", "<none>", {{2, "Variable \"x\" not found"}}},
                     },
                     "M");
}

// Compares the type object itself and not its text: the quotient of two Ints has to carry the very
// Real type that the context holds.
TEST_F(OperatorTypingTest, DivisionYieldsTheSharedRealType) {
    auto document = add("model.quarn", "M:\n    v is Real: 4 / 2\n");
    typeExpressions();
    EXPECT_EQ(valueOf(document, "M", "v")->getType(), context_->getRealType());
}

// The element type comes from the array alone, so xs[1.5] is still Real after its index was
// refused. Without a typed array there is no element type, and a literal does not count as one.
// Array and index are checked independently: r[true] gives one error at column 1 and another at
// column 3.
TEST_F(OperatorTypingTest, IndexingNeedsANamedArrayTypeAndAnIntIndex) {
    expectValueTypes(kPrimitives,
                     {
                         {"xs[0]", "Real", "Real", {}},
                         {"xs[i + 1]", "Real", "Real", {}},
                         {"xs[1.5]", "Real", "Real", {{4, "Type mismatch: Real given, Int expected"}}},
                         {"xs[s]", "Real", "Real", {{4, "Type mismatch: String given, Int expected"}}},
                         {"xs[[0]]", "Real", "Real", {{4, "Type mismatch: array literal given, Int expected"}}},
                         {"[1, 2][0]", "Real", "<none>", {{1, "Type mismatch: array literal given, typed array expected"}}},
                         {"r[0]", "Real", "<none>", {{1, "Type mismatch: Real given, array expected"}}},
                         {"r[true]", "Real", "<none>", {{1, "Type mismatch: Real given, array expected"}, {3, "Type mismatch: Bool given, Int expected"}}},
                         // an index that failed on its own is not reported again
                         {"xs[q]", "Real", "Real", {{4, "Variable \"q\" not found"}}},
                         {"q[0]", "Real", "<none>", {{1, "Variable \"q\" not found"}}},
                     },
                     "M");
}

TEST_F(OperatorTypingTest, ArrayLiteralsGetAnAnonymousTypeOverTheirTypedElements) {
    auto document = add("model.quarn",
                        "M:\n"
                        "    empty is Real[]: []\n"
                        "    pair is Real[]: [1, 2.5]\n");
    typeExpressions();
    EXPECT_TRUE(errors().empty());
    auto empty = valueOf(document, "M", "empty")->getType()->asArrayType();
    // An empty literal has a type too, marked as empty, so callers can tell it from an expression
    // that failed and has none.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
    auto pair = valueOf(document, "M", "pair")->asArray();
    auto pairType = pair->getType()->asArrayType();
    ASSERT_TRUE(pairType);
    EXPECT_TRUE(pairType->isAnonymousArray());
    EXPECT_FALSE(pairType->isEmpty());
    // The elements keep their own types, Int beside Real; the literal does not convert them to a
    // common one.
    EXPECT_EQ(typeText(pair->getElements()[0]), "Int");
    EXPECT_EQ(typeText(pair->getElements()[1]), "Real");
}

// The order of the declarations matters: the two models come first, so the operators are members
// 2, 3 and 4 of the document, and the test below picks them by these positions.
const char* const kVectorAlgebra =
    "Vec3:\n"
    "    x is Real\n"
    "Point is Vec3:\n"
    "    label is String\n"
    "operator + (a: Vec3, b: Vec3) -> Vec3\n"
    "operator * (s: Real, v: Vec3) -> Vec3\n"
    "operator - (v: Vec3) -> Vec3\n"
    "Tag:\n"
    "    name is String\n";

// As soon as one operand has a model type, the first declared overload whose parameters accept
// both operands decides; without one the operation is a mismatch.
TEST_F(OperatorTypingTest, ModelOperandsUseTheFirstMatchingOverload) {
    auto math = add("math.quarn", kVectorAlgebra, "Math");
    // Arguments are accepted as in an assignment: p fits a Vec3 parameter because Point extends
    // it, and 2 fits the Real one. Operands are not swapped, so s * a works and a * s does not.
    // The number of operands counts as well: the declared minus takes one, so -a is typed while a
    // - a finds no overload. Array literals are looked up among the overloads too, hence the
    // wording of their errors.
    auto document = expectValueTypes("M:\n"
                                     "    a is Math.Vec3\n"
                                     "    p is Math.Point\n"
                                     "    s is Real\n"
                                     "    t is Math.Tag\n",
                                     {
                                         {"a + a", "Math.Vec3", "Math.Vec3", {}},
                                         {"p + a", "Math.Vec3", "Math.Vec3", {}},
                                         {"s * a", "Math.Vec3", "Math.Vec3", {}},
                                         {"2 * a", "Math.Vec3", "Math.Vec3", {}},
                                         {"-a", "Math.Vec3", "Math.Vec3", {}},
                                         {"a * s", "Math.Vec3", "<none>", {{1, "Type mismatch: no operator * for Math.Vec3 and Real"}}},
                                         {"a + 1", "Math.Vec3", "<none>", {{1, "Type mismatch: no operator + for Math.Vec3 and Int"}}},
                                         {"a - a", "Math.Vec3", "<none>", {{1, "Type mismatch: no operator - for Math.Vec3 and Math.Vec3"}}},
                                         {"[1] + [2]", "Real[]", "<none>", {{1, "Type mismatch: no operator + for array literal and array literal"}}},
                                         {"-t", "Math.Vec3", "<none>", {{1, "Type mismatch: no operator - for Math.Tag"}}},
                                         {"-[1]", "Real[]", "<none>", {{1, "Type mismatch: no operator - for array literal"}}},
                                     },
                                     "M");
    const auto& overloads = math->getMembers();
    // The values are named v0, v1 and so on by their row: v0 is a + a, v3 is 2 * a and v4 is -a.
    // Each node has to hold the declaration that was chosen, not just its result type.
    EXPECT_EQ(valueOf(document, "M", "v0")->asBinaryOp()->getOverloadedOperator(), overloads[2]);
    EXPECT_EQ(valueOf(document, "M", "v3")->asBinaryOp()->getOverloadedOperator(), overloads[3]);
    EXPECT_EQ(valueOf(document, "M", "v4")->asUnary()->getOverloadedOperator(), overloads[4]);
}

}  // namespace
}  // namespace Quarn::Testing
