// The natives and the composition of Math.AffineTransform, a rigid transform: a point p maps to
// R·p + position, R being the rotation. The arithmetic is that of Plain.h: every application
// goes through the affine matrix of Plain::affineMatrix (that of Matrix4x4::fromVec3Quat), which
// normalises the rotation. Results are new objects, except that `from` and `fromAxes` keep the
// position (and `from` the rotation) object they are given.
#include "bundles/Math/AffineTransform.h"

#include <string>

#include "bundles/Math/MathValues.h"
#include "bundles/Math/PlainObjects.h"
#include "bundles/Math/Quat.h"
#include "bundles/Math/Vec3.h"

namespace Quarn::Math {

namespace {

// The transform as a value, named `whose` in the texts. A transform made by the factory whose
// members were never assigned has nothing to apply and is rejected.
Plain::Affine valueOf(const AffineTransform& transform, const char* where, const std::string& whose = "the transform") {
    const Vec3& position = need(transform.position(), where, ("the position of " + whose).c_str());
    const Quat& rotation = need(transform.rotation(), where, ("the rotation of " + whose).c_str());
    return {Plain::valueOf(position), Plain::valueOf(rotation)};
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
// part of xAxis orthogonal to it (see Plain::fromAxes); the position object is kept.
std::shared_ptr<AffineTransform> AffineTransform::fromAxes(std::shared_ptr<Vec3> zAxis, std::shared_ptr<Vec3> xAxis,
                                                           std::shared_ptr<Vec3> position) {
    const char* native = "Math.AffineTransform.fromAxes";
    const Vec3& z = need(zAxis, native, "argument zAxis");
    const Vec3& x = need(xAxis, native, "argument xAxis");
    const auto axes = Plain::fromAxes(Plain::valueOf(z), Plain::valueOf(x), {});
    return from(std::move(position), Plain::objectOf(axes.rotation));
}

std::shared_ptr<AffineTransform> AffineTransform::inverseOf(std::shared_ptr<Vec3> position,
                                                            std::shared_ptr<Quat> rotation) {
    return from(std::move(position), std::move(rotation))->inverse();
}

// The conjugate rotation (keeping its length) and the position -(Rᵀ·t).
std::shared_ptr<AffineTransform> AffineTransform::inverse() const {
    const auto inverse = Plain::inverse(valueOf(*this, "Math.AffineTransform.inverse"));
    return from(Plain::objectOf(inverse.position), Plain::objectOf(inverse.rotation));
}

std::shared_ptr<Vec3> AffineTransform::transformVec3Point(std::shared_ptr<Vec3> point) const {
    const char* native = "Math.AffineTransform.transformVec3Point";
    const Vec3& v = need(point, native, "argument point");
    return Plain::objectOf(Plain::transformPoint(valueOf(*this, native), Plain::valueOf(v)));
}

std::shared_ptr<Vec3> AffineTransform::transformVec3Vector(std::shared_ptr<Vec3> vector) const {
    const char* native = "Math.AffineTransform.transformVec3Vector";
    const Vec3& v = need(vector, native, "argument vector");
    return Plain::objectOf(Plain::transformVector(valueOf(*this, native), Plain::valueOf(v)));
}

}  // namespace Quarn::Math

using Quarn::Math::AffineTransform;

// The composition: b applies first, then a. The rotation is read back from the product block,
// so it has length 1 up to rounding and w is never negative.
std::shared_ptr<AffineTransform> operator*(const std::shared_ptr<AffineTransform>& a,
                                           const std::shared_ptr<AffineTransform>& b) {
    const char* where = "Math operator* (AffineTransform, AffineTransform)";
    const auto left = Quarn::Math::valueOf(Quarn::Math::need(a, where, "the left operand"), where, "the left operand");
    const auto right = Quarn::Math::valueOf(Quarn::Math::need(b, where, "the right operand"), where, "the right operand");
    const auto product = left * right;
    return AffineTransform::from(Quarn::Math::Plain::objectOf(product.position),
                                 Quarn::Math::Plain::objectOf(product.rotation));
}
