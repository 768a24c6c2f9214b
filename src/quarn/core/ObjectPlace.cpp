#include "quarn/core/ObjectPlace.h"

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "quarn/core/Object.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/VarAssignment.h"

namespace Quarn::Core {
namespace {

// How deep the search follows members into the models they are declared with; model text nests
// far less, and the bound keeps a model that contains itself from looping.
constexpr int kMaxModelDepth = 64;

using Segments = std::span<const std::string>;

// The assignment that writes the longest prefix of a path, and how many segments it covers.
struct Match {
    const VarAssignment* assignment = nullptr;
    std::size_t covered = 0;
    std::size_t segment = 0;  // the target segment that stands for the path's last covered one
};

// An assignment in a document read from a file of the user (not a bundle, whose documents live
// in a namespace) or from model text.
bool inUserText(const VarAssignment& assignment) {
    std::shared_ptr<Document> document = assignment.getOwningDocument();
    if (!document) {
        const auto model = assignment.getOwningModel();
        document = model ? model->getOwningDocument() : nullptr;
    }
    return !document || document->getNamespace().empty();
}

// How many leading segments of the path the assignment's target covers: all of the target when
// the path starts with it, all of the path when the target starts with the path (a value written
// inside the member, as `local_transform.position.x: 2` is for `local_transform`); else 0.
std::size_t prefixLength(const VarAssignment& assignment, Segments path) {
    const auto& target = assignment.getTargetSegments();
    const std::size_t compared = std::min(target.size(), path.size());
    for (std::size_t i = 0; i < compared; ++i) {
        if (target[i].lexeme.view() != path[i]) {
            return 0;
        }
    }
    return compared;
}

class Search {
public:
    Search(Segments path, bool userTextOnly) : path_(path), userTextOnly_(userTextOnly) {}

    Match inModel(const ModelDeclaration& model, std::size_t done, int depth) {
        Match best;
        if (depth > kMaxModelDepth) {
            return best;
        }
        for (const ModelDeclaration* link : model.baseChain()) {
            for (const auto& member : link->getMembers()) {
                if (member && member->isVarAssignment()) {
                    consider(member->asVarAssignment().get(), done, depth, best);
                }
            }
            if (best.covered == path_.size()) {
                break;  // the most derived model that writes the whole path wins
            }
        }
        return best;
    }

private:
    void consider(const VarAssignment* assignment, std::size_t done, int depth, Match& best) {
        if (!assignment) {
            return;
        }
        const std::size_t length = prefixLength(*assignment, path_.subspan(done));
        if (length == 0) {
            return;
        }
        const std::size_t covered = done + length;
        if ((!userTextOnly_ || inUserText(*assignment)) && covered > best.covered) {
            best = {assignment, covered, length - 1};
        }
        if (covered == path_.size()) {
            return;
        }
        for (const auto& nested : assignment->getMembers()) {
            consider(nested.get(), covered, depth, best);
        }
        const auto type = assignment->getType();
        const auto model = type ? type->asModelDeclaration() : nullptr;
        if (model) {
            const Match deeper = inModel(*model, covered, depth + 1);
            if (deeper.covered > best.covered) {
                best = deeper;
            }
        }
    }

    Segments path_;
    bool userTextOnly_;
};

// The object's path of member names below its root, and the root.
std::vector<std::string> pathBelowRoot(const Object& object, std::shared_ptr<Object>& root) {
    std::vector<std::string> reversed;
    const Object* current = &object;
    std::shared_ptr<Object> owner = object.getOwner();
    for (int depth = 0; owner && depth <= kMaxModelDepth * 16; ++depth) {
        const std::string name = current->getName();
        const std::string ownerName = owner->getName();
        if (name.size() > ownerName.size() + 1 && name.starts_with(ownerName) && name[ownerName.size()] == '.') {
            reversed.push_back(name.substr(ownerName.size() + 1));
        } else {
            const auto dot = name.rfind('.');
            reversed.push_back(dot == std::string::npos ? name : name.substr(dot + 1));
        }
        root = owner;
        current = owner.get();
        owner = owner->getOwner();
    }
    return {reversed.rbegin(), reversed.rend()};
}

ObjectPlace placeAt(const Match& match, const std::string& objectName, const std::string& fallback) {
    std::string sourceId = match.assignment->getSourceIdOrDefault();
    return {sourceId.empty() ? fallback : std::move(sourceId), match.assignment->getTargetSegments()[match.segment],
            objectName};
}

}  // namespace

ObjectPlace placeOf(const Object& object, std::initializer_list<std::string_view> members,
                    const std::string& fallbackSourceId) {
    std::shared_ptr<Object> root;
    std::vector<std::string> path = pathBelowRoot(object, root);
    const auto rootModel = root ? root->getType() : nullptr;
    if (rootModel) {
        // The member's value where the user wrote it, else the object's declaration in the user's
        // text, else the nearest declaration there that leads to it; only then the bundles' text.
        for (const bool userTextOnly : {true, false}) {
            for (const std::string_view member : members) {
                path.emplace_back(member);
                const Match written = Search(path, userTextOnly).inModel(*rootModel, 0, 0);
                path.pop_back();
                if (written.assignment && written.covered == path.size() + 1) {
                    return placeAt(written, object.getName(), fallbackSourceId);
                }
            }
            if (!path.empty()) {
                const Match made = Search(path, userTextOnly).inModel(*rootModel, 0, 0);
                if (made.assignment) {
                    return placeAt(made, object.getName(), fallbackSourceId);
                }
            }
        }
    }
    const auto model = object.getType();
    if (!model) {
        return {fallbackSourceId, Token::None(), object.getName()};
    }
    std::string sourceId = model->getSourceIdOrDefault();
    return {sourceId.empty() ? fallbackSourceId : std::move(sourceId), model->getNameToken(), object.getName()};
}

}  // namespace Quarn::Core
