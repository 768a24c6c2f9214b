#pragma once

#include <string>
#include <vector>

// The reader's reference of the standard bundles (docs/bundles.md), written from their model
// sources: for each bundle its classes in file order, each with its base, its comment, its
// members (type, default and comment), the inherited members it sets and its functions.
namespace Quarn::BundleGen {

struct ReferenceOptions {
    // Directories searched for bundles: each is a bundle (it holds config.quarn) or holds
    // bundles as its subdirectories, as for the runtime.
    std::vector<std::string> bundlePaths;
    // Paths of source files are shown relative to this root.
    std::string sourceRoot;
};

// The Markdown text. Throws BundleError when a bundle has model errors.
std::string writeBundleReference(const ReferenceOptions& options);

}  // namespace Quarn::BundleGen
