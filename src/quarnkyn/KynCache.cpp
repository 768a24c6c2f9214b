/*
 * Keeps shapes in a map from UUID text to a pair of shape and local transform, and the keys handed
 * out in a separate set. Filling walks an assembly and detaches shapes from their geometries as it
 * goes; reading looks up by text and leaves both containers unchanged. The two containers do not
 * influence each other, so a caller has to ask isConsumed and call flagAsConsumed itself.
 */
#include "quarnkyn/KynCache.h"

#include <vector>

#include <spdlog/spdlog.h>

namespace QuarnKyn {

std::optional<kyn::ref_ptr<kynCollide::Shape>> KynCache::readCollisionShape(const std::string& uuid) {
    const auto found = shapes_.find(uuid);
    if (found == shapes_.end()) {
        return std::nullopt;
    }
    return found->second.first;
}

std::optional<KynCache::Entry> KynCache::readCollisionShapeAndTransform(const std::string& uuid) {
    const auto found = shapes_.find(uuid);
    if (found == shapes_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void KynCache::writeCollisionShape(const kyn::ref_ptr<kynCollide::Shape>& shape) {
    if (!shape.valid()) {
        SPDLOG_ERROR("No shape to write to shape cache");
        return;
    }
    const std::string key = shape->getUuid().str();
    SPDLOG_TRACE("Writing {} to shape cache", key);
    // The old entry has to go first, because emplace leaves an existing key's value as it is.
    if (shapes_.erase(key) > 0) {
        SPDLOG_WARN("Cache collision for shape uuid: {}", key);
    }
    // The transform is stored next to the shape because cacheShapes takes the shape out of its
    // geometry right afterwards.
    shapes_.emplace(key, Entry(shape, shape->getLocalTransform()));
}

void KynCache::cacheShapes(const kyn::ref_ptr<kynSDK::Assembly>& assembly) {
    if (!assembly.valid()) {
        return;
    }
    for (const auto& body : assembly->getRigidBodies()) {
        for (const auto& geometry : body->getGeometries()) {
            // Held by a counted reference, so that the shape outlives its removal from the
            // geometry.
            const kyn::ref_ptr<kynCollide::Shape> shape = geometry->getShape();
            if (!shape.valid()) {
                continue;
            }
            if (shape->getKind() != kynCollide::ShapeKind::Container) {
                writeCollisionShape(shape);
                geometry->remove(shape);
                continue;
            }
            // A container: its children are cached, each under its own UUID. The container is
            // either made by the geometry for its several shapes (gone with them) or a shape of
            // the geometry itself, which goes too, so that no cached shape stays in the geometry.
            std::vector<kyn::ref_ptr<kynCollide::Shape>> children;
            if (const auto* container = dynamic_cast<const kynCollide::Container*>(shape.get())) {
                children = container->getShapes();
            }
            // The loops run over a list of their own, so removing children from the geometry
            // cannot disturb them.
            for (const auto& child : children) {
                writeCollisionShape(child);
            }
            for (const auto& child : children) {
                geometry->remove(child);
            }
            geometry->remove(shape);
        }
    }
    for (const auto& sub : assembly->getAssemblies()) {
        cacheShapes(sub);
    }
}

void KynCache::flagAsConsumed(const std::string& uuid) {
    consumed_.insert(uuid);
}

bool KynCache::isConsumed(const std::string& uuid) const {
    return consumed_.contains(uuid);
}

}  // namespace QuarnKyn
