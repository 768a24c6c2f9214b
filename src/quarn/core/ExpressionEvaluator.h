#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "quarn/core/Any.h"
#include "quarn/core/EvaluatorContext.h"
#include "quarn/lang/Node.h"

namespace Quarn {
class Document;
class ErrorReporter;
class Expression;
class ModelDeclaration;
struct Token;
class VarAssignment;
}  // namespace Quarn

namespace Quarn::Core {

class Object;

// Computes the value of one expression of an analysed syntax tree. A visit evaluates the node's
// children through their `accept`, takes their values from the back of the value stack and
// pushes its own value; on failure it sets the error flag instead and pushes nothing (values it
// had already taken are dropped). `evalDynamic` is the entry: it answers the value, or Undefined
// when the expression is invalid or its evaluation failed.
//
// Model errors go to the reporter as Quarn::Error values positioned in the current document;
// nothing is thrown out of `evalDynamic`: an exception of a native, an operator or a value
// conversion is reported there as 30006 at the expression's first token.
//
// One evaluator serves one model evaluation: the model evaluator sets the current object and
// the current document before each value, and every const model has one instance per evaluator.
class ExpressionEvaluator : private NodeVisitor {
public:
    ExpressionEvaluator(std::shared_ptr<EvaluatorContext> context, std::shared_ptr<ErrorReporter> reporter);
    ~ExpressionEvaluator() override;
    ExpressionEvaluator(const ExpressionEvaluator&) = delete;
    ExpressionEvaluator& operator=(const ExpressionEvaluator&) = delete;

    // The value of the expression; Undefined when it is invalid (nothing is evaluated and the
    // error flag keeps its value) or when its evaluation fails.
    Any evalDynamic(const std::shared_ptr<Expression>& expression);

    // A new instance of the model, made by the factory of the model or of its nearest ancestor
    // that has one, else a plain Object; its model type is the model. A const model has one
    // instance per evaluator, named by its namespaced name and never owned. Throws
    // std::runtime_error when a factory returns no object.
    std::shared_ptr<Object> createInstance(const std::shared_ptr<ModelDeclaration>& model,
                                           std::shared_ptr<Object> owner);
    // The factory registered under the namespaced name ("Math::Vec3") of the model or of the
    // nearest model up its `is` chain; empty when none is (a cyclic chain ends at the repeat).
    std::optional<FactoryFunction> lookupExternalFactoryMethod(const std::shared_ptr<ModelDeclaration>& model);
    // Gives an Object value that has no model type yet the type when the type is a model.
    void addReflectionData(const Any& value, const std::shared_ptr<Type>& type);

    // The instance in whose scope the expression is written (`this`, bare member names and bare
    // method calls), and the document whose names and source id the expression uses.
    void setCurrentObject(std::shared_ptr<Object> object) { currentObject = std::move(object); }
    const std::shared_ptr<Object>& getCurrentObject() const { return currentObject; }
    void setCurrentDocument(std::shared_ptr<Document> document) { currentDocument = std::move(document); }
    const std::shared_ptr<Document>& getCurrentDocument() const { return currentDocument; }

private:
    // Constants, names and member accesses.
    void visitConstant(const std::shared_ptr<Constant>& constant) override;
    void visitMemberAccess(const std::shared_ptr<MemberAccess>& access) override;
    // Operators, calls, indexing and array literals.
    void visitCall(const std::shared_ptr<Call>& call) override;
    void visitArray(const std::shared_ptr<Array>& array) override;
    void visitUnary(const std::shared_ptr<Unary>& unary) override;
    void visitBinaryOp(const std::shared_ptr<BinaryOp>& binaryOp) override;
    void visitIndexing(const std::shared_ptr<Indexing>& indexing) override;

    // Evaluates a child expression; its value, or empty when it failed (the flag is set then).
    std::optional<Any> evaluateChild(const std::shared_ptr<Expression>& child);
    // Pushes the value of a document-level value that a name stands for, evaluated in place;
    // a declaration without a usable value is reported (30002) at the token.
    void pushDeclaredValue(const std::shared_ptr<VarAssignment>& declaration, const Token& at);
    // Pushes a number literal converted by its bound primitive type.
    void pushNumber(const std::shared_ptr<Constant>& constant);
    // The end of a native call: Undefined reports 30006 at the token, anything else is typed
    // with the declared result type and pushed.
    void finishNativeResult(Any result, const std::shared_ptr<Type>& returnType, const Token& at);
    // Reports an evaluation nested deeper than the stack allows (10016) at the token.
    void reportTooDeep(const Token& at);
    // The source id of the current document; empty without one.
    std::string currentSourceId() const;
    // Reports the error at the token in the current document and sets the error flag.
    void reportAt(unsigned long code, const Token& at);
    void fail() { errorFlag = true; }
    void push(Any value) { stack.push_back(std::move(value)); }

    std::deque<Any> stack;
    std::shared_ptr<Object> currentObject;
    std::shared_ptr<EvaluatorContext> evaluatorContext;
    std::unordered_map<std::shared_ptr<ModelDeclaration>, std::shared_ptr<Object>> constInstances;
    // The factory lookup's answer per model (null for none), asked once per model and evaluator:
    // the lookup builds a namespaced name for each model up the base chain.
    std::unordered_map<const ModelDeclaration*, FactoryFunction> factoryOfModel;
    std::shared_ptr<ErrorReporter> errorReporter;
    std::shared_ptr<Document> currentDocument;
    bool errorFlag = false;
    // The document-level values being evaluated right now; naming one of them again from its own
    // value is a cycle, which ends the evaluation instead of recursing without end.
    std::unordered_set<const VarAssignment*> valuesInProgress;
    // How deeply the current evaluation is nested; bounded so that no model overflows the stack.
    size_t depth = 0;
};

}  // namespace Quarn::Core
