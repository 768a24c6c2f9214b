#pragma once

#include <memory>

#include "quarn/lang/Node.h"

namespace Quarn {

class ErrorReporter;

// Reports (20014) and invalidates every declaration made inside the block of another
// assignment or through a dotted target; run only when a context disallows them.
class InvalidateNestedDeclarationsVisitor : public NodeVisitor {
public:
    explicit InvalidateNestedDeclarationsVisitor(std::shared_ptr<ErrorReporter> reporter)
        : reporter_(std::move(reporter)) {}

    void validate(const std::shared_ptr<Document>& document);

    void visitDocument(const std::shared_ptr<Document>& document) override;
    void visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) override;
    void visitVarAssignment(const std::shared_ptr<VarAssignment>& assignment) override;

private:
    std::shared_ptr<ErrorReporter> reporter_;
};

}  // namespace Quarn
