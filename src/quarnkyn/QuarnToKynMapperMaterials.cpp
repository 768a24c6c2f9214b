// Materials of contact geometries. For now this only consults the material table: a geometry's
// material that has no layer material yet is logged at debug level and the geometry keeps the
// layer's default material.
#include <spdlog/spdlog.h>

#include "bundles/Physics/Charges/Material.h"
#include "bundles/Physics3D/Charges/ContactGeometry.h"
#include "quarnkyn/QuarnToKynMapper.h"

namespace QuarnKyn {

void QuarnToKynMapper::findAndMapMaterialInGeometry(std::shared_ptr<Quarn::Physics3D::Charges::ContactGeometry> geometry) {
    const auto material = geometry ? geometry->material() : nullptr;
    if (!material || usesDefaultMaterial(*material) || materials.contains(material)) {
        return;
    }
    SPDLOG_DEBUG("Not mapped yet: material {} of contact geometry {}", material->getName(), geometry->getName());
}

}  // namespace QuarnKyn
