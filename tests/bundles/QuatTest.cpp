// The quaternions of the Math bundle: their operations pinned to the last bit (signed zeros
// included), and the natives and operator functions through which models reach them.
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "MathTestSupport.h"
#include "bundles/Math.h"
#include "bundles/Math/Quat.h"
#include "bundles/Math/Vec2.h"
#include "bundles/Math/Vec3.h"
#include "support/Expectations.h"

namespace Quarn::Math {
namespace {

using namespace Testing::MathBundle;

// NaN differs from itself under ==, so expected results that contain it go through expectSameQuat
// instead of EXPECT_EQ on the components.
constexpr double kQuietNaN = std::numeric_limits<double>::quiet_NaN();
using std::numbers::pi;

// --- products and arithmetic -------------------------------------------------------------------

TEST(QuatTest, HamiltonProductFollowsTheOrderOfItsOperandsAndOfItsTerms) {
    struct Case {
        const char* name;
        Xyzw a, b, expected;
    };
    // Components are in the order x, y, z, w, with the scalar last. For "a b", x is 4*5 + 1*8 +
    // 2*7 - 3*6 = 24; with the operands swapped it is 8*1 + 5*4 + 6*3 - 7*2 = 32, while w stays
    // -6. In "fractions", y would be 0 in exact arithmetic, so the expected value is pure rounding
    // residue. In "term order", doubles near 1e16 are 2 apart, so a lone 1 added there is lost;
    // the 2 in z appears only if the ones are not absorbed one at a time.
    const Case cases[] = {
        {"i j = k", {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},
        {"j i = -k", {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, -1, 0}},
        {"j k = i", {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}},
        {"i i = -1", {1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, -1}},
        {"a b", {1, 2, 3, 4}, {5, 6, 7, 8}, {24, 48, 48, -6}},
        {"b a", {5, 6, 7, 8}, {1, 2, 3, 4}, {32, 32, 56, -6}},
        {"fractions", {0.1, 0.2, 0.3, 0.4}, {0.5, -0.6, 0.7, 0.8},
         {0.6000000000000001, 2.7755575615628914e-17, 0.36, 0.18000000000000008}},
        // Terms summed left to right: 1e16 + 1 + 1 - 1e16 is 0, not 2.
        {"term order", {1, 1, 1e16, 1}, {1e16, 1, 1, 1}, {0, 1e32, 2, -2e16}},
    };
    for (const auto& c : cases) {
        // The rows share one assertion, so the trace is what tells which of them failed.
        SCOPED_TRACE(c.name);
        expectSameQuat(quat(c.a) * quat(c.b), c.expected);
    }
}

TEST(QuatTest, OperatorsMakeNewQuaternionsAndLeaveTheirOperands) {
    auto a = quat({1, 2, 3, 4});
    auto b = quat({0.5, -1, 0, 2});
    expectSameQuat(a + b, {1.5, 1, 3, 6});
    expectSameQuat(a - b, {0.5, 3, 3, 2});
    expectSameQuat(a * 0.5, {0.5, 1, 1.5, 2});
    expectSameQuat(2.0 * a, {2, 4, 6, 8});
    expectSameQuat(a / 4.0, {0.25, 0.5, 0.75, 1});
    expectSameQuat(-a, {-1, -2, -3, -4});
    // With these values the rounding cancels and the quotient is exactly the identity. With the
    // fractions below it does not: residues around 1e-17 remain and w ends just under 1, which
    // fixes the way the quotient is computed.
    expectSameQuat(a / a, {0, 0, 0, 1});
    // a ⊗ inverse(b), the inverse dividing by the squared norm.
    expectSameQuat(quat({0.1, 0.2, 0.3, 0.4}) / quat({0.1, 0.2, 0.3, 0.4}),
                   {2.7755575615628914e-17, -1.3877787807814457e-17, 5.551115123125783e-17, 0.9999999999999999});
    // The operands are shared pointers, so an operator that wrote its result into one of them
    // would show up here.
    expectSameQuat(a, {1, 2, 3, 4});
    expectSameQuat(b, {0.5, -1, 0, 2});
    // Division by a zero scalar follows floating-point rules for each component and does not
    // throw: 1/0 is infinity, -1/0 is minus infinity and 0/0 is NaN.
    auto quotient = quat({1, -1, 0, 1}) / 0.0;
    expectSameQuat(quotient, {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                              kQuietNaN, std::numeric_limits<double>::infinity()});
}

TEST(QuatTest, ConjugateInverseAndNormal) {
    expectSameQuat(quat({1, 2, 3, 4})->conj(), {-1, -2, -3, 4});
    // The squared norm is 1 + 4 + 9 + 16 = 30, so x is -1/30 and w is 4/30.
    expectSameQuat(quat({1, 2, 3, 4})->inverse(),
                   {-0.03333333333333333, -0.06666666666666667, -0.1, 0.13333333333333333});
    // The conjugate turns the zeros into -0.0, and dividing by the squared norm 4 keeps that sign.
    expectSameQuat(quat({0, 0, 0, 2})->inverse(), {-0.0, -0.0, -0.0, 0.5});
    // Zero has no special case in inverse: each component becomes 0/0. This differs from normal,
    // which hands such a quaternion back.
    expectSameQuat(quat({0, 0, 0, 0})->inverse(), {kQuietNaN, kQuietNaN, kQuietNaN, kQuietNaN});
    // Multiplication by the reciprocal of the length, not division by it.
    expectSameQuat(Quat::normal(quat({1, 2, 3, 4})),
                   {0.18257418583505536, 0.3651483716701107, 0.5477225575051661, 0.7302967433402214});
    auto two = quat({0, 0, 0, 2});
    auto unit = Quat::normal(two);
    // Compares pointers: a quaternion that has a length is normalised into a new object, and the
    // argument keeps its values, as the last check confirms.
    EXPECT_NE(unit, two);
    expectSameQuat(unit, {0, 0, 0, 1});
    expectSameQuat(two, {0, 0, 0, 2});
}

TEST(QuatTest, NormalOfAQuaternionWithoutLengthReturnsTheArgumentItself) {
    // The second value has a NaN length, for which a test such as length > 0 is false just as it
    // is for zero. A guard that only compared the length with 0 would let it through.
    for (const Xyzw& q : {Xyzw{0, 0, 0, 0}, Xyzw{kQuietNaN, 0, 0, 1}}) {
        auto argument = quat(q);
        // Pointer equality, so this is the argument and not an equal copy: a caller that modifies
        // the result modifies what it passed in.
        EXPECT_EQ(Quat::normal(argument), argument);
    }
}

// --- rotations ---------------------------------------------------------------------------------

TEST(QuatTest, AngleAxisNormalisesTheAxisAndGivesTheIdentityForATinyOne) {
    // The boundary itself belongs to the axes that turn: half of this length gives the identity,
    // exactly this length is normalised like a longer axis.
    const double tiny = 2.220446049250313e-16;  // 2^-52
    struct Case {
        const char* name;
        double angle;
        Xyz axis;
        Xyzw expected;
    };
    // The vector part is the unit axis times the sine of half the angle, and w is the cosine of
    // that half. For (3, 0, 4) the length is 5 and sin(0.5) is about 0.4794, which gives 0.2877
    // and 0.3835. The NaN axis is not taken for a tiny one, since a comparison with NaN is false;
    // it spoils x, y and z, while w depends on the angle alone and stays finite.
    const Case cases[] = {
        {"unit axis", pi / 2, {0, 0, 1}, {0, 0, 0.7071067811865475, 0.7071067811865476}},
        {"axis of length 2", pi / 2, {0, 0, 2}, {0, 0, 0.7071067811865475, 0.7071067811865476}},
        // (axis.x * s) * r, not axis.x * (s * r).
        {"axis (3, 0, 4)", 1.0, {3, 0, 4}, {0.2876553231625218, 0, 0.3835404308833624, 0.8775825618903728}},
        {"axis of 1e-17", 1.0, {0, 0, 1e-17}, {0, 0, 0, 1}},
        {"zero axis", 1.0, {0, 0, 0}, {0, 0, 0, 1}},
        {"axis just below 2^-52", 1.0, {0, 0, tiny / 2}, {0, 0, 0, 1}},
        {"axis of exactly 2^-52", 1.0, {0, 0, tiny}, {0, 0, 0.479425538604203, 0.8775825618903728}},
        {"NaN axis turns", 1.0, {kQuietNaN, 0, 0}, {kQuietNaN, kQuietNaN, kQuietNaN, 0.8775825618903728}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectSameQuat(Quat::angleAxis(c.angle, vec(c.axis)), c.expected);
    }
}

TEST(QuatTest, FromToTurnsAboutTheCrossProductAndHalfTurnsWhenItVanishes) {
    struct Case {
        const char* name;
        Xyz from, to;
        Xyzw expected;
    };
    // The inputs need not have unit length. For "general" the cross product is (-3, 6, -3), and
    // the result keeps its proportions -1 : 2 : -1. "nearly parallel" and "nearly antiparallel"
    // have a cross product of size 1e-17, which already counts as vanished. A zero vector also
    // makes it vanish, without pointing the same way: a zero to gives the same half turn as the
    // antiparallel case, and a zero from gives all zeros, which is not a rotation.
    const Case cases[] = {
        {"parallel", {1, 0, 0}, {2, 0, 0}, {0, 0, 0, 1}},
        {"nearly parallel", {1, 0, 0}, {1, 1e-17, 0}, {0, 0, 0, 1}},
        // Half turns about getOrthogonalUnitVector of from.
        {"antiparallel along x", {1, 0, 0}, {-1, 0, 0}, {0, -1, 0, 0}},
        {"antiparallel along z", {0, 0, 2}, {0, 0, -3}, {-1, 0, 0, 0}},
        {"nearly antiparallel", {1, 0, 0}, {-1, 1e-17, 0}, {0, -1, 0, 0}},
        {"zero from", {0, 0, 0}, {1, 2, 3}, {0, 0, 0, 0}},
        {"zero to", {1, 0, 0}, {0, 0, 0}, {0, -1, 0, 0}},
        {"right angle", {1, 0, 0}, {0, 1, 0}, {0, 0, 0.7071067811865475, 0.7071067811865476}},
        {"general", {1, 2, 3}, {4, 5, 6},
         {-0.04597839511020709, 0.09195679022041418, -0.04597839511020709, 0.9936377222602502}},
        // The cosine rounds to 1.0000000000000002 and is clamped to 1: no NaN.
        {"cosine above one",
         {0.5219248898251512, -0.05550951284776673, -0.24076955335254446},
         {1.5657746694754526, -0.1665285385433002, -0.7223086600576334},
         {0, 0, -0.0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectSameQuat(Quat::fromTo(vec(c.from), vec(c.to)), c.expected);
    }
}

TEST(QuatTest, RotateUsesTheConjugateSoANonUnitQuaternionScales) {
    struct Case {
        const char* name;
        std::shared_ptr<Quat> q;
        Xyz v, expected;
    };
    // The product is q v conj(q), which scales by the squared norm: a norm of 2 gives a factor of
    // 4. In "general" the vector is parallel to the quaternion's own vector part, so only the
    // scaling by 0.01 + 0.04 + 0.09 + 0.16 = 0.3 is left. The quarter turn leaves 2.2e-16 in x
    // because the stored sine and cosine of 45 degrees differ in their last digit.
    const Case cases[] = {
        {"quarter turn about z", Quat::angleAxis(pi / 2, vec({0, 0, 1})), {1, 0, 0}, {2.220446049250313e-16, 1, 0}},
        {"identity", quat({0, 0, 0, 1}), {1, -2, 3}, {1, -2, 3}},
        {"norm 2 scales by 4", quat({0, 0, 0, 2}), {1, -2, 3}, {4, -8, 12}},
        {"half turn about x", quat({1, 0, 0, 0}), {1, 2, 3}, {1, -2, -3}},
        {"general", quat({0.1, 0.2, 0.3, 0.4}), {1, 2, 3}, {0.3000000000000001, 0.6, 0.9000000000000001}},
        // Terms summed left to right, not grouped otherwise.
        {"term order", quat({0.28, -0.7, 0.27, 0.74}), {0.05, 0.48, 0.34},
         {-0.6776449999999999, 0.1563879999999999, 0.09454599999999996}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = vec(c.v);
        expectSameVector(c.q->rotate(v), c.expected);
        // The vector is passed by pointer, so this makes sure that rotate returns a new one and
        // does not turn its argument in place.
        expectSameVector(v, c.v);
    }
}

TEST(QuatTest, EmptyPointersThrowInsteadOfBeingRead) {
    const std::shared_ptr<Quat> none;
    const std::shared_ptr<Vec3> noVector;
    auto q = quat({0, 0, 0, 1});
    struct Case {
        // Wrapping the call delays it until expectThrowsMessage runs it; otherwise the exception
        // would escape while the table is being built.
        std::function<void()> call;
        std::string message;
    };
    // Named functions report the dotted model name and the argument, the free operators report
    // their operand types and the operand's letter. In none / q the empty one is the left operand,
    // so the message names a.
    const Case cases[] = {
        {[&] { q->rotate(noVector); }, "Math.Quat.rotate: argument v is missing"},
        {[&] { Quat::angleAxis(1, noVector); }, "Math.Quat.angleAxis: argument axis is missing"},
        {[&] { Quat::fromTo(Vec3::X_AXIS(), noVector); }, "Math.Quat.fromTo: argument to is missing"},
        {[&] { Quat::normal(none); }, "Math.Quat.normal: argument q is missing"},
        {[&] { (void)(q * none); }, "Math operator* (Quat, Quat): operand b is missing"},
        {[&] { (void)(none / q); }, "Math operator/ (Quat, Quat): operand a is missing"},
        {[&] { (void)(-none); }, "Math operator- (Quat): operand q is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Testing::expectThrowsMessage(c.call, c.message);
    }
}

// --- natives and operator functions ------------------------------------------------------------

class QuatNativesTest : public MathNativesTest {};

TEST_F(QuatNativesTest, StaticNativesReadRealsIntsAndVectors) {
    // Ints and Reals are mixed on purpose: a parameter of kind Real also accepts an Int and widens
    // it.
    expectSameQuat(as<Quat>(callStatic("Math::Quat::fromXYZW", {Any(1L), Any(2.5), Any(3L), Any(4L)})), {1, 2.5, 3, 4});
    expectSameQuat(as<Quat>(callStatic("Math::Quat::angleAxis", {Any(pi / 2), Any::fromObject(vec({0, 0, 2}))})),
                   {0, 0, 0.7071067811865475, 0.7071067811865476});
    expectSameQuat(
        as<Quat>(callStatic("Math::Quat::fromTo", {Any::fromObject(vec({1, 0, 0})), Any::fromObject(vec({-1, 0, 0}))})),
        {0, -1, 0, 0});
    expectSameQuat(as<Quat>(callStatic("Math::Quat::normal", {Any::fromObject(quat({0, 0, 0, 2}))})), {0, 0, 0, 1});
    auto zero = quat({0, 0, 0, 0});
    // The result of normal for a zero quaternion is still the same object after passing through
    // Any in both directions, so the identity seen in the direct call holds for models too.
    EXPECT_EQ(callStatic("Math::Quat::normal", {Any::fromObject(zero)}).asObject(), zero);
}

TEST_F(QuatNativesTest, MemberNativesAreReachedThroughCallDynamic) {
    auto q = quat({0, 0, 0, 2});
    // The native returns an Any that holds a plain Object, which is narrowed to Vec3 before the
    // comparison. The factor 4 is again the squared norm of q.
    auto rotated = std::dynamic_pointer_cast<Vec3>(q->callDynamic("rotate", {Any::fromObject(vec({1, 2, 3}))}).asObject());
    expectSameVector(rotated, {4, 8, 12});
    // A member native is named without its class and takes only the arguments after the receiver,
    // hence the empty list. The negated zeros keep their sign on this path as well.
    expectSameQuat(as<Quat>(q->callDynamic("conj", {})), {-0.0, -0.0, -0.0, 2});
    expectSameQuat(as<Quat>(q->callDynamic("inverse", {})), {-0.0, -0.0, -0.0, 0.5});
}

TEST_F(QuatNativesTest, OperatorFunctionsApplyTheFreeOperators) {
    const Any i = Any::fromObject(quat({1, 0, 0, 0}));
    const Any j = Any::fromObject(quat({0, 1, 0, 0}));
    // The name lists the operand types in order, which cannot tell two quaternions apart. Running
    // i j and then j i shows that the arguments are not swapped on the way: the result is k, then
    // -k.
    expectSameQuat(as<Quat>(binary("Math::operator_*::Math.Quat::Math.Quat", i, j)), {0, 0, 1, 0});
    expectSameQuat(as<Quat>(binary("Math::operator_*::Math.Quat::Math.Quat", j, i)), {0, 0, -1, 0});
    expectSameQuat(as<Quat>(binary("Math::operator_/::Math.Quat::Math.Quat", i, i)), {0, 0, 0, 1});
    // The overloads with a number spell its type as "Real" in the name, and there too an Int is
    // accepted as the value.
    expectSameQuat(as<Quat>(binary("Math::operator_*::Math.Quat::Real", i, Any(3L))), {3, 0, 0, 0});
    expectSameQuat(as<Quat>(binary("Math::operator_*::Real::Math.Quat", Any(0.5), j)), {0, 0.5, 0, 0});
    expectSameQuat(as<Quat>(binary("Math::operator_/::Math.Quat::Real", j, Any(2L))), {0, 0.5, 0, 0});
    expectSameQuat(as<Quat>(binary("Math::operator_+::Math.Quat::Math.Quat", i, j)), {1, 1, 0, 0});
    expectSameQuat(as<Quat>(binary("Math::operator_-::Math.Quat::Math.Quat", i, j)), {1, -1, 0, 0});
    // Unary minus shares its symbol with subtraction, so the single type in the name is what
    // distinguishes it.
    expectSameQuat(as<Quat>(unary("Math::operator_-::Math.Quat", Any::fromObject(quat({1, 2, 3, 4})))),
                   {-1, -2, -3, -4});
    // i has been an operand of several calls by now and must still hold its first value.
    expectSameQuat(as<Quat>(i), {1, 0, 0, 0});
}

TEST_F(QuatNativesTest, ArgumentsOfTheWrongKindCountOrClassThrow) {
    const Any q = Any::fromObject(quat({0, 0, 0, 1}));
    const Any v3 = Any::fromObject(vec({1, 2, 3}));
    const Any v2 = Any::fromObject(Vec2::fromXY(1, 2));
    // The failures come from different stages, as the messages show. A value of the wrong kind is
    // refused by the conversion of the Any, whose message names no function. A wrong count or an
    // object of the wrong class is reported with the name of the native or operator. The conj
    // wrapper is called directly because that allows a receiver of another class to be handed to
    // it.
    const Testing::ErrorCase cases[] = {
        {"string for a real", [&] { return callStatic("Math::Quat::angleAxis", {Any::fromString("1"), v3}); },
         "Any does not represent a Real"},
        {"real for a vector", [&] { return q.asObject()->callDynamic("rotate", {Any(1.0)}); },
         "Any does not represent an Object"},
        {"too few", [&] { return callStatic("Math::Quat::fromXYZW", {Any(1.0), Any(2.0), Any(3.0)}); },
         "Math.Quat.fromXYZW needs 4 arguments, got 3"},
        {"Vec2 for a Vec3", [&] { return callStatic("Math::Quat::fromTo", {v3, v2}); },
         "Math.Quat.fromTo: argument to is not a Math.Vec3"},
        {"Vec3 for a Quat", [&] { return callStatic("Math::Quat::normal", {v3}); },
         "Math.Quat.normal: argument q is not a Math.Quat"},
        {"receiver of another class", [&] { return Math_Quat_wrapper_conj(v3.asObject().get(), {}); },
         "Math.Quat.conj called on an object that is not a Math.Quat"},
        {"operand of another class", [&] { return binary("Math::operator_*::Math.Quat::Math.Quat", q, v3); },
         "Math::operator_*::Math.Quat::Math.Quat: argument b is not a Math.Quat"},
    };
    Testing::expectRuntimeErrors(cases);
}

}  // namespace
}  // namespace Quarn::Math
