#pragma once

// Between the Math bundle's objects and the plain values of Plain.h: values read from an object,
// new objects made from values.

#include <memory>

#include "bundles/Math/Plain.h"
#include "bundles/Math/Quat.h"
#include "bundles/Math/Vec3.h"

namespace Quarn::Math::Plain {

inline Vec3 valueOf(const Math::Vec3& v) {
    return {v.x(), v.y(), v.z()};
}
inline Quat valueOf(const Math::Quat& q) {
    return {q.x(), q.y(), q.z(), q.w()};
}

inline std::shared_ptr<Math::Vec3> objectOf(const Vec3& v) {
    return Math::Vec3::fromXYZ(v.x, v.y, v.z);
}
inline std::shared_ptr<Math::Quat> objectOf(const Quat& q) {
    return Math::Quat::fromXYZW(q.x, q.y, q.z, q.w);
}

}  // namespace Quarn::Math::Plain
