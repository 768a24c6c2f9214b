// The symbol-tree operation of the analysis context, next to the symbol tree it builds.
#include "quarn/analysis/AnalysisContext.h"
#include "quarn/analysis/SymbolTree.h"

namespace Quarn::Analysis {

// Replaces any earlier tree; the old one (and the dependency edges of its paths) goes with it.
void AnalysisContext::initSymbolTree(const std::vector<std::shared_ptr<Node>>& rootNodes) {
    symbolTree_ = SymbolTree::fromRootNodes(rootNodes, errorReporter_, symbolTreeNodeLimit_);
}

}  // namespace Quarn::Analysis
