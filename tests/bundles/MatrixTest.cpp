// The matrices of the Math bundle: construction, arithmetic, the affine matrix of a translation
// and a rotation and the rotation read back from it, pinned to the last bit; and the natives and
// operator functions through which models reach them.
#include <array>
#include <cmath>
#include <memory>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "MathTestSupport.h"
#include "bundles/Math.h"
#include "bundles/Math/Matrix3x3.h"
#include "bundles/Math/Matrix4x4.h"
#include "bundles/Math/Quat.h"
#include "bundles/Math/Vec2.h"
#include "bundles/Math/Vec3.h"
#include "support/Expectations.h"

namespace Quarn::Math {
namespace {

using namespace Testing::MathBundle;
using Testing::expectThrowsMessage;
using M3 = std::array<double, 9>;
using M4 = std::array<double, 16>;

// std::apply spreads the nine array elements out as nine separate arguments in index order, so the
// array length must match the parameter count of fromRowMajor or the call does not compile.
std::shared_ptr<Matrix3x3> m3(const M3& e) {
    return std::apply(&Matrix3x3::fromRowMajor, e);
}

std::shared_ptr<Matrix4x4> m4(const M4& e) {
    return std::apply(&Matrix4x4::fromRowMajor, e);
}

// A 4x4 matrix with the given 3x3 block, translation t and last row 0, 0, 0, 1.
M4 affine(const M3& b, double tx = 0, double ty = 0, double tz = 0) {
    // The block is row-major, so b[3] to b[5] form row 1. The translation lands at indices 3, 7
    // and 11 of the result, the end of each of the first three rows, and the tests below rely on
    // those positions.
    return {b[0], b[1], b[2], tx, b[3], b[4], b[5], ty, b[6], b[7], b[8], tz, 0, 0, 0, 1};
}

// Exact comparisons, so that results are pinned to the last bit (-0 and 0 compare equal).
void expectMatrix(const std::shared_ptr<Matrix3x3>& m, const M3& e) {
    // A failed ASSERT leaves this helper but not the test that called it. It keeps the accessors
    // below from being called through a null pointer; the calling test carries on with its next
    // line.
    ASSERT_NE(m, nullptr);
    const M3 actual = {m->e00(), m->e01(), m->e02(), m->e10(), m->e11(), m->e12(), m->e20(), m->e21(), m->e22()};
    // Array equality compares the doubles with ==, and NaN is unequal to itself. A matrix that
    // holds NaN can therefore not be checked with this helper, whatever the expected array says.
    EXPECT_EQ(actual, e);
}

void expectMatrix(const std::shared_ptr<Matrix4x4>& m, const M4& e) {
    ASSERT_NE(m, nullptr);
    // The accessors are listed row by row to match the row-major order of M4. Two swapped entries
    // here would make a correct matrix fail.
    const M4 actual = {m->e00(), m->e01(), m->e02(), m->e03(), m->e10(), m->e11(), m->e12(), m->e13(),
                       m->e20(), m->e21(), m->e22(), m->e23(), m->e30(), m->e31(), m->e32(), m->e33()};
    EXPECT_EQ(actual, e);
}

const M3 kOneToNine = {1, 2, 3, 4, 5, 6, 7, 8, 9};
const M3 kOneToNineTransposed = {1, 4, 7, 2, 5, 8, 3, 6, 9};
const M3 kIdentity3 = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// With the translation left at its default of 0, the ones fall at indices 0, 5, 10 and 15.
const M4 kIdentity4 = affine(kIdentity3);

// --- construction ------------------------------------------------------------------------------

TEST(MatrixTest, ConstructorsPlaceElementsByRowOrByColumn) {
    // This ties fromRowMajor to the element accessors. The other tests build their operands with
    // m3 and m4 and read results through the same accessors, so they all rest on this agreement.
    expectMatrix(m3(kOneToNine), kOneToNine);
    expectMatrix(Matrix3x3::fromRows({1, 2, 3}, {4, 5, 6}, {7, 8, 9}), kOneToNine);
    // Each list runs down a column: 1, 2, 3 become e00, e10 and e20, so reading the result by rows
    // gives 1, 4, 7 first.
    expectMatrix(Matrix3x3::fromColumns({1, 2, 3}, {4, 5, 6}, {7, 8, 9}), kOneToNineTransposed);
    // Numbers beyond the dimension are ignored.
    expectMatrix(Matrix3x3::fromRows({1, 2, 3, 99}, {4, 5, 6}, {7, 8, 9, 99, 99}), kOneToNine);
    expectMatrix(Matrix3x3::diag(1, 2, 3), {1, 0, 0, 0, 2, 0, 0, 0, 3});

    const M4 sixteen = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const M4 transposed = {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16};
    expectMatrix(m4(sixteen), sixteen);
    // The fifth number of the last row, 17, lies beyond the dimension and must leave no trace in
    // the result.
    expectMatrix(Matrix4x4::fromRows({1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16, 17}), sixteen);
    expectMatrix(Matrix4x4::fromColumns({1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}), transposed);
}

TEST(MatrixTest, ListsShorterThanTheDimensionAreRejected) {
    // Rows and columns are counted from 0 in the messages, so the second list, the one with two
    // elements, is reported as row 1.
    expectThrowsMessage([] { Matrix3x3::fromRows({1, 2, 3}, {4, 5}, {7, 8, 9}); },
                        "Math.Matrix3x3.fromRows: row 1 has 2 elements, needs 3");
    expectThrowsMessage([] { Matrix3x3::fromColumns({1, 2, 3}, {4, 5, 6}, {}); },
                        "Math.Matrix3x3.fromColumns: column 2 has 0 elements, needs 3");
    // All four lists are too short here, three of them even empty. The message names row 0, which
    // pins that the first short list is the one reported.
    expectThrowsMessage([] { Matrix4x4::fromRows({1, 2, 3}, {}, {}, {}); },
                        "Math.Matrix4x4.fromRows: row 0 has 3 elements, needs 4");
    expectThrowsMessage([] { Matrix4x4::fromColumns({1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3}); },
                        "Math.Matrix4x4.fromColumns: column 3 has 3 elements, needs 4");
}

TEST(MatrixTest, TransposeAndCopyMakeNewMatrices) {
    const M4 elements = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    auto m = m4(elements);
    auto transposed = m->transpose();
    expectMatrix(transposed, {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16});
    // Transposing twice must give back the original elements, which also shows that the first
    // transpose is an object of its own with a complete set of elements.
    expectMatrix(transposed->transpose(), elements);
    auto copy = m->copy();
    // This compares the pointers, not the elements: the copy must be another object, while the
    // next line demands equal contents.
    EXPECT_NE(copy, m);
    expectMatrix(copy, elements);
    // Only the elements are carried over.
    m->setName("named");
    // The second copy is taken after the name has been set, so a copy that carried the name along
    // would be caught here.
    EXPECT_NE(m->copy()->getName(), "named");
    expectMatrix(m, elements);
}

// --- arithmetic ------------------------------------------------------------------------------------

TEST(MatrixTest, SumsAndDifferencesGoElementByElement) {
    auto a = m3(kOneToNine);
    // The values are picked so that rounding shows: 1e300 swallows the 7 it meets, giving 1e300 in
    // the sum and -1e300 in the difference, while 0.5 and 0.25 are exact in binary and give exact
    // results such as 9 - 0.25 = 8.75.
    auto b = m3({0.5, -1, 2, 0, 0, 0, 1e300, -3, 0.25});
    expectMatrix(a + b, {1.5, 1, 5, 4, 5, 6, 1e300, 5, 9.25});
    expectMatrix(a - b, {0.5, 3, 1, 4, 5, 6, -1e300, 11, 8.75});
    // The operators must build new matrices and leave their operands alone, so the left operand
    // still has its first elements.
    expectMatrix(a, kOneToNine);

    auto c = m4(affine(kOneToNine, 1, 2, 3));
    // The last row takes part like any other: its corner becomes 1 + 1 = 2 in the sum and 1 - 1 =
    // 0 in the difference. The results are thus no longer affine matrices, and nothing restores
    // the 1.
    expectMatrix(c + m4(kIdentity4), {2, 2, 3, 1, 4, 6, 6, 2, 7, 8, 10, 3, 0, 0, 0, 2});
    expectMatrix(c - m4(kIdentity4), {0, 2, 3, 1, 4, 4, 6, 2, 7, 8, 8, 3, 0, 0, 0, 0});
}

TEST(MatrixTest, ProductsTakeTheirRowsFromTheLeftOperand) {
    auto a = m3(kOneToNine);
    auto b = m3({0, 1, 0, 0, 0, 1, 1, 0, 0});  // a cyclic permutation
    // Row 0 of the product is 1 * (0, 1, 0) + 2 * (0, 0, 1) + 3 * (1, 0, 0) = (3, 1, 2), so b on
    // the right permutes columns. On the left, as in the next line, it permutes rows, and swapped
    // operands would show at once.
    expectMatrix(a * b, {3, 1, 2, 6, 4, 5, 9, 7, 8});
    expectMatrix(b * a, {4, 5, 6, 7, 8, 9, 1, 2, 3});

    // The sums run k = 0, 1, 2 from the left: (1 + 1e16) - 1e16 is 0 in doubles, where
    // 1 + (1e16 - 1e16) would be 1.
    const M3 cancelling = {1, 1e16, -1e16, 0, 0, 0, 0, 0, 0};
    // Doubles near 1e16 lie 2 apart, so 1 + 1e16 is a tie that rounds back to 1e16 and the 1 is
    // lost before the subtraction. A reordered or fused sum could keep it and put a 1 in the
    // corner.
    expectMatrix(m3(cancelling) * m3({1, 0, 0, 1, 0, 0, 1, 0, 0}), {0, 0, 0, 0, 0, 0, 0, 0, 0});
    expectVector(m3(cancelling) * Vec3::fromXYZ(1, 1, 1), {0, 0, 0});
    // The rows give 1 - 2 + 6 = 5, 4 - 5 + 12 = 11 and 7 - 8 + 18 = 17, so the vector is treated
    // as a column to the right of the matrix.
    expectVector(a * Vec3::fromXYZ(1, -1, 2), {5, 11, 17});

    // 4x4: the translation of the right operand is moved by the rotation of the left one.
    auto turn = m4(affine({0, -1, 0, 1, 0, 0, 0, 0, 1}));
    auto shift = m4(affine(kIdentity3, 1, 0, 0));
    // The left matrix maps (x, y) to (-y, x), so the shift (1, 0, 0) of the right operand arrives
    // as (0, 1, 0). With the operands exchanged, in the next line, the shift stays (1, 0, 0).
    expectMatrix(turn * shift, affine({0, -1, 0, 1, 0, 0, 0, 0, 1}, 0, 1, 0));
    expectMatrix(shift * turn, affine({0, -1, 0, 1, 0, 0, 0, 0, 1}, 1, 0, 0));
    // The fourth term comes last: ((1 + 1e16) + 0) - 1e16.
    auto row = m4({1, 1e16, 0, -1e16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    auto ones = m4({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
    // M4{} is sixteen zeros. The corner is the one element where nonzero products meet; adding the
    // fourth term before the second would leave 1 there instead of 0.
    expectMatrix(row * ones, M4{});
}

TEST(MatrixTest, EmptyOperandsAreRejected) {
    const std::shared_ptr<Matrix3x3> none3;
    const std::shared_ptr<Matrix4x4> none4;
    auto a = m3(kOneToNine);
    // The operators are overloaded on the static pointer type, so an empty pointer still selects
    // the right one, and the operator itself can report which side is missing. The cast to void
    // drops the unused result.
    expectThrowsMessage([&] { (void)(a + none3); },
                        "Math operator+ (Matrix3x3, Matrix3x3): the right operand is missing");
    expectThrowsMessage([&] { (void)(none3 - a); },
                        "Math operator- (Matrix3x3, Matrix3x3): the left operand is missing");
    expectThrowsMessage([&] { (void)(a * none3); },
                        "Math operator* (Matrix3x3, Matrix3x3): the right operand is missing");
    // The empty pointer is spelled with its type so that the overload for a vector is chosen, as
    // the message confirms.
    expectThrowsMessage([&] { (void)(a * std::shared_ptr<Vec3>()); },
                        "Math operator* (Matrix3x3, Vec3): the right operand is missing");
    expectThrowsMessage([&] { (void)(none4 * m4(kIdentity4)); },
                        "Math operator* (Matrix4x4, Matrix4x4): the left operand is missing");
    // With both operands empty, the left one is reported, which pins the order of the two checks.
    expectThrowsMessage([&] { (void)(none4 + none4); },
                        "Math operator+ (Matrix4x4, Matrix4x4): the left operand is missing");
    expectThrowsMessage([&] { (void)(m4(kIdentity4) - none4); },
                        "Math operator- (Matrix4x4, Matrix4x4): the right operand is missing");
    expectThrowsMessage([] { Matrix4x4::fromVec3Quat(nullptr, Quat::fromXYZW(0, 0, 0, 1)); },
                        "Math.Matrix4x4.fromVec3Quat: argument translation is missing");
    expectThrowsMessage([] { Matrix4x4::fromVec3Quat(Vec3::fromXYZ(0, 0, 0), nullptr); },
                        "Math.Matrix4x4.fromVec3Quat: argument rotation is missing");
}

// --- affine matrices -------------------------------------------------------------------------------

TEST(MatrixTest, FromVec3QuatRotatesByTheNormalisedQuaternionThenTranslates) {
    struct Case {
        const char* name;
        Xyzw rotation;
        M4 expected;
    };
    // A length of 2 must be divided out, and a length of 0 must give the identity block instead of
    // a division by zero. In the quarter turn, z and w differ in the last digit, so the diagonal
    // keeps a residue of 2.220446049250313e-16 rather than 0. For (1, 2, 3, 4) the squared length
    // is 30, and the first element is 1 - 2 * (4 + 9) / 30, about 0.1333.
    const Case cases[] = {
        {"identity", {0, 0, 0, 1}, affine(kIdentity3, 1, 2, 3)},
        {"scaled identity", {0, 0, 0, 2}, affine(kIdentity3, 1, 2, 3)},
        {"zero quaternion", {0, 0, 0, 0}, affine(kIdentity3, 1, 2, 3)},
        {"quarter turn about z",
         {0, 0, 0.7071067811865475, 0.7071067811865476},
         affine({2.220446049250313e-16, -1, 0, 1, 2.220446049250313e-16, 0, 0, 0, 1}, 1, 2, 3)},
        {"unnormalised (1, 2, 3, 4)",
         {1, 2, 3, 4},
         affine({0.13333333333333353, -0.6666666666666666, 0.7333333333333332, 0.9333333333333332,
                 0.3333333333333335, 0.13333333333333336, -0.33333333333333326, 0.6666666666666665,
                 0.6666666666666667},
                1, 2, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto rotation = Quat::fromXYZW(c.rotation.x, c.rotation.y, c.rotation.z, c.rotation.w);
        // Every case uses the same translation, and it must come out as 1, 2, 3 in the last column
        // whatever the rotation, since it is applied after the rotation and is not turned by it.
        expectMatrix(Matrix4x4::fromVec3Quat(Vec3::fromXYZ(1, 2, 3), rotation), c.expected);
        expectQuat(rotation, c.rotation);  // the operand is not normalised in place
    }
}

TEST(MatrixTest, AffineTranslationIsTheLastColumn) {
    auto m = m4({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    // The elements 4, 8 and 12 sit at indices 3, 7 and 11. The corner is 16 here, and the result
    // is not divided by it.
    expectVector(m->getAffineTranslation(), {4, 8, 12});
}

TEST(MatrixTest, AffineRotationChoosesTheLargestTermAndKeepsWNonNegative) {
    struct Case {
        const char* name;
        M3 block;
        Xyzw expected;
    };
    // The expected values follow from four sums over the diagonal, such as W = 1 + m00 + m11 +
    // m22, where the chosen component is half the root of its sum. All zeros give W = 1 and w =
    // 0.5; twice the identity gives W = 7 and w = 1.3228756555322951, so the result is not
    // normalised. In "X chosen", X = 1 + 1 + 0.6 + 0.6 = 3.2 beats W = 0.8, and x is about 0.894
    // before the flip.
    const Case cases[] = {
        {"identity", kIdentity3, {0, 0, 0, 1}},
        {"half turn about x", {1, 0, 0, 0, -1, 0, 0, 0, -1}, {1, 0, 0, 0}},
        {"half turn about y", {-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 1, 0, 0}},
        {"half turn about z", {-1, 0, 0, 0, -1, 0, 0, 0, 1}, {0, 0, 1, 0}},
        // W = Z = 2: the tie keeps W.
        {"quarter turn about z", {0, -1, 0, 1, 0, 0, 0, 0, 1}, {0, 0, 0.7071067811865476, 0.7071067811865476}},
        {"all zero", {0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0.5}},
        {"not a rotation", {2, 0, 0, 0, 2, 0, 0, 0, 2}, {0, 0, 0, 1.3228756555322951}},
        // Turns by more than a half turn: X, Y or Z is chosen with a negative w numerator, so the
        // sign of every component flips.
        {"X chosen", {1, 0, 0, 0, -0.6, 0.8, 0, -0.8, -0.6}, {-0.894427190999916, 0, 0, 0.447213595499958}},
        {"Y chosen", {-0.6, 0, -0.8, 0, 1, 0, 0.8, 0, -0.6}, {0, -0.894427190999916, 0, 0.447213595499958}},
        {"Z chosen", {-0.6, 0.8, 0, -0.8, -0.6, 0, 0, 0, 1}, {0, 0, -0.894427190999916, 0.447213595499958}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectQuat(m4(affine(c.block))->getAffineRotation(), c.expected);
        // The translation and the last row are not read.
        M4 cluttered = affine(c.block, 7, -8, 9);
        // NaN spreads through arithmetic, so reading even one of these four cells into the result
        // would spoil the comparison that follows.
        cluttered[12] = cluttered[13] = cluttered[14] = cluttered[15] = std::nan("");
        expectQuat(m4(cluttered)->getAffineRotation(), c.expected);
    }
    // A NaN W stays chosen, so every component is NaN.
    auto nan = m4(affine({std::nan(""), 0, 0, 0, 1, 0, 0, 0, 1}))->getAffineRotation();
    // NaN compares unequal to everything, itself included, so each component is tested with isnan
    // instead of being compared with an expected quaternion.
    EXPECT_TRUE(std::isnan(nan->x()) && std::isnan(nan->y()) && std::isnan(nan->z()) && std::isnan(nan->w()));
}

TEST(MatrixTest, RotationSurvivesTheRoundTripWithWNonNegative) {
    // A quaternion and its negative describe the same rotation, so the matrix cannot tell (0, 0,
    // -0.6, -0.8) from (0, 0, 0.6, 0.8). Reading it back yields the one whose w is not negative,
    // and a plain comparison with the input would fail.
    auto q = Matrix4x4::fromVec3Quat(Vec3::fromXYZ(0, 0, 0), Quat::fromXYZW(0, 0, -0.6, -0.8))->getAffineRotation();
    expectQuat(q, {0, 0, 0.6, 0.8});
}

// --- natives and operator functions ----------------------------------------------------------------

class MatrixNativesTest : public MathNativesTest {};

TEST_F(MatrixNativesTest, StaticNativesReadNumbersAndLists) {
    // Seven integers and two reals are mixed in one call, and the native must read both kinds as
    // doubles.
    expectMatrix(as<Matrix3x3>(callStatic("Math::Matrix3x3::fromRowMajor",
                                          {Any(1L), Any(2L), Any(3L), Any(4L), Any(5L), Any(6L), Any(7L), Any(8.0),
                                           Any(9.0)})),
                 kOneToNine);
    // Int elements are numbers; a fourth element of a row is ignored.
    expectMatrix(as<Matrix3x3>(callStatic("Math::Matrix3x3::fromRows",
                                          {list({Any(1L), Any(2L), Any(3L), Any(4L)}),
                                           list({Any(4.0), Any(5.0), Any(6.0)}), list({Any(7L), Any(8L), Any(9L)})})),
                 kOneToNine);
    expectMatrix(as<Matrix3x3>(callStatic("Math::Matrix3x3::fromColumns",
                                          {list({Any(1L), Any(2L), Any(3L)}), list({Any(4L), Any(5L), Any(6L)}),
                                           list({Any(7L), Any(8L), Any(9L)})})),
                 kOneToNineTransposed);
    expectMatrix(as<Matrix3x3>(callStatic("Math::Matrix3x3::diag", {Any(1L), Any(2.5), Any(3L)})),
                 {1, 0, 0, 0, 2.5, 0, 0, 0, 3});

    std::vector<Any> sixteen;
    for (long i = 1; i <= 16; ++i) {
        sixteen.emplace_back(i);
    }
    expectMatrix(as<Matrix4x4>(callStatic("Math::Matrix4x4::fromRowMajor", sixteen)),
                 {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    // The same list serves as all four arguments. As rows it gives four equal rows, as columns
    // four equal columns, so mixing up the two natives would show.
    const Any row = list({Any(1L), Any(2L), Any(3L), Any(4L)});
    expectMatrix(as<Matrix4x4>(callStatic("Math::Matrix4x4::fromRows", {row, row, row, row})),
                 {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4});
    expectMatrix(as<Matrix4x4>(callStatic("Math::Matrix4x4::fromColumns", {row, row, row, row})),
                 {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4});
    expectMatrix(as<Matrix4x4>(callStatic("Math::Matrix4x4::fromVec3Quat",
                                          {Any::fromObject(Vec3::fromXYZ(1, 2, 3)),
                                           Any::fromObject(Quat::fromXYZW(0, 0, 0, 1))})),
                 affine(kIdentity3, 1, 2, 3));
}

TEST_F(MatrixNativesTest, MemberNativesAreReachedThroughCallDynamic) {
    auto m = m4(affine({-1, 0, 0, 0, -1, 0, 0, 0, 1}, 4, 5, 6));
    // The transpose moves the translation from the last column to the last row, which then reads
    // 4, 5, 6, 1.
    expectMatrix(as<Matrix4x4>(m->callDynamic("transpose", {})),
                 {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1});
    auto copy = as<Matrix4x4>(m->callDynamic("copy", {}));
    EXPECT_NE(copy, m);
    expectMatrix(copy, affine({-1, 0, 0, 0, -1, 0, 0, 0, 1}, 4, 5, 6));
    expectVector(as<Vec3>(m->callDynamic("getAffineTranslation", {})), {4, 5, 6});
    // The block is a half turn about z, whose quaternion is (0, 0, 1, 0): w is exactly 0 here.
    expectQuat(as<Quat>(m->callDynamic("getAffineRotation", {})), {0, 0, 1, 0});
}

TEST_F(MatrixNativesTest, OperatorFunctionsApplyTheFreeOperators) {
    const Any a = Any::fromObject(m3(kOneToNine));
    const Any b = Any::fromObject(m3({0, 1, 0, 0, 0, 1, 1, 0, 0}));
    // The key holds the operator followed by the class of each operand, so one operator has a
    // separate entry for each pair of classes. The operands travel as objects inside Any.
    expectMatrix(as<Matrix3x3>(binary("Math::operator_+::Math.Matrix3x3::Math.Matrix3x3", a, b)),
                 {1, 3, 3, 4, 5, 7, 8, 8, 9});
    expectMatrix(as<Matrix3x3>(binary("Math::operator_-::Math.Matrix3x3::Math.Matrix3x3", a, b)),
                 {1, 1, 3, 4, 5, 5, 6, 8, 9});
    expectMatrix(as<Matrix3x3>(binary("Math::operator_*::Math.Matrix3x3::Math.Matrix3x3", a, b)),
                 {3, 1, 2, 6, 4, 5, 9, 7, 8});
    // Multiplying by the x axis picks out the first column of the matrix: 1, 4, 7.
    expectVector(as<Vec3>(binary("Math::operator_*::Math.Matrix3x3::Math.Vec3", a,
                                 Any::fromObject(Vec3::fromXYZ(1, 0, 0)))),
                 {1, 4, 7});

    const Any turn = Any::fromObject(m4(affine({0, -1, 0, 1, 0, 0, 0, 0, 1})));
    const Any shift = Any::fromObject(m4(affine(kIdentity3, 1, 0, 0)));
    expectMatrix(as<Matrix4x4>(binary("Math::operator_*::Math.Matrix4x4::Math.Matrix4x4", turn, shift)),
                 affine({0, -1, 0, 1, 0, 0, 0, 0, 1}, 0, 1, 0));
    expectMatrix(as<Matrix4x4>(binary("Math::operator_+::Math.Matrix4x4::Math.Matrix4x4", shift, shift)),
                 {2, 0, 0, 2, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2});
    expectMatrix(as<Matrix4x4>(binary("Math::operator_-::Math.Matrix4x4::Math.Matrix4x4", shift, shift)), M4{});
}

TEST_F(MatrixNativesTest, ArgumentsOfTheWrongKindLengthOrClassThrow) {
    const Any row = list({Any(1L), Any(2L), Any(3L)});
    const Any vector = Any::fromObject(Vec3::fromXYZ(1, 2, 3));
    const Any m = Any::fromObject(m3(kOneToNine));
    // Each entry pairs a call with the exact message it must raise. The last one hands a Matrix3x3
    // straight to the copy wrapper of Matrix4x4, so the wrapper's own check of its receiver is
    // what answers.
    const Testing::ErrorCase cases[] = {
        {"string for a real",
         [&] { return callStatic("Math::Matrix3x3::diag", {Any(1.0), Any::fromString("2"), Any(3.0)}); },
         "Any does not represent a Real"},
        {"string element beyond the dimension",
         [&] {
             // A fourth number would be ignored, but a fourth element that is no number still
             // throws: the elements are converted before the surplus is dropped.
             return callStatic("Math::Matrix3x3::fromRows",
                               {row, list({Any(1L), Any(2L), Any(3L), Any::fromString("x")}), row});
         },
         "Any does not represent a Real"},
        {"number for a list", [&] { return callStatic("Math::Matrix3x3::fromColumns", {row, Any(1.0), row}); },
         "Any does not represent an Array"},
        {"short list", [&] { return callStatic("Math::Matrix3x3::fromRows", {row, row, list({Any(1L)})}); },
         "Math.Matrix3x3.fromRows: row 2 has 1 element, needs 3"},
        {"too few", [&] { return callStatic("Math::Matrix3x3::fromRows", {row, row}); },
         "Math.Matrix3x3.fromRows needs 3 arguments, got 2"},
        {"real for an object", [&] { return callStatic("Math::Matrix4x4::fromVec3Quat", {Any(1.0), vector}); },
         "Any does not represent an Object"},
        {"Vec3 for a Quat", [&] { return callStatic("Math::Matrix4x4::fromVec3Quat", {vector, vector}); },
         "Math.Matrix4x4.fromVec3Quat: argument rotation is not a Math.Quat"},
        {"Vec2 for a Vec3",
         [&] {
             // The caller picks the function by its key, so nothing before the native has compared
             // the operand with the class in that key; the native must refuse the Vec2 by itself.
             return binary("Math::operator_*::Math.Matrix3x3::Math.Vec3", m, Any::fromObject(Vec2::fromXY(1, 2)));
         },
         "Math::operator_*::Math.Matrix3x3::Math.Vec3: argument v is not a Math.Vec3"},
        {"receiver of another class", [&] { return Math_Matrix4x4_wrapper_copy(m.asObject().get(), {}); },
         "Math.Matrix4x4.copy called on an object that is not a Math.Matrix4x4"},
    };
    Testing::expectRuntimeErrors(cases);
}

}  // namespace
}  // namespace Quarn::Math
