// The vectors of the Math bundle: their operations pinned to the last bit, and the natives and
// operator functions through which models reach them.
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "MathTestSupport.h"
#include "bundles/Math.h"
#include "bundles/Math/Vec2.h"
#include "bundles/Math/Vec3.h"
#include "support/Expectations.h"

namespace Quarn::Math {
namespace {

using namespace Testing::MathBundle;

// Cases written with TEST call the C++ vectors directly. Cases on this fixture reach the same
// operations by name, with arguments and results held in Any. A failure in both groups therefore
// points at the arithmetic, and one in the second group alone at the natives or the conversion of
// their arguments.
class VectorNativesTest : public MathNativesTest {};

// --- Vec3 ----------------------------------------------------------------------------------------

TEST(VectorTest, NormalMultipliesByTheReciprocalAndCopiesTheZeroVector) {
    // The length is 5 and its reciprocal 0.2, and 3 * 0.2 rounds to 0.6000000000000001. Dividing 3
    // by 5 would give 0.6 instead, so this digit pins the reciprocal.
    expectVector(vec({3, 4, 0})->normal(), {0.6000000000000001, 0.8, 0});
    auto zero = vec({0, 0, 0});
    // A zero length has no finite reciprocal, and 0 times infinity would be NaN, so the zero
    // vector must come back as zeros. It must also be a new object: the inequality below compares
    // pointers, not components, so returning the receiver itself would fail.
    auto normal = zero->normal();
    expectVector(normal, {0, 0, 0});
    EXPECT_NE(normal, zero);
    expectVector(vec({0, 0, -2})->normal(), {0, 0, -1});
}

TEST(VectorTest, LengthDotAndCrossSumInTheOrderWritten) {
    EXPECT_EQ(vec({3, 4, 12})->length(), 13.0);
    // 4 - 10 + 18 = 12; the negative term shows that signs survive the sum.
    EXPECT_EQ(vec({1, 2, 3})->dot(vec({4, -5, 6})), 12.0);
    expectVector(vec({1, 0, 0})->cross(vec({0, 1, 0})), {0, 0, 1});
    // Swapping the operands of a cross product flips its sign, so this pair fixes which operand
    // comes first.
    expectVector(vec({0, 1, 0})->cross(vec({1, 0, 0})), {0, 0, -1});
}

TEST(VectorTest, OrthogonalUnitVectorCrossesWithTheAxisOfTheSmallestComponentLaterAxisOnTies) {
    struct Case {
        Xyz input;
        Xyz expected;
    };
    // The input is the left operand of the cross product, which is then normalised. For {1, 2, 3}
    // the smallest component is x, and crossing with X gives (0, 3, -2), divided by the square
    // root of 13. For {3, 0, 0} the tie goes to Z, giving (0, -3, 0) and so (0, -1, 0); choosing Y
    // would give (0, 0, 1). Zero crosses to zero and has no direction to normalise.
    const Case cases[] = {
        {{3, 0, 0}, {0, -1, 0}},                                     // y and z tie: Z
        {{0, 5, 0}, {1, 0, 0}},                                      // x and z tie: Z
        {{0, 0, 2}, {-1, 0, 0}},                                     // x and y tie: Y
        {{1, 1, 1}, {0.7071067811865475, -0.7071067811865475, 0}},  // all equal: Z
        {{0, 0, 0}, {0, 0, 0}},                                      // zero stays zero
        {{1, 2, 3}, {0, 0.8320502943378437, -0.5547001962252291}},   // x smallest: X
        {{2, 1, 3}, {-0.8320502943378437, 0, 0.5547001962252291}},   // y smallest: Y
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.input.x << ", " << c.input.y << ", " << c.input.z);
        expectVector(vec(c.input)->getOrthogonalUnitVector(), c.expected);
    }
}

TEST(VectorTest, AngleBetweenVectorsTakesItsSignFromTheReference) {
    const double pi = std::numbers::pi;
    struct Case {
        Xyz a, b, reference;
        double expected;
    };
    // The angle is positive when the cross product of a and b points to the side of the reference:
    // X cross Y is Z, so turning the reference round or swapping the operands negates it.
    // Antiparallel vectors have a zero cross product and thus no side, which is why their sign is
    // fixed. Lengths other than one are used on purpose, as they must not change the angle. 2^-26
    // is about 1.5e-8, so a vector of length 1e-9 gives 0.
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, pi / 2},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}, -pi / 2},
        {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}, -pi / 2},
        {{1, 0, 0}, {-2, 0, 0}, {0, 0, 1}, pi},  // antiparallel: +pi whatever the reference
        {{1, 0, 0}, {-2, 0, 0}, {0, -1, 0}, pi},
        {{1, 0, 0}, {3, 0, 0}, {0, 0, -1}, 0.0},
        {{1e-9, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.0},  // below 2^-26 counts as zero
        {{0, 1, 0}, {0, 0, 1e-9}, {1, 0, 0}, 0.0},
    };
    for (const auto& c : cases) {
        // The comparison is exact, not within a tolerance, though it cannot tell 0.0 from -0.0.
        EXPECT_EQ(Vec3::angleBetweenVectors(vec(c.a), vec(c.b), vec(c.reference)), c.expected);
    }
}

TEST(VectorTest, AxisConstantsAreNewObjectsEachCall) {
    auto first = Vec3::X_AXIS();
    auto second = Vec3::X_AXIS();
    EXPECT_NE(first, second);
    // Vectors can be written to, so one shared axis object would let this write change X for its
    // other users. The second axis must still read (1, 0, 0).
    first->setDynamic("x", Any(5.0));
    expectVector(second, {1, 0, 0});
    expectVector(Vec3::Y_AXIS(), {0, 1, 0});
    expectVector(Vec3::Z_AXIS(), {0, 0, 1});
}

TEST(VectorTest, FreeOperatorsMakeNewVectorsAndTheProductOfTwoIsTheDot) {
    auto a = vec({1, 2, 3});
    auto b = vec({4, 5, 6});
    expectVector(a + b, {5, 7, 9});
    expectVector(a - b, {-3, -3, -3});
    expectVector(2.0 * a, {2, 4, 6});
    expectVector(a * 2.0, {2, 4, 6});
    expectVector(a / 2.0, {0.5, 1, 1.5});
    expectVector(-a, {-1, -2, -3});
    // 4 + 10 + 18 = 32, a plain number and not a vector of products.
    EXPECT_EQ(a * b, 32.0);
    // The operands are handles to objects, so an operator that worked in place would have altered
    // a by now.
    expectVector(a, {1, 2, 3});
}

// --- Vec2 ----------------------------------------------------------------------------------------

TEST(VectorTest, Vec2LeavesOutTheZTerms) {
    auto a = Vec2::fromXY(3, 4);
    EXPECT_EQ(a->length(), 5.0);
    auto normal = a->normal();
    // The same rounding as in three dimensions: 3 * 0.2 and not 3 / 5.
    EXPECT_EQ(normal->x(), 0.6000000000000001);
    EXPECT_EQ(normal->y(), 0.8);
    // 6 - 4 = 2.
    EXPECT_EQ(a->dot(Vec2::fromXY(2, -1)), 2.0);
    auto zero = Vec2::fromXY(0, 0);
    EXPECT_NE(zero->normal(), zero);
    EXPECT_EQ(zero->normal()->x(), 0.0);
    auto sum = a + Vec2::X_AXIS();
    EXPECT_EQ(sum->x(), 4.0);
    EXPECT_EQ(sum->y(), 4.0);
    EXPECT_EQ((-a)->y(), -4.0);
    EXPECT_EQ(a * Vec2::Y_AXIS(), 4.0);
    EXPECT_EQ((a / 2.0)->x(), 1.5);
    EXPECT_EQ((0.5 * a)->y(), 2.0);
}

// --- natives and operator functions ------------------------------------------------------------------

TEST_F(VectorNativesTest, StaticNativesReadRealsAndIntsAndReturnNewVectors) {
    // Integers are accepted where a Real is expected and are converted on the way in.
    expectVector(as<Vec3>(callStatic("Math::Vec3::fromXYZ", {Any(1L), Any(2L), Any(3L)})), {1, 2, 3});
    expectVector(as<Vec3>(callStatic("Math::Vec3::Z_AXIS", {})), {0, 0, 1});
    const Any angle = callStatic("Math::Vec3::angleBetweenVectors",
                                 {Any::fromObject(Vec3::X_AXIS()), Any::fromObject(Vec3::Y_AXIS()),
                                  Any::fromObject(Vec3::Z_AXIS())});
    EXPECT_EQ(angle, Any(std::numbers::pi / 2));
    // The cast gives null if the native made another class, and the assertion then stops the test
    // before the pointer is used.
    auto v2 = std::dynamic_pointer_cast<Vec2>(callStatic("Math::Vec2::fromXY", {Any(1.5), Any(2L)}).asObject());
    ASSERT_NE(v2, nullptr);
    EXPECT_EQ(v2->y(), 2.0);
}

TEST_F(VectorNativesTest, MemberNativesAreReachedThroughCallDynamic) {
    auto v = vec({3, 4, 0});
    EXPECT_EQ(v->callDynamic("length", {}), Any(5.0));
    expectVector(as<Vec3>(v->callDynamic("normal", {})), {0.6000000000000001, 0.8, 0});
    EXPECT_EQ(v->callDynamic("dot", {Any::fromObject(vec({1, 1, 1}))}), Any(7.0));
    // (3, 4, 0) cross Z is (4, -3, 0); with receiver and argument exchanged, both signs would
    // flip.
    expectVector(as<Vec3>(v->callDynamic("cross", {Any::fromObject(Vec3::Z_AXIS())})), {4, -3, 0});
    expectVector(as<Vec3>(vec({3, 0, 0})->callDynamic("getOrthogonalUnitVector", {})), {0, -1, 0});
    EXPECT_EQ(Vec2::fromXY(3, 4)->callDynamic("length", {}), Any(5.0));
}

TEST_F(VectorNativesTest, OperatorFunctionsApplyTheFreeOperators) {
    const Any a = Any::fromObject(vec({1, 2, 3}));
    const Any b = Any::fromObject(vec({4, 5, 6}));
    // A key spells the operator followed by its operand types from left to right. A number before
    // a vector and a number after it are therefore separate entries, and both are called below.
    expectVector(as<Vec3>(binary("Math::operator_+::Math.Vec3::Math.Vec3", a, b)), {5, 7, 9});
    expectVector(as<Vec3>(binary("Math::operator_-::Math.Vec3::Math.Vec3", a, b)), {-3, -3, -3});
    // The integer 2 is taken for the Real operand, as it is by the static natives.
    expectVector(as<Vec3>(binary("Math::operator_*::Real::Math.Vec3", Any(2L), a)), {2, 4, 6});
    expectVector(as<Vec3>(binary("Math::operator_*::Math.Vec3::Real", a, Any(0.5))), {0.5, 1, 1.5});
    expectVector(as<Vec3>(unary("Math::operator_-::Math.Vec3", a)), {-1, -2, -3});
    // The product of two vectors is their dot product, a Real.
    EXPECT_EQ(binary("Math::operator_*::Math.Vec3::Math.Vec3", a, b), Any(32.0));
    // 3 + 8 = 11.
    EXPECT_EQ(binary("Math::operator_*::Math.Vec2::Math.Vec2", Any::fromObject(Vec2::fromXY(1, 2)),
                     Any::fromObject(Vec2::fromXY(3, 4))),
              Any(11.0));
}

TEST_F(VectorNativesTest, DivisionByZeroFollowsIeeeRulesWithoutAnError) {
    auto result = as<Vec3>(binary("Math::operator_/::Math.Vec3::Real", Any::fromObject(vec({1, -1, 0})), Any(0.0)));
    EXPECT_EQ(result->x(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(result->y(), -std::numeric_limits<double>::infinity());
    // 0 / 0 is NaN, which is unequal even to itself, so it needs isnan where the infinities can be
    // compared directly.
    EXPECT_TRUE(std::isnan(result->z()));
}

TEST_F(VectorNativesTest, ArgumentsOfTheWrongKindCountOrClassThrow) {
    const Any v3 = Any::fromObject(vec({1, 2, 3}));
    const Any v2 = Any::fromObject(Vec2::fromXY(1, 2));
    // Each row holds a label, a call and the message expected from it. A value of the wrong kind
    // fails while the Any is being read, so that message names no argument; an object of the wrong
    // class is reported with the function and the argument. The receiver row calls the wrapper
    // function directly, since a dynamic call on a Vec2 would find that class's own length. The
    // lambdas capture v3 and v2 by reference and must run while both are in scope.
    const Testing::ErrorCase cases[] = {
        {"string for a real",
         [&] { return callStatic("Math::Vec3::fromXYZ", {Any(1.0), Any::fromString("2"), Any(3.0)}); },
         "Any does not represent a Real"},
        {"real for a vector", [&] { return v3.asObject()->callDynamic("dot", {Any(1.0)}); },
         "Any does not represent an Object"},
        {"too few", [&] { return callStatic("Math::Vec3::fromXYZ", {Any(1.0), Any(2.0)}); },
         "Math.Vec3.fromXYZ needs 3 arguments, got 2"},
        {"Vec2 for a Vec3", [&] { return v3.asObject()->callDynamic("dot", {v2}); },
         "Math.Vec3.dot: argument other is not a Math.Vec3"},
        {"receiver of another class", [&] { return Math_Vec3_wrapper_length(v2.asObject().get(), {}); },
         "Math.Vec3.length called on an object that is not a Math.Vec3"},
        {"operand of another class", [&] { return binary("Math::operator_+::Math.Vec3::Math.Vec3", v3, v2); },
         "Math::operator_+::Math.Vec3::Math.Vec3: argument b is not a Math.Vec3"},
        {"reference of another class",
         [&] { return callStatic("Math::Vec3::angleBetweenVectors", {v3, v3, v2}); },
         "Math.Vec3.angleBetweenVectors: argument reference is not a Math.Vec3"},
    };
    Testing::expectRuntimeErrors(cases);
}

}  // namespace
}  // namespace Quarn::Math
