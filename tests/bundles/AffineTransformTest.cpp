// The rigid transforms of the Math bundle: application to points and vectors, inversion,
// composition and construction from axes, pinned to the last bit; and the natives and the
// operator function through which models reach them.
#include <memory>

#include <gtest/gtest.h>

#include "MathTestSupport.h"
#include "bundles/Math.h"
#include "bundles/Math/AffineTransform.h"
#include "bundles/Math/Matrix4x4.h"
#include "bundles/Math/Quat.h"
#include "bundles/Math/Vec3.h"
#include "support/Expectations.h"

namespace Quarn::Math {
namespace {

using namespace Testing::MathBundle;

// Builds rigid transforms from a position and a rotation quaternion and compares what they do with
// exact expected numbers. The helpers here turn plain number lists into transforms and check
// position and rotation separately. The tests call the C++ methods first, then reach the same
// operations through the registered natives and the operator function, which add checks on the
// number and class of arguments. Most expected values include the rounding of the last bit, so
// reordering the arithmetic in the bundle can fail a test even when the result is mathematically
// equal.
std::shared_ptr<AffineTransform> transform(const Xyz& position, const Xyzw& rotation) {
    return AffineTransform::from(vec(position), quat(rotation));
}

// The null check leaves only this helper, not the calling test. A test that goes on to use the
// pointer itself needs its own ASSERT_NE.
void expectTransform(const std::shared_ptr<AffineTransform>& t, const Xyz& position, const Xyzw& rotation) {
    ASSERT_NE(t, nullptr);
    expectVector(t->position(), position);
    expectQuat(t->rotation(), rotation);
}

// sin(pi/4) and cos(pi/4) as the library computes them: the quarter turn about z.
const Xyzw kQuarterTurnZ = {0, 0, 0.7071067811865475, 0.7071067811865476};
// Components are in the order x, y, z, w, so the real part comes last.
const Xyzw kIdentity = {0, 0, 0, 1};

// --- construction and application ----------------------------------------------------------------

TEST(AffineTransformTest, CreateIsTheIdentityAndFromFillsInWhatIsMissing) {
    auto identity = AffineTransform::create();
    expectTransform(identity, {0, 0, 0}, kIdentity);
    expectVector(identity->transformVec3Point(vec({1.5, -2, 3})), {1.5, -2, 3});
    expectVector(identity->transformVec3Vector(vec({1.5, -2, 3})), {1.5, -2, 3});
    // Two identities must not share a position object, or a change to one would show in the other.
    EXPECT_NE(AffineTransform::create()->position(), identity->position());

    expectTransform(AffineTransform::from(nullptr, nullptr), {0, 0, 0}, kIdentity);
    auto p = vec({1, 2, 3});
    auto q = quat({1, 2, 3, 4});
    auto held = AffineTransform::from(p, q);
    // Pointers are compared, not numbers: from keeps the objects it is given, and it does not
    // normalise the rotation, which here has length sqrt(30).
    EXPECT_EQ(held->position(), p);
    EXPECT_EQ(held->rotation(), q);
    expectTransform(AffineTransform::from(p, nullptr), {1, 2, 3}, kIdentity);
    EXPECT_EQ(AffineTransform::from(nullptr, q)->rotation(), q);
}

TEST(AffineTransformTest, PointsAreRotatedThenTranslatedAndVectorsOnlyRotated) {
    // Both results belong to the same input (1, -2, 3), once taken as a point and once as a
    // vector.
    struct Case {
        const char* name;
        Xyzw rotation;
        Xyz point;
        Xyz vector;
    };
    const Case cases[] = {
        // Rotations of length other than 1 are normalised; length 0 acts as the identity.
        {"scaled identity", {0, 0, 0, 2}, {11, -12, 13}, {1, -2, 3}},
        {"zero rotation", {0, 0, 0, 0}, {11, -12, 13}, {1, -2, 3}},
        {"quarter turn", kQuarterTurnZ, {12, -9, 13}, {2, 0.9999999999999996, 3}},
        {"unnormalised (1, 2, 3, 4)", {1, 2, 3, 4}, {13.666666666666666, -9.333333333333334, 10.333333333333334},
         {3.666666666666666, 0.6666666666666663, 0.3333333333333337}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The quarter turn takes (x, y) to (-y, x), so (1, -2, 3) becomes (2, 1, 3), and adding
        // the position gives (12, -9, 13). The vector result shows a rounding error of the turn
        // (0.9999999999999996) that disappears in the point once 10 is subtracted.
        auto t = transform({10, -10, 10}, c.rotation);
        expectVector(t->transformVec3Point(vec({1, -2, 3})), c.point);
        expectVector(t->transformVec3Vector(vec({1, -2, 3})), c.vector);
    }
}

// --- inversion -------------------------------------------------------------------------------------

TEST(AffineTransformTest, InverseConjugatesTheRotationAndUndoesThePoint) {
    // The position lies on the rotation axis (1, 2, 3), so turning it changes nothing and the
    // inverse position is simply its negative, apart from the last bit of x.
    auto t = transform({1, 2, 3}, {1, 2, 3, 4});
    auto inverse = t->inverse();
    // The conjugate keeps its length; the position is -(R^T position) with R of the unit rotation.
    expectTransform(inverse, {-1.0000000000000002, -2, -3}, {-1, -2, -3, 4});
    expectVector(t->transformVec3Point(vec({5, -6, 7})), {10.8, 5.599999999999999, 2.0000000000000018});
    // The round trip returns the input only up to rounding, hence -5.999999999999999 for y.
    expectVector(inverse->transformVec3Point(t->transformVec3Point(vec({5, -6, 7}))), {5, -5.999999999999999, 7});
    // Inverting and applying must leave the transform as it was.
    expectTransform(t, {1, 2, 3}, {1, 2, 3, 4});

    expectTransform(AffineTransform::inverseOf(vec({1, 2, 3}), quat({1, 2, 3, 4})), {-1.0000000000000002, -2, -3},
                    {-1, -2, -3, 4});
    // A missing rotation counts as the identity. Conjugating it negates its zeros, which is why
    // negative zeros are expected here.
    expectTransform(AffineTransform::inverseOf(vec({1, 2, 3}), nullptr), {-1, -2, -3}, {-0.0, -0.0, -0.0, 1});
    // A missing position counts as the origin and stays there, while the rotation is still
    // conjugated.
    expectTransform(AffineTransform::inverseOf(nullptr, quat(kQuarterTurnZ)), {0, 0, 0},
                    {0, 0, -0.7071067811865475, 0.7071067811865476});
}

// --- composition -----------------------------------------------------------------------------------

TEST(AffineTransformTest, CompositionAppliesTheRightOperandFirst) {
    auto shift = transform({1, 0, 0}, kIdentity);
    auto turn = transform({0, 0, 0}, kQuarterTurnZ);
    // Turn first, then shift: (1, 0, 0) -> (0, 1, 0) -> (1, 1, 0).
    auto shiftAfterTurn = shift * turn;
    // The right operand has no translation, so the result keeps the position of shift and takes
    // the rotation of turn.
    expectTransform(shiftAfterTurn, {1, 0, 0}, kQuarterTurnZ);
    expectVector(shiftAfterTurn->transformVec3Point(vec({1, 0, 0})), {1.0000000000000002, 1, 0});
    // Shift first, then turn: (1, 0, 0) -> (2, 0, 0) -> (0, 2, 0).
    auto turnAfterShift = turn * shift;
    // The position of the right operand is turned by the left one: (1, 0, 0) becomes (0, 1, 0),
    // with a tiny rounding rest in x.
    expectTransform(turnAfterShift, {2.220446049250313e-16, 1, 0}, kQuarterTurnZ);
    expectVector(turnAfterShift->transformVec3Point(vec({1, 0, 0})), {4.440892098500626e-16, 2, 0});
    // The operands are left alone, and the result holds new objects.
    expectTransform(shift, {1, 0, 0}, kIdentity);
    // The two positions hold equal numbers, so only comparing the pointers can show that the
    // result has its own object.
    EXPECT_NE(shiftAfterTurn->position(), shift->position());
}

TEST(AffineTransformTest, CompositionReadsTheRotationBackAsAUnitQuaternionWithWNonNegative) {
    struct Case {
        const char* name;
        Xyz aPosition;
        Xyzw aRotation;
        Xyz bPosition;
        Xyzw bRotation;
        Xyz position;
        Xyzw rotation;
    };
    // A quaternion and its negative describe the same turn, so (0, 0, -0.6, -0.8) comes back as
    // (0, 0, 0.6, 0.8). In the last case (0, 0, 0, -2) acts as the identity, and the result is (1,
    // 2, 3, 4) divided by sqrt(30). Unlike inverse, composition does not keep the length of its
    // operands.
    const Case cases[] = {
        {"negative w", {0, 0, 0}, {0, 0, 0, -1}, {0, 0, 0}, kIdentity, {0, 0, 0}, kIdentity},
        {"negative turn", {0, 0, 0}, {0, 0, -0.6, -0.8}, {0, 0, 0}, kIdentity, {0, 0, 0}, {0, 0, 0.6, 0.8}},
        {"lengths other than 1",
         {1, 2, 3},
         {1, 2, 3, 4},
         {-1, 0.5, 2},
         {0, 0, 0, -2},
         {1.9999999999999996, 1.5000000000000002, 5},
         {0.1825741858350553, 0.3651483716701106, 0.547722557505166, 0.7302967433402215}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectTransform(transform(c.aPosition, c.aRotation) * transform(c.bPosition, c.bRotation), c.position,
                        c.rotation);
    }
}

// --- construction from axes ------------------------------------------------------------------------

TEST(AffineTransformTest, FromAxesTurnsZOntoTheZAxisAndXIntoThePlaneOfTheXAxis) {
    struct Case {
        const char* name;
        Xyz zAxis;
        Xyz xAxis;
        Xyzw rotation;
    };
    // With z as it is, the x axis (1, 0, 5) loses its part along z and leaves (1, 0, 0), so no
    // turn is needed. An x axis along z, against it or of length zero leaves nothing to turn
    // towards, and the result is the identity. Both cases with a zero z axis expect the same
    // rotation, so the x axis has no effect there.
    const Case cases[] = {
        {"axes as they are", {0, 0, 1}, {1, 0, 0}, kIdentity},
        {"only the orthogonal part of the x axis counts", {0, 0, 1}, {1, 0, 5}, kIdentity},
        {"x axis along y", {0, 0, 1}, {0, 1, 0}, kQuarterTurnZ},
        {"x axis along z", {0, 0, 1}, {0, 0, 5}, kIdentity},
        {"x axis against z", {0, 0, 1}, {0, 0, -5}, kIdentity},
        {"zero x axis", {0, 0, 1}, {0, 0, 0}, kIdentity},
        // The zero z axis gives the half turn about the orthogonal unit vector of +z, (-1, 0, 0).
        {"zero z axis", {0, 0, 0}, {1, 0, 0}, {-1, 0, 0, 0}},
        {"zero z axis, other x axis", {0, 0, 0}, {0, 1, 0}, {-1, 0, 0, 0}},
        {"general", {1, 2, 3}, {0, 1, -1}, {-0.1195832706947501, 0.29121809439200297, 0.6240791588452609,
                                            0.7151342995295557}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto position = vec({4, 5, 6});
        auto frame = AffineTransform::fromAxes(vec(c.zAxis), vec(c.xAxis), position);
        // The position object is kept, not copied. When it is missing, as in the call after the
        // loop, the frame sits at the origin.
        EXPECT_EQ(frame->position(), position);
        expectQuat(frame->rotation(), c.rotation);
    }
    expectVector(AffineTransform::fromAxes(vec({0, 0, 1}), vec({1, 0, 0}), nullptr)->position(), {0, 0, 0});
}

TEST(AffineTransformTest, FromAxesMapsTheUnitAxesOntoTheGivenDirections) {
    // Checks the geometry instead of fixed components, so these expectations hold for any
    // quaternion that describes the right frame, whatever its sign.
    auto frame = AffineTransform::fromAxes(vec({1, 2, 3}), vec({0, 1, -1}), nullptr);
    auto z = frame->transformVec3Vector(vec({0, 0, 1}));
    auto x = frame->transformVec3Vector(vec({1, 0, 0}));
    // Rotation keeps length, so the image of the unit z axis has to be compared with the
    // normalised direction.
    auto zn = vec({1, 2, 3})->normal();
    EXPECT_NEAR(z->x(), zn->x(), 1e-15);
    EXPECT_NEAR(z->y(), zn->y(), 1e-15);
    EXPECT_NEAR(z->z(), zn->z(), 1e-15);
    EXPECT_NEAR(x->dot(zn), 0, 1e-15);
    // The x axis lies in the plane of the z axis and the given x axis, on the side of the latter.
    EXPECT_NEAR(x->cross(vec({0, 1, -1}))->dot(zn), 0, 1e-15);
    // The plane check above would also accept the opposite direction, and the sign of this product
    // rules that out.
    EXPECT_GT(x->dot(vec({0, 1, -1})), 0);
}

// --- missing operands ------------------------------------------------------------------------------

TEST(AffineTransformTest, MissingArgumentsAndUnsetMembersAreRejected) {
    // A complete transform as the partner, so that an error can come only from the operand under
    // test.
    auto identity = AffineTransform::create();
    auto unset = std::make_shared<AffineTransform>();  // made by the factory, members never assigned
    auto noRotation = std::make_shared<AffineTransform>();
    // Setting just the position lets the calls get past the position check and reach the one for
    // the rotation. A transform with neither member set is reported for its position first.
    noRotation->setDynamic("position", Any::fromObject(vec({1, 2, 3})));
    const std::shared_ptr<AffineTransform> none;
    // The lambdas delay each call until the helper runs it. The message is part of the check: it
    // names the operation and the argument, member or operand at fault.
    const Testing::ErrorCase cases[] = {
        {"point", [&] { identity->transformVec3Point(nullptr); },
         "Math.AffineTransform.transformVec3Point: argument point is missing"},
        {"vector", [&] { identity->transformVec3Vector(nullptr); },
         "Math.AffineTransform.transformVec3Vector: argument vector is missing"},
        {"z axis", [&] { AffineTransform::fromAxes(nullptr, vec({1, 0, 0}), nullptr); },
         "Math.AffineTransform.fromAxes: argument zAxis is missing"},
        {"x axis", [&] { AffineTransform::fromAxes(vec({0, 0, 1}), nullptr, nullptr); },
         "Math.AffineTransform.fromAxes: argument xAxis is missing"},
        {"unset transform applied", [&] { unset->transformVec3Point(vec({1, 2, 3})); },
         "Math.AffineTransform.transformVec3Point: the position of the transform is missing"},
        {"unset rotation applied", [&] { noRotation->transformVec3Vector(vec({1, 2, 3})); },
         "Math.AffineTransform.transformVec3Vector: the rotation of the transform is missing"},
        {"unset transform inverted", [&] { noRotation->inverse(); },
         "Math.AffineTransform.inverse: the rotation of the transform is missing"},
        {"unset left operand", [&] { (void)(unset * identity); },
         "Math operator* (AffineTransform, AffineTransform): the position of the left operand is missing"},
        {"unset right operand", [&] { (void)(identity * noRotation); },
         "Math operator* (AffineTransform, AffineTransform): the rotation of the right operand is missing"},
        {"empty right operand", [&] { (void)(identity * none); },
         "Math operator* (AffineTransform, AffineTransform): the right operand is missing"},
    };
    Testing::expectRuntimeErrors(cases);
}

// --- natives and operator function -----------------------------------------------------------------

class AffineTransformNativesTest : public MathNativesTest {};

TEST_F(AffineTransformNativesTest, StaticNativesBuildTransforms) {
    // create takes no input, and the surplus argument passed here must be ignored and not
    // rejected.
    expectTransform(as<AffineTransform>(callStatic("Math::AffineTransform::create", {Any(1.0)})), {0, 0, 0},
                    kIdentity);
    auto p = vec({1, 2, 3});
    auto q = quat({1, 2, 3, 4});
    auto held =
        as<AffineTransform>(callStatic("Math::AffineTransform::from", {Any::fromObject(p), Any::fromObject(q)}));
    ASSERT_NE(held, nullptr);
    // The native has to hand over the same objects it received, just as the direct call does, so
    // pointers are compared again.
    EXPECT_EQ(held->position(), p);
    EXPECT_EQ(held->rotation(), q);
    // With z unchanged and the x axis along y, the frame is the quarter turn about z, as in the
    // table for the direct call.
    auto frame = as<AffineTransform>(callStatic(
        "Math::AffineTransform::fromAxes", {Any::fromObject(vec({0, 0, 1})), Any::fromObject(vec({0, 1, 0})),
                                            Any::fromObject(p)}));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->position(), p);
    expectQuat(frame->rotation(), kQuarterTurnZ);
    expectTransform(
        as<AffineTransform>(callStatic("Math::AffineTransform::inverseOf", {Any::fromObject(p), Any::fromObject(q)})),
        {-1.0000000000000002, -2, -3}, {-1, -2, -3, 4});
}

TEST_F(AffineTransformNativesTest, MemberNativesAndTheOperatorFunctionApplyTheTransform) {
    auto t = transform({10, -10, 10}, kQuarterTurnZ);
    expectVector(as<Vec3>(t->callDynamic("transformVec3Point", {Any::fromObject(vec({1, -2, 3}))})), {12, -9, 13});
    expectVector(as<Vec3>(t->callDynamic("transformVec3Vector", {Any::fromObject(vec({1, -2, 3}))})),
                 {2, 0.9999999999999996, 3});
    // The inverse turn takes (10, -10, 10) to (-10, -10, 10), and negating that gives (10, 10,
    // -10), up to rounding in x and y.
    expectTransform(as<AffineTransform>(t->callDynamic("inverse", {})), {9.999999999999998, 10.000000000000002, -10},
                    {0, 0, -0.7071067811865475, 0.7071067811865476});

    const Any shift = Any::fromObject(transform({1, 0, 0}, kIdentity));
    const Any turn = Any::fromObject(transform({0, 0, 0}, kQuarterTurnZ));
    // The key joins the operator name and the types of both operands with double colons, while a
    // dot separates bundle and class inside a type name.
    auto op = context.findBinaryOperator("Math::operator_*::Math.AffineTransform::Math.AffineTransform");
    // The first argument is the left operand, so shift applies first. Swapped arguments would give
    // the position (1, 0, 0) and fail.
    expectTransform(as<AffineTransform>(op(turn, shift)), {2.220446049250313e-16, 1, 0}, kQuarterTurnZ);
}

// The wrappers reject an object of another class before the native runs, so such an argument
// is an error rather than an absent position or rotation.
TEST_F(AffineTransformNativesTest, ArgumentsOfTheWrongKindOrClassThrow) {
    // Valid objects of three classes. In the wrong-class cases, the error comes from an object
    // passed where another class is expected, not from a missing value.
    const Any v = Any::fromObject(vec({1, 2, 3}));
    const Any q = Any::fromObject(quat(kIdentity));
    const Any t = Any::fromObject(AffineTransform::create());
    // In each call the argument named in the message is the first one at fault: inverseOf gets a
    // proper Vec3 as position, so its rotation is reported. An undefined value fails earlier, when
    // it is converted to an object, and so has a message that names no argument.
    const Testing::ErrorCase cases[] = {
        {"Quat for the position", [&] { return callStatic("Math::AffineTransform::from", {q, q}); },
         "Math.AffineTransform.from: argument position is not a Math.Vec3"},
        {"Vec3 for the rotation", [&] { return callStatic("Math::AffineTransform::inverseOf", {v, v}); },
         "Math.AffineTransform.inverseOf: argument rotation is not a Math.Quat"},
        {"Quat for the position of fromAxes",
         [&] { return callStatic("Math::AffineTransform::fromAxes", {v, v, q}); },
         "Math.AffineTransform.fromAxes: argument position is not a Math.Vec3"},
        {"Undefined for the position", [&] { return callStatic("Math::AffineTransform::from", {Any(), q}); },
         "Any does not represent an Object"},
        {"too few", [&] { return callStatic("Math::AffineTransform::fromAxes", {v, v}); },
         "Math.AffineTransform.fromAxes needs 3 arguments, got 2"},
        {"Quat for a point", [&] { return t.asObject()->callDynamic("transformVec3Point", {q}); },
         "Math.AffineTransform.transformVec3Point: argument point is not a Math.Vec3"},
        {"Vec3 for an operand",
         [&] {
             // The left operand is a real transform, so the check has to reach the second one,
             // which the message calls b.
             return context.findBinaryOperator("Math::operator_*::Math.AffineTransform::Math.AffineTransform")(t, v);
         },
         "Math::operator_*::Math.AffineTransform::Math.AffineTransform: argument b is not a Math.AffineTransform"},
    };
    Testing::expectRuntimeErrors(cases);
}

}  // namespace
}  // namespace Quarn::Math
