/*
 * Finds repeated names by inserting each into one set that is replaced when the scope changes. The
 * document is walked twice: first its top-level names fill the set, then each model is entered
 * with a set of its own. A failed insert leads to a report and an invalid mark. Repeated direct
 * members are then removed from their model, while repeated models and top-level assignments only
 * keep the mark.
 */
#include "quarn/analysis/InvalidateLocalDuplicateSymbolsVisitor.h"

#include "quarn/lang/Annotation.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/MethodDeclaration.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/VarAssignment.h"

namespace Quarn {

void InvalidateLocalDuplicateSymbolsVisitor::validate(const std::shared_ptr<Document>& document) {
    document->accept(*this);
}

void InvalidateLocalDuplicateSymbolsVisitor::report(const Token& at, const std::string& sourceId,
                                                    const std::string& name) {
    reporter_->reportError(SymbolAlreadyDefined::create(at.line, at.column, sourceId, name));
}

// First the document scope (models and typed top-level assignments), then each model's own
// scope, invalid models included.
void InvalidateLocalDuplicateSymbolsVisitor::visitDocument(const std::shared_ptr<Document>& document) {
    names_.clear();
    for (const auto& member : document->getMembers()) {
        if (member->isVarAssignment()) {
            member->accept(*this);
        } else if (member->isModelDeclaration()) {
            auto model = member->asModelDeclaration();
            if (!declare(model->getName())) {
                report(model->getNameToken(), model->getSourceIdOrDefault(), model->getName());
                model->setValid(false);
            }
        }
    }
    // A fresh set rather than clear(): clearing keeps the bucket array of the largest scope and
    // wipes all of it again for every model.
    names_ = std::unordered_set<std::string>();
    // Models are entered only in this second loop because visitModelDeclaration replaces the set;
    // doing so in the first loop would lose the document names gathered so far.
    for (const auto& member : document->getMembers()) {
        if (member->isModelDeclaration()) {
            member->accept(*this);
        }
    }
}

void InvalidateLocalDuplicateSymbolsVisitor::visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) {
    names_ = std::unordered_set<std::string>();
    for (const auto& member : model->getMembers()) {
        member->accept(*this);
    }
    // Runs after the loop so that the member list does not change while it is being walked.
    model->removeInvalidMembers();
}

void InvalidateLocalDuplicateSymbolsVisitor::visitVarAssignment(const std::shared_ptr<VarAssignment>& assignment) {
    // An assignment without a type declares nothing, so it may repeat a name that is already in
    // the set.
    if (assignment->hasType()) {
        const std::string name = assignment->completeTargetSegmentsAsString();
        if (!declare(name)) {
            const auto& segments = assignment->getTargetSegments();
            report(segments.empty() ? Token() : segments.back(), assignment->getSourceIdOrDefault(), name);
            assignment->setValid(false);
        }
    }
    assignment->acceptChildren(*this);
}

void InvalidateLocalDuplicateSymbolsVisitor::visitMethodDeclaration(const std::shared_ptr<MethodDeclaration>& method) {
    // Methods share the set with the typed members, so a method named like an earlier member is
    // the one reported. Parameters are not compared: two methods with one name clash whatever they
    // take.
    if (!declare(method->getName())) {
        report(method->getNameToken(), method->getSourceIdOrDefault(), method->getName());
        method->setValid(false);
    }
}

}  // namespace Quarn
