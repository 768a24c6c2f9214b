#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "quarn/lang/Node.h"

namespace Quarn {

class ErrorReporter;

// Reports (20006) and invalidates a namespaced top-level name defined more than once in the
// whole context, and a member or method that a model declares again although a base model
// already declares it (methods named "onInit" and `becomes` re-declarations are exempt).
class InvalidateGlobalDuplicateSymbolsVisitor : public NodeVisitor {
public:
    InvalidateGlobalDuplicateSymbolsVisitor(std::unordered_map<std::string, unsigned long>&& symbolCounts,
                                            std::shared_ptr<ErrorReporter> reporter)
        : symbolCounts_(std::move(symbolCounts)), reporter_(std::move(reporter)) {}

    void validate(const std::shared_ptr<Document>& document);
    // The count stored for the name, 0 when absent.
    unsigned long getSymbolCount(const std::string& name) const;

    void visitDocument(const std::shared_ptr<Document>& document) override;
    void visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) override;
    void visitVarAssignment(const std::shared_ptr<VarAssignment>& assignment) override;
    void visitMethodDeclaration(const std::shared_ptr<MethodDeclaration>& method) override;

private:
    void report(const Token& at, const std::string& sourceId, const std::string& name);

    std::unordered_map<std::string, unsigned long> symbolCounts_;
    std::shared_ptr<ErrorReporter> reporter_;
};

}  // namespace Quarn
