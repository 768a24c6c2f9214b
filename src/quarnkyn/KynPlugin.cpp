#include "quarnkyn/KynPlugin.h"

#include <utility>

#include <spdlog/spdlog.h>

#include <filesystem>

#include "quarn/lang/Annotation.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/Import.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarnkyn/KynCache.h"
#include "quarnkyn/KynToQuarnMapper.h"

namespace QuarnKyn {

namespace {
// The source id of every document made from a scene file.
constexpr const char* kSceneSourceId = "quarn_from_kyn";

// Triangle meshes of geometries without a body are named by their UUID in the document too, so
// they go into the cache as well (the cache itself takes body geometries only), those of
// sub-assemblies included.
void cacheBodylessMeshes(KynCache& cache, const kyn::ref_ptr<kynSDK::Assembly>& assembly) {
    for (const auto& geometry : assembly->getGeometries()) {
        std::vector<kyn::ref_ptr<kynCollide::Shape>> shapes;
        kynCollide::Shape* shape = geometry->getShape();
        if (auto* container = dynamic_cast<kynCollide::Container*>(shape)) {
            shapes = container->getShapes();
        } else if (shape) {
            shapes.push_back(shape);
        }
        for (const auto& s : shapes) {
            if (s->getKind() == kynCollide::ShapeKind::Trimesh || s->getKind() == kynCollide::ShapeKind::Convex) {
                cache.writeCollisionShape(s);
            }
        }
    }
    // Those of sub-assemblies too: the export writes them into the root system model as well.
    for (const auto& sub : assembly->getAssemblies()) {
        cacheBodylessMeshes(cache, sub);
    }
}
}  // namespace

KynPlugin::KynPlugin(std::shared_ptr<KynCache> cache) : cache_(std::move(cache)) {}

KynPlugin::~KynPlugin() = default;

std::shared_ptr<Quarn::Document> KynPlugin::parse(const std::string& source, std::shared_ptr<Quarn::Import> import,
                                                  Quarn::ErrorReporter& reporter) {
    // Each scene gets a simulation of its own, which keeps the scene's objects alive until the
    // next parse.
    simulation_ = new kynSDK::Simulation;
    bool discard = false;
    bool regenerate = false;
    if (import) {
        for (const auto& annotation : import->getAnnotations()) {
            const auto key = annotation->getIdentifier().lexeme.view();
            bool* setting = key == "discard_rigid_body_positions" ? &discard
                            : key == "regenerate_shape_uuids"     ? &regenerate
                                                                  : nullptr;
            if (setting && annotation->isFalse()) {
                *setting = false;
            } else if (setting && annotation->isTrue()) {
                *setting = true;
            }
        }
    }
    KynToQuarnMapper mapper(simulation_.get(), KynToQuarnTrimeshMode::CACHED,
                            static_cast<std::uint32_t>(precision_ < 0 ? 0 : precision_), discard, regenerate);
    kyn::ref_ptr<kynSDK::Assembly> assembly = kyn::make_ref<kynSDK::Assembly>();
    std::string why;
    if (!kynIO::readFile(source, simulation_.get(), assembly.get(), 13, &why)) {
        // Reported where the file is imported, so that a bad scene is not an empty model.
        const Quarn::Token at = import ? Quarn::Token(import->getPathToken()) : Quarn::Token();
        std::string sourceId = import ? import->getSourceIdOrDefault() : std::string();
        if (sourceId.empty()) {
            sourceId = source;
        }
        reporter.reportError(Quarn::StringParameterError::create(Quarn::ErrorCode::InvalidImportedFile,
                                                                 at.line ? at.line : 1, at.line ? at.column : 1,
                                                                 sourceId, why));
        return Quarn::Document::create(kSceneSourceId, {});
    }
    if (import && !import->getTypeSegments().empty()) {
        assembly->setName(kyn::Name(std::string(import->getTypeSegments().back().lexeme.view())));
    } else {
        assembly->setName(kyn::Name(std::filesystem::path(source).stem().string()));
    }
    SPDLOG_TRACE("Setting assembly name {}", assembly->getName().str());
    auto document = mapper.assemblyToDocument(assembly);
    if (cache_) {
        cache_->cacheShapes(assembly);
        cacheBodylessMeshes(*cache_, assembly);
    }
    return document;
}

}  // namespace QuarnKyn
