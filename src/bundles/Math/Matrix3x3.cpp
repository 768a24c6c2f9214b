// The natives and operators of Math.Matrix3x3. Matrices are stored row by row and act on column
// vectors; every operation returns a new matrix (or vector) and leaves its operands alone.
// Arithmetic is plain IEEE double arithmetic, summed in the order written.
#include "bundles/Math/Matrix3x3.h"

#include <array>

#include "bundles/Math/MathValues.h"
#include "bundles/Math/SquareMatrix.h"
#include "bundles/Math/Vec3.h"

namespace Quarn::Math {

namespace {

// The element accessors in storage order: index r * 3 + c is row r, column c.
constexpr std::array<double (Matrix3x3::*)() const, 9> kAccessors = {
    &Matrix3x3::e00, &Matrix3x3::e01, &Matrix3x3::e02,  //
    &Matrix3x3::e10, &Matrix3x3::e11, &Matrix3x3::e12,  //
    &Matrix3x3::e20, &Matrix3x3::e21, &Matrix3x3::e22,
};

using Square = SquareMatrix<Matrix3x3, 3, kAccessors>;

}  // namespace

std::shared_ptr<Matrix3x3> Matrix3x3::fromRowMajor(double e00, double e01, double e02, double e10, double e11,
                                                   double e12, double e20, double e21, double e22) {
    auto matrix = std::make_shared<Matrix3x3>();
    matrix->e00_ = e00;
    matrix->e01_ = e01;
    matrix->e02_ = e02;
    matrix->e10_ = e10;
    matrix->e11_ = e11;
    matrix->e12_ = e12;
    matrix->e20_ = e20;
    matrix->e21_ = e21;
    matrix->e22_ = e22;
    return matrix;
}

// Element c of row vector r becomes (r, c); numbers beyond the third of a row are ignored.
std::shared_ptr<Matrix3x3> Matrix3x3::fromRows(std::vector<double> row0, std::vector<double> row1,
                                               std::vector<double> row2) {
    Square::requireLength({&row0, &row1, &row2}, "Math.Matrix3x3.fromRows", "row");
    return fromRowMajor(row0[0], row0[1], row0[2], row1[0], row1[1], row1[2], row2[0], row2[1], row2[2]);
}

// Element r of column vector c becomes (r, c); numbers beyond the third of a column are ignored.
std::shared_ptr<Matrix3x3> Matrix3x3::fromColumns(std::vector<double> column0, std::vector<double> column1,
                                                  std::vector<double> column2) {
    Square::requireLength({&column0, &column1, &column2}, "Math.Matrix3x3.fromColumns", "column");
    return fromRowMajor(column0[0], column1[0], column2[0], column0[1], column1[1], column2[1], column0[2],
                        column1[2], column2[2]);
}

std::shared_ptr<Matrix3x3> Matrix3x3::diag(double d0, double d1, double d2) {
    return fromRowMajor(d0, 0, 0, 0, d1, 0, 0, 0, d2);
}

}  // namespace Quarn::Math

using Quarn::Math::Matrix3x3;
using Quarn::Math::need;
using Quarn::Math::Square;
using Quarn::Math::Vec3;

namespace {

constexpr const char* kPlus = "Math operator+ (Matrix3x3, Matrix3x3)";
constexpr const char* kMinus = "Math operator- (Matrix3x3, Matrix3x3)";
constexpr const char* kTimes = "Math operator* (Matrix3x3, Matrix3x3)";
constexpr const char* kTimesVector = "Math operator* (Matrix3x3, Vec3)";

}  // namespace

std::shared_ptr<Matrix3x3> operator+(const std::shared_ptr<Matrix3x3>& a, const std::shared_ptr<Matrix3x3>& b) {
    const Matrix3x3& left = need(a, kPlus, "the left operand");
    const Matrix3x3& right = need(b, kPlus, "the right operand");
    return Square::elementwise(left, right, [](double x, double y) { return x + y; });
}

std::shared_ptr<Matrix3x3> operator-(const std::shared_ptr<Matrix3x3>& a, const std::shared_ptr<Matrix3x3>& b) {
    const Matrix3x3& left = need(a, kMinus, "the left operand");
    const Matrix3x3& right = need(b, kMinus, "the right operand");
    return Square::elementwise(left, right, [](double x, double y) { return x - y; });
}

std::shared_ptr<Matrix3x3> operator*(const std::shared_ptr<Matrix3x3>& a, const std::shared_ptr<Matrix3x3>& b) {
    return Square::product(need(a, kTimes, "the left operand"), need(b, kTimes, "the right operand"));
}

// Each row dotted with the column vector v.
std::shared_ptr<Vec3> operator*(const std::shared_ptr<Matrix3x3>& m, const std::shared_ptr<Vec3>& v) {
    const Matrix3x3& matrix = need(m, kTimesVector, "the left operand");
    const Vec3& vector = need(v, kTimesVector, "the right operand");
    const double x = vector.x();
    const double y = vector.y();
    const double z = vector.z();
    return Vec3::fromXYZ((matrix.e00() * x + matrix.e01() * y) + matrix.e02() * z,
                         (matrix.e10() * x + matrix.e11() * y) + matrix.e12() * z,
                         (matrix.e20() * x + matrix.e21() * y) + matrix.e22() * z);
}
