// The natives and operators of Math.Quat, the quaternion w + x·i + y·j + z·k with the scalar part
// stored last. Every operation returns a new quaternion (only `normal` of a quaternion without a
// length hands back its argument) and leaves its operands alone; nothing normalises implicitly.
// The arithmetic is that of Plain.h: results are pinned to the bit.
#include "bundles/Math/Quat.h"

#include <cmath>

#include "bundles/Math/MathValues.h"
#include "bundles/Math/PlainObjects.h"
#include "bundles/Math/Vec3.h"

namespace Quarn::Math {

namespace {

using Plain::objectOf;
using Plain::valueOf;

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
    return objectOf(Plain::rotate(valueOf(*this), valueOf(need(v, "Math.Quat.rotate", "argument v"))));
}

std::shared_ptr<Quat> Quat::conj() const {
    return objectOf(Plain::conj(valueOf(*this)));
}

// The conjugate divided by the squared norm; the zero quaternion gives NaN throughout.
std::shared_ptr<Quat> Quat::inverse() const {
    return objectOf(Plain::inverse(valueOf(*this)));
}

// The turn by angle about the axis, which need not be of unit length. An axis shorter than 2^-52
// gives the identity; a NaN length does not count as short.
std::shared_ptr<Quat> Quat::angleAxis(double angle, std::shared_ptr<Vec3> axis) {
    return objectOf(Plain::angleAxis(angle, valueOf(need(axis, "Math.Quat.angleAxis", "argument axis"))));
}

// The turn about from × to that takes the direction of from onto that of to. When the cross
// product is shorter than 2^-52 the vectors are parallel (identity), or antiparallel or zero
// (half turn about a unit vector orthogonal to from, which is zero when from is zero).
std::shared_ptr<Quat> Quat::fromTo(std::shared_ptr<Vec3> from, std::shared_ptr<Vec3> to) {
    const Vec3& f = need(from, "Math.Quat.fromTo", "argument from");
    const Vec3& t = need(to, "Math.Quat.fromTo", "argument to");
    return objectOf(Plain::fromTo(valueOf(f), valueOf(t)));
}

// Multiplies by the reciprocal of the length. Without a length (zero or NaN) the argument itself
// is returned, the one case in which no new quaternion is made.
std::shared_ptr<Quat> Quat::normal(std::shared_ptr<Quat> q) {
    const Quat& quat = need(q, "Math.Quat.normal", "argument q");
    if (!(std::sqrt(Plain::squaredNorm(valueOf(quat))) > 0)) {
        return q;
    }
    return objectOf(Plain::normal(valueOf(quat)));
}

}  // namespace Quarn::Math

using Quarn::Math::need;
using Quarn::Math::Quat;
using Quarn::Math::Plain::objectOf;
using Quarn::Math::Plain::valueOf;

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
    return objectOf(valueOf(need(a, operation, "operand a")) * valueOf(need(b, operation, "operand b")));
}

std::shared_ptr<Quat> operator/(const std::shared_ptr<Quat>& q, double s) {
    const Quat& a = need(q, "Math operator/ (Quat, Real)", "operand q");
    return Quat::fromXYZW(a.x() / s, a.y() / s, a.z() / s, a.w() / s);
}

// a ⊗ inverse(b).
std::shared_ptr<Quat> operator/(const std::shared_ptr<Quat>& a, const std::shared_ptr<Quat>& b) {
    const char* operation = "Math operator/ (Quat, Quat)";
    const Quat& left = need(a, operation, "operand a");
    return objectOf(valueOf(left) * Quarn::Math::Plain::inverse(valueOf(need(b, operation, "operand b"))));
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
