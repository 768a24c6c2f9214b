#pragma once

#include <memory>
#include <span>
#include <vector>

#include "quarn/lang/Node.h"
#include "quarn/lang/Token.h"

namespace Quarn {

class ErrorReporter;

// Binds the target of every assignment inside a model: for each segment of a dotted target it
// finds the assignment that declares that member (in the owning model and its bases, in the
// types of the enclosing assignments, or in the types of the earlier segments) and stores the
// list (`VarAssignment::setTargetTypes`). Reports targets that name no declared member (20002)
// and `becomes` re-declarations that do not fit the inherited member (20005).
class BindLhsTypesVisitor : public NodeVisitor {
public:
    explicit BindLhsTypesVisitor(std::shared_ptr<ErrorReporter> reporter) : reporter_(std::move(reporter)) {}

    void bind(std::shared_ptr<Document> document);

    void visitDocument(const std::shared_ptr<Document>& document) override;
    void visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) override;
    void visitVarAssignment(const std::shared_ptr<VarAssignment>& assignment) override;

private:
    // The declarations of the own target segments, or empty after reporting the first segment
    // that names no declared member.
    bool bindTargetTypes(const std::shared_ptr<VarAssignment>& assignment,
                         std::vector<std::shared_ptr<VarAssignment>>& targetTypes);
    // The declaration of own segment i (index o in the complete path), or empty.
    std::shared_ptr<VarAssignment> findDeclaration(const VarAssignment& assignment, std::span<const Token> complete,
                                                   size_t i, size_t o,
                                                   const std::vector<std::shared_ptr<VarAssignment>>& targetTypes) const;
    std::shared_ptr<VarAssignment> findInEnclosing(std::span<const Token> complete, size_t o) const;
    // Checks a `becomes` re-declaration; false when the member block must not be visited.
    bool checkBecomes(const std::shared_ptr<VarAssignment>& assignment);
    void visitBlock(const std::shared_ptr<VarAssignment>& assignment);

    std::shared_ptr<ErrorReporter> reporter_;
    std::shared_ptr<ModelDeclaration> currentModel_;
    std::vector<std::shared_ptr<VarAssignment>> enclosing_;
};

}  // namespace Quarn
