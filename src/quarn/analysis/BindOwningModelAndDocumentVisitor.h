#pragma once

#include <memory>
#include <vector>

#include "quarn/lang/Node.h"

namespace Quarn {

// Gives every model, model member and annotation of a document its back references: the
// document that holds it, the model that owns it and, inside the block of an assignment, that
// enclosing assignment. Every later pass navigates the tree through them. Reports nothing.
class BindOwningModelAndDocumentVisitor : public NodeVisitor {
public:
    BindOwningModelAndDocumentVisitor() = default;

    void bind(const std::shared_ptr<Document>& document);

    void visitDocument(const std::shared_ptr<Document>& document) override;
    void visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) override;
    void visitVarAssignment(const std::shared_ptr<VarAssignment>& assignment) override;
    void visitMethodDeclaration(const std::shared_ptr<MethodDeclaration>& method) override;

private:
    std::shared_ptr<Document> currentDocument_;
    std::shared_ptr<ModelDeclaration> currentModel_;
    std::vector<std::shared_ptr<VarAssignment>> enclosing_;
};

}  // namespace Quarn
