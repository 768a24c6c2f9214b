#pragma once

#include <memory>
#include <vector>

#include "quarn/lang/Node.h"
#include "quarn/lang/Token.h"

namespace Quarn {

namespace Analysis {
class AnalysisContext;
}

// The second declaration pass: reports operator overloads that duplicate another overload
// anywhere in the context and removes the invalid members of every model. Applied through
// `Document::accept`.
class Pass2Visitor : public NodeVisitor {
public:
    explicit Pass2Visitor(Analysis::AnalysisContext& context) : context_(context) {}

    void visitDocument(const std::shared_ptr<Document>& document) override;
    void visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) override;
    void visitOperatorOverload(const std::shared_ptr<OperatorOverload>& overload) override;

    // Every form reports a plain error at the first token (or the given position).
    void reportError(unsigned long code, const Token& first, const Token& last);
    void reportError(unsigned long code, const std::vector<Token>& tokens);
    void reportError(unsigned long code, const Token& token);
    void reportError(unsigned long code, unsigned long line, unsigned long column);

private:
    Analysis::AnalysisContext& context_;
    std::shared_ptr<Document> currentDocument_;
    std::shared_ptr<ModelDeclaration> currentModel_;
};

}  // namespace Quarn
