#pragma once

// Small geometric helpers shared by the solving steps of the snap solver.

#include <cmath>
#include <memory>
#include <string>

#include "bundles/Math/AffineTransform.h"
#include "bundles/Math/Quat.h"
#include "bundles/Math/Vec3.h"
#include "quarn/core/Object.h"

namespace Quarn::Physics3D::Snap::Geometry {

// p without its component along the unit direction n: its projection onto the plane through the
// origin across n.
inline std::shared_ptr<Math::Vec3> flat(const std::shared_ptr<Math::Vec3>& p, const std::shared_ptr<Math::Vec3>& n) {
    return p - n * n->dot(p);
}

// The signed angle (radians) that turns u onto the direction of v about n.
inline double angle(const std::shared_ptr<Math::Vec3>& u, const std::shared_ptr<Math::Vec3>& v,
                    const std::shared_ptr<Math::Vec3>& n) {
    return Math::Vec3::angleBetweenVectors(u, v, n);
}

// Whether a transform has a finite position and rotation, so that writing it into the model is
// safe.
inline bool isFinite(const Math::AffineTransform& transform) {
    const auto& p = transform.position();
    const auto& q = transform.rotation();
    return p && q && std::isfinite(p->x()) && std::isfinite(p->y()) && std::isfinite(p->z()) &&
           std::isfinite(q->x()) && std::isfinite(q->y()) && std::isfinite(q->z()) && std::isfinite(q->w());
}

// The name the log gives an object; empty for none.
inline std::string nameOf(const Core::Object* object) {
    return object ? object->getName() : std::string{};
}

}  // namespace Quarn::Physics3D::Snap::Geometry
