#pragma once

#include <memory>

#include "quarn/lang/Node.h"

namespace Quarn {

// Records in each model the member paths whose type it extends with newly declared members
// ("wheel.hub is Hub" records "wheel"). Reports nothing.
class BindExtendedSymbolsVisitor : public NodeVisitor {
public:
    BindExtendedSymbolsVisitor() = default;

    void bind(const std::shared_ptr<Document>& document);

    void visitDocument(const std::shared_ptr<Document>& document) override;
    void visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) override;
    void visitVarAssignment(const std::shared_ptr<VarAssignment>& assignment) override;
};

}  // namespace Quarn
