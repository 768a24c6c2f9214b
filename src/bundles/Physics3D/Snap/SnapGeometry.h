#pragma once

// Small geometric helpers shared by the solving steps of the snap solver, on plain values.

#include <memory>
#include <optional>
#include <string>

#include "bundles/Math/MathValues.h"
#include "bundles/Math/Plain.h"
#include "bundles/Math/PlainObjects.h"
#include "quarn/core/Object.h"

namespace Quarn::Physics3D::Snap::Geometry {

using Vec = Math::Plain::Vec3;
using Affine = Math::Plain::Affine;

// p without its component along the unit direction n: its projection onto the plane through the
// origin across n.
inline Vec flat(const Vec& p, const Vec& n) {
    return p - n * Math::Plain::dot(n, p);
}

// The signed angle (radians) that turns u onto the direction of v about n.
inline double angle(const Vec& u, const Vec& v, const Vec& n) {
    return Math::Plain::angleBetween(u, v, n);
}

// Whether a transform has a finite position and rotation, so that writing it into the model is
// safe.
inline bool isFinite(const Affine& transform) {
    return Math::Plain::isFinite(transform);
}

// A model vector (a connector's member) that a transform maps as a point or as a direction. An
// absent one throws the error the Math natives give for a missing argument, which ends the run.
inline Vec point(const std::shared_ptr<Math::Vec3>& v) {
    return Math::Plain::valueOf(Math::need(v, "Math.AffineTransform.transformVec3Point", "argument point"));
}
inline Vec direction(const std::shared_ptr<Math::Vec3>& v) {
    return Math::Plain::valueOf(Math::need(v, "Math.AffineTransform.transformVec3Vector", "argument vector"));
}

// A model vector as a value, nothing when it is absent.
inline std::optional<Vec> valueIfAny(const std::shared_ptr<Math::Vec3>& v) {
    return v ? std::optional<Vec>(Math::Plain::valueOf(*v)) : std::nullopt;
}

// The name the log gives an object; empty for none.
inline std::string nameOf(const Core::Object* object) {
    return object ? object->getName() : std::string{};
}

}  // namespace Quarn::Physics3D::Snap::Geometry
