// The natives of Math.AffineTransform. Their bodies are still to be written: each throws when called.
#include "bundles/Math/AffineTransform.h"
#include "bundles/Math/NotImplementedYet.h"
#include "bundles/Math/Quat.h"
#include "bundles/Math/Vec3.h"

namespace Quarn::Math {

std::shared_ptr<AffineTransform> AffineTransform::create() {
    notImplementedYet("Math.AffineTransform.create");
}

std::shared_ptr<AffineTransform> AffineTransform::from(std::shared_ptr<Vec3>, std::shared_ptr<Quat>) {
    notImplementedYet("Math.AffineTransform.from");
}

std::shared_ptr<AffineTransform> AffineTransform::fromAxes(std::shared_ptr<Vec3>, std::shared_ptr<Vec3>, std::shared_ptr<Vec3>) {
    notImplementedYet("Math.AffineTransform.fromAxes");
}

std::shared_ptr<AffineTransform> AffineTransform::inverseOf(std::shared_ptr<Vec3>, std::shared_ptr<Quat>) {
    notImplementedYet("Math.AffineTransform.inverseOf");
}

std::shared_ptr<AffineTransform> AffineTransform::inverse() const {
    notImplementedYet("Math.AffineTransform.inverse");
}

std::shared_ptr<Vec3> AffineTransform::transformVec3Point(std::shared_ptr<Vec3>) const {
    notImplementedYet("Math.AffineTransform.transformVec3Point");
}

std::shared_ptr<Vec3> AffineTransform::transformVec3Vector(std::shared_ptr<Vec3>) const {
    notImplementedYet("Math.AffineTransform.transformVec3Vector");
}

}  // namespace Quarn::Math

using Quarn::Math::notImplementedYet;

std::shared_ptr<Quarn::Math::AffineTransform> operator*(const std::shared_ptr<Quarn::Math::AffineTransform>&, const std::shared_ptr<Quarn::Math::AffineTransform>&) {
    notImplementedYet("Math operator* (AffineTransform, AffineTransform)");
}
