// Operations, indexing and array literals.
#include "quarn/analysis/BindExpressionTypesVisitor.h"

#include "quarn/analysis/AnalysisContext.h"
#include "quarn/lang/Array.h"
#include "quarn/lang/ArrayType.h"
#include "quarn/lang/BinaryOp.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/Indexing.h"
#include "quarn/lang/OperatorOverload.h"
#include "quarn/lang/PrimitiveType.h"
#include "quarn/lang/Unary.h"

namespace Quarn {

namespace {

bool isNumeric(PrimitiveTypeType kind) {
    return kind == PrimitiveTypeType::Real || kind == PrimitiveTypeType::Int;
}

bool isPrimitiveOfKind(const std::shared_ptr<Type>& type, PrimitiveTypeType kind) {
    auto primitive = type ? type->asPrimitiveType() : nullptr;
    return primitive && primitive->getTypeType() == kind;
}

}  // namespace

// Negation keeps a number's type; any other primitive is a mismatch, and an operand of model or
// array type needs a declared one-parameter overload. A mismatch names the operand's type as the
// operation would read with it ("-Bool"), or says which overload is missing.
void BindExpressionTypesVisitor::visitUnary(const std::shared_ptr<Unary>& unary) {
    if (!unary->isValid()) return;
    unary->setType(nullptr);
    unary->setOverloadedOperator(nullptr);
    auto operandType = typeOf(unary->getOperand());
    if (!operandType) {
        unary->setValid(false);
        return;
    }
    if (auto primitive = operandType->asPrimitiveType()) {
        if (isNumeric(primitive->getTypeType())) {
            unary->setType(operandType);
        } else {
            reportTypeMismatch(*unary, std::string(unary->getOperatorToken().lexeme) + operandType->toString());
            unary->setValid(false);
        }
        return;
    }
    const TokenType op = unary->getOperatorToken().type;
    auto overload = context_ ? context_->findUnaryOperator(op, operandType) : nullptr;
    if (!overload) {
        reportTypeMismatch(*unary, "no operator " + std::string(unary->getOperatorToken().lexeme) + " for " +
                                       operandType->toString());
        unary->setValid(false);
        return;
    }
    unary->setType(overload->getReturnType());
    unary->setOverloadedOperator(overload);
}

// Two primitive operands follow the built-in table; as soon as one operand has a model or array
// type, a declared two-parameter overload must accept both. An untyped operand has already been
// reported and leaves the operation untyped.
void BindExpressionTypesVisitor::visitBinaryOp(const std::shared_ptr<BinaryOp>& operation) {
    if (!operation->isValid()) return;
    operation->setType(nullptr);
    operation->setOverloadedOperator(nullptr);
    auto left = typeOf(operation->getLhs());
    auto right = typeOf(operation->getRhs());
    if (!left || !right) return;
    const TokenType op = operation->getOperatorToken().type;
    if (left->isPrimitiveType() && right->isPrimitiveType()) {
        if (auto result = primitiveResult(op, left, right)) {
            operation->setType(result);
        } else {
            reportTypeMismatch(*operation, left->toString() + " " + std::string(operation->getOperatorToken().lexeme) +
                                               " " + right->toString());
            operation->setValid(false);
        }
        return;
    }
    auto overload = context_ ? context_->findBinaryOperator(op, left, right) : nullptr;
    if (!overload) {
        reportTypeMismatch(*operation, "no operator " + std::string(operation->getOperatorToken().lexeme) + " for " +
                                           left->toString() + " and " + right->toString());
        operation->setValid(false);
        return;
    }
    operation->setType(overload->getReturnType());
    operation->setOverloadedOperator(overload);
}

// Division always yields Real; equal kinds keep their kind (also String and Bool, whatever the
// operator); Int mixed with Real yields Real; Bool or String mixed with another kind fails.
std::shared_ptr<Type> BindExpressionTypesVisitor::primitiveResult(TokenType op,
                                                                  const std::shared_ptr<Type>& left,
                                                                  const std::shared_ptr<Type>& right) const {
    if (op == TokenType::Slash) {
        auto real = context_ ? context_->getRealType() : nullptr;
        return real ? std::shared_ptr<Type>(real) : std::shared_ptr<Type>(realType_);
    }
    const auto leftKind = left->asPrimitiveType()->getTypeType();
    const auto rightKind = right->asPrimitiveType()->getTypeType();
    if (leftKind == rightKind) return left;
    if (leftKind == PrimitiveTypeType::Int && rightKind == PrimitiveTypeType::Real) return right;
    if (leftKind == PrimitiveTypeType::Real && rightKind == PrimitiveTypeType::Int) return left;
    return nullptr;
}

// Only an array type that names its element type can be indexed, and only by an Int. Neither
// failure invalidates the indexing: it keeps the element type when the receiver allowed one.
// An untyped index was reported where it failed and is not reported again. The receiver's
// mismatch names its type; an array literal has an element type only once assigned, so it is
// told apart from a value that is no array at all.
void BindExpressionTypesVisitor::visitIndexing(const std::shared_ptr<Indexing>& indexing) {
    if (!indexing->isValid()) return;
    indexing->setType(nullptr);
    auto receiver = indexing->getReceiver();
    auto index = indexing->getIndex();
    auto receiverType = typeOf(receiver);
    auto indexType = typeOf(index);
    if (!receiverType) return;
    auto arrayType = receiverType->asArrayType();
    if (arrayType && !arrayType->isAnonymousArray()) {
        indexing->setType(arrayType->getTypeOfArray());
    } else {
        reportTypeMismatch(*receiver, receiverType->toString() + " given, " +
                                          (arrayType ? "typed array expected" : "array expected"));
    }
    if (indexType && !isPrimitiveOfKind(indexType, PrimitiveTypeType::Int)) {
        reportTypeMismatch(*index, indexType->toString() + " given, Int expected");
    }
}

// A literal's type refers to the literal itself; its elements are compared with an element type
// only when the literal is assigned or passed.
void BindExpressionTypesVisitor::visitArray(const std::shared_ptr<Array>& array) {
    if (!array->isValid()) return;
    if (array->getElements().empty()) {
        array->setType(ArrayType::empty());
        return;
    }
    for (const auto& element : array->getElements()) typeOf(element);
    array->setType(ArrayType::create(array));
}

}  // namespace Quarn
