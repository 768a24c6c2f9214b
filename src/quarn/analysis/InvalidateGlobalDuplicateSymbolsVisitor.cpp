/*
 * Marks names that clash across documents or with a base model, using counts that were gathered
 * beforehand and moved in through the constructor. The walk tests each top-level member against
 * those counts and then enters it, where methods and assignments are looked up among the symbols
 * of the owner's base. Owning models, bases and their recorded symbols must therefore be set
 * before validate runs. Clashing nodes are reported and marked invalid here but stay in the tree.
 */
#include "quarn/analysis/InvalidateGlobalDuplicateSymbolsVisitor.h"

#include "quarn/lang/Annotation.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/MethodDeclaration.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/VarAssignment.h"

namespace Quarn {

namespace {

// The namespaced key of a top-level member and the token its report points at; an empty key
// for members that define no global name.
std::pair<std::string, Token> globalKeyOf(const std::shared_ptr<Node>& member) {
    if (member->isModelDeclaration()) {
        auto model = member->asModelDeclaration();
        return {model->getNameWithNamespace("."), model->getNameToken()};
    }
    if (member->isVarAssignment()) {
        auto assignment = member->asVarAssignment();
        const auto& segments = assignment->getTargetSegments();
        return {assignment->getNameWithNamespace("."), segments.empty() ? Token() : segments.front()};
    }
    return {};
}

// Whether a base of the owning model already declares the name.
bool baseDeclares(const std::shared_ptr<ModelDeclaration>& owner, const std::string& name) {
    // The question goes to the base and not to the owner, because Pass1Visitor records each
    // declaration in its own model as well. Without an owner or a base the answer is false.
    auto base = owner ? owner->getExtends() : nullptr;
    return base && base->hasNewSymbol(name);
}

}  // namespace

void InvalidateGlobalDuplicateSymbolsVisitor::validate(const std::shared_ptr<Document>& document) {
    document->accept(*this);
}

unsigned long InvalidateGlobalDuplicateSymbolsVisitor::getSymbolCount(const std::string& name) const {
    // Uses find because operator[] would add an entry for an absent name and cannot be called in a
    // const method.
    auto found = symbolCounts_.find(name);
    return found == symbolCounts_.end() ? 0 : found->second;
}

void InvalidateGlobalDuplicateSymbolsVisitor::report(const Token& at, const std::string& sourceId,
                                                     const std::string& name) {
    reporter_->reportError(SymbolAlreadyDefined::create(at.line, at.column, sourceId, name));
}

void InvalidateGlobalDuplicateSymbolsVisitor::visitDocument(const std::shared_ptr<Document>& document) {
    for (const auto& member : document->getMembers()) {
        const auto [key, at] = globalKeyOf(member);
        // No definition wins: a count of 2 makes the test true wherever the walk meets the key,
        // the first definition included.
        if (!key.empty() && getSymbolCount(key) > 1) {
            report(at, document->getSourceId(), key);
            member->setValid(false);
        }
        // A member just marked invalid is still entered, so clashes with a base inside it are
        // reported in the same run.
        member->accept(*this);
    }
}

void InvalidateGlobalDuplicateSymbolsVisitor::visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) {
    for (const auto& member : model->getMembers()) {
        member->accept(*this);
    }
}

void InvalidateGlobalDuplicateSymbolsVisitor::visitMethodDeclaration(const std::shared_ptr<MethodDeclaration>& method) {
    const std::string name = method->getName();
    if (name != "onInit" && baseDeclares(method->getOwningModel(), name)) {
        report(method->getNameToken(), method->getSourceIdOrDefault(), name);
        method->setValid(false);
    }
}

// Only `is` declarations are tested; `becomes` re-declares an inherited member on purpose.
void InvalidateGlobalDuplicateSymbolsVisitor::visitVarAssignment(const std::shared_ptr<VarAssignment>& assignment) {
    if (assignment->getTypeModifier().type == TokenType::Is) {
        // The whole dotted path is compared, the same spelling under which Pass1Visitor records
        // it, while the report points at the last segment.
        const std::string name = assignment->completeTargetSegmentsAsString();
        if (baseDeclares(assignment->getOwningModel(), name)) {
            const auto& segments = assignment->getTargetSegments();
            report(segments.empty() ? Token() : segments.back(), assignment->getSourceIdOrDefault(), name);
            assignment->setValid(false);
        }
    }
    assignment->acceptChildren(*this);
}

}  // namespace Quarn
