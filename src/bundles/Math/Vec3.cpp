// The natives and operators of Math.Vec3. Every operation returns a new vector and leaves its
// operands alone; arithmetic is plain IEEE double arithmetic in the order written.
#include "bundles/Math/Vec3.h"

#include <cmath>

namespace Quarn::Math {

namespace {

// Below this length (2^-26) a vector counts as zero in angleBetweenVectors.
constexpr double kZeroLength = 1.4901161193847656e-08;

}  // namespace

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
    return std::sqrt((x_ * x_ + y_ * y_) + z_ * z_);
}

// Multiplies by the reciprocal of the length (not a division by it); a zero vector is copied.
std::shared_ptr<Vec3> Vec3::normal() const {
    const double length = this->length();
    if (length == 0) {
        return fromXYZ(x_, y_, z_);
    }
    const double reciprocal = 1 / length;
    return fromXYZ(x_ * reciprocal, y_ * reciprocal, z_ * reciprocal);
}

double Vec3::dot(std::shared_ptr<Vec3> other) const {
    return (x_ * other->x_ + y_ * other->y_) + z_ * other->z_;
}

std::shared_ptr<Vec3> Vec3::cross(std::shared_ptr<Vec3> other) const {
    return fromXYZ(y_ * other->z_ - z_ * other->y_, z_ * other->x_ - x_ * other->z_, x_ * other->y_ - y_ * other->x_);
}

// Crosses with the axis along the smallest component; ties go to the later axis (Z before Y
// before X), and comparisons with NaN are false.
std::shared_ptr<Vec3> Vec3::getOrthogonalUnitVector() const {
    const double ax = std::fabs(x_);
    const double ay = std::fabs(y_);
    const double az = std::fabs(z_);
    std::shared_ptr<Vec3> axis;
    if (ay > ax) {
        axis = az > ax ? X_AXIS() : Z_AXIS();
    } else {
        axis = az > ay ? Y_AXIS() : Z_AXIS();
    }
    return cross(axis)->normal();
}

// The signed angle from a to b: positive when a, b and the reference turn right-handed.
double Vec3::angleBetweenVectors(std::shared_ptr<Vec3> a, std::shared_ptr<Vec3> b, std::shared_ptr<Vec3> reference) {
    if (a->length() < kZeroLength || b->length() < kZeroLength) {
        return 0.0;
    }
    const auto na = a->normal();
    const auto nb = b->normal();
    double cosine = na->dot(nb);
    if (cosine < -1) {
        cosine = -1;
    } else if (cosine > 1) {
        cosine = 1;
    }
    const double angle = std::acos(cosine);
    return na->cross(nb)->dot(std::move(reference)) < 0 ? -angle : angle;
}

}  // namespace Quarn::Math

using Quarn::Math::Vec3;

std::shared_ptr<Vec3> operator+(const std::shared_ptr<Vec3>& a, const std::shared_ptr<Vec3>& b) {
    return Vec3::fromXYZ(a->x() + b->x(), a->y() + b->y(), a->z() + b->z());
}

std::shared_ptr<Vec3> operator-(const std::shared_ptr<Vec3>& a, const std::shared_ptr<Vec3>& b) {
    return Vec3::fromXYZ(a->x() - b->x(), a->y() - b->y(), a->z() - b->z());
}

std::shared_ptr<Vec3> operator*(double s, const std::shared_ptr<Vec3>& v) {
    return Vec3::fromXYZ(v->x() * s, v->y() * s, v->z() * s);
}

std::shared_ptr<Vec3> operator*(const std::shared_ptr<Vec3>& v, double s) {
    return Vec3::fromXYZ(v->x() * s, v->y() * s, v->z() * s);
}

double operator*(const std::shared_ptr<Vec3>& a, const std::shared_ptr<Vec3>& b) {
    return a->dot(b);
}

std::shared_ptr<Vec3> operator/(const std::shared_ptr<Vec3>& v, double s) {
    return Vec3::fromXYZ(v->x() / s, v->y() / s, v->z() / s);
}

std::shared_ptr<Vec3> operator-(const std::shared_ptr<Vec3>& v) {
    return Vec3::fromXYZ(-v->x(), -v->y(), -v->z());
}
