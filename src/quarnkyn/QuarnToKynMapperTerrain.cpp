// Terrain and shovels: a model terrain becomes a layer terrain in the simulation, carried by a
// kinematic body that places it; a shovel goes on its body's layer body and into every terrain of
// the simulation.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "bundles/Math/Line.h"
#include "bundles/Math/Vec3.h"
#include "bundles/Physics3D/Bodies/RigidBody.h"
#include "bundles/Physics3D/Bodies/Kinematics.h"
#include "bundles/Physics3D/Transform.h"
#include "bundles/Terrain/Shovel.h"
#include "bundles/Terrain/Terrain.h"
#include "quarn/lang/Error.h"
#include "quarnkyn/KYNQuarnError.h"
#include "quarnkyn/QuarnToKynMapper.h"

namespace QuarnKyn {
namespace {

// An element count for the layer: a negative model count reaches it as 0, which it refuses with
// its own error line, rather than as a count of some 2^64 elements.
std::size_t elementCount(std::int64_t count) {
    return static_cast<std::size_t>(std::max<std::int64_t>(count, 0));
}

}  // namespace

kyn::ref_ptr<kyn::RigidBody> QuarnToKynMapper::mapTerrain(const std::shared_ptr<Quarn::Terrain::Terrain>& terrain) {
    kyn::ref_ptr<kynTerrain::Terrain> made =
        new kynTerrain::Terrain(elementCount(terrain->num_elements_x()), elementCount(terrain->num_elements_y()),
                                terrain->element_size(), terrain->max_depth());
    made->setName(mapName(terrain->getName()));
    if (made->getHeightField() == nullptr) {
        // The layer refused the sizes (and logged why): the model cannot be simulated as written.
        reportAt(RefusedTerrainSize, *terrain, placeOfMemberDeclaring(*terrain, sourceId), {},
                 fmt::format("{} of {} x {} heights with element size {}", terrain->getName(),
                             terrain->num_elements_x(), terrain->num_elements_y(), terrain->element_size()));
    }
    if (simulation != nullptr) {
        simulation->add(made.get());
    } else {
        SPDLOG_ERROR("No simulation to add the terrain {} to", terrain->getName());
    }
    terrains.insert(terrain, made);

    kyn::ref_ptr<kyn::RigidBody> body = kyn::make_ref<kyn::RigidBody>(kyn::Name());
    body->setName(mapName(terrain->getName() + "_RigidBody"));
    body->add(made->getGeometry(), false);
    const auto kinematics = terrain->kinematics();
    const auto transform = kinematics ? kinematics->local_transform() : nullptr;
    if (transform) {
        refusedRotation(transform, "kinematics.local_transform");
        mapLocalTransform(*body->getFrame(), *transform);
    } else {
        SPDLOG_ERROR("Terrain {} has no local_transform: placed at its system's origin", terrain->getName());
    }
    body->setMotionControl(kyn::RigidBody::KINEMATICS);
    return body;
}

void QuarnToKynMapper::mapShovel(const Quarn::Terrain::Shovel& shovel) {
    const kyn::Line top = mapLine(shovel.top_edge());
    const kyn::Line cut = mapLine(shovel.cutting_edge());
    const kyn::Vec3 direction = mapVec3(shovel.cutting_direction(), 1);
    const auto body = shovel.body();
    const auto* kynBody = body ? rigidBodies.find(body) : nullptr;
    if (kynBody == nullptr) {
        SPDLOG_ERROR("Internal error: Shovel body not found - shovel can't be added to terrain.");
        return;
    }
    const kyn::ref_ptr<kynTerrain::Shovel> made = kyn::make_ref<kynTerrain::Shovel>(kynBody->get(), top, cut, direction, nullptr);
    // Every terrain of the simulation, those the caller or other models put there included.
    const auto all = kynTerrain::Terrain::findAll(simulation);
    if (all.empty()) {
        SPDLOG_WARN("No terrains found to add shovel to!");
    }
    for (kynTerrain::Terrain* terrain : all) {
        terrain->add(made.get());
    }
}

}  // namespace QuarnKyn
