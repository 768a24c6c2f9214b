#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BundleDescription.h"
#include "quarn/analysis/BundleConfig.h"

namespace Quarn::BundleGen {

struct GeneratorOptions {
    // Where the bundles that the bundle depends on are found.
    std::vector<std::string> bundlePaths;
    // The bundle to generate: its directory (or any path inside it).
    std::string bundleDirectory;
    // Paths in the generated files' first lines are shown relative to this root.
    std::string sourceRoot;
    std::optional<HookLocation> hooks;
};

// What withAnalysedBundle hands on: the bundle's record and its analysed documents.
using AnalysedBundleUse = std::function<void(const Bundle::BundleConfig&, const std::vector<std::shared_ptr<Document>>&)>;

// Loads the bundle in (or above) bundleDirectory as the runtime does, with the bundles it depends
// on found on bundlePaths, analyses it, and calls `use` while the analysed trees are bound.
// Throws BundleError when there is no bundle or the bundle has model errors (the text holds each
// formatted error on a line of its own).
void withAnalysedBundle(const std::vector<std::string>& bundlePaths, const std::string& bundleDirectory,
                        const AnalysedBundleUse& use);

// Writes the file (and its directories) unless it already holds exactly this text.
void writeIfChanged(const std::filesystem::path& path, const std::string& text);

// Loads the bundle as the runtime does (a context over the bundle paths parses the bundle with
// the bundles its config.quarn names), analyses it and describes its classes and operators.
// Throws BundleError when there is no bundle, when the bundle has model errors (the text holds
// each formatted error on a line of its own) or model text without a native form.
BundleDescription loadAndDescribe(const GeneratorOptions& options);

// Writes the bundle's files below `out` (see main.cpp); files whose text is unchanged are left
// alone, headers of classes that no longer exist are removed.
void writeBundle(const BundleDescription& bundle, const std::filesystem::path& out);

}  // namespace Quarn::BundleGen
