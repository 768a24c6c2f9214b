#include "quarnkyn/KynPlugin.h"

#include <utility>

#include "quarn/lang/Document.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarnkyn/KynCache.h"

namespace QuarnKyn {

namespace {
// The source id of every document made from a scene file.
constexpr const char* kSceneSourceId = "quarn_from_kyn";
}  // namespace

KynPlugin::KynPlugin(std::shared_ptr<KynCache> cache) : cache_(std::move(cache)) {}

KynPlugin::~KynPlugin() = default;

std::shared_ptr<Quarn::Document> KynPlugin::parse(const std::string& source, std::shared_ptr<Quarn::Import>,
                                                  Quarn::ErrorReporter& reporter) {
    // Each scene gets a simulation of its own, which keeps the scene's objects alive until the
    // next parse.
    simulation_ = new kynSDK::Simulation;
    reporter.reportError(Quarn::StringParameterError::create(Quarn::ErrorCode::InvalidImportedFile, 1, 1, source,
                                                             "scene files cannot be imported yet"));
    return Quarn::Document::create(kSceneSourceId, {});
}

}  // namespace QuarnKyn
