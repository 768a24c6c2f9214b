#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kyn/kyn.h"
#include "quarn/core/Plugin.h"

namespace QuarnKyn {

class KynCache;

// Imports scene files of the physics layer (".kyn", ".akyn") as model documents: a model can
// `import "scene.kyn" as Scene`. The plug-in is given the file's path; the shapes of the scene's
// bodies go into the load call's shape cache, where the mapper finds them again by the `uuid`
// annotations of the document's geometries (no cache: the shapes stay in the scene).
//
// parse() reads the scene (kynIO::readFile) into a simulation of its own and exports it as a
// document whose root system model is named by the import's `as` type, else by the file's stem;
// the import annotations `discard_rigid_body_positions` and `regenerate_shape_uuids` set the
// export's options. A file that cannot be read is error 10024 (InvalidImportedFile) at the
// import, with the path and the reason, and an empty document.
class KynPlugin : public Quarn::Plugin {
public:
    // Digits after the decimal point of the numbers written into documents, until setPrecision.
    static constexpr int kDefaultPrecision = 10;

    explicit KynPlugin(std::shared_ptr<KynCache> cache);
    ~KynPlugin() override;

    // `source` is the scene file's path; `import` the import that names it, or null.
    std::shared_ptr<Quarn::Document> parse(const std::string& source, std::shared_ptr<Quarn::Import> import,
                                           Quarn::ErrorReporter& reporter) override;
    std::vector<std::string> extensions() override { return {".kyn", ".akyn"}; }
    void setPrecision(int precision) override { precision_ = precision; }
    bool keyShouldBeSource() override { return false; }

    const std::shared_ptr<KynCache>& getCache() const { return cache_; }
    int getPrecision() const { return precision_; }
    // The simulation of the last scene parsed (it keeps that scene's objects alive); null before.
    kynSDK::Simulation* getSimulation() const { return simulation_.get(); }

private:
    std::shared_ptr<KynCache> cache_;
    kyn::ref_ptr<kynSDK::Simulation> simulation_;
    int precision_ = kDefaultPrecision;
};

}  // namespace QuarnKyn
