// The natives of Math.Matrix4x4. Their bodies are still to be written: each throws when called.
#include "bundles/Math/Matrix4x4.h"
#include "bundles/Math/NotImplementedYet.h"
#include "bundles/Math/Quat.h"
#include "bundles/Math/Vec3.h"

namespace Quarn::Math {

std::shared_ptr<Matrix4x4> Matrix4x4::fromRowMajor(double, double, double, double, double, double, double, double, double, double, double, double, double, double, double, double) {
    notImplementedYet("Math.Matrix4x4.fromRowMajor");
}

std::shared_ptr<Matrix4x4> Matrix4x4::fromRows(std::vector<double>, std::vector<double>, std::vector<double>, std::vector<double>) {
    notImplementedYet("Math.Matrix4x4.fromRows");
}

std::shared_ptr<Matrix4x4> Matrix4x4::fromColumns(std::vector<double>, std::vector<double>, std::vector<double>, std::vector<double>) {
    notImplementedYet("Math.Matrix4x4.fromColumns");
}

std::shared_ptr<Matrix4x4> Matrix4x4::fromVec3Quat(std::shared_ptr<Vec3>, std::shared_ptr<Quat>) {
    notImplementedYet("Math.Matrix4x4.fromVec3Quat");
}

std::shared_ptr<Matrix4x4> Matrix4x4::transpose() const {
    notImplementedYet("Math.Matrix4x4.transpose");
}

std::shared_ptr<Matrix4x4> Matrix4x4::copy() const {
    notImplementedYet("Math.Matrix4x4.copy");
}

std::shared_ptr<Vec3> Matrix4x4::getAffineTranslation() const {
    notImplementedYet("Math.Matrix4x4.getAffineTranslation");
}

std::shared_ptr<Quat> Matrix4x4::getAffineRotation() const {
    notImplementedYet("Math.Matrix4x4.getAffineRotation");
}

}  // namespace Quarn::Math

using Quarn::Math::notImplementedYet;

std::shared_ptr<Quarn::Math::Matrix4x4> operator+(const std::shared_ptr<Quarn::Math::Matrix4x4>&, const std::shared_ptr<Quarn::Math::Matrix4x4>&) {
    notImplementedYet("Math operator+ (Matrix4x4, Matrix4x4)");
}

std::shared_ptr<Quarn::Math::Matrix4x4> operator-(const std::shared_ptr<Quarn::Math::Matrix4x4>&, const std::shared_ptr<Quarn::Math::Matrix4x4>&) {
    notImplementedYet("Math operator- (Matrix4x4, Matrix4x4)");
}

std::shared_ptr<Quarn::Math::Matrix4x4> operator*(const std::shared_ptr<Quarn::Math::Matrix4x4>&, const std::shared_ptr<Quarn::Math::Matrix4x4>&) {
    notImplementedYet("Math operator* (Matrix4x4, Matrix4x4)");
}
