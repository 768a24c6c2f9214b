#pragma once

#include <memory>
#include <string>
#include <vector>

#include "quarn/analysis/DocumentContext.h"

namespace Quarn::Analysis {

// The documents of one bundle, in the order in which the context holds them.
struct BundleLookup {
    std::string name;
    std::vector<std::shared_ptr<DocumentContext>> documents;
};

// Groups document contexts by bundle name: one lookup per distinct name, in order of the name's
// first appearance, each listing its documents in the given order (names compared exactly).
std::vector<BundleLookup> groupByBundle(const std::vector<std::shared_ptr<DocumentContext>>& documentContexts);

}  // namespace Quarn::Analysis
