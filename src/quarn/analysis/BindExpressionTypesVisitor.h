#pragma once

#include <memory>
#include <string>
#include <vector>

#include "quarn/lang/Node.h"
#include "quarn/lang/Token.h"

namespace Quarn {

namespace Analysis {
class AnalysisContext;
}

class Error;
class ErrorReporter;
class TopologicalPath;

// The last binding pass: gives every expression of the models and assignments it walks its
// type, binds member accesses to the declarations they name, calls to their methods and
// operations on model-typed operands to their operator overloads, checks each assigned value
// against the declared type, and reports and invalidates what it cannot resolve.
//
// It keeps the chain of models and assignments being visited (the scope path). Plain names
// resolve against the innermost model on that chain, the "this" type: the model, or the base
// model, whose member is being typed. A model's base chain is walked after its own members with
// the derived model still on the path, so inherited values are typed as seen from each derived
// model; the walk stops at the first model that repeats on the path.
//
// Errors go to the analysis context's reporter and the walk goes on; an expression whose operand
// failed is left untyped without a second report wherever the rules allow.
class BindExpressionTypesVisitor : public NodeVisitor {
public:
    BindExpressionTypesVisitor(std::shared_ptr<Analysis::AnalysisContext> context,
                               std::shared_ptr<ErrorReporter> reporter);

    // Types every model and assignment of the document, in member order.
    void bind(std::shared_ptr<Document> document);
    // Types one model (with its base chain) or one assignment.
    void bind(std::shared_ptr<ModelDeclaration> model);
    void bind(std::shared_ptr<VarAssignment> assignment);

    void visitDocument(const std::shared_ptr<Document>& document) override;
    void visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) override;
    void visitVarAssignment(const std::shared_ptr<VarAssignment>& assignment) override;
    void visitConstant(const std::shared_ptr<Constant>& constant) override;
    void visitCall(const std::shared_ptr<Call>& call) override;
    void visitMemberAccess(const std::shared_ptr<MemberAccess>& access) override;
    void visitArray(const std::shared_ptr<Array>& array) override;
    void visitUnary(const std::shared_ptr<Unary>& unary) override;
    void visitBinaryOp(const std::shared_ptr<BinaryOp>& operation) override;
    void visitIndexing(const std::shared_ptr<Indexing>& indexing) override;
    void visitAnnotation(const std::shared_ptr<Annotation>& annotation) override;

    // --- reporting, into the analysis context's reporter ---
    void reportError(std::shared_ptr<Error>&& error);
    // 20002 names first's lexeme (VariableNotFound), 20004 names it as a member (MemberNotFound);
    // any other code is a plain error. All at first's position; last does not change the report.
    void reportError(unsigned long code, const Token& first, const Token& last);
    void reportError(unsigned long code, const std::vector<Token>& tokens);
    void reportError(unsigned long code, const Token& token);
    void reportError(unsigned long code, unsigned long line, unsigned long column);

private:
    // Reports the code at the expression's first token.
    void reportAt(unsigned long code, const Expression& expression);
    // 20005 at the expression, naming the types: "Type mismatch: DETAIL".
    void reportTypeMismatch(const Expression& expression, std::string detail);
    std::string currentSourceId() const;

    // --- scope ---
    // Appends the node to the scope path; false when the node contributes no element (then
    // nothing must be popped for it).
    bool enterScope(const std::shared_ptr<Node>& node);
    void leaveScope(bool entered);
    // The type of the object that holds what is being typed; empty outside any model.
    std::shared_ptr<Type> thisType() const;
    std::shared_ptr<ModelDeclaration> thisModel() const;

    // --- declarations and values ---
    void visitModelMembers(const ModelDeclaration& model);
    void checkAssignedValue(VarAssignment& assignment, Expression& value);
    // Lets a present expression accept the visitor and gives its type afterwards.
    std::shared_ptr<Type> typeOf(const std::shared_ptr<Expression>& expression);

    // --- names and members ---
    std::shared_ptr<Type> lookupNameType(const std::string& name) const;
    // The type of a declaration that the namespace holds under the name: an assignment's
    // declared type or a const model itself.
    std::shared_ptr<Type> namespaceType(const std::string& name) const;
    // The declaration of a dotted chain that no single member step found: a nested declaration
    // recorded by the holding model, or one recorded along the receiver's types.
    std::shared_ptr<VarAssignment> lookupDottedDeclaration(const MemberAccess& access,
                                                           const ModelDeclaration& receiverModel) const;

    // --- calls ---
    bool bindStaticMethod(Call& call, MemberAccess& callee);
    void bindInstanceMethod(Call& call, Expression& callee);
    // Binds the method of that name of the model, or reports the code at the name token.
    void bindMethodOf(Call& call, const ModelDeclaration& model, const Token& name, unsigned long code);
    void checkArgumentCount(Call& call, const MethodDeclaration& method);
    void typeArguments(Call& call);

    // --- operators ---
    // The result of a built-in operation on two primitive operands; empty on a mismatch.
    std::shared_ptr<Type> primitiveResult(TokenType op, const std::shared_ptr<Type>& left,
                                          const std::shared_ptr<Type>& right) const;

    std::shared_ptr<ErrorReporter> reporter_;
    std::shared_ptr<Analysis::AnalysisContext> context_;
    std::shared_ptr<Document> document_;
    std::shared_ptr<TopologicalPath> scopePath_;
    std::shared_ptr<PrimitiveType> realType_;
    std::shared_ptr<PrimitiveType> stringType_;
    std::shared_ptr<PrimitiveType> boolType_;
    std::shared_ptr<PrimitiveType> intType_;
};

}  // namespace Quarn
