#include "bundles/Physics3D/Snap/Snap.h"

#include <atomic>
#include <stdexcept>

#include "bundles/Math/AffineTransform.h"
#include "bundles/Math/MathValues.h"
#include "bundles/Math/Vec3.h"
#include "bundles/Physics3D/Charges/MateConnector.h"
#include "bundles/Physics3D/System.h"
#include "quarn/core/Any.h"

namespace Quarn::Physics3D::Snap {

namespace {

std::atomic<std::size_t> runs{0};

}  // namespace

Snap::Snap() = default;
Snap::~Snap() = default;

void Snap::snap(System* system) {
    if (!system) {
        return;
    }
    ++runs;
}

void Snap::updateConnectorTransform(std::shared_ptr<Charges::MateConnector> connector,
                                    std::shared_ptr<Math::AffineTransform> transform,
                                    std::shared_ptr<Math::Vec3> mainAxis, std::shared_ptr<Math::Vec3> normal) {
    const char* operation = "Snap.updateConnectorTransform";
    Math::need(connector, operation, "the connector");
    Math::need(mainAxis, operation, "the main axis");
    Math::need(normal, operation, "the normal");
    std::shared_ptr<Math::Vec3> position;
    std::shared_ptr<Math::Vec3> m;
    std::shared_ptr<Math::Vec3> n;
    if (transform) {
        const auto& translation = Math::need(transform->position(), operation, "the position of the transform");
        position = Math::Vec3::fromXYZ(translation.x(), translation.y(), translation.z());
        m = transform->transformVec3Vector(mainAxis)->normal();
        n = transform->transformVec3Vector(normal)->normal();
    } else {
        position = Math::Vec3::fromXYZ(0, 0, 0);
        m = mainAxis->normal();
        n = normal->normal();
    }
    connector->setDynamic("position", Core::Any::fromObject(position));
    connector->setDynamic("main_axis", Core::Any::fromObject(m));
    connector->setDynamic("normal", Core::Any::fromObject(n));
}

std::size_t Snap::runCount() {
    return runs.load();
}

}  // namespace Quarn::Physics3D::Snap
