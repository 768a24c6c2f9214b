#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kyn/Collide.h"

namespace kynUtil {

// Makes convex hulls. Each point is placed as p·transform + translation. Null (never an
// exception) below four points, with a non-finite coordinate, or when the hull has no volume.
class ConvexReaderWriter {
public:
    static kyn::ref_ptr<kynCollide::Convex> createConvex(const kyn::VectorPOD<kyn::Vec3>& points,
                                                         const kyn::Matrix3x3& transform = kyn::Matrix3x3(),
                                                         const kyn::Vec3& translation = kyn::Vec3());
};

// Makes triangle meshes from lists or Wavefront OBJ files, and writes them as OBJ. Vertices are
// placed as v·transform + translation. The options argument is accepted and has no effect.
// Bad input gives null, never an exception.
class TrimeshReaderWriter {
public:
    static kyn::ref_ptr<kynCollide::Trimesh> createTrimesh(const kyn::VectorPOD<kyn::Vec3>& vertices,
                                                           const kyn::VectorPOD<std::uint32_t>& indices,
                                                           std::uint32_t options = 0,
                                                           const kyn::Matrix3x3& transform = kyn::Matrix3x3(),
                                                           const kyn::Vec3& translation = kyn::Vec3());
    // OBJ: "v" lines give vertices in order, "f" lines faces of three or more references
    // (i, i/j, i//k, i/j/k; negative ones count back from the last vertex), fanned into
    // triangles; "#" starts a comment; other statements are ignored. Only regular files up to
    // 256 MiB are read.
    static kyn::ref_ptr<kynCollide::Trimesh> createTrimesh(const std::string& path, std::uint32_t options = 0,
                                                           const kyn::Matrix3x3& transform = kyn::Matrix3x3(),
                                                           const kyn::Vec3& translation = kyn::Vec3());
    // Writes the mesh as OBJ, numbers exact to the last bit; false when the file cannot be written.
    static bool exportTrimesh(const kynCollide::Trimesh* mesh, const std::string& path);
};

}  // namespace kynUtil
