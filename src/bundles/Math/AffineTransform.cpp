// The natives and the composition of Math.AffineTransform, a rigid transform: a point p maps to
// R·p + position, R being the rotation. Every application goes through the affine matrix of
// Matrix4x4::fromVec3Quat, which normalises the rotation. Results are new objects, except that
// `from` and `fromAxes` keep the position (and `from` the rotation) object they are given.
#include "bundles/Math/AffineTransform.h"

#include <cmath>
#include <string>

#include "bundles/Math/MathValues.h"
#include "bundles/Math/Matrix4x4.h"
#include "bundles/Math/Quat.h"
#include "bundles/Math/Vec3.h"

namespace Quarn::Math {

namespace {

// Below this distance (2^-52) from 1 the cosine between the x and z axes counts as parallel.
constexpr double kParallel = 2.220446049250313e-16;

// The affine matrix of a transform, named `whose` in the texts. A transform made by the factory
// whose members were never assigned has nothing to apply and is rejected.
std::shared_ptr<Matrix4x4> matrixOf(const AffineTransform& transform, const char* where,
                                    const std::string& whose = "the transform") {
    need(transform.position(), where, ("the position of " + whose).c_str());
    need(transform.rotation(), where, ("the rotation of " + whose).c_str());
    return Matrix4x4::fromVec3Quat(transform.position(), transform.rotation());
}

// The rotation block of m applied to v, plus the translation column when `translate` is set.
std::shared_ptr<Vec3> apply(const Matrix4x4& m, const Vec3& v, bool translate) {
    double x = (m.e00() * v.x() + m.e01() * v.y()) + m.e02() * v.z();
    double y = (m.e10() * v.x() + m.e11() * v.y()) + m.e12() * v.z();
    double z = (m.e20() * v.x() + m.e21() * v.y()) + m.e22() * v.z();
    if (translate) {
        x = x + m.e03();
        y = y + m.e13();
        z = z + m.e23();
    }
    return Vec3::fromXYZ(x, y, z);
}

}  // namespace

std::shared_ptr<AffineTransform> AffineTransform::create() {
    return from(nullptr, nullptr);
}

// Holds the given objects themselves; an empty position is the origin and an empty rotation the
// identity.
std::shared_ptr<AffineTransform> AffineTransform::from(std::shared_ptr<Vec3> position, std::shared_ptr<Quat> rotation) {
    auto transform = std::make_shared<AffineTransform>();
    transform->position_ = position ? std::move(position) : Vec3::fromXYZ(0, 0, 0);
    transform->rotation_ = rotation ? std::move(rotation) : Quat::fromXYZW(0, 0, 0, 1);
    return transform;
}

// The frame whose rotation takes +z onto the direction of zAxis and +x onto the direction of the
// part of xAxis orthogonal to it: first the shortest turn of +z onto the z axis, then the turn
// about the z axis that brings the turned +x onto that part.
std::shared_ptr<AffineTransform> AffineTransform::fromAxes(std::shared_ptr<Vec3> zAxis, std::shared_ptr<Vec3> xAxis,
                                                           std::shared_ptr<Vec3> position) {
    const char* native = "Math.AffineTransform.fromAxes";
    const Vec3& a = need(zAxis, native, "argument zAxis");
    need(xAxis, native, "argument xAxis");
    const auto zn = a.normal();
    const auto q1 = Quat::fromTo(Vec3::Z_AXIS(), zn);
    const auto xn = xAxis->normal();
    if (std::fabs(xn->dot(zn) - 1) < kParallel) {
        return from(std::move(position), q1);
    }
    const double d = xAxis->dot(zn);
    const auto xp = (xAxis - zn * d)->normal();
    const auto rx = q1->rotate(Vec3::X_AXIS())->normal();
    const double angle = Vec3::angleBetweenVectors(rx, xp, zn);
    return from(std::move(position), Quat::angleAxis(angle, zn) * q1);
}

std::shared_ptr<AffineTransform> AffineTransform::inverseOf(std::shared_ptr<Vec3> position,
                                                            std::shared_ptr<Quat> rotation) {
    return from(std::move(position), std::move(rotation))->inverse();
}

// The conjugate rotation (keeping its length) and the position -(Rᵀ·t).
std::shared_ptr<AffineTransform> AffineTransform::inverse() const {
    const auto m = matrixOf(*this, "Math.AffineTransform.inverse");
    const double tx = m->e03(), ty = m->e13(), tz = m->e23();
    auto position = Vec3::fromXYZ(-((tx * m->e00() + ty * m->e10()) + tz * m->e20()),
                                  -((tx * m->e01() + ty * m->e11()) + tz * m->e21()),
                                  -((tx * m->e02() + ty * m->e12()) + tz * m->e22()));
    return from(std::move(position), rotation_->conj());
}

std::shared_ptr<Vec3> AffineTransform::transformVec3Point(std::shared_ptr<Vec3> point) const {
    const char* native = "Math.AffineTransform.transformVec3Point";
    const Vec3& v = need(point, native, "argument point");
    return apply(*matrixOf(*this, native), v, true);
}

std::shared_ptr<Vec3> AffineTransform::transformVec3Vector(std::shared_ptr<Vec3> vector) const {
    const char* native = "Math.AffineTransform.transformVec3Vector";
    const Vec3& v = need(vector, native, "argument vector");
    return apply(*matrixOf(*this, native), v, false);
}

}  // namespace Quarn::Math

using Quarn::Math::AffineTransform;

// The composition: b applies first, then a. The rotation is read back from the product block,
// so it has length 1 up to rounding and w is never negative.
std::shared_ptr<AffineTransform> operator*(const std::shared_ptr<AffineTransform>& a,
                                           const std::shared_ptr<AffineTransform>& b) {
    const char* where = "Math operator* (AffineTransform, AffineTransform)";
    const auto left = Quarn::Math::matrixOf(Quarn::Math::need(a, where, "the left operand"), where, "the left operand");
    const auto right =
        Quarn::Math::matrixOf(Quarn::Math::need(b, where, "the right operand"), where, "the right operand");
    const auto product = left * right;
    return AffineTransform::from(product->getAffineTranslation(), product->getAffineRotation());
}
