// The natives and operators of Math.Quat, the quaternion w + x·i + y·j + z·k with the scalar part
// stored last. Every operation returns a new quaternion (only `normal` of a quaternion without a
// length hands back its argument) and leaves its operands alone; nothing normalises implicitly.
// Arithmetic is plain IEEE double arithmetic in the order written: results are pinned to the bit.
#include "bundles/Math/Quat.h"

#include <cmath>

#include "bundles/Math/MathValues.h"
#include "bundles/Math/Vec3.h"

namespace Quarn::Math {

namespace {

// Below this length (2^-52) an axis or a cross product counts as zero.
constexpr double kTinyLength = 2.220446049250313e-16;

// The Hamilton product a ⊗ b: as rotations, b applies first and then a.
std::shared_ptr<Quat> hamilton(const Quat& a, const Quat& b) {
    return Quat::fromXYZW(a.w() * b.x() + a.x() * b.w() + a.y() * b.z() - a.z() * b.y(),
                          a.w() * b.y() - a.x() * b.z() + a.y() * b.w() + a.z() * b.x(),
                          a.w() * b.z() + a.x() * b.y() - a.y() * b.x() + a.z() * b.w(),
                          a.w() * b.w() - a.x() * b.x() - a.y() * b.y() - a.z() * b.z());
}

// The squared norm, summed x, y, z, w in that order.
double squaredNorm(const Quat& q) {
    return ((q.x() * q.x() + q.y() * q.y()) + q.z() * q.z()) + q.w() * q.w();
}

// max and min in which a NaN operand yields the other operand, so a NaN cosine becomes -1.
double clampCosine(double cosine) {
    return std::fmin(1.0, std::fmax(-1.0, cosine));
}

}  // namespace

std::shared_ptr<Quat> Quat::fromXYZW(double x, double y, double z, double w) {
    auto quat = std::make_shared<Quat>();
    quat->x_ = x;
    quat->y_ = y;
    quat->z_ = z;
    quat->w_ = w;
    return quat;
}

// The vector part of q ⊗ (v, 0) ⊗ conj(q). The conjugate stands in for the inverse, so a
// quaternion of norm n scales the turned vector by n².
std::shared_ptr<Vec3> Quat::rotate(std::shared_ptr<Vec3> v) const {
    const Vec3& vector = need(v, "Math.Quat.rotate", "argument v");
    const double vx = vector.x();
    const double vy = vector.y();
    const double vz = vector.z();
    const double tx = w_ * vx + y_ * vz - z_ * vy;
    const double ty = w_ * vy + z_ * vx - x_ * vz;
    const double tz = w_ * vz + x_ * vy - y_ * vx;
    const double tw = -(x_ * vx) - y_ * vy - z_ * vz;
    return Vec3::fromXYZ(-x_ * tw + w_ * tx - z_ * ty + y_ * tz,
                         -y_ * tw + z_ * tx + w_ * ty - x_ * tz,
                         -z_ * tw - y_ * tx + x_ * ty + w_ * tz);
}

std::shared_ptr<Quat> Quat::conj() const {
    return fromXYZW(-x_, -y_, -z_, w_);
}

// The conjugate divided by the squared norm; the zero quaternion gives NaN throughout.
std::shared_ptr<Quat> Quat::inverse() const {
    const double n = squaredNorm(*this);
    return fromXYZW(-x_ / n, -y_ / n, -z_ / n, w_ / n);
}

// The turn by angle about the axis, which need not be of unit length. An axis shorter than 2^-52
// gives the identity; a NaN length does not count as short.
std::shared_ptr<Quat> Quat::angleAxis(double angle, std::shared_ptr<Vec3> axis) {
    const Vec3& a = need(axis, "Math.Quat.angleAxis", "argument axis");
    const double length = a.length();
    if (length < kTinyLength) {
        return fromXYZW(0, 0, 0, 1);
    }
    const double reciprocal = 1 / length;
    const double half = angle * 0.5;
    const double s = std::sin(half);
    const double c = std::cos(half);
    return fromXYZW((a.x() * s) * reciprocal, (a.y() * s) * reciprocal, (a.z() * s) * reciprocal, c);
}

// The turn about from × to that takes the direction of from onto that of to. When the cross
// product is shorter than 2^-52 the vectors are parallel (identity), or antiparallel or zero
// (half turn about a unit vector orthogonal to from, which is zero when from is zero).
std::shared_ptr<Quat> Quat::fromTo(std::shared_ptr<Vec3> from, std::shared_ptr<Vec3> to) {
    const Vec3& f = need(from, "Math.Quat.fromTo", "argument from");
    need(to, "Math.Quat.fromTo", "argument to");
    const double lengthFrom = f.length();
    const double lengthTo = to->length();
    const auto axis = f.cross(to);
    if (axis->length() < kTinyLength) {
        if (f.dot(to) > 0) {
            return fromXYZW(0, 0, 0, 1);
        }
        const auto orthogonal = f.getOrthogonalUnitVector();
        return fromXYZW(orthogonal->x(), orthogonal->y(), orthogonal->z(), 0);
    }
    const double cosine = clampCosine(f.dot(to) / (lengthFrom * lengthTo));
    return angleAxis(std::acos(cosine), axis);
}

// Multiplies by the reciprocal of the length. Without a length (zero or NaN) the argument itself
// is returned, the one case in which no new quaternion is made.
std::shared_ptr<Quat> Quat::normal(std::shared_ptr<Quat> q) {
    const Quat& quat = need(q, "Math.Quat.normal", "argument q");
    const double length = std::sqrt(squaredNorm(quat));
    if (!(length > 0)) {
        return q;
    }
    const double reciprocal = 1 / length;
    return fromXYZW(quat.x_ * reciprocal, quat.y_ * reciprocal, quat.z_ * reciprocal, quat.w_ * reciprocal);
}

}  // namespace Quarn::Math

using Quarn::Math::hamilton;
using Quarn::Math::need;
using Quarn::Math::Quat;

std::shared_ptr<Quat> operator*(const std::shared_ptr<Quat>& q, double s) {
    const Quat& a = need(q, "Math operator* (Quat, Real)", "operand q");
    return Quat::fromXYZW(a.x() * s, a.y() * s, a.z() * s, a.w() * s);
}

std::shared_ptr<Quat> operator*(double s, const std::shared_ptr<Quat>& q) {
    const Quat& a = need(q, "Math operator* (Real, Quat)", "operand q");
    return Quat::fromXYZW(a.x() * s, a.y() * s, a.z() * s, a.w() * s);
}

std::shared_ptr<Quat> operator*(const std::shared_ptr<Quat>& a, const std::shared_ptr<Quat>& b) {
    const char* operation = "Math operator* (Quat, Quat)";
    return hamilton(need(a, operation, "operand a"), need(b, operation, "operand b"));
}

std::shared_ptr<Quat> operator/(const std::shared_ptr<Quat>& q, double s) {
    const Quat& a = need(q, "Math operator/ (Quat, Real)", "operand q");
    return Quat::fromXYZW(a.x() / s, a.y() / s, a.z() / s, a.w() / s);
}

// a ⊗ inverse(b).
std::shared_ptr<Quat> operator/(const std::shared_ptr<Quat>& a, const std::shared_ptr<Quat>& b) {
    const char* operation = "Math operator/ (Quat, Quat)";
    const Quat& left = need(a, operation, "operand a");
    return hamilton(left, *need(b, operation, "operand b").inverse());
}

std::shared_ptr<Quat> operator+(const std::shared_ptr<Quat>& a, const std::shared_ptr<Quat>& b) {
    const char* operation = "Math operator+ (Quat, Quat)";
    const Quat& l = need(a, operation, "operand a");
    const Quat& r = need(b, operation, "operand b");
    return Quat::fromXYZW(l.x() + r.x(), l.y() + r.y(), l.z() + r.z(), l.w() + r.w());
}

std::shared_ptr<Quat> operator-(const std::shared_ptr<Quat>& a, const std::shared_ptr<Quat>& b) {
    const char* operation = "Math operator- (Quat, Quat)";
    const Quat& l = need(a, operation, "operand a");
    const Quat& r = need(b, operation, "operand b");
    return Quat::fromXYZW(l.x() - r.x(), l.y() - r.y(), l.z() - r.z(), l.w() - r.w());
}

// All four components negated: the same rotation.
std::shared_ptr<Quat> operator-(const std::shared_ptr<Quat>& q) {
    const Quat& a = need(q, "Math operator- (Quat)", "operand q");
    return Quat::fromXYZW(-a.x(), -a.y(), -a.z(), -a.w());
}
