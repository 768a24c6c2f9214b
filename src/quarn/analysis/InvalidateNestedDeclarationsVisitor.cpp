/*
 * Visits the assignments of a document, at top level and inside models, and marks those that count
 * as nested declarations. The test itself lies in the assignment; this visitor only carries it
 * through the tree and reports the result. Marked nodes are not removed here.
 */
#include "quarn/analysis/InvalidateNestedDeclarationsVisitor.h"

#include "quarn/lang/Annotation.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/VarAssignment.h"

namespace Quarn {

void InvalidateNestedDeclarationsVisitor::validate(const std::shared_ptr<Document>& document) {
    document->accept(*this);
}

void InvalidateNestedDeclarationsVisitor::visitDocument(const std::shared_ptr<Document>& document) {
    for (const auto& member : document->getMembers()) {
        member->accept(*this);
    }
}

void InvalidateNestedDeclarationsVisitor::visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) {
    for (const auto& member : model->getMembers()) {
        member->accept(*this);
    }
}

// Declarations nested deeper inside a reported one are reported as well.
void InvalidateNestedDeclarationsVisitor::visitVarAssignment(const std::shared_ptr<VarAssignment>& assignment) {
    if (assignment->isNestedDeclaration()) {
        const auto& segments = assignment->getTargetSegments();
        // An assignment without target segments is reported at the position of a default token, as
        // front() needs an element.
        const Token at = segments.empty() ? Token() : segments.front();
        // The source id is taken from the owning model, so an assignment without one is reported
        // with an empty id.
        auto owner = assignment->getOwningModel();
        reporter_->reportError(Error::create(ErrorCode::NestedDeclarationNotAllowed, at.line, at.column,
                                             owner ? owner->getSourceIdOrDefault() : std::string()));
        assignment->setValid(false);
    }
    assignment->acceptChildren(*this);
}

}  // namespace Quarn
