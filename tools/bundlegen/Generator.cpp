/*
 * Runs the generator in two halves joined by a BundleDescription. loadAndDescribe parses and
 * analyses the bundle through withAnalysedBundle and fills the description while the trees are
 * bound; writeBundle later needs nothing but that description to write the files. Errors leave as
 * exceptions, so a bundle with model errors yields no description to write.
 */
#include "Generator.h"

#include <fstream>
#include <set>
#include <sstream>

#include "SwigInterfaceWriter.h"
#include "Writers.h"
#include "quarn/analysis/AnalysisContext.h"
#include "quarn/core/FindBundle.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnCoreApi.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorFormatter.h"

namespace fs = std::filesystem;

namespace Quarn::BundleGen {

namespace {

std::string formatErrors(const std::vector<std::shared_ptr<Error>>& errors) {
    ErrorFormatter formatter;
    std::string text;
    for (const auto& error : errors) {
        text += formatter.format(*error) + "\n";
    }
    return text;
}

}  // namespace

void writeIfChanged(const fs::path& path, const std::string& text) {
    {
        // Binary mode compares the exact bytes, without newline translation. The inner scope
        // closes this stream before the same path is opened for writing.
        std::ifstream existing(path, std::ios::binary);
        if (existing) {
            std::ostringstream old;
            old << existing.rdbuf();
            if (old.str() == text) {
                return;
            }
        }
    }
    fs::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Also catches a failed open, since the stream's error state persists through the write.
    if (!file) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

namespace {

// Removes the headers below the bundle's output directory that this run did not write.
void removeStaleHeaders(const fs::path& bundleOutput, const std::set<fs::path>& written) {
    if (!fs::exists(bundleOutput)) {
        return;
    }
    // Collected first, because removing files during the walk could disturb the iterator.
    std::vector<fs::path> stale;
    for (const auto& entry : fs::recursive_directory_iterator(bundleOutput)) {
        // Paths are compared by their spelling, so a headerPath has to start with "bundles/<bundle
        // name>/" to match what the walk yields. A header placed here by hand is removed as well.
        if (entry.is_regular_file() && entry.path().extension() == ".h" && written.count(entry.path()) == 0) {
            stale.push_back(entry.path());
        }
    }
    for (const auto& path : stale) {
        fs::remove(path);
    }
}

}  // namespace

void withAnalysedBundle(const std::vector<std::string>& bundlePaths, const std::string& bundleDirectory,
                        const AnalysedBundleUse& use) {
    Core::Api::QuarnContext context(bundlePaths);
    auto config = Core::Api::parseBundle(bundleDirectory, context);
    if (!config) {
        throw BundleError("no bundle (config.quarn) at or above " + bundleDirectory);
    }
    // The analysis context keeps the trees bound while they are read.
    auto analysis = Core::Api::analyze(context, nullptr);
    if (!analysis || context.hasErrors()) {
        throw BundleError(formatErrors(context.getErrors()) + "bundle " + config->name + " has model errors");
    }
    // The context and the analysis are locals, so whatever `use` keeps must not refer to the trees
    // after it returns.
    use(*config, Core::Api::bundleDocuments(config->name, context));
}

BundleDescription loadAndDescribe(const GeneratorOptions& options) {
    BundleDescription description;
    withAnalysedBundle(options.bundlePaths, options.bundleDirectory, [&](const auto& config, const auto& documents) {
        // Takes the directory from the loaded config, because options.bundleDirectory may be a
        // path inside the bundle.
        DescribeOptions describe{config.name, Bundle::bundleDirectory(config).string(), options.sourceRoot,
                                 options.hooks};
        description = describeBundle(documents, describe);
    });
    return description;
}

void writeBundle(const BundleDescription& bundle, const fs::path& out) {
    const fs::path root = out / "bundles";
    std::set<fs::path> written;
    auto emit = [&](const fs::path& path, const std::string& text) {
        writeIfChanged(path, text);
        // Recorded even when the text was unchanged; otherwise removeStaleHeaders would delete
        // headers that are still current.
        written.insert(path);
    };
    emit(root / (bundle.name + ".h"), writeBundleHeader(bundle));
    for (const auto& description : bundle.classes) {
        emit(out / description.headerPath, writeClassHeader(bundle, description));
    }
    emit(root / bundle.name / (bundle.name + "Bundle.cpp"), writeBundleSource(bundle));
    emit(root / bundle.name / (bundle.name + ".manifest"), writeManifest(bundle));
    emit(root / bundle.name / (bundle.name + ".i"), writeSwigInterface(bundle));
    emit(root / bundle.name / (bundle.name + "Classes.swg"), writeSwigClasses(bundle));
    // Comes last, when `written` is complete. If an earlier file cannot be written, the exception
    // skips the removal.
    removeStaleHeaders(root / bundle.name, written);
}

}  // namespace Quarn::BundleGen
