// The natives of Math.Matrix3x3. Their bodies are still to be written: each throws when called.
#include "bundles/Math/Matrix3x3.h"
#include "bundles/Math/NotImplementedYet.h"
#include "bundles/Math/Vec3.h"

namespace Quarn::Math {

std::shared_ptr<Matrix3x3> Matrix3x3::fromRowMajor(double, double, double, double, double, double, double, double, double) {
    notImplementedYet("Math.Matrix3x3.fromRowMajor");
}

std::shared_ptr<Matrix3x3> Matrix3x3::fromRows(std::vector<double>, std::vector<double>, std::vector<double>) {
    notImplementedYet("Math.Matrix3x3.fromRows");
}

std::shared_ptr<Matrix3x3> Matrix3x3::fromColumns(std::vector<double>, std::vector<double>, std::vector<double>) {
    notImplementedYet("Math.Matrix3x3.fromColumns");
}

std::shared_ptr<Matrix3x3> Matrix3x3::diag(double, double, double) {
    notImplementedYet("Math.Matrix3x3.diag");
}

}  // namespace Quarn::Math

using Quarn::Math::notImplementedYet;

std::shared_ptr<Quarn::Math::Matrix3x3> operator+(const std::shared_ptr<Quarn::Math::Matrix3x3>&, const std::shared_ptr<Quarn::Math::Matrix3x3>&) {
    notImplementedYet("Math operator+ (Matrix3x3, Matrix3x3)");
}

std::shared_ptr<Quarn::Math::Matrix3x3> operator-(const std::shared_ptr<Quarn::Math::Matrix3x3>&, const std::shared_ptr<Quarn::Math::Matrix3x3>&) {
    notImplementedYet("Math operator- (Matrix3x3, Matrix3x3)");
}

std::shared_ptr<Quarn::Math::Matrix3x3> operator*(const std::shared_ptr<Quarn::Math::Matrix3x3>&, const std::shared_ptr<Quarn::Math::Matrix3x3>&) {
    notImplementedYet("Math operator* (Matrix3x3, Matrix3x3)");
}

std::shared_ptr<Quarn::Math::Vec3> operator*(const std::shared_ptr<Quarn::Math::Matrix3x3>&, const std::shared_ptr<Quarn::Math::Vec3>&) {
    notImplementedYet("Math operator* (Matrix3x3, Vec3)");
}
