/*
 * Walks one syntax tree from the top down and writes the back references from the context of the
 * walk: the current document, the current model and a stack of enclosing assignments. The document
 * sets its part and enters its models, a model sets its part and enters its members, and an
 * assignment stands on the stack while its own block is visited. Each part is taken back on the
 * way out, so one visitor can bind several documents in turn.
 */
#include "quarn/analysis/BindOwningModelAndDocumentVisitor.h"

#include "quarn/lang/Annotation.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/MethodDeclaration.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/OperatorOverload.h"
#include "quarn/lang/VarAssignment.h"

namespace Quarn {

void BindOwningModelAndDocumentVisitor::bind(const std::shared_ptr<Document>& document) {
    document->accept(*this);
}

// Models are entered; top-level assignments and operator overloads only learn their document
// (the members of a top-level assignment's block stay unbound). Imports are left alone.
void BindOwningModelAndDocumentVisitor::visitDocument(const std::shared_ptr<Document>& document) {
    currentDocument_ = document;
    for (const auto& member : document->getMembers()) {
        if (member->isModelDeclaration()) {
            member->asModelDeclaration()->setOwningDocument(currentDocument_);
            member->accept(*this);
        }
        if (member->isVarAssignment()) {
            member->asVarAssignment()->setOwningDocument(currentDocument_);
        }
        if (member->isOperatorOverload()) {
            member->asOperatorOverload()->setOwningDocument(currentDocument_);
        }
    }
    currentDocument_.reset();
}

// Members are bound before the model's own annotations.
void BindOwningModelAndDocumentVisitor::visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) {
    currentModel_ = model;
    for (const auto& member : model->getMembers()) {
        member->accept(*this);
    }
    for (const auto& annotation : model->getAnnotations()) {
        annotation->setOwningDocument(currentDocument_);
        annotation->setOwningModel(currentModel_);
    }
    currentModel_.reset();
}

void BindOwningModelAndDocumentVisitor::visitVarAssignment(const std::shared_ptr<VarAssignment>& assignment) {
    if (currentDocument_) {
        assignment->setOwningDocument(currentDocument_);
    }
    if (currentModel_) {
        assignment->setOwningModel(currentModel_);
    }
    // Only the nearest assignment is stored: with b inside the block of a, a member of b finds the
    // stack [a, b] and gets b. A direct member of a model finds the stack empty and gets none.
    if (!enclosing_.empty()) {
        assignment->setOwningDeclaration(enclosing_.back());
    }
    // Pushed only after its own owner was read from the stack, or the assignment would become its
    // own owner.
    enclosing_.push_back(assignment);
    for (const auto& annotation : assignment->getAnnotations()) {
        annotation->setOwningDocument(currentDocument_);
        annotation->setOwningModel(currentModel_);
        annotation->setOwningDeclaration(assignment);
    }
    for (const auto& member : assignment->getMembers()) {
        member->accept(*this);
    }
    enclosing_.pop_back();
}

void BindOwningModelAndDocumentVisitor::visitMethodDeclaration(const std::shared_ptr<MethodDeclaration>& method) {
    method->setOwningModel(currentModel_);
}

}  // namespace Quarn
