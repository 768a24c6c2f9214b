/*
 * Walks documents, models and assignments, gives constants their types and checks each assigned
 * value against the declared type. Declarations push themselves onto the scope path and pop off
 * again, while the current document follows the declaration being visited; plain names are
 * resolved through these two. Typing leaves its result on the expression itself, as a type or as a
 * cleared valid flag, and the enclosing assignment reads it from there. Because path and document
 * are members, one visitor serves one walk at a time.
 */
#include "quarn/analysis/BindExpressionTypesVisitor.h"

#include "quarn/analysis/AnalysisContext.h"
#include "quarn/lang/Annotation.h"
#include "quarn/lang/Constant.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/PrimitiveType.h"
#include "quarn/lang/TopologicalPath.h"
#include "quarn/lang/VarAssignment.h"

namespace Quarn {

BindExpressionTypesVisitor::BindExpressionTypesVisitor(std::shared_ptr<Analysis::AnalysisContext> context,
                                                       std::shared_ptr<ErrorReporter> reporter)
    : reporter_(std::move(reporter)),
      context_(std::move(context)),
      realType_(PrimitiveType::create(PrimitiveTypeType::Real)),
      stringType_(PrimitiveType::create(PrimitiveTypeType::String)),
      boolType_(PrimitiveType::create(PrimitiveTypeType::Bool)),
      intType_(PrimitiveType::create(PrimitiveTypeType::Int)) {}

void BindExpressionTypesVisitor::bind(std::shared_ptr<Document> document) {
    if (document) document->accept(*this);
}

void BindExpressionTypesVisitor::bind(std::shared_ptr<ModelDeclaration> model) {
    if (model) model->accept(*this);
}

void BindExpressionTypesVisitor::bind(std::shared_ptr<VarAssignment> assignment) {
    if (assignment) assignment->accept(*this);
}

// --- reporting ---

void BindExpressionTypesVisitor::reportError(std::shared_ptr<Error>&& error) {
    // The context's reporter wins; the one given to the constructor serves only when there is no
    // context or the context has none. With neither, the error is dropped.
    auto reporter = context_ && context_->getErrorReporter() ? context_->getErrorReporter() : reporter_;
    if (reporter) reporter->reportError(std::move(error));
}

void BindExpressionTypesVisitor::reportError(unsigned long code, const Token& first, const Token& /*last*/) {
    switch (code) {
        case ErrorCode::VariableNotFound:
            reportError(VariableNotFound::create(first.line, first.column, currentSourceId(), first.lexeme));
            break;
        case ErrorCode::MemberNotFound:
            reportError(MemberNotFound::create(first, currentSourceId()));
            break;
        default:
            reportError(code, first.line, first.column);
            break;
    }
}

void BindExpressionTypesVisitor::reportError(unsigned long code, const std::vector<Token>& tokens) {
    // An empty list still produces a report, at the position of a default-constructed token,
    // because `front` and `back` need at least one element.
    if (tokens.empty()) {
        reportError(code, Token(), Token());
        return;
    }
    reportError(code, tokens.front(), tokens.back());
}

void BindExpressionTypesVisitor::reportError(unsigned long code, const Token& token) {
    reportError(code, token, token);
}

void BindExpressionTypesVisitor::reportError(unsigned long code, unsigned long line, unsigned long column) {
    reportError(Error::create(code, line, column, currentSourceId()));
}

void BindExpressionTypesVisitor::reportAt(unsigned long code, const Expression& expression) {
    reportError(code, expression.getFirstToken(), expression.getLastToken());
}

void BindExpressionTypesVisitor::reportTypeMismatch(const Expression& expression, std::string detail) {
    // An array literal's type has no name of its own.
    static constexpr std::string_view kAnonymousArray = "<anonymous array - no type known>";
    // Every occurrence is replaced, since both the given and the declared type may contain the
    // text. Searching again from `at` ends because the replacement does not contain the phrase. A
    // detail that starts with it, followed by " given, Foo declared", becomes "array literal
    // given, Foo declared".
    for (size_t at = detail.find(kAnonymousArray); at != std::string::npos; at = detail.find(kAnonymousArray, at)) {
        detail.replace(at, kAnonymousArray.size(), "array literal");
    }
    const Token& at = expression.getFirstToken();
    reportError(StringParameterError::create(ErrorCode::TypeMismatch, at.line, at.column, currentSourceId(), detail));
}

// Empty until a declaration with an owning document has been visited; after that it follows the
// latest such declaration.
std::string BindExpressionTypesVisitor::currentSourceId() const {
    return document_ ? document_->getSourceId() : std::string();
}

// --- scope ---

bool BindExpressionTypesVisitor::enterScope(const std::shared_ptr<Node>& node) {
    // Only the first node ever visited creates the path. Later the same object is reused, even
    // after it has been popped back to empty.
    if (!scopePath_) {
        scopePath_ = TopologicalPath::fromNode(node);
        return !scopePath_->empty();
    }
    // Whether the path grew tells if the node added an element. The caller must keep this answer
    // for `leaveScope`, or a node that added nothing would pop its parent's element.
    const size_t before = scopePath_->size();
    scopePath_->appendNode(node);
    return scopePath_->size() > before;
}

// Expects the result of the matching `enterScope`, with calls in reverse order of entry.
void BindExpressionTypesVisitor::leaveScope(bool entered) {
    if (entered) scopePath_->pop();
}

std::shared_ptr<Type> BindExpressionTypesVisitor::thisType() const {
    if (!scopePath_ || scopePath_->empty()) return nullptr;
    return scopePath_->calculateThisPath()->getType();
}

std::shared_ptr<ModelDeclaration> BindExpressionTypesVisitor::thisModel() const {
    auto type = thisType();
    return type ? type->asModelDeclaration() : nullptr;
}

// --- declarations ---

void BindExpressionTypesVisitor::visitDocument(const std::shared_ptr<Document>& document) {
    // Other kinds of top-level member are passed over. A base model is visited here in its own
    // right and once more through each model that derives from it, so its values can be typed
    // several times.
    for (const auto& member : document->getMembers()) {
        if (member->isModelDeclaration() || member->isVarAssignment()) member->accept(*this);
    }
}

// Types the model's annotations and members, then those of each valid base in turn with the
// models visited so far kept on the scope path, until the chain ends or a model repeats. The
// chain is walked in a loop rather than by recursion so that a long chain of bases cannot
// exhaust the stack; the scope path is the same as with one nested visit per base.
void BindExpressionTypesVisitor::visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) {
    std::vector<bool> entered;
    for (auto current = model; current;) {
        // A base may live in another document than the derived model. Switching here makes its
        // names resolve in the namespace that declares it and its errors carry that source.
        if (auto document = current->getOwningDocument()) document_ = document;
        // Recorded before the loop check, so that a repeated model is popped as well. For C
        // extending B extending A the path grows to C, B, A and three flags are kept.
        entered.push_back(enterScope(current));
        // If A extends B and B extends A, the walk goes A, B, A and stops here, before the members
        // of A are typed a second time.
        if (scopePath_->detectLoop()) break;
        visitModelMembers(*current);
        auto base = current->getExtends();
        current = base && base->isValid() ? base : nullptr;
    }
    // The deepest base leaves first, which restores the path as it was before the model.
    for (auto it = entered.rbegin(); it != entered.rend(); ++it) leaveScope(*it);
}

// Runs with the model already on the scope path, so names in the model's own annotations can
// resolve to its members too.
void BindExpressionTypesVisitor::visitModelMembers(const ModelDeclaration& model) {
    for (const auto& annotation : model.getAnnotations()) annotation->accept(*this);
    for (const auto& member : model.getMembers()) member->accept(*this);
}

void BindExpressionTypesVisitor::visitVarAssignment(const std::shared_ptr<VarAssignment>& assignment) {
    // An invalid assignment is skipped whole, including its annotations and nested members.
    if (!assignment->isValid()) return;
    if (auto document = assignment->getOwningDocument()) document_ = document;
    const bool entered = enterScope(assignment);
    for (const auto& annotation : assignment->getAnnotations()) annotation->accept(*this);
    for (const auto& member : assignment->getMembers()) member->accept(*this);
    // The value comes last but still inside the assignment's scope, so the path is popped only
    // after the check.
    if (auto value = assignment->getValue()) checkAssignedValue(*assignment, *value);
    leaveScope(entered);
}

// Types the value and tests it against the member's declared type. A value assigned to a member
// whose type is extended by a base model cannot fit: the extension's members would be missing.
// An assignment that declares no type of its own goes down with its value.
void BindExpressionTypesVisitor::checkAssignedValue(VarAssignment& assignment, Expression& value) {
    value.accept(*this);
    auto declared = assignment.getResolvedType();
    auto valueType = value.getType();
    // A missing type on either side, or a value already invalid, skips the test, so a value that
    // failed by itself gets no mismatch on top. For an extended member even a value of exactly the
    // declared type is refused.
    if (declared && value.isValid() && valueType &&
        (!valueType->isAssignableTo(declared) || assignment.isExtended())) {
        reportTypeMismatch(value, valueType->toString() + " given, " + declared->toString() +
                                      (assignment.isExtended() ? " declared and extended by a base model" : " declared"));
        // Besides marking the failure, this keeps the mismatch from being reported again when the
        // same assignment is reached through another derived model.
        value.setValid(false);
    }
    // An assignment with a type of its own stays valid, so its declaration can still be used
    // although its value failed.
    if (!value.isValid() && !assignment.hasType()) assignment.setValid(false);
}

void BindExpressionTypesVisitor::visitAnnotation(const std::shared_ptr<Annotation>& annotation) {
    if (!annotation->isValid()) return;
    // The value is typed but compared with no declared type.
    if (auto value = annotation->getValue()) value->accept(*this);
}

// Empty both for an absent expression and for one that could not be typed.
std::shared_ptr<Type> BindExpressionTypesVisitor::typeOf(const std::shared_ptr<Expression>& expression) {
    if (!expression) return nullptr;
    expression->accept(*this);
    return expression->getType();
}

// --- constants ---

void BindExpressionTypesVisitor::visitConstant(const std::shared_ptr<Constant>& constant) {
    // A constant that failed on an earlier visit is not looked up again, so its error appears
    // once.
    if (!constant->isValid()) return;
    // Clears the type from a previous visit, since a value in a base model is typed again for each
    // derived model. If the lookup now fails, no old type remains.
    constant->setType(nullptr);
    const Token token = constant->getToken();
    switch (token.type) {
        case TokenType::Number:
            // The spelling decides, not the value: "12" is an integer, while "12.0" and "2e3" are
            // reals.
            constant->setType(token.lexeme.find_first_of(".eE") != std::string::npos ? realType_ : intType_);
            return;
        case TokenType::String:
        case TokenType::MultilineString:
            constant->setType(stringType_);
            return;
        case TokenType::True:
        case TokenType::False:
            constant->setType(boolType_);
            return;
        case TokenType::Identifier:
            break;
        default:
            return;  // an at-string the parser did not resolve has no type
    }
    auto type = lookupNameType(token.lexeme);
    if (!type) {
        reportError(ErrorCode::VariableNotFound, token);
        // The cleared flag makes `checkAssignedValue` skip the mismatch test and, when the
        // constant is the whole value of an assignment without a type, invalidates that assignment
        // too.
        constant->setValid(false);
        return;
    }
    constant->setType(type);
}

// A plain name: "this", then what the document's namespace holds under the name (const models
// and document-level values), then the typed members of the holding model and its bases.
std::shared_ptr<Type> BindExpressionTypesVisitor::lookupNameType(const std::string& name) const {
    if (name == "this") {
        // Outside any model there is no such type, and "this" goes through the ordinary lookups
        // like any other name.
        if (auto type = thisType()) return type;
    }
    // The namespace is asked before the model, so if a document-level value and a member are both
    // called `a`, the document-level one supplies the type.
    if (auto type = namespaceType(name)) return type;
    if (auto model = thisModel()) {
        if (auto declaration = model->findFirstMemberWithType(name)) return declaration->getType();
    }
    return nullptr;
}

std::shared_ptr<Type> BindExpressionTypesVisitor::namespaceType(const std::string& name) const {
    auto node = document_ ? document_->nsLookupConstOrVar(name) : nullptr;
    if (!node) return nullptr;
    // A document-level assignment with no type gives an empty result, and `lookupNameType` then
    // goes on to the members of the holding model.
    if (auto assignment = node->asVarAssignment()) return assignment->getType();
    return node->asModelDeclaration();
}

}  // namespace Quarn
