// The natives and operators of Math.Vec2: those of Math.Vec3 without the z terms. Every
// operation returns a new vector and leaves its operands alone.
#include "bundles/Math/Vec2.h"

#include <cmath>

namespace Quarn::Math {

std::shared_ptr<Vec2> Vec2::fromXY(double x, double y) {
    auto vector = std::make_shared<Vec2>();
    vector->x_ = x;
    vector->y_ = y;
    return vector;
}

std::shared_ptr<Vec2> Vec2::X_AXIS() {
    return fromXY(1, 0);
}

std::shared_ptr<Vec2> Vec2::Y_AXIS() {
    return fromXY(0, 1);
}

double Vec2::length() const {
    return std::sqrt(x_ * x_ + y_ * y_);
}

// Multiplies by the reciprocal of the length (not a division by it); a zero vector is copied.
std::shared_ptr<Vec2> Vec2::normal() const {
    const double length = this->length();
    if (length == 0) {
        return fromXY(x_, y_);
    }
    const double reciprocal = 1 / length;
    return fromXY(x_ * reciprocal, y_ * reciprocal);
}

double Vec2::dot(std::shared_ptr<Vec2> other) const {
    return x_ * other->x_ + y_ * other->y_;
}

}  // namespace Quarn::Math

using Quarn::Math::Vec2;

std::shared_ptr<Vec2> operator+(const std::shared_ptr<Vec2>& a, const std::shared_ptr<Vec2>& b) {
    return Vec2::fromXY(a->x() + b->x(), a->y() + b->y());
}

std::shared_ptr<Vec2> operator-(const std::shared_ptr<Vec2>& a, const std::shared_ptr<Vec2>& b) {
    return Vec2::fromXY(a->x() - b->x(), a->y() - b->y());
}

std::shared_ptr<Vec2> operator*(double s, const std::shared_ptr<Vec2>& v) {
    return Vec2::fromXY(v->x() * s, v->y() * s);
}

std::shared_ptr<Vec2> operator*(const std::shared_ptr<Vec2>& v, double s) {
    return Vec2::fromXY(v->x() * s, v->y() * s);
}

double operator*(const std::shared_ptr<Vec2>& a, const std::shared_ptr<Vec2>& b) {
    return a->dot(b);
}

std::shared_ptr<Vec2> operator/(const std::shared_ptr<Vec2>& v, double s) {
    return Vec2::fromXY(v->x() / s, v->y() / s);
}

std::shared_ptr<Vec2> operator-(const std::shared_ptr<Vec2>& v) {
    return Vec2::fromXY(-v->x(), -v->y());
}
