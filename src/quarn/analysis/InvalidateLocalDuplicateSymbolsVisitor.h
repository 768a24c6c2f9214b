#pragma once

#include <memory>
#include <string>
#include <unordered_set>

#include "quarn/lang/Node.h"

namespace Quarn {

class ErrorReporter;

// Reports (20006) and invalidates a name declared twice in one scope: among the top-level
// models and typed top-level assignments of a document, or among the typed members (under their
// complete dotted paths) and methods of a model. The first declaration wins.
class InvalidateLocalDuplicateSymbolsVisitor : public NodeVisitor {
public:
    explicit InvalidateLocalDuplicateSymbolsVisitor(std::shared_ptr<ErrorReporter> reporter)
        : reporter_(std::move(reporter)) {}

    void validate(const std::shared_ptr<Document>& document);

    void visitDocument(const std::shared_ptr<Document>& document) override;
    void visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) override;
    void visitVarAssignment(const std::shared_ptr<VarAssignment>& assignment) override;
    void visitMethodDeclaration(const std::shared_ptr<MethodDeclaration>& method) override;

private:
    // Adds the name to the scope; false (and nothing added) when it is there already.
    bool declare(const std::string& name) { return names_.insert(name).second; }
    void report(const Token& at, const std::string& sourceId, const std::string& name);

    std::shared_ptr<ErrorReporter> reporter_;
    std::unordered_set<std::string> names_;
};

}  // namespace Quarn
