#include "quarn/core/SharedBundleAnalysis.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "quarn/lang/ArrayType.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/VarAssignment.h"

namespace Quarn::Core::Api {

namespace {

// The model a member type stands for, through any number of array levels; empty for others.
ModelDeclaration* modelOf(const std::shared_ptr<Type>& type) {
    std::shared_ptr<Type> element = type;
    while (element && element->isArrayType()) {
        element = element->asArrayType()->getTypeOfArray();
    }
    return element && element->isModelDeclaration() ? element->asModelDeclaration().get() : nullptr;
}

// Collects every model of the documents with the models it contains directly: its base and the
// model types of the assignments it holds (nested ones too, but not those of nested models).
class ModelGraph {
public:
    void addDocument(const Document& document) {
        for (const auto& member : document.getMembers()) {
            addNode(member, nullptr);
        }
    }

    const std::unordered_map<ModelDeclaration*, std::vector<ModelDeclaration*>>& edges() const { return edges_; }
    const std::vector<ModelDeclaration*>& models() const { return models_; }

private:
    void addNode(const std::shared_ptr<Node>& node, ModelDeclaration* owner) {
        if (node->isModelDeclaration()) {
            auto model = node->asModelDeclaration();
            models_.push_back(model.get());
            auto& targets = edges_[model.get()];
            if (auto base = model->getExtends()) {
                targets.push_back(base.get());
            }
            for (const auto& member : model->getMembers()) {
                addNode(member, model.get());
            }
        } else if (node->isVarAssignment()) {
            auto assignment = node->asVarAssignment();
            if (owner != nullptr) {
                if (auto* target = modelOf(assignment->getType())) {
                    edges_[owner].push_back(target);
                }
            }
            for (const auto& member : assignment->getMembers()) {
                addNode(member, owner);
            }
        }
    }

    std::vector<ModelDeclaration*> models_;
    std::unordered_map<ModelDeclaration*, std::vector<ModelDeclaration*>> edges_;
};

}  // namespace

bool leavesSharedDocumentsAlone(const SharedBundleAnalysis& shared,
                                const std::vector<std::shared_ptr<Document>>& otherDocuments) {
    for (const auto& document : otherDocuments) {
        const auto& documentNamespace = document->getNamespace();
        if (!documentNamespace.empty() && shared.namespaceRoots.count(documentNamespace.front()) != 0) {
            return false;
        }
        for (const auto& member : document->getMembers()) {
            if (member->isOperatorOverload()) {
                return false;
            }
            if (member->isModelDeclaration() && shared.identifiers.count(member->asModelDeclaration()->getName()) != 0) {
                return false;
            }
            if (member->isVarAssignment()) {
                const auto& segments = member->asVarAssignment()->getTargetSegments();
                if (segments.size() != 1 || shared.identifiers.count(segments.front().lexeme) != 0) {
                    return false;
                }
            }
        }
    }
    return true;
}

bool hasModelTypeCycle(const std::vector<std::shared_ptr<DocumentContext>>& documents) {
    ModelGraph graph;
    for (const auto& context : documents) {
        graph.addDocument(*context->document);
    }
    // Depth-first walk: a model met again while it is still on the walk closes a cycle.
    enum class State { Unseen, OnWalk, Done };
    std::unordered_map<ModelDeclaration*, State> states;
    for (auto* start : graph.models()) {
        if (states[start] != State::Unseen) {
            continue;
        }
        std::vector<std::pair<ModelDeclaration*, std::size_t>> walk{{start, 0}};
        states[start] = State::OnWalk;
        while (!walk.empty()) {
            auto& [model, next] = walk.back();
            const auto found = graph.edges().find(model);
            if (found == graph.edges().end() || next >= found->second.size()) {
                states[model] = State::Done;
                walk.pop_back();
                continue;
            }
            ModelDeclaration* target = found->second[next++];
            State& state = states[target];
            if (state == State::OnWalk) {
                return true;
            }
            if (state == State::Unseen) {
                state = State::OnWalk;
                walk.emplace_back(target, 0);
            }
        }
    }
    return false;
}

void freezeForSharing(const std::vector<std::shared_ptr<DocumentContext>>& documents) {
    ModelGraph graph;
    for (const auto& context : documents) {
        context->document->freezeNsLookup();
        graph.addDocument(*context->document);
    }
    for (auto* model : graph.models()) {
        model->findFirstMemberWithType(std::string());
    }
}

std::shared_ptr<const SharedBundleAnalysis> SharedBundleAnalyses::obtain(
    const std::vector<SharedBundleFile>& files, bool nestedDeclarationsAllowed,
    const std::function<std::shared_ptr<const SharedBundleAnalysis>()>& build) {
    // The kept set of these files, made the most recently used; null when there is none.
    auto takeKept = [&]() -> std::shared_ptr<const SharedBundleAnalysis> {
        auto found = std::find_if(sets_.begin(), sets_.end(), [&](const auto& set) {
            return set->nestedDeclarationsAllowed == nestedDeclarationsAllowed && set->files == files;
        });
        if (found == sets_.end()) {
            return nullptr;
        }
        auto set = *found;
        sets_.erase(found);
        sets_.push_back(set);
        return set;
    };
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (auto kept = takeKept()) {
            return kept;
        }
    }
    // Built outside the lock; of two contexts building the same set at once, the one that keeps
    // its set first wins and the other takes that one, so that a key has one set.
    auto set = build();
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto kept = takeKept()) {
        return kept;
    }
    if (sets_.size() >= kMaxSets) {
        sets_.erase(sets_.begin());
    }
    sets_.push_back(set);
    ++statistics_.built;
    statistics_.sets = sets_.size();
    return set;
}

std::pair<std::shared_ptr<const SharedBundleAnalysis>, std::shared_ptr<DocumentContext>>
SharedBundleAnalyses::findDocument(const LexedSource& lexed, const Bundle::BundleConfig& bundle,
                                   const std::filesystem::path& documentPath) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto set = sets_.rbegin(); set != sets_.rend(); ++set) {
        if (!(*set)->reusable) {
            continue;
        }
        const auto found = (*set)->byTokens.find(&lexed);
        if (found == (*set)->byTokens.end()) {
            continue;
        }
        const auto& document = (*set)->documents[found->second];
        // Spelled alike (errors carry the spelling), not merely equal as paths.
        if (document->bundle.name == bundle.name && document->bundle.path.native() == bundle.path.native() &&
            document->documentPath.native() == documentPath.native()) {
            return {*set, document};
        }
    }
    return {};
}

void SharedBundleAnalyses::recordReuse(const std::shared_ptr<const SharedBundleAnalysis>& set) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++statistics_.reused;
    auto found = std::find(sets_.begin(), sets_.end(), set);
    if (found != sets_.end()) {
        std::rotate(found, found + 1, sets_.end());
    }
}

void SharedBundleAnalyses::recordFallback() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++statistics_.fallbacks;
}

void SharedBundleAnalyses::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    sets_.clear();
    statistics_ = Statistics{};
}

SharedBundleAnalyses::Statistics SharedBundleAnalyses::statistics() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return statistics_;
}

}  // namespace Quarn::Core::Api
