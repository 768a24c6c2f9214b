// The natives and operators of Math.Matrix4x4. Matrices are stored row by row and act on column
// vectors; as an affine transform the upper-left 3x3 block is the rotation and the last column
// the translation. Every operation returns a new object and leaves its operands alone;
// arithmetic is plain IEEE double arithmetic, summed in the order written.
#include "bundles/Math/Matrix4x4.h"

#include <array>
#include <cmath>
#include <cstddef>

#include "bundles/Math/Quat.h"
#include "bundles/Math/MathValues.h"
#include "bundles/Math/PlainObjects.h"
#include "bundles/Math/SquareMatrix.h"
#include "bundles/Math/Vec3.h"

namespace Quarn::Math {

namespace {

// The element accessors in storage order: index r * 4 + c is row r, column c.
constexpr std::array<double (Matrix4x4::*)() const, 16> kAccessors = {
    &Matrix4x4::e00, &Matrix4x4::e01, &Matrix4x4::e02, &Matrix4x4::e03,  //
    &Matrix4x4::e10, &Matrix4x4::e11, &Matrix4x4::e12, &Matrix4x4::e13,  //
    &Matrix4x4::e20, &Matrix4x4::e21, &Matrix4x4::e22, &Matrix4x4::e23,  //
    &Matrix4x4::e30, &Matrix4x4::e31, &Matrix4x4::e32, &Matrix4x4::e33,
};

using Square = SquareMatrix<Matrix4x4, 4, kAccessors>;
constexpr std::size_t kSize = Square::size;

}  // namespace

std::shared_ptr<Matrix4x4> Matrix4x4::fromRowMajor(double e00, double e01, double e02, double e03, double e10,
                                                   double e11, double e12, double e13, double e20, double e21,
                                                   double e22, double e23, double e30, double e31, double e32,
                                                   double e33) {
    auto matrix = std::make_shared<Matrix4x4>();
    matrix->e00_ = e00;
    matrix->e01_ = e01;
    matrix->e02_ = e02;
    matrix->e03_ = e03;
    matrix->e10_ = e10;
    matrix->e11_ = e11;
    matrix->e12_ = e12;
    matrix->e13_ = e13;
    matrix->e20_ = e20;
    matrix->e21_ = e21;
    matrix->e22_ = e22;
    matrix->e23_ = e23;
    matrix->e30_ = e30;
    matrix->e31_ = e31;
    matrix->e32_ = e32;
    matrix->e33_ = e33;
    return matrix;
}

// Element c of row vector r becomes (r, c); numbers beyond the fourth of a row are ignored.
std::shared_ptr<Matrix4x4> Matrix4x4::fromRows(std::vector<double> row0, std::vector<double> row1,
                                               std::vector<double> row2, std::vector<double> row3) {
    Square::requireLength({&row0, &row1, &row2, &row3}, "Math.Matrix4x4.fromRows", "row");
    const std::array<const std::vector<double>*, kSize> rows = {&row0, &row1, &row2, &row3};
    return Square::generate([&](std::size_t r, std::size_t c) { return (*rows[r])[c]; });
}

// Element r of column vector c becomes (r, c); numbers beyond the fourth of a column are ignored.
std::shared_ptr<Matrix4x4> Matrix4x4::fromColumns(std::vector<double> column0, std::vector<double> column1,
                                                  std::vector<double> column2, std::vector<double> column3) {
    Square::requireLength({&column0, &column1, &column2, &column3}, "Math.Matrix4x4.fromColumns", "column");
    const std::array<const std::vector<double>*, kSize> columns = {&column0, &column1, &column2, &column3};
    return Square::generate([&](std::size_t r, std::size_t c) { return (*columns[c])[r]; });
}

// The affine matrix that rotates by the normalised rotation and then translates. A rotation of
// length 0 (or NaN) is used as it is, which gives the identity block.
std::shared_ptr<Matrix4x4> Matrix4x4::fromVec3Quat(std::shared_ptr<Vec3> translation, std::shared_ptr<Quat> rotation) {
    const char* native = "Math.Matrix4x4.fromVec3Quat";
    const Vec3& t = need(translation, native, "argument translation");
    const Quat& r = need(rotation, native, "argument rotation");
    return Square::fromElements(Plain::affineMatrix(Plain::valueOf(t), Plain::valueOf(r)));
}

std::shared_ptr<Matrix4x4> Matrix4x4::transpose() const {
    const Square::Elements elements = Square::elementsOf(*this);
    return Square::generate([&](std::size_t r, std::size_t c) { return elements[c * kSize + r]; });
}

std::shared_ptr<Matrix4x4> Matrix4x4::copy() const {
    return Square::fromElements(Square::elementsOf(*this));
}

std::shared_ptr<Vec3> Matrix4x4::getAffineTranslation() const {
    return Vec3::fromXYZ(e03_, e13_, e23_);
}

// Reads only the upper-left 3x3 block; the result is not normalised.
std::shared_ptr<Quat> Matrix4x4::getAffineRotation() const {
    return Plain::objectOf(Plain::rotationOfBlock(Square::elementsOf(*this)));
}

}  // namespace Quarn::Math

using Quarn::Math::Matrix4x4;
using Quarn::Math::need;
using Quarn::Math::Square;

namespace {

constexpr const char* kPlus = "Math operator+ (Matrix4x4, Matrix4x4)";
constexpr const char* kMinus = "Math operator- (Matrix4x4, Matrix4x4)";
constexpr const char* kTimes = "Math operator* (Matrix4x4, Matrix4x4)";

}  // namespace

std::shared_ptr<Matrix4x4> operator+(const std::shared_ptr<Matrix4x4>& a, const std::shared_ptr<Matrix4x4>& b) {
    const Matrix4x4& left = need(a, kPlus, "the left operand");
    const Matrix4x4& right = need(b, kPlus, "the right operand");
    return Square::elementwise(left, right, [](double x, double y) { return x + y; });
}

std::shared_ptr<Matrix4x4> operator-(const std::shared_ptr<Matrix4x4>& a, const std::shared_ptr<Matrix4x4>& b) {
    const Matrix4x4& left = need(a, kMinus, "the left operand");
    const Matrix4x4& right = need(b, kMinus, "the right operand");
    return Square::elementwise(left, right, [](double x, double y) { return x - y; });
}

std::shared_ptr<Matrix4x4> operator*(const std::shared_ptr<Matrix4x4>& a, const std::shared_ptr<Matrix4x4>& b) {
    return Square::product(need(a, kTimes, "the left operand"), need(b, kTimes, "the right operand"));
}
