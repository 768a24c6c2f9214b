// Conversions of the Math bundle's values into values of the physics layer.
#include <cmath>

#include <spdlog/spdlog.h>

#include "bundles/Math/AffineTransform.h"
#include "bundles/Math/Line.h"
#include "bundles/Math/Matrix3x3.h"
#include "bundles/Math/Quat.h"
#include "bundles/Math/Vec3.h"
#include "quarnkyn/QuarnToKynMapper.h"

namespace QuarnKyn {
namespace {

// How far a quaternion's squared length may be off 1 for it to count as of unit length: well
// above the rounding of components written with all their digits, far below any turn it makes.
constexpr double kUnitRounding = 1e-14;

}  // namespace

kyn::Vec3 QuarnToKynMapper::mapVec3(const std::shared_ptr<Quarn::Math::Vec3>& vector, double scale) const {
    if (!vector) {
        SPDLOG_ERROR("Missing vector, read as zero");
        return {};
    }
    return {vector->x() * scale, vector->y() * scale, vector->z() * scale};
}

kyn::Quat QuarnToKynMapper::mapQuat(const std::shared_ptr<Quarn::Math::Quat>& quat) const {
    if (!quat) {
        SPDLOG_ERROR("Missing rotation, read as the identity");
        return {};
    }
    const kyn::Quat q(quat->x(), quat->y(), quat->z(), quat->w());
    // Text holds a unit quaternion only to rounding: one that close is taken as it is written, as
    // is one that is not finite (refused where it matters, as other such values are).
    const double squared = q.x() * q.x() + q.y() * q.y() + q.z() * q.z() + q.w() * q.w();
    return !std::isfinite(squared) || std::abs(squared - 1) <= kUnitRounding ? q : q.normal();
}

kyn::Matrix3x3 QuarnToKynMapper::mapMatrix3x3(const std::shared_ptr<Quarn::Math::Matrix3x3>& matrix) const {
    if (!matrix) {
        SPDLOG_ERROR("Missing matrix, read as zero");
        return {0, 0, 0, 0, 0, 0, 0, 0, 0};
    }
    const auto& m = *matrix;
    return {m.e00(), m.e01(), m.e02(), m.e10(), m.e11(), m.e12(), m.e20(), m.e21(), m.e22()};
}

kyn::Name QuarnToKynMapper::mapName(const std::string& name) const {
    return kyn::Name(name.c_str());
}

kyn::AffineMatrix4x4 QuarnToKynMapper::mapTransform(const Quarn::Math::AffineTransform& transform) const {
    kyn::AffineMatrix4x4 matrix;
    matrix.setRotate(mapQuat(transform.rotation()));
    matrix.setTranslate(mapVec3(transform.position(), 1.0));
    return matrix;
}

void QuarnToKynMapper::mapLocalTransform(kyn::Frame& frame, const Quarn::Math::AffineTransform& transform) {
    frame.setLocalRotate(mapQuat(transform.rotation()));
    frame.setLocalTranslate(mapVec3(transform.position(), 1.0));
    frame.postTransformUpdate();
}

kyn::Line QuarnToKynMapper::mapLine(const std::shared_ptr<Quarn::Math::Line>& line) const {
    if (!line) {
        SPDLOG_ERROR("Missing line, read as two points at the origin");
        return {};
    }
    return {mapVec3(line->start(), 1.0), mapVec3(line->end(), 1.0)};
}

bool QuarnToKynMapper::inertiaTensorIsSet(const std::shared_ptr<Quarn::Math::Matrix3x3>& tensor) const {
    if (!tensor) {
        return false;
    }
    // Only the diagonal counts; a NaN is not exactly 0 and so counts as given.
    return tensor->e00() != 0.0 || tensor->e11() != 0.0 || tensor->e22() != 0.0;
}

}  // namespace QuarnKyn
