#include "quarn/analysis/BindExtendedSymbolsVisitor.h"

#include "quarn/lang/Document.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/VarAssignment.h"

namespace Quarn {

void BindExtendedSymbolsVisitor::bind(const std::shared_ptr<Document>& document) {
    document->accept(*this);
}

void BindExtendedSymbolsVisitor::visitDocument(const std::shared_ptr<Document>& document) {
    for (const auto& member : document->getMembers()) {
        member->accept(*this);
    }
}

void BindExtendedSymbolsVisitor::visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) {
    for (const auto& member : model->getMembers()) {
        member->accept(*this);
    }
}

// The record goes to the model holding the declaration; a nested declaration without an owning
// model (inside a document-level assignment) records nothing.
void BindExtendedSymbolsVisitor::visitVarAssignment(const std::shared_ptr<VarAssignment>& assignment) {
    if (assignment->isNestedDeclaration()) {
        if (auto model = assignment->getOwningModel()) {
            model->setIsExtendedSymbol(assignment->completeTargetSegmentsAsStringSkipLast());
        }
    }
    for (const auto& member : assignment->getMembers()) {
        member->accept(*this);
    }
}

}  // namespace Quarn
