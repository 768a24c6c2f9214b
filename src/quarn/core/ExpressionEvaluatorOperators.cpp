// The expression evaluator's array literals, negation, arithmetic, calls and indexing. Built-in
// arithmetic applies only when every operand type is primitive; every other operator and every
// method is a native that a bundle registered, found by text key in the evaluator context or,
// for member methods, through the receiver's callDynamic.

#include <vector>

#include <spdlog/spdlog.h>

#include "quarn/core/ExpressionEvaluator.h"
#include "quarn/core/Object.h"
#include "quarn/lang/Array.h"
#include "quarn/lang/BinaryOp.h"
#include "quarn/lang/Call.h"
#include "quarn/lang/Constant.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/Indexing.h"
#include "quarn/lang/MemberAccess.h"
#include "quarn/lang/MethodDeclaration.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/OperatorOverload.h"
#include "quarn/lang/PrimitiveType.h"
#include "quarn/lang/Unary.h"

namespace Quarn::Core {
namespace {

// The primitive type bound to the expression, or null when it has none or another type.
std::shared_ptr<PrimitiveType> primitiveTypeOf(const std::shared_ptr<Expression>& expression) {
    const auto type = expression->getType();
    return type ? type->asPrimitiveType() : nullptr;
}

// Int arithmetic wraps around in 64-bit two's complement; done on unsigned values, where
// wrapping is defined.
long wrap(unsigned long value) {
    // The conversion back keeps the bit pattern, so the unsigned value 18446744073709551615
    // becomes -1.
    return static_cast<long>(value);
}

// Adding 1 to 9223372036854775807 gives -9223372036854775808. Any operator other than + and -
// multiplies, so the caller must have dealt with division before.
long intArithmetic(const std::string& op, long a, long b) {
    const auto ua = static_cast<unsigned long>(a);
    const auto ub = static_cast<unsigned long>(b);
    if (op == "+") {
        return wrap(ua + ub);
    }
    if (op == "-") {
        return wrap(ua - ub);
    }
    return wrap(ua * ub);
}

// Shares the fallback of intArithmetic: whatever is neither + nor - is multiplied.
double realArithmetic(const std::string& op, double a, double b) {
    if (op == "+") {
        return a + b;
    }
    if (op == "-") {
        return a - b;
    }
    return a * b;
}

}  // namespace

void ExpressionEvaluator::visitArray(const std::shared_ptr<Array>& array) {
    std::vector<Any> elements;
    elements.reserve(array->getElements().size());
    // Elements are evaluated in source order, and the first failure discards those already
    // collected. An empty literal gives an empty array.
    for (const auto& element : array->getElements()) {
        auto value = evaluateChild(element);
        if (!value) {
            return;
        }
        elements.push_back(std::move(*value));
    }
    push(Any(std::move(elements)));
}

void ExpressionEvaluator::visitUnary(const std::shared_ptr<Unary>& unary) {
    auto operand = evaluateChild(unary->getOperand());
    if (!operand) {
        return;
    }
    // The operand's static type chooses between built-in negation and an overload; the type bound
    // to the result then chooses Real or Int.
    if (primitiveTypeOf(unary->getOperand())) {
        const auto resultType = primitiveTypeOf(unary);
        // A missing result type is mapped to Bool because Bool takes the failing branch below,
        // like any kind that can't be negated.
        const auto kind = resultType ? resultType->getTypeType() : PrimitiveTypeType::Bool;
        if (kind == PrimitiveTypeType::Real) {
            push(Any(-operand->asReal()));
        } else if (kind == PrimitiveTypeType::Int) {
            // Subtracting from zero in unsigned arithmetic keeps the lowest Int defined:
            // -9223372036854775808 negates to itself.
            push(Any(wrap(0UL - static_cast<unsigned long>(operand->asInt()))));
        } else {
            fail();
        }
        return;
    }
    const auto overload = unary->getOverloadedOperator();
    if (!overload) {
        fail();
        return;
    }
    const auto function = evaluatorContext->findUnaryOperator(overload->toKey());
    // An unregistered operator becomes Undefined, so finishNativeResult reports it in the same way
    // as a native that gave no result.
    Any result = function ? function(std::move(*operand)) : Any();
    finishNativeResult(std::move(result), overload->getReturnType(), unary->getOperatorToken());
}

void ExpressionEvaluator::visitBinaryOp(const std::shared_ptr<BinaryOp>& binaryOp) {
    auto lhs = evaluateChild(binaryOp->getLhs());
    if (!lhs) {
        return;
    }
    // The right side is evaluated only after the left one succeeded, so a failing left side gives
    // a single report.
    auto rhs = evaluateChild(binaryOp->getRhs());
    if (!rhs) {
        return;
    }
    const auto lhsType = primitiveTypeOf(binaryOp->getLhs());
    const auto rhsType = primitiveTypeOf(binaryOp->getRhs());
    // One operand of another type is enough to leave built-in arithmetic, so a vector times a
    // number goes to the overload.
    if (lhsType && rhsType) {
        const std::string op = binaryOp->getOpStr();
        if (op == "/") {
            // Division is done in Real even for two Ints, so 7 / 2 gives 3.5. The check has to
            // come first, since a Real division by zero would quietly give infinity or NaN; it
            // catches negative zero too, which compares equal to 0.0.
            const double divisor = rhs->asReal();
            if (divisor == 0.0) {
                reportAt(ErrorCode::DivisionByZero, binaryOp->getRhs()->getFirstToken());
                return;
            }
            push(Any(lhs->asReal() / divisor));
        } else if (lhsType->getTypeType() == PrimitiveTypeType::Int &&
                   rhsType->getTypeType() == PrimitiveTypeType::Int) {
            push(Any(intArithmetic(op, lhs->asInt(), rhs->asInt())));
        } else {
            // Reached when at least one side isn't Int, so an Int mixed with a Real is calculated
            // as Real.
            push(Any(realArithmetic(op, lhs->asReal(), rhs->asReal())));
        }
        return;
    }
    const auto overload = binaryOp->getOverloadedOperator();
    if (!overload) {
        fail();
        return;
    }
    const auto function = evaluatorContext->findBinaryOperator(overload->toKey());
    Any result = function ? function(std::move(*lhs), std::move(*rhs)) : Any();
    finishNativeResult(std::move(result), overload->getReturnType(), binaryOp->getOperatorToken());
}

void ExpressionEvaluator::visitCall(const std::shared_ptr<Call>& call) {
    std::vector<Any> arguments;
    arguments.reserve(call->getArguments().size());
    // Arguments come before the receiver: if one fails, the receiver isn't evaluated and no native
    // runs.
    for (const auto& argument : call->getArguments()) {
        auto value = evaluateChild(argument);
        if (!value) {
            return;
        }
        arguments.push_back(std::move(*value));
    }
    const auto method = call->getMethod();
    if (!method) {
        fail();
        return;
    }
    const auto callee = call->getReceiver();
    Any result;
    // A static method needs no instance, so the expression before its name is never evaluated; the
    // key is built from the owning model instead.
    if (method->isStatic()) {
        const auto owner = method->getOwningModel();
        if (!owner) {
            SPDLOG_ERROR("Missing owning model on method declaration {}", method->getName());
            fail();
            return;
        }
        const auto native =
            evaluatorContext->findStaticMethod(owner->getNameWithNamespace("::") + "::" + method->getName());
        result = native ? native(std::move(arguments)) : Any();
    } else {
        std::shared_ptr<Object> target;
        // A bare method name is a call on the instance in whose scope the expression is written.
        if (callee->isConstant() && callee->asConstant()->getToken().type == TokenType::Identifier) {
            target = currentObject;
        } else if (callee->isMemberAccess()) {
            // Only the part before the method name is evaluated, because the method itself is no
            // member value: for a.b.m() the target is the value of a.b.
            auto receiver = evaluateChild(callee->asMemberAccess()->getReceiver());
            if (!receiver) {
                return;
            }
            target = receiver->asObject();
        } else {
            SPDLOG_ERROR("Corrupt call");
            fail();
            return;
        }
        // Without an instance in scope there is nobody to answer the method: a missing native.
        result = target ? target->callDynamic(method->getName(), arguments) : Any();
    }
    // Static and member calls end alike, with a missing implementation reported at the last token
    // of the callee.
    finishNativeResult(std::move(result), method->getReturnType(), callee->getLastToken());
}

void ExpressionEvaluator::visitIndexing(const std::shared_ptr<Indexing>& indexing) {
    auto receiver = evaluateChild(indexing->getReceiver());
    if (!receiver) {
        return;
    }
    auto index = evaluateChild(indexing->getIndex());
    if (!index) {
        return;
    }
    // Tested before asArray and asInt are used below; a Real index fails here even when it is a
    // whole number.
    if (!receiver->isArray() || !index->isInt()) {
        fail();
        return;
    }
    const auto& elements = receiver->asArray();
    // The unsigned conversion lets one comparison reject both ends: -1 becomes
    // 18446744073709551615, which is beyond any array, and index 3 is refused for three elements.
    const auto position = static_cast<unsigned long>(index->asInt());
    if (position >= elements.size()) {
        reportAt(ErrorCode::IndexOutOfBounds, indexing->getIndex()->getFirstToken());
        return;
    }
    push(elements[position]);
}

void ExpressionEvaluator::finishNativeResult(Any result, const std::shared_ptr<Type>& returnType, const Token& at) {
    // Undefined is the only sign of a missing native, so a native that exists but has nothing to
    // say must still return some other value, or its call is reported as unimplemented.
    if (result.isUndefined()) {
        reportAt(ErrorCode::MissingImplementation, at);
        return;
    }
    addReflectionData(result, returnType);
    push(std::move(result));
}

}  // namespace Quarn::Core
