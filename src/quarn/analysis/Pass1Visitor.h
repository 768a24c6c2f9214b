#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "quarn/lang/Node.h"
#include "quarn/lang/Token.h"

namespace Quarn {

class Error;
namespace Analysis {
class AnalysisContext;
}

// The first declaration pass: binds the base of every model, the declared type of every typed
// assignment, parameter types and return types; records typed members and methods as new
// symbols of their model; reports unknown types, repeated parameter names, const inheritance
// violations, cyclic bases and operator overloads with a wrong parameter count; removes the
// members it invalidates. Applied through `Document::accept`.
class Pass1Visitor : public NodeVisitor {
public:
    // The longest chain of bases a model may stand at the end of, the model included. Every
    // lookup of a member walks the chain and inherited values are typed once per derived model,
    // so the work of a chain grows with the cube of its length.
    static constexpr std::size_t maxBaseChainLength = 256;

    explicit Pass1Visitor(Analysis::AnalysisContext& context) : context_(context) {}

    void visitDocument(const std::shared_ptr<Document>& document) override;
    void visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) override;
    void visitVarAssignment(const std::shared_ptr<VarAssignment>& assignment) override;
    void visitMethodDeclaration(const std::shared_ptr<MethodDeclaration>& method) override;
    void visitParameter(const std::shared_ptr<Parameter>& parameter) override;
    void visitOperatorOverload(const std::shared_ptr<OperatorOverload>& overload) override;

    // Run once after the pass has visited every document: where a model would stand deeper
    // than maxBaseChainLength below the top of its chain of bases, reports 10016 at its first
    // base segment (nesting too deep, as in the text itself) and leaves that base unbound, so
    // that the model starts a chain of its own. The result does not depend on the order in
    // which the models were written.
    void limitBaseChains();

    void reportError(std::shared_ptr<Error>&& error);
    // 20006 names the first token's lexeme; any other code is a plain error at the first token.
    void reportError(unsigned long code, const Token& first, const Token& last);
    void reportError(unsigned long code, std::span<const Token> tokens);
    void reportError(unsigned long code, const Token& token);

private:
    void bindBase(const std::shared_ptr<ModelDeclaration>& model);
    // Binds the parameter types and reports every repeated parameter name.
    void visitParameters(std::span<const NodeRef<Parameter>> parameters);
    std::string currentSourceId() const;
    // The type named by the segments as seen from the current document; empty outside one.
    std::shared_ptr<Type> findType(std::span<const Token> segments);

    Analysis::AnalysisContext& context_;
    std::shared_ptr<Document> currentDocument_;
    std::shared_ptr<ModelDeclaration> currentModel_;
    // Every model visited, in visiting order.
    std::vector<std::shared_ptr<ModelDeclaration>> models_;
};

}  // namespace Quarn
