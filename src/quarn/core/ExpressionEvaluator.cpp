// The expression evaluator's entry, instance creation, constants, names and member accesses.
// Operators, calls, indexing and array literals are in ExpressionEvaluatorOperators.cpp.

#include "quarn/core/ExpressionEvaluator.h"

#include <charconv>
#include <exception>
#include <stdexcept>
#include <system_error>

#include <spdlog/spdlog.h>

#include "quarn/core/Object.h"
#include "quarn/lang/Constant.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/Expression.h"
#include "quarn/lang/MemberAccess.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/PrimitiveType.h"
#include "quarn/lang/VarAssignment.h"

namespace Quarn::Core {
namespace {

// How deep evaluation may nest (sub-expressions and named document-level values together)
// before it stops: far beyond real models, well within the stack.
constexpr size_t kMaxEvaluationDepth = 1000;

// Counts one level of nesting while it lives.
class DepthGuard {
public:
    // The pre-increment yields the counter itself, so depth_ refers to the evaluator's own
    // counter. The destructor then takes back exactly this level on every way out, including an
    // exception.
    explicit DepthGuard(size_t& depth) : depth_(++depth) {}
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    // The limit itself is still allowed: level 1000 runs and level 1001 is refused.
    bool exceeded() const { return depth_ > kMaxEvaluationDepth; }

private:
    size_t& depth_;
};

}  // namespace

ExpressionEvaluator::ExpressionEvaluator(std::shared_ptr<EvaluatorContext> context,
                                         std::shared_ptr<ErrorReporter> reporter)
    : evaluatorContext(std::move(context)), errorReporter(std::move(reporter)) {}

ExpressionEvaluator::~ExpressionEvaluator() = default;

Any ExpressionEvaluator::evalDynamic(const std::shared_ptr<Expression>& expression) {
    if (!expression || !expression->isValid()) {
        return Any();
    }
    // State from the previous evaluation is dropped here. A failed one leaves the flag set, and
    // one that threw skips the erase in pushDeclaredValue; a declaration left in the set would
    // look like a cycle in the next value.
    errorFlag = false;
    valuesInProgress.clear();
    depth = 0;
    std::optional<Any> value;
    try {
        value = evaluateChild(expression);
    } catch (const std::exception& exception) {
        // A native, an operator or a value conversion threw: the value fails like any other,
        // and the load goes on. The error says where; its failure's own words are logged after
        // it wherever it is printed.
        const Token& at = expression->getFirstToken();
        errorReporter->reportError(CaughtFailureError::create(at, currentSourceId(), exception));
        // The exception left value empty, so Undefined is returned below just as for a failure
        // that a visit reported itself.
        fail();
    }
    return value ? std::move(*value) : Any();
}

std::shared_ptr<Object> ExpressionEvaluator::createInstance(const std::shared_ptr<ModelDeclaration>& model,
                                                            std::shared_ptr<Object> owner) {
    // A const model is answered from the cache before its factory is considered, so each mention
    // of it within one evaluator yields the same object.
    if (model->isConst()) {
        if (auto known = constInstances.find(model); known != constInstances.end()) {
            return known->second;
        }
    }
    std::shared_ptr<Object> instance;
    // The entry is added as null before the lookup runs, and a model without a factory keeps that
    // null. A miss is therefore remembered too, and later instances of the model skip the walk up
    // the base chain.
    auto [known, added] = factoryOfModel.try_emplace(model.get(), nullptr);
    if (added) {
        known->second = lookupExternalFactoryMethod(model).value_or(nullptr);
    }
    if (const FactoryFunction factory = known->second) {
        instance = factory();
        // When an expression caused the creation, this exception ends in evalDynamic and fails
        // that one value; a direct caller of createInstance has to catch it.
        if (!instance) {
            throw std::runtime_error("The factory of " + model->getNameWithNamespace("::") + " made no object");
        }
    } else {
        instance = std::make_shared<Object>();
    }
    // The type is the requested model even when an ancestor's factory made the object. A model
    // without a factory that is based on Math::Vec3 gets the native Vec3 object but keeps its own
    // declaration as type.
    instance->type = model;
    // Returns before the owner is assigned, so an owner passed for a const model is ignored. The
    // instance name is joined with dots ("Math.Vec3"), while the factory key uses "::".
    if (model->isConst()) {
        instance->setName(model->getNameWithNamespace("."));
        constInstances.emplace(model, instance);
        return instance;
    }
    instance->owner = owner;
    return instance;
}

std::optional<FactoryFunction> ExpressionEvaluator::lookupExternalFactoryMethod(
    const std::shared_ptr<ModelDeclaration>& model) {
    // The first hit wins, so a factory registered for a nearer model hides the one of a model
    // further up.
    for (const ModelDeclaration* current : model->baseChain()) {
        if (auto factory = evaluatorContext->findFactory(current->getNameWithNamespace("::"))) {
            return factory;
        }
    }
    return std::nullopt;
}

void ExpressionEvaluator::addReflectionData(const Any& value, const std::shared_ptr<Type>& type) {
    if (!value.isObject() || !type || !type->isModelDeclaration()) {
        return;
    }
    // A type already present is kept, so an object that a native merely passes through, or one of
    // a more derived model than the declared result, isn't relabelled. The type is set on the
    // object itself and is seen by everyone who holds it.
    auto object = value.asObject();
    if (object && !object->type) {
        object->type = type->asModelDeclaration();
    }
}

std::optional<Any> ExpressionEvaluator::evaluateChild(const std::shared_ptr<Expression>& child) {
    const DepthGuard guard(depth);
    if (guard.exceeded()) {
        reportTooDeep(child->getFirstToken());
        return std::nullopt;
    }
    // The child has to leave exactly one value above this height. Measuring against the height
    // rather than against an empty stack keeps the check valid at any nesting level.
    const size_t height = stack.size();
    child->accept(*this);
    // Must be tested before the stack height: a failed visit pushes nothing, which would otherwise
    // be reported a second time as a corrupt node. The flag isn't cleared between children, so one
    // failure ends the whole expression.
    if (errorFlag) {
        return std::nullopt;
    }
    if (stack.size() != height + 1) {
        // A node that is no expression answered neither with a value nor with a failure.
        SPDLOG_ERROR("Corrupt expression node");
        reportAt(ErrorCode::InvalidExpression, child->getFirstToken());
        return std::nullopt;
    }
    Any value = std::move(stack.back());
    stack.pop_back();
    return value;
}

std::string ExpressionEvaluator::currentSourceId() const {
    return currentDocument ? currentDocument->getSourceId() : std::string();
}

// Reporting and failing go together here, so callers need only leave without pushing a value.
void ExpressionEvaluator::reportAt(unsigned long code, const Token& at) {
    errorReporter->reportError(Error::create(code, at.line, at.column, currentSourceId()));
    fail();
}

void ExpressionEvaluator::reportTooDeep(const Token& at) {
    SPDLOG_ERROR("Expression nested too deeply at {}:{}", at.line, at.column);
    reportAt(ErrorCode::InvalidExpression, at);
}

// The bound type decides the conversion, not the spelling: the literal 12 becomes an Int or the
// Real 12.0 depending on what analysis attached to the constant.
void ExpressionEvaluator::pushNumber(const std::shared_ptr<Constant>& constant) {
    const auto type = constant->getType();
    const auto primitive = type ? type->asPrimitiveType() : nullptr;
    if (!primitive) {
        fail();
        return;
    }
    const Token& token = constant->getToken();
    const char* first = token.lexeme.data();
    const char* last = first + token.lexeme.size();
    // Converted independently of the locale; the longest number at the start counts.
    std::from_chars_result converted{};
    Any value;
    unsigned long outOfBounds = ErrorCode::IntOutOfBounds;
    if (primitive->getTypeType() == PrimitiveTypeType::Int) {
        // Parsing stops at the first character that doesn't fit, so 12.5 bound to Int gives 12.
        long number = 0;
        converted = std::from_chars(first, last, number, 10);
        value = Any(number);
    } else if (primitive->getTypeType() == PrimitiveTypeType::Real) {
        double number = 0.0;
        converted = std::from_chars(first, last, number);
        value = Any(number);
        outOfBounds = ErrorCode::RealOutOfBounds;
    } else {
        fail();
        return;
    }
    // The value was built before this check, but it is pushed only when the conversion succeeded.
    // For example, 9223372036854775808 is one above the largest 64-bit Int and is reported with
    // the Int code, while 1e999 bound to Real gets the Real code.
    if (converted.ec == std::errc::result_out_of_range) {
        reportAt(outOfBounds, token);
    } else if (converted.ec != std::errc()) {
        reportAt(ErrorCode::InvalidExpression, token);
    } else {
        push(std::move(value));
    }
}

void ExpressionEvaluator::pushDeclaredValue(const std::shared_ptr<VarAssignment>& declaration, const Token& at) {
    const auto value = declaration->getValue();
    // Only a declaration with a plain value and no members of its own can stand for a value here.
    if (!value || !declaration->getMembers().empty()) {
        if (value) {
            SPDLOG_ERROR("Corrupt var declaration node");
        }
        reportAt(ErrorCode::NotInstantiated, at);
        return;
    }
    if (!value->isValid()) {
        // Analysis has reported what is wrong with it.
        fail();
        return;
    }
    // The insertion fails when the declaration is already being evaluated further out. With a = b
    // + 1 and b = a, naming a inserts a, then b, and stops at the second a. A plain a + a is no
    // cycle, because the entry is erased after each use; a is simply evaluated twice.
    if (!valuesInProgress.insert(declaration.get()).second) {
        SPDLOG_ERROR("Cyclic reference to {}", declaration->targetSegmentsAsString());
        reportAt(ErrorCode::NotInstantiated, at);
        return;
    }
    const DepthGuard guard(depth);
    if (guard.exceeded()) {
        reportTooDeep(at);
    } else {
        // The value is visited directly instead of through evaluateChild, so its result stays on
        // the stack and serves as the one value that the calling visit owes its parent.
        value->accept(*this);
    }
    // Reached after a failed visit as well. Only an exception skips it, and evalDynamic clears the
    // set before the next value.
    valuesInProgress.erase(declaration.get());
}

void ExpressionEvaluator::visitConstant(const std::shared_ptr<Constant>& constant) {
    const Token& token = constant->getToken();
    switch (token.type) {
        case TokenType::Number:
            pushNumber(constant);
            return;
        case TokenType::String:
        case TokenType::MultilineString:
            push(Any::fromString(constant->asString()));
            return;
        case TokenType::True:
        case TokenType::False:
            push(Any(token.type == TokenType::True));
            return;
        case TokenType::Identifier:
            break;
        default:
            SPDLOG_ERROR("Corrupt constant node");
            fail();
            return;
    }
    const auto type = constant->getType();
    // Tested before the document lookup, so a bare method name stands for the instance that
    // answers the call and not for a document-level name.
    if (token.lexeme == "this" || (type && type->isMethodDeclaration())) {
        push(Any::fromObject(currentObject));
        return;
    }
    // Names resolve from the document inwards: a document-level value or model comes first and a
    // member of the current object last, so a document-level name hides a member with the same
    // name.
    const auto declared = currentDocument ? currentDocument->nsLookupConstOrVar(token.lexeme) : nullptr;
    if (declared && declared->isVarAssignment()) {
        pushDeclaredValue(declared->asVarAssignment(), token);
        return;
    }
    if (declared && declared->isModelDeclaration()) {
        // A const model gives its shared instance, while any other model gives a new ownerless
        // instance at each mention.
        push(Any::fromObject(createInstance(declared->asModelDeclaration(), nullptr)));
        return;
    }
    // Without a current object the member counts as Undefined and ends in the same report as an
    // unset one.
    Any member = currentObject ? currentObject->getDynamic(token.lexeme) : Any();
    if (member.isUndefined()) {
        reportAt(ErrorCode::NotInstantiated, token);
        return;
    }
    push(std::move(member));
}

void ExpressionEvaluator::visitMemberAccess(const std::shared_ptr<MemberAccess>& access) {
    // A dotted name may be a single namespaced declaration, so the whole path is tried in the
    // document first. Only when that finds nothing is the part before the last dot evaluated as an
    // object.
    if (access->isFlat() && currentDocument) {
        const auto declared = currentDocument->nsLookupConstOrVar(access->toFlatString(false, false));
        if (declared && declared->isVarAssignment()) {
            pushDeclaredValue(declared->asVarAssignment(), access->getLastToken());
            return;
        }
        if (declared && declared->isModelDeclaration()) {
            auto model = declared->asModelDeclaration();
            // Differs from the bare name in visitConstant: a dotted name must refer to a const
            // model, and another model fails here without creating an instance.
            if (!model->isConst()) {
                SPDLOG_ERROR("Member access with non-const model member not supported");
                fail();
                return;
            }
            push(Any::fromObject(createInstance(model, nullptr)));
            return;
        }
    }
    // The recursion resolves a path from the left: for a.b.c it evaluates a.b, which first
    // evaluates a, and then reads c from the result.
    auto receiver = evaluateChild(access->getReceiver());
    if (!receiver) {
        return;
    }
    Any member = receiver->asObject()->getDynamic(access->getMemberToken().lexeme);
    if (member.isUndefined()) {
        reportAt(ErrorCode::NotInstantiated, access->getLastToken());
        return;
    }
    push(std::move(member));
}

}  // namespace Quarn::Core
