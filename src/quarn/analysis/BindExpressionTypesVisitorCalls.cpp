// Member accesses and calls: binding dotted names to the declarations they reach and calls to
// the methods they invoke.
#include "quarn/analysis/BindExpressionTypesVisitor.h"

#include "quarn/lang/Call.h"
#include "quarn/lang/Constant.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/MemberAccess.h"
#include "quarn/lang/MethodDeclaration.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/Parameter.h"
#include "quarn/lang/VarAssignment.h"

namespace Quarn {

// --- member access ---

// A chain of names is first looked up whole in the namespace (Physics.gravity: a document-level
// value or a const model). Otherwise the member is a typed declaration of the receiver's model or
// its bases, or, for a chain of names, a nested declaration (a.b.c is X) recorded by the holding
// model or along the receiver's types.
void BindExpressionTypesVisitor::visitMemberAccess(const std::shared_ptr<MemberAccess>& access) {
    if (!access->isValid()) return;
    access->setMember(nullptr);
    if (access->isFlat()) {
        access->setType(namespaceType(access->toFlatString(false, false)));
        if (access->getType()) return;
    }
    access->setType(nullptr);
    auto receiver = access->getReceiver();
    auto receiverType = typeOf(receiver);
    const bool receiverValid = !receiver || receiver->isValid();
    auto model = receiverType ? receiverType->asModelDeclaration() : nullptr;
    const Token member = access->getMemberToken();
    if (!model) {
        if (receiverValid) reportError(ErrorCode::MemberNotFound, member);
        access->setValid(false);
        return;
    }
    if (auto declaration = model->findFirstMemberWithType(member.lexeme)) {
        access->setType(declaration->getType());
        access->setMember(declaration);
        return;
    }
    if (!receiverValid) return;
    if (auto declaration = access->isFlat() ? lookupDottedDeclaration(*access, *model) : nullptr) {
        access->setType(declaration->getType());
        access->setMember(declaration);
    }
    if (!access->getType()) {
        reportError(ErrorCode::MemberNotFound, member);
        access->setValid(false);
    }
}

std::shared_ptr<VarAssignment> BindExpressionTypesVisitor::lookupDottedDeclaration(
    const MemberAccess& access, const ModelDeclaration& receiverModel) const {
    std::vector<Token> segments;
    access.flattenTokensInto(segments, true);
    if (segments.empty()) return nullptr;
    const size_t last = segments.size() - 1;
    if (auto holder = thisModel()) {
        if (auto declaration = holder->lookupDeclarationFromSegments(segments, 0, last)) return declaration;
    }
    if (auto receiverAccess = access.getReceiver()->asMemberAccess()) {
        return receiverAccess->lookupDeclarationFromSegments(segments, last);
    }
    return receiverModel.lookupDeclarationFromSegments(segments, 1, last);
}

// --- calls ---

void BindExpressionTypesVisitor::visitCall(const std::shared_ptr<Call>& call) {
    auto callee = call->getReceiver();
    if (!call->isValid() || !callee) return;
    call->setType(nullptr);
    call->setMethod(nullptr);
    auto access = callee->asMemberAccess();
    const bool bound = access && access->isFlat() && bindStaticMethod(*call, *access);
    if (!access && !callee->isConstant()) {
        reportAt(ErrorCode::InvalidExpression, *callee);
        callee->setValid(false);
        call->setValid(false);
    }
    if (!bound && call->isValid()) bindInstanceMethod(*call, *callee);
    if (auto method = call->getMethod()) checkArgumentCount(*call, *method);
    if (call->isValid()) typeArguments(*call);
}

// Model.method(...) where the namespace names a model: only a static method of that model. True
// when the namespace names a model, whether the method was bound or reported. A static method
// bound here is final, also when it returns nothing: looking the callee up again as an object
// would report the model's name as an unknown variable.
bool BindExpressionTypesVisitor::bindStaticMethod(Call& call, MemberAccess& callee) {
    auto holder = document_ ? document_->nsLookup(callee.toFlatString(true, false)) : nullptr;
    auto model = holder ? holder->asModelDeclaration() : nullptr;
    if (!model) return false;
    const Token name = callee.getMemberToken();
    auto member = model->findFirstMemberOfType(name.lexeme, NodeType::MethodDeclaration);
    auto method = member ? member->asMethodDeclaration() : nullptr;
    if (method && method->isStatic()) {
        call.setType(method->getReturnType());
        call.setMethod(method);
        callee.setType(method);
        return true;
    }
    reportError(MethodNotFound::create(name, callee.toFlatString(false, false), currentSourceId()));
    call.setValid(false);
    return true;
}

// object.method(...) binds a method of the object's model; a bare method(...) one of the holding
// model. A method on an object that has a type but no model, and a bare call outside any model,
// cannot be evaluated and are reported here rather than left to fail later.
void BindExpressionTypesVisitor::bindInstanceMethod(Call& call, Expression& callee) {
    if (auto access = callee.asMemberAccess()) {
        auto objectType = typeOf(access->getReceiver());
        if (!objectType || !access->getReceiver()->isValid()) return;
        if (auto model = objectType->asModelDeclaration()) {
            bindMethodOf(call, *model, access->getMemberToken(), ErrorCode::MemberNotFound);
            return;
        }
        reportError(ErrorCode::MemberNotFound, access->getMemberToken());
        call.setValid(false);
        return;
    }
    const Token name = callee.asConstant()->getToken();
    if (name.type != TokenType::Identifier) {
        reportAt(ErrorCode::InvalidExpression, callee);
        callee.setValid(false);
        call.setValid(false);
        return;
    }
    if (auto model = thisModel()) {
        bindMethodOf(call, *model, name, ErrorCode::VariableNotFound);
        return;
    }
    reportError(ErrorCode::VariableNotFound, name);
    call.setValid(false);
}

void BindExpressionTypesVisitor::bindMethodOf(Call& call, const ModelDeclaration& model, const Token& name,
                                              unsigned long code) {
    auto member = model.findFirstMemberOfType(name.lexeme, NodeType::MethodDeclaration);
    if (auto method = member ? member->asMethodDeclaration() : nullptr) {
        call.setType(method->getReturnType());
        call.setMethod(method);
        return;
    }
    reportError(code, name);
    call.setValid(false);
}

// A surplus argument is reported at itself; a missing one just after the last argument, or
// just after the opening parenthesis of an empty list.
void BindExpressionTypesVisitor::checkArgumentCount(Call& call, const MethodDeclaration& method) {
    const auto& arguments = call.getArguments();
    const size_t expected = method.getParameters().size();
    if (arguments.size() > expected) {
        reportAt(ErrorCode::WrongArgumentCount, *arguments[expected]);
        call.setValid(false);
    } else if (arguments.size() < expected) {
        const Token end =
            arguments.empty() ? call.getReceiver()->getLastToken() : arguments.back()->getLastToken();
        const size_t column = end.column + end.lexeme.size() + (arguments.empty() ? 1 : 0);
        reportError(ErrorCode::WrongArgumentCount, end.line, column);
        call.setValid(false);
    }
}

// Types each argument and tests it against its parameter; every argument is visited even after
// one has failed, and any invalid argument makes the call invalid.
void BindExpressionTypesVisitor::typeArguments(Call& call) {
    auto method = call.getMethod();
    const auto& arguments = call.getArguments();
    for (size_t i = 0; i < arguments.size(); ++i) {
        const auto& argument = arguments[i];
        if (!argument) continue;
        auto type = typeOf(argument);
        if (method && i < method->getParameters().size() && argument->isValid() && type) {
            auto parameterType = method->getParameters()[i]->getType();
            if (parameterType && !type->isAssignableTo(parameterType)) {
                reportTypeMismatch(*argument, type->toString() + " given, " + parameterType->toString() + " expected");
                argument->setValid(false);
            }
        }
        if (!argument->isValid()) call.setValid(false);
    }
}

}  // namespace Quarn
