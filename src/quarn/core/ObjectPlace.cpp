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

// How many owners are followed up to the root: far more than any model nests, and a bound should
// owners ever form a loop.
constexpr int kMaxOwners = 4096;

using Segments = std::span<const std::string>;

// The assignment that writes the longest prefix of a path, and how many segments it covers.
struct Match {
    const VarAssignment* assignment = nullptr;
    std::size_t covered = 0;
    std::size_t segment = 0;  // the target segment that stands for the path's last covered one
};

// A model of the user's text: one outside any namespace (bundle models live in their bundle's).
// Read from the model, which keeps its namespace when the tree's back references are released.
bool inUserText(const ModelDeclaration& model) {
    return model.getNameWithNamespace(".") == model.getName();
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

    Match inModel(const ModelDeclaration& model) {
        Match best;
        for (const ModelDeclaration* link : model.baseChain()) {
            const bool counted = !userTextOnly_ || inUserText(*link);
            for (const auto& member : link->getMembers()) {
                if (member && member->isVarAssignment()) {
                    consider(member->asVarAssignment().get(), 0, counted, best);
                }
            }
            if (best.covered == path_.size()) {
                break;  // the most derived model that writes the whole path wins
            }
        }
        return best;
    }

private:
    void consider(const VarAssignment* assignment, std::size_t done, bool counted, Match& best) {
        if (!assignment) {
            return;
        }
        const std::size_t length = prefixLength(*assignment, path_.subspan(done));
        if (length == 0) {
            return;
        }
        const std::size_t covered = done + length;
        if (counted && covered > best.covered) {
            best = {assignment, covered, length - 1};
        }
        if (covered == path_.size()) {
            return;
        }
        for (const auto& nested : assignment->getMembers()) {
            consider(nested.get(), covered, counted, best);
        }
    }

    Segments path_;
    bool userTextOnly_;
};

// The objects from the root down to `object` (the root first), and the member name of each but
// the root in the one before it.
struct Chain {
    std::vector<const Object*> objects;
    std::vector<std::string> path;
    std::vector<std::shared_ptr<Object>> owners;  // kept alive while the chain is read
};

Chain chainFromRoot(const Object& object) {
    Chain chain;
    const Object* current = &object;
    std::shared_ptr<Object> owner = object.getOwner();
    chain.objects.push_back(current);
    for (int depth = 0; owner && depth <= kMaxOwners; ++depth) {
        const std::string name = current->getName();
        const std::string ownerName = owner->getName();
        if (name.size() > ownerName.size() + 1 && name.starts_with(ownerName) && name[ownerName.size()] == '.') {
            chain.path.push_back(name.substr(ownerName.size() + 1));
        } else {
            const auto dot = name.rfind('.');
            chain.path.push_back(dot == std::string::npos ? name : name.substr(dot + 1));
        }
        chain.owners.push_back(owner);
        current = owner.get();
        chain.objects.push_back(current);
        owner = owner->getOwner();
    }
    std::reverse(chain.objects.begin(), chain.objects.end());
    std::reverse(chain.path.begin(), chain.path.end());
    return chain;
}

// The assignment that writes the longest part of the path, looked up in the model of each object
// of the chain for the rest of the path below that object; the outermost wins a tie, as its value
// is the one that holds.
Match searchChain(const Chain& chain, Segments path, bool userTextOnly) {
    Match best;
    for (std::size_t k = 0; k < chain.objects.size() && k < path.size(); ++k) {
        const auto model = chain.objects[k]->getType();
        if (!model) {
            continue;
        }
        Match found = Search(path.subspan(k), userTextOnly).inModel(*model);
        if (found.assignment && k + found.covered > best.covered) {
            best = {found.assignment, k + found.covered, found.segment};
        }
    }
    return best;
}

// The token under the source id of its document (`fallback` for a document without one). A token
// without a position, from a document an import plug-in made (a scene file's), stands at the
// import in the importing document instead.
ObjectPlace placeAt(const Token& token, const Document* document, std::string sourceId, const std::string& fallback) {
    if (token.line == 0 && document != nullptr && document->getImportedAt()) {
        const auto& import = *document->getImportedAt();
        return {import.sourceId, Token::view(TokenType::None, {}, import.line, import.column)};
    }
    return {sourceId.empty() ? fallback : std::move(sourceId), token};
}

ObjectPlace placeAt(const Match& match, const std::string& fallback) {
    const VarAssignment& assignment = *match.assignment;
    const auto model = assignment.getOwningModel();
    const auto document = assignment.getOwningDocument() ? assignment.getOwningDocument()
                                                         : (model ? model->getOwningDocument() : nullptr);
    return placeAt(assignment.getTargetSegments()[match.segment], document.get(), assignment.getSourceIdOrDefault(),
                   fallback);
}

}  // namespace

const VarAssignment* assignmentOf(const Object& object, std::string_view member) {
    Chain chain = chainFromRoot(object);
    chain.path.emplace_back(member);
    for (const bool userTextOnly : {true, false}) {
        const Match written = searchChain(chain, chain.path, userTextOnly);
        if (written.assignment && written.covered == chain.path.size()) {
            return written.assignment;
        }
    }
    return nullptr;
}

ObjectPlace placeOf(const Object& object, std::initializer_list<std::string_view> members,
                    const std::string& fallbackSourceId) {
    Chain chain = chainFromRoot(object);
    std::vector<std::string>& path = chain.path;
    // The member's value where the user wrote it, else the object's declaration in the user's
    // text, else the nearest declaration there that leads to it; only then the bundles' text.
    for (const bool userTextOnly : {true, false}) {
        for (const std::string_view member : members) {
            path.emplace_back(member);
            const Match written = searchChain(chain, path, userTextOnly);
            path.pop_back();
            if (written.assignment && written.covered == path.size() + 1) {
                return placeAt(written, fallbackSourceId);
            }
        }
        if (!path.empty()) {
            const Match made = searchChain(chain, path, userTextOnly);
            if (made.assignment) {
                return placeAt(made, fallbackSourceId);
            }
        }
    }
    const auto model = object.getType();
    if (!model) {
        return {fallbackSourceId, Token::None()};
    }
    return placeAt(model->getNameToken(), model->getOwningDocument().get(), model->getSourceIdOrDefault(),
                   fallbackSourceId);
}

}  // namespace Quarn::Core
