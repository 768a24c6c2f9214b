#pragma once

#include <memory>

#include "quarn/lang/Node.h"

namespace Quarn {

// Gives a value to every member that stands directly in a document or a model, is declared with
// the type of a const model and has no value: a reference to that const model's single instance,
// spelled as the namespace of its document followed by its name. Reports nothing.
class BindImplicitRhsVisitor : public NodeVisitor {
public:
    BindImplicitRhsVisitor() = default;

    void bind(const std::shared_ptr<Document>& document);

    void visitDocument(const std::shared_ptr<Document>& document) override;
    void visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) override;
    void visitVarAssignment(const std::shared_ptr<VarAssignment>& assignment) override;
};

}  // namespace Quarn
