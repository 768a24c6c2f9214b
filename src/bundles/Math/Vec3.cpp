// The natives and operators of Math.Vec3. Every operation returns a new vector and leaves its
// operands alone; the arithmetic is that of Plain.h.
#include "bundles/Math/Vec3.h"

#include "bundles/Math/PlainObjects.h"

namespace Quarn::Math {

using Plain::objectOf;
using Plain::valueOf;

std::shared_ptr<Vec3> Vec3::fromXYZ(double x, double y, double z) {
    auto vector = std::make_shared<Vec3>();
    vector->x_ = x;
    vector->y_ = y;
    vector->z_ = z;
    return vector;
}

std::shared_ptr<Vec3> Vec3::X_AXIS() {
    return fromXYZ(1, 0, 0);
}

std::shared_ptr<Vec3> Vec3::Y_AXIS() {
    return fromXYZ(0, 1, 0);
}

std::shared_ptr<Vec3> Vec3::Z_AXIS() {
    return fromXYZ(0, 0, 1);
}

double Vec3::length() const {
    return Plain::length(valueOf(*this));
}

// Multiplies by the reciprocal of the length (not a division by it); a zero vector is copied.
std::shared_ptr<Vec3> Vec3::normal() const {
    return objectOf(Plain::normal(valueOf(*this)));
}

double Vec3::dot(std::shared_ptr<Vec3> other) const {
    return Plain::dot(valueOf(*this), valueOf(*other));
}

std::shared_ptr<Vec3> Vec3::cross(std::shared_ptr<Vec3> other) const {
    return objectOf(Plain::cross(valueOf(*this), valueOf(*other)));
}

// Crosses with the axis along the smallest component; ties go to the later axis (Z before Y
// before X), and comparisons with NaN are false.
std::shared_ptr<Vec3> Vec3::getOrthogonalUnitVector() const {
    return objectOf(Plain::orthogonalUnit(valueOf(*this)));
}

// The signed angle from a to b: positive when a, b and the reference turn right-handed.
double Vec3::angleBetweenVectors(std::shared_ptr<Vec3> a, std::shared_ptr<Vec3> b, std::shared_ptr<Vec3> reference) {
    return Plain::angleBetween(valueOf(*a), valueOf(*b), valueOf(*reference));
}

}  // namespace Quarn::Math

using Quarn::Math::Vec3;
using Quarn::Math::Plain::objectOf;
using Quarn::Math::Plain::valueOf;

std::shared_ptr<Vec3> operator+(const std::shared_ptr<Vec3>& a, const std::shared_ptr<Vec3>& b) {
    return objectOf(valueOf(*a) + valueOf(*b));
}

std::shared_ptr<Vec3> operator-(const std::shared_ptr<Vec3>& a, const std::shared_ptr<Vec3>& b) {
    return objectOf(valueOf(*a) - valueOf(*b));
}

std::shared_ptr<Vec3> operator*(double s, const std::shared_ptr<Vec3>& v) {
    return objectOf(valueOf(*v) * s);
}

std::shared_ptr<Vec3> operator*(const std::shared_ptr<Vec3>& v, double s) {
    return objectOf(valueOf(*v) * s);
}

double operator*(const std::shared_ptr<Vec3>& a, const std::shared_ptr<Vec3>& b) {
    return a->dot(b);
}

std::shared_ptr<Vec3> operator/(const std::shared_ptr<Vec3>& v, double s) {
    return objectOf(valueOf(*v) / s);
}

std::shared_ptr<Vec3> operator-(const std::shared_ptr<Vec3>& v) {
    return objectOf(-valueOf(*v));
}
