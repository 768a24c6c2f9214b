// Mesh geometries and cached shapes: convex hulls of model points, inline triangle meshes, meshes
// read from OBJ files, shapes that a scene-file import left in the load's shape cache, and the
// spiral wedge that angle ranges are drawn with.
#include <cmath>
#include <filesystem>
#include <numbers>

#include <spdlog/spdlog.h>

#include "bundles/Math/Vec3.h"
#include "bundles/Physics3D/Charges/ContactGeometry.h"
#include "bundles/Physics3D/Charges/ConvexMesh.h"
#include "bundles/Physics3D/Charges/ExternalTriMeshGeometry.h"
#include "bundles/Physics3D/Charges/TriMesh.h"
#include "quarn/lang/Annotation.h"
#include "quarn/lang/Error.h"
#include "quarnkyn/KYNQuarnError.h"
#include "quarnkyn/KynCache.h"
#include "quarnkyn/QuarnToKynMapper.h"

namespace QuarnKyn {
namespace {

using namespace Quarn::Physics3D::Charges;

// Options of the layer's triangle-mesh builds.
constexpr std::uint32_t kMeshOptions = 64;
// The spiral wedge: its radius, how much it rises per radian, the widest span it is drawn for and
// the most rim points it gets (a short span would otherwise ask for ever more).
constexpr double kSpiralRadius = 0.05;
constexpr double kSpiralRise = 0.05 / 30;
constexpr double kSpiralMaxSpan = 64 * std::numbers::pi;
constexpr unsigned long kSpiralMaxSteps = 4096;

kyn::VectorPOD<kyn::Vec3> pointsOf(const QuarnToKynMapper& mapper,
                                   const std::vector<std::shared_ptr<Quarn::Math::Vec3>>& vertices) {
    kyn::VectorPOD<kyn::Vec3> points;
    points.reserve(vertices.size());
    for (const auto& vertex : vertices) {
        points.push_back(mapper.mapVec3(vertex, 1.0));
    }
    return points;
}

}  // namespace

kyn::ref_ptr<kynCollide::Geometry> QuarnToKynMapper::placeholderGeometry(const ContactGeometry& model) {
    kyn::ref_ptr<kynCollide::Geometry> geometry = kyn::make_ref<kynCollide::Geometry>();
    mapGeometry(model, geometry);
    return geometry;
}

kyn::ref_ptr<kynCollide::Geometry> QuarnToKynMapper::mapConvex(const ConvexMesh& convex) {
    const auto shape = kynUtil::ConvexReaderWriter::createConvex(pointsOf(*this, convex.vertices()));
    if (!shape) {
        SPDLOG_ERROR("Convex mesh {} spans no volume (it needs four points not in one plane): it has no shape",
                     convex.getName());
        return placeholderGeometry(convex);
    }
    kyn::ref_ptr<kynCollide::Geometry> geometry = kyn::make_ref<kynCollide::Geometry>(shape.get());
    mapGeometry(convex, geometry);
    return geometry;
}

kyn::ref_ptr<kynCollide::Geometry> QuarnToKynMapper::mapTriMesh(const TriMesh& mesh) {
    kyn::VectorPOD<std::uint32_t> indices;
    for (const std::int64_t index : mesh.indices()) {
        indices.push_back(static_cast<std::uint32_t>(index));
    }
    const auto shape = kynUtil::TrimeshReaderWriter::createTrimesh(pointsOf(*this, mesh.vertices()), indices, kMeshOptions);
    if (!shape) {
        reportAt(InvalidTriMesh, mesh, placeOfMemberDeclaring(mesh, sourceId), {});
        return placeholderGeometry(mesh);
    }
    kyn::ref_ptr<kynCollide::Geometry> geometry = kyn::make_ref<kynCollide::Geometry>(shape.get());
    mapGeometry(mesh, geometry);
    return geometry;
}

kyn::ref_ptr<kynCollide::Trimesh> QuarnToKynMapper::readObjMesh(const std::string& path, const kyn::Vec3& scale) {
    return kynUtil::TrimeshReaderWriter::createTrimesh(path, kMeshOptions, kyn::Matrix3x3::diagonal(scale));
}

kyn::ref_ptr<kynCollide::Geometry> QuarnToKynMapper::mapExternalTriMeshGeometry(const ExternalTriMeshGeometry& mesh) {
    const std::string path = mesh.path();
    SPDLOG_DEBUG("External obj file path: {}", path);
    // Only absolute paths: a relative one would depend on the working directory of whoever loads.
    if (!std::filesystem::path(path).has_root_directory()) {
        reportAt(PathNotAbsolute, mesh, placeOfMemberDeclaring(mesh, sourceId), {}, path);
        return placeholderGeometry(mesh);
    }
    // The reader opens regular files only (never a directory, a FIFO or a device), read-only and
    // up to its size cap.
    const auto shape = readObjMesh(path, mapVec3(mesh.scale(), 1.0));
    if (!shape) {
        reportAt(InvalidObjFile, mesh, placeOfMemberDeclaring(mesh, sourceId), {});
        return placeholderGeometry(mesh);
    }
    kyn::ref_ptr<kynCollide::Geometry> geometry = kyn::make_ref<kynCollide::Geometry>(shape.get());
    mapGeometry(mesh, geometry);
    return geometry;
}

kyn::ref_ptr<kynCollide::Geometry> QuarnToKynMapper::handleCachedShapes(std::shared_ptr<ContactGeometry> geometry,
                                                                        std::string key) {
    if (!kynCache || !geometry) {
        return nullptr;
    }
    const auto cached = kynCache->readCollisionShape(key);
    if (!cached) {
        return nullptr;
    }
    SPDLOG_TRACE("Loading {} from shape cache", key);
    // The first geometry of a key takes the cached shape itself, every later one a copy.
    kyn::ref_ptr<kynCollide::Shape> shape = *cached;
    if (shape && kynCache->isConsumed(key)) {
        shape = shape->clone();
    }
    if (!shape) {
        SPDLOG_ERROR("Failed to load shape from cache");
        return nullptr;
    }
    kyn::ref_ptr<kynCollide::Geometry> result = kyn::make_ref<kynCollide::Geometry>(shape.get(), kyn::AffineMatrix4x4());
    mapGeometry(*geometry, result);
    geometries.insert(geometry, result);
    kynCache->flagAsConsumed(key);
    return result;
}

std::vector<kyn::ref_ptr<kynCollide::Geometry>> QuarnToKynMapper::mapCachedGeometries(const Quarn::Core::Object& owner) {
    std::vector<kyn::ref_ptr<kynCollide::Geometry>> mapped;
    if (!kynCache) {
        return mapped;
    }
    for (const auto& geometry : owner.getValues<ContactGeometry>()) {
        for (const auto& annotation : geometry->findAnnotations("uuid")) {
            if (!annotation->isString()) {
                continue;
            }
            if (auto made = handleCachedShapes(geometry, annotation->asString())) {
                mapped.push_back(std::move(made));
            }
        }
    }
    return mapped;
}

kyn::ref_ptr<kynCollide::Convex> QuarnToKynMapper::generateConvexSpiralCake(double startAngle, double endAngle) {
    const double span = endAngle - startAngle;
    if (!(span > 0) || !std::isfinite(span) || span > kSpiralMaxSpan || !std::isfinite(startAngle)) {
        SPDLOG_WARN("No range drawn from {} to {} rad: the span must be positive, finite and at most 64 pi",
                    startAngle, endAngle);
        return nullptr;
    }
    const auto steps = static_cast<unsigned long>(std::min(30.0 / span, static_cast<double>(kSpiralMaxSteps)));
    const double step = span / static_cast<double>(steps + 1);
    kyn::VectorPOD<kyn::Vec3> points;
    points.reserve(steps + 4);
    points.emplace_back(0, 0, kSpiralRise * startAngle);
    for (unsigned long i = 0; i <= steps + 1; ++i) {
        const double angle = startAngle + static_cast<double>(i) * step;
        points.emplace_back(kSpiralRadius * std::cos(angle), kSpiralRadius * std::sin(angle),
                            kSpiralRise * startAngle + static_cast<double>(i + 1) * kSpiralRise * step);
    }
    points.emplace_back(0, 0, kSpiralRise * endAngle);
    auto shape = kynUtil::ConvexReaderWriter::createConvex(points);
    if (!shape || shape->getVolume() == 0.0) {
        return nullptr;
    }
    return shape;
}

}  // namespace QuarnKyn
