#include "quarn/analysis/SymbolTreeNode.h"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "quarn/analysis/SymbolTree.h"
#include "quarn/lang/Annotation.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/Expression.h"
#include "quarn/lang/MemberAccess.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/TopologicalPath.h"
#include "quarn/lang/VarAssignment.h"

namespace Quarn {
namespace {

// The model that declares a member's type, or empty.
std::shared_ptr<ModelDeclaration> declaredModel(const VarAssignment& member) {
    if (!member.hasType()) {
        return nullptr;
    }
    auto type = member.getType();
    return type ? type->asModelDeclaration() : nullptr;
}

// Where the expansion of a member's model type stops along the base chain. A member retyped
// with "becomes" takes the members of its new type and of the new type's bases down to, not
// including, the type of its previous declaration, whose members the node has already.
std::shared_ptr<ModelDeclaration> stopModelFor(const VarAssignment& member) {
    if (member.getTypeModifier().type != TokenType::Becomes) {
        return nullptr;
    }
    const auto& targetTypes = member.getTargetTypes();
    if (targetTypes.empty() || !targetTypes.back()) {
        return nullptr;
    }
    auto previous = targetTypes.back();
    if (!previous->hasType() || !previous->getType()) {
        return nullptr;
    }
    return previous->getType()->asModelDeclaration();
}

// The node a path ends in, when the path is the single element of a document-level assignment.
bool isRootAssignment(const TopologicalPath& path) {
    return path.size() == 1 && path.front().getNode() && path.front().getNode()->isVarAssignment();
}

std::shared_ptr<Node> lastNode(const TopologicalPath& path) {
    return path.empty() ? nullptr : path.back().getNode();
}

// Number of leading elements that the walks along a path consider.
std::size_t consideredElements(const TopologicalPath& path, std::size_t until) {
    const std::size_t count = path.size();
    return until == 0 || until >= count ? count : until + 1;
}

// How many leading target segments of a dotted declaration (`w.hub is Hub`) already end the
// working path: such a declaration belongs to the node of its last segment, below the nodes of
// the members it names first, whose own declarations the walk has put on the path.
std::size_t segmentsAlreadyOnPath(const TopologicalPath& path, const VarAssignment& declaration) {
    const auto& segments = declaration.getTargetSegments();
    if (segments.size() < 2 || path.size() < segments.size()) {
        return 0;
    }
    const auto elements = path.getPath();
    const std::size_t leading = segments.size() - 1;
    const std::size_t first = elements.size() - leading;
    for (std::size_t i = 0; i < leading; ++i) {
        const auto& element = elements[first + i];
        if (!element.isSymbol() || element.getSymbol() != segments[i].lexeme) {
            return 0;
        }
    }
    return leading;
}

// The path extended by a declaration: in place (path must then be a path of its own), except
// for a dotted declaration whose leading members already end the path, which gets a new path
// without them, so that they are not named twice (M.w.hub, not M.w.w.hub).
SymbolTreeNode::PathPtr extendByDeclaration(SymbolTreeNode::PathPtr path,
                                            const std::shared_ptr<VarAssignment>& declaration) {
    const std::size_t repeated = segmentsAlreadyOnPath(*path, *declaration);
    if (repeated != 0) {
        path = TopologicalPath::copyUntil(*path, path->size() - repeated);
    }
    path->appendNode(declaration);
    return path;
}

// A declaration pushed on a declaration path while this lives.
class DeclarationOnPath {
public:
    DeclarationOnPath(SymbolTreeNode::DeclarationPath& path, const std::shared_ptr<VarAssignment>& declaration)
        : path_(path) {
        path_.push(declaration);
    }
    ~DeclarationOnPath() { path_.pop(); }
    DeclarationOnPath(const DeclarationOnPath&) = delete;
    DeclarationOnPath& operator=(const DeclarationOnPath&) = delete;

private:
    SymbolTreeNode::DeclarationPath& path_;
};

}  // namespace

// --- declaration paths ---

SymbolTreeNode::DeclarationPath::DeclarationPath(PathPtr root) : root_(std::move(root)) {}

void SymbolTreeNode::DeclarationPath::pop() {
    declarations_.pop_back();
    if (made_.size() > declarations_.size()) {
        made_.pop_back();
    }
}

const SymbolTreeNode::PathPtr& SymbolTreeNode::DeclarationPath::get() {
    while (made_.size() < declarations_.size()) {
        const PathPtr& before = made_.empty() ? root_ : made_.back();
        made_.push_back(extendByDeclaration(TopologicalPath::copy(*before, 0), *declarations_[made_.size()]));
    }
    return made_.empty() ? root_ : made_.back();
}

// --- growth paths ---

SymbolTreeNode::GrowthPath::GrowthPath(PathPtr root) : made_(std::move(root)) {
    if (!made_->empty()) {
        node_ = made_->back().getNode();
    }
}

const SymbolTreeNode::PathPtr& SymbolTreeNode::GrowthPath::get() const {
    if (!made_) {
        made_ = TopologicalPath::fromAppend(before_->get(), node_);
    }
    return made_;
}

// --- models under expansion ---

void SymbolTreeNode::PathsUnderExpansion::push(const GrowthPath& path) {
    paths_.push_back(&path);
    ++models_[path.node().get()];
}

void SymbolTreeNode::PathsUnderExpansion::erase(const GrowthPath& path) {
    auto it = std::find(paths_.rbegin(), paths_.rend(), &path);
    if (it == paths_.rend()) {
        return;
    }
    --models_.find(path.node().get())->second;
    paths_.erase(std::next(it).base());
}

bool SymbolTreeNode::PathsUnderExpansion::endsInModel(const Node* model) const {
    auto count = models_.find(model);
    return count != models_.end() && count->second != 0;
}

void SymbolTreeNode::PathsUnderExpansion::clear() {
    paths_.clear();
    models_.clear();
}

SymbolTreeNode::SymbolTreeNode(SymbolTree& tree) : tree_(&tree) {}

SymbolTreeNode::~SymbolTreeNode() {
    if (valuedPath_) {
        valuedPath_->clearEdges();
    }
}

SymbolTreeNode::NodePtr SymbolTreeNode::getChild(std::string_view name) const {
    const NodePtr* child = children_.find(name);
    return child ? *child : nullptr;
}

bool SymbolTreeNode::EmptyModels::isEmpty(const ModelDeclaration& model) {
    auto [entry, added] = known_.try_emplace(&model, false);
    if (added) {
        entry->second = model.isEmpty();
    }
    return entry->second;
}

bool SymbolTreeNode::isEmptyMember(EmptyModels& emptyModels) const {
    if (!declaration_) {
        return false;
    }
    auto type = declaration_->getResolvedType();
    auto model = type ? type->asModelDeclaration() : nullptr;
    return model && emptyModels.isEmpty(*model);
}

// --- storing values and checking for missing ones ---

void SymbolTreeNode::insertValuedPathAndReportDuplicates(const PathPtr& path) {
    auto value = path->getValue();
    auto valueType = value ? value->getType() : nullptr;
    auto declaredType = tree_->lookupTypeFromPath(path);
    // A value of the wrong type was reported by expression typing; the member counts as
    // unassigned.
    if (valueType && declaredType && value->isValid() && !valueType->isAssignableTo(declaredType)) {
        return;
    }
    if (!valuedPath_) {
        valuedPath_ = path;
    }
}

void SymbolTreeNode::invalidatePathsAndReportErrors(DeclarationPath& path, EmptyModels& emptyModels) {
    if (!declaration_) {
        for (const auto& [name, child] : children_) {
            child->invalidatePathsAndReportErrors(path, emptyModels);
        }
        return;
    }
    if (valuedPath_ || isEmptyMember(emptyModels)) {
        return;
    }
    const DeclarationOnPath own(path, declaration_);
    if (children_.empty()) {
        reportMissingAssignment(*path.get());
    }
    for (const auto& [name, child] : children_) {
        child->invalidatePathsAndReportErrors(path, emptyModels);
    }
}

// 30003 at the first member below the root, naming the whole path of the member.
void SymbolTreeNode::reportMissingAssignment(const TopologicalPath& path) const {
    Token position = Token::None();
    if (path.size() > 1) {
        position = path.getPath()[1].getNameToken();
    } else {
        auto owner = path.calculateThisPath();
        if (!owner->empty()) {
            position = owner->back().getNameToken();
        }
    }
    auto owningModel = declaration_->getOwningModel();
    const std::string sourceId = owningModel ? owningModel->getSourceIdOrDefault() : std::string();
    tree_->getErrorReporter().reportError(
        MissingAssignmentError::create(position.line, position.column, sourceId, path.toSymbolString()));
}

// --- walks ---

SymbolTreeNode::NodePtr SymbolTreeNode::followPath(const PathPtr& path, std::size_t until) {
    NodePtr node = this;
    const std::size_t count = consideredElements(*path, until);
    const auto elements = path->getPath();
    for (std::size_t i = 0; i < count && node; ++i) {
        const auto& element = elements[i];
        if (element.isSymbol()) {
            node = node->getChild(element.getSymbol());
        }
    }
    return node;
}

SymbolTreeNode::NodePtr SymbolTreeNode::followMemberAccess(const std::shared_ptr<MemberAccess>& access,
                                                           std::size_t from) {
    if (!access || !access->isFlat()) {
        return nullptr;
    }
    std::vector<std::string> names;
    access->flattenInto(names);
    NodePtr node = this;
    for (std::size_t i = from; i < names.size() && node; ++i) {
        node = node->getChild(names[i]);
    }
    return node;
}

std::vector<std::shared_ptr<Type>> SymbolTreeNode::followOuterTypes(const PathPtr& path, std::size_t until) {
    std::vector<std::shared_ptr<Type>> types;
    NodePtr node = this;
    const std::size_t count = consideredElements(*path, until);
    const auto elements = path->getPath();
    for (std::size_t i = 0; i < count; ++i) {
        const auto& element = elements[i];
        if (element.isModel()) {
            continue;
        }
        if (element.getNode() && element.getNode()->isAnnotation()) {
            types.push_back(element.getType());
            continue;
        }
        node = node->getChild(element.getSymbol());
        if (!node) {
            break;
        }
        const auto& declaration = node->getDeclaration();
        types.push_back(declaration ? declaration->getResolvedType() : nullptr);
    }
    return types;
}

// --- collections ---

void SymbolTreeNode::collectMaximalValuedPaths(PathList& out) const {
    if (valuedPath_) {
        out.push_back(valuedPath_);
    }
    for (const auto& [name, child] : children_) {
        child->collectMaximalValuedPaths(out);
    }
}

void SymbolTreeNode::collectMaximalValuedPathsForMemberAccess(const std::shared_ptr<MemberAccess>& access,
                                                              PathList& out, std::size_t from) {
    if (!access || !access->isFlat()) {
        return;
    }
    std::vector<std::string> names;
    access->flattenInto(names);
    NodePtr node = this;
    for (std::size_t i = from; i < names.size(); ++i) {
        if (names[i] == "this") {
            continue;
        }
        node = node->getChild(names[i]);
        if (!node) {
            return;
        }
    }
    node->collectMaximalValuedPaths(out);
}

void SymbolTreeNode::collectAnnotations(PathList& out) const {
    for (const auto& [name, annotation] : annotations_) {
        out.push_back(annotation);
    }
    for (const auto& [name, child] : children_) {
        child->collectAnnotations(out);
    }
}

void SymbolTreeNode::collectEmptyPaths(PathList& out, DeclarationPath& path, EmptyModels& emptyModels) const {
    if (!declaration_) {
        for (const auto& [name, child] : children_) {
            child->collectEmptyPaths(out, path, emptyModels);
        }
        return;
    }
    const DeclarationOnPath own(path, declaration_);
    if (isEmptyMember(emptyModels)) {
        out.push_back(TopologicalPath::copy(*path.get(), 0));
    }
    for (const auto& [name, child] : children_) {
        child->collectEmptyPaths(out, path, emptyModels);
    }
}

// --- growth helpers ---

SymbolTreeNode::NodePtr SymbolTreeNode::childOrCreate(std::string_view name) {
    if (const NodePtr* child = children_.find(name)) {
        return *child;
    }
    SymbolTreeNode* child = tree_->newNode();
    children_.insertMissing(std::string(name), child);
    return child;
}

SymbolTreeNode::Reached SymbolTreeNode::walkCreating(const VarAssignment& member) {
    NodePtr node = this;
    for (const auto& segment : member.getTargetSegments()) {
        node = node->childOrCreate(segment.lexeme.view());
    }
    return {node, false};
}

SymbolTreeNode::Reached SymbolTreeNode::walkExisting(const VarAssignment& member) {
    Reached reached{this, false};
    for (const auto& segment : member.getTargetSegments()) {
        reached.node = reached.node->getChild(segment.lexeme.view());
        if (!reached.node) {
            return reached;
        }
        reached.valuedOnTheWay = reached.valuedOnTheWay || reached.node->valuedPath_ != nullptr;
    }
    return reached;
}

// 30004 at the last element that all paths under expansion share (for a root model its name),
// listing those paths; they and the syntax nodes they end in are marked invalid.
void SymbolTreeNode::reportCycle(const std::shared_ptr<ModelDeclaration>& model,
                                 const PathsUnderExpansion& underExpansion) {
    PathList paths;
    for (const GrowthPath* path : underExpansion.paths()) {
        paths.push_back(path->get());
    }
    auto prefix = TopologicalPath::commonPrefix(paths);
    const Token position = prefix->empty() ? Token::None() : prefix->back().getNameToken();
    std::string cycle;
    for (const auto& path : paths) {
        if (!cycle.empty()) {
            cycle += ", ";
        }
        cycle += path->toString();
        path->setValid(false);
        if (auto node = lastNode(*path)) {
            node->setValid(false);
        }
    }
    tree_->getErrorReporter().reportError(
        CircularDependency::create(position.line, position.column, model->getSourceIdOrDefault(), cycle));
}

// --- growth: the expansion both passes share ---

void SymbolTreeNode::grow_outer_types(const PathPtr& path, const std::shared_ptr<ModelDeclaration>& stop,
                                      PathsUnderExpansion& underExpansion) {
    grow(Growth::Declarations, GrowthPath(path), stop, underExpansion);
}

void SymbolTreeNode::grow_max_paths(const PathPtr& path, const std::shared_ptr<ModelDeclaration>& stop,
                                    PathsUnderExpansion& underExpansion) {
    grow(Growth::Values, GrowthPath(path), stop, underExpansion);
}

void SymbolTreeNode::grow(Growth growth, const GrowthPath& path, const std::shared_ptr<ModelDeclaration>& stop,
                          PathsUnderExpansion& underExpansion) {
    const bool declarations = growth == Growth::Declarations;
    // Only a root path can be the path of a document-level assignment; the others end in the
    // model they were extended by.
    const auto& node = path.node();
    if (node && node->isVarAssignment() && isRootAssignment(*path.get())) {
        if (declarations) {
            declaration_ = path.get()->front().getNode()->asVarAssignment();
        } else {
            valuedPath_ = TopologicalPath::copy(*path.get(), 0);
        }
        return;
    }
    SymbolTree& tree = *tree_;
    auto model = node ? node->asModelDeclaration() : nullptr;
    // A model's lists are filtered once for the tree (SymbolTree::contentsOf); an assignment's
    // are read in place. Annotations are grown with the declarations only.
    std::span<const NodeRef<Annotation>> annotations;
    std::span<const NodeRef<VarAssignment>> members;
    if (model) {
        if (!enterModel(growth, tree, model, underExpansion)) {
            return;
        }
        underExpansion.push(path);
        const auto& contents = tree.contentsOf(*model);
        if (declarations) {
            annotations = contents.annotations;
            // The model's members are most of the node's children (its bases may add more).
            if (children_.empty()) {
                children_.reserve(contents.assignments.size());
            }
        }
        members = contents.assignments;
    } else if (node && node->isVarAssignment()) {
        const auto& assignment = static_cast<const VarAssignment&>(*node);
        if (declarations) {
            annotations = assignment.getAnnotations();
        }
        members = assignment.getMembers();
    }
    if (declarations) {
        grow_outer_types_from_members(path, annotations, members);
    } else {
        grow_max_paths_from_members(path, members, tree.newValueExpansion());
    }
    growFromTypes(growth, path, members, underExpansion);
    if (model) {
        auto base = model->getExtends();
        if (base && base != stop) {
            grow(growth, GrowthPath(path, base), stop, underExpansion);
        }
        underExpansion.erase(path);
    }
}

// The declaration pass refuses a root the tree stops, reports a cycle and stops a tree grown too
// deep; the value pass only steps out of a cycle, which the declaration pass has reported.
bool SymbolTreeNode::enterModel(Growth growth, SymbolTree& tree, const std::shared_ptr<ModelDeclaration>& model,
                                const PathsUnderExpansion& underExpansion) {
    if (growth == Growth::Values) {
        return !underExpansion.endsInModel(model.get());
    }
    if (tree.isGrowthStopped()) {
        return false;  // the tree refuses this root (SymbolTree::growRoot)
    }
    if (underExpansion.endsInModel(model.get())) {
        reportCycle(model, underExpansion);
        return false;
    }
    if (underExpansion.size() >= SymbolTree::maxExpansionDepth) {
        tree.stopGrowthTooDeep();
        return false;
    }
    return true;
}

// The declaration pass creates the nodes of the members it expands; the value pass walks the
// nodes that pass created and does not expand the type of a member below a value.
void SymbolTreeNode::growFromTypes(Growth growth, const GrowthPath& path, std::span<const NodeRef<VarAssignment>> members,
                                   PathsUnderExpansion& underExpansion) {
    for (const auto& member : members) {
        if (!member || !member->isValid()) {
            continue;
        }
        NodePtr reached;
        std::shared_ptr<ModelDeclaration> type;
        if (growth == Growth::Declarations) {
            type = declaredModel(*member);
            if (member->getMembers().empty() && !type) {
                continue;  // nothing to expand below this member
            }
            reached = walkCreating(*member).node;
        } else {
            const Reached existing = walkExisting(*member);
            if (!existing.node) {
                SPDLOG_ERROR("Missing branch for {}", TopologicalPath::fromAppend(path.get(), member)->toString());
                return;
            }
            if (!existing.valuedOnTheWay) {
                type = declaredModel(*member);
            }
            if (member->getMembers().empty() && !type) {
                continue;  // nothing to expand below this member
            }
            reached = existing.node;
        }
        const GrowthPath memberPath(path, member);
        reached->growFromTypes(growth, memberPath, member->getMembers(), underExpansion);
        if (type) {
            reached->grow(growth, GrowthPath(memberPath, type), stopModelFor(*member), underExpansion);
        }
    }
}

// --- growth: declarations and annotations ---

void SymbolTreeNode::grow_outer_types_from_members(const GrowthPath& path,
                                                   std::span<const NodeRef<Annotation>> annotations,
                                                   std::span<const NodeRef<VarAssignment>> members) {
    for (const auto& annotation : annotations) {
        const std::string name = annotation->getIdentifier().lexeme;
        if (!annotations_.contains(name)) {
            annotations_.insert(name, TopologicalPath::fromAppend(path.get(), annotation));
        }
    }
    for (const auto& member : members) {
        if (!member || !member->isValid()) {
            continue;
        }
        auto reached = walkCreating(*member).node;
        if (member->hasType() && !reached->declaration_) {
            reached->declaration_ = member.shared();
        }
        // A member without annotations and members adds nothing below its node.
        if (!member->getAnnotations().empty() || !member->getMembers().empty()) {
            reached->grow_outer_types_from_members(GrowthPath(path, member), member->getAnnotations(),
                                                   member->getMembers());
        }
    }
}

// --- growth: values ---

void SymbolTreeNode::grow_max_paths_from_members(const GrowthPath& path, std::span<const NodeRef<VarAssignment>> members,
                                                 std::size_t expansion) {
    for (const auto& member : members) {
        if (!member || !member->isValid()) {
            continue;
        }
        const Reached reached = walkExisting(*member);
        if (!reached.node) {
            SPDLOG_ERROR("Missing branch for {}", TopologicalPath::fromAppend(path.get(), member)->toString());
            return;
        }
        if (!member->getValue()) {
            if (!member->getMembers().empty() && !reached.valuedOnTheWay) {
                reached.node->grow_max_paths_from_members(GrowthPath(path, member), member->getMembers(), expansion);
            }
            continue;
        }
        if (reached.node->assignedIn_ == expansion) {
            const auto& segments = member->getTargetSegments();
            const Token token = segments.empty() ? Token::None() : segments.back();
            tree_->getErrorReporter().reportError(SymbolAlreadyAssigned::create(token, path.get()->back().getSourceId()));
            continue;
        }
        reached.node->assignedIn_ = expansion;
        if (!reached.valuedOnTheWay) {
            reached.node->insertValuedPathAndReportDuplicates(TopologicalPath::fromAppend(path.get(), member));
        }
    }
}

}  // namespace Quarn
