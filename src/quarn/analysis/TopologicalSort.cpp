#include "quarn/analysis/TopologicalSort.h"

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "quarn/analysis/FindEdgesVisitor.h"
#include "quarn/analysis/SymbolTree.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/TopologicalPath.h"

namespace Quarn {
namespace {

using PathPtr = std::shared_ptr<TopologicalPath>;
using PathList = std::vector<PathPtr>;

bool isConstModelType(const PathNode& element) {
    if (!element.isSymbol()) {
        return false;
    }
    auto type = element.getType();
    auto model = type ? type->asModelDeclaration() : nullptr;
    return model && model->isConst();
}

// 20012 for each inner element of a path (neither its root nor its slot) that is a member typed
// by a const model: the value would change that model's single instance.
// The inner elements of paths that share leading elements are counted once.
void reportValuesChangedInConstModels(const PathList& valued, ErrorReporter& reporter) {
    // Const-model members among the elements after the root, up to each element walked.
    TopologicalPath::PrefixMemo<std::size_t> constMembers;
    const auto count = [](const std::size_t* before, const PathNode& element) -> std::optional<std::size_t> {
        return before ? *before + (isConstModelType(element) ? 1 : 0) : 0;
    };
    const auto always = [](std::size_t) { return true; };
    for (const auto& path : valued) {
        if (path->size() < 3) {
            continue;
        }
        const std::size_t inner = *constMembers.walk(*path, 1, count, always);
        if (inner == 0) {
            continue;
        }
        const Token name = path->back().getNameToken();
        const std::string sourceId = path->back().getSourceId();
        for (std::size_t i = 0; i < inner; ++i) {
            reporter.reportError(Error::create(ErrorCode::ConstModelValueChanged, name.line, name.column, sourceId));
        }
    }
}

void findEdges(const std::shared_ptr<SymbolTree>& tree, const PathList& valued) {
    FindEdgesVisitor visitor(tree);
    for (const auto& path : valued) {
        visitor.findEdgesType1(path);
        visitor.findEdgesType2(path);
    }
}

// Kahn's algorithm with a stack: among paths that become ready together, the last one pushed is
// taken first. Returns the paths it could order.
PathList sortByDegree(const PathList& valued) {
    for (const auto& path : valued) {
        for (const auto& target : path->getEdges()) {
            target->updateDegree(1);
        }
    }
    PathList ready;
    for (const auto& path : valued) {
        if (path->getDegree() == 0) {
            ready.push_back(path);
        }
    }
    PathList sorted;
    while (!ready.empty()) {
        PathPtr path = ready.back();
        ready.pop_back();
        for (const auto& target : path->getEdges()) {
            if (target->getDegree() != 0) {
                target->updateDegree(-1);
                if (target->getDegree() == 0) {
                    ready.push_back(target);
                }
            }
        }
        sorted.push_back(std::move(path));
    }
    return sorted;
}

// Appends the paths of valued that the sort left out (they lie on or behind a cycle), marks them
// invalid and reports them once as 20008 at the model's name.
void appendCyclicPaths(const PathList& valued, PathList& sorted, const ModelDeclaration& model,
                       ErrorReporter& reporter) {
    if (sorted.size() >= valued.size()) {
        return;
    }
    const std::unordered_set<PathPtr> ordered(sorted.begin(), sorted.end());
    std::string nodes;
    for (const auto& path : valued) {
        if (ordered.count(path) != 0) {
            continue;
        }
        path->setValid(false);
        sorted.push_back(path);
        if (!nodes.empty()) {
            nodes += ", ";
        }
        nodes += path->toSymbolString();
    }
    const Token name = model.getNameToken();
    reporter.reportError(
        CycleFoundError::create(name.line, name.column, model.getSourceIdOrDefault(), model.getName(), nodes));
}

}  // namespace

void TopologicalSort::sortForModelDeclaration(const std::shared_ptr<ModelDeclaration>& model,
                                              const std::shared_ptr<SymbolTree>& tree,
                                              const std::shared_ptr<ErrorReporter>& reporter) {
    if (!model) {
        return;
    }
    if (!tree) {
        model->setTopologicalSort({});
        return;
    }
    ErrorReporter unread;  // stands in for a missing reporter
    ErrorReporter& errors = reporter ? *reporter : unread;
    const PathList valued = tree->lookupMaximalValuedPaths();
    reportValuesChangedInConstModels(valued, errors);
    const PathList empty = tree->lookupEmptyTypes();
    findEdges(tree, valued);
    PathList sorted = sortByDegree(valued);
    appendCyclicPaths(valued, sorted, *model, errors);

    PathList result = empty;
    result.insert(result.end(), sorted.begin(), sorted.end());
    const PathList annotations = tree->lookupAnnotations();
    result.insert(result.end(), annotations.begin(), annotations.end());
    for (const auto& path : result) {
        tree->assignOuterTypes(path);
    }
    model->setTopologicalSort(result);
}

}  // namespace Quarn
