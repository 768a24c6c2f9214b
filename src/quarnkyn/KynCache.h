#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "kyn/kyn.h"

namespace QuarnKyn {

// Collision shapes kept in memory between the import of a scene file and the mapping of the model
// that imports it, within one load call. The importer moves each body geometry's shapes in here
// under the shape's UUID text and names them in the model by a `uuid` annotation; the mapper
// finds them again by that text. The first geometry built from a key owns the cached shape, every
// later one gets a copy (the consumed set says which keys were handed out already). Never touches
// files, never shrinks (a write under a key held already replaces its entry).
class KynCache {
public:
    using Entry = std::pair<kyn::ref_ptr<kynCollide::Shape>, kyn::AffineMatrix4x4>;

    // The shape stored under the key, or no value; nothing changes (a consumed key still reads).
    std::optional<kyn::ref_ptr<kynCollide::Shape>> readCollisionShape(const std::string& uuid);
    // The shape with the local transform it had in its geometry when written, or no value.
    std::optional<Entry> readCollisionShapeAndTransform(const std::string& uuid);
    // Stores the shape under its UUID text with its current local transform. A key held already
    // is replaced (warning "Cache collision for shape uuid: {}"); a null shape stores nothing.
    void writeCollisionShape(const kyn::ref_ptr<kynCollide::Shape>& shape);
    // Moves the shapes of the geometries of every rigid body of the assembly and its
    // sub-assemblies into the cache: each written under its UUID, then removed from its geometry.
    // A container's children are cached one by one, the container itself not. Geometries that
    // belong to no body are left alone.
    void cacheShapes(const kyn::ref_ptr<kynSDK::Assembly>& assembly);
    void flagAsConsumed(const std::string& uuid);
    bool isConsumed(const std::string& uuid) const;

    // The number of shape entries.
    std::size_t size() const { return shapes_.size(); }

private:
    std::unordered_map<std::string, Entry> shapes_;
    std::set<std::string> consumed_;
};

}  // namespace QuarnKyn
