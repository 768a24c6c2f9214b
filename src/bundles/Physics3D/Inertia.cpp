// The inertia tensor builder of Physics3D.Bodies.Inertia.
#include "bundles/Physics3D/Bodies/Inertia.h"

#include "bundles/Math/MathValues.h"
#include "bundles/Math/Matrix3x3.h"
#include "bundles/Math/Vec3.h"

namespace Quarn::Physics3D::Bodies {

// A new matrix; diag is read, not kept. An empty diag is refused before anything is read.
std::shared_ptr<Math::Matrix3x3> Inertia::symmetric_tensor(std::shared_ptr<Math::Vec3> diag, double e01_10,
                                                           double e02_20, double e12_21) {
    const Math::Vec3& d = Math::need(diag, "Physics3D.Bodies.Inertia.symmetric_tensor", "argument diag");
    return Math::Matrix3x3::fromRowMajor(d.x(), e01_10, e02_20,
                                         e01_10, d.y(), e12_21,
                                         e02_20, e12_21, d.z());
}

}  // namespace Quarn::Physics3D::Bodies
