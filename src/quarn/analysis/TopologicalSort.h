#pragma once

#include <memory>

namespace Quarn {

class ErrorReporter;
class ModelDeclaration;
class SymbolTree;

// Puts the value paths of a model in evaluation order.
class TopologicalSort {
public:
    // Links the tree's valued paths by their dependencies, orders them so that every path comes
    // after the paths it reads, and stores on the model (`setTopologicalSort`):
    //   the empty-type paths, the valued paths in dependency order, the paths left on a
    //   dependency cycle (marked invalid, reported once as 20008), then the annotation paths.
    // Every path gets its outer types. A value changed through a const model in a path is
    // reported as 20012 and stays in the order.
    //
    // Expects paths fresh from the tree: a second sort over the same tree counts the edges
    // twice. A null model does nothing; a null tree stores an empty order.
    static void sortForModelDeclaration(const std::shared_ptr<ModelDeclaration>& model,
                                        const std::shared_ptr<SymbolTree>& tree,
                                        const std::shared_ptr<ErrorReporter>& reporter);
};

}  // namespace Quarn
