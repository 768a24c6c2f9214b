#include "quarn/core/Evaluator.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "quarn/core/ExpressionEvaluator.h"
#include "quarn/core/Object.h"
#include "quarn/lang/Annotation.h"
#include "quarn/lang/ArrayType.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/Expression.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/PrimitiveType.h"
#include "quarn/lang/TopologicalPath.h"
#include "quarn/lang/VarAssignment.h"

namespace Quarn::Core {
namespace {

bool isRealType(const std::shared_ptr<Type>& type) {
    const auto primitive = type ? type->asPrimitiveType() : nullptr;
    return primitive && primitive->getTypeType() == PrimitiveTypeType::Real;
}

// A member declared Real stores a Real also when its value is an Int (2 in `x is Real: 2`), and
// a member declared Real[] stores Real elements.
Any convertToDeclaredType(Any value, const std::shared_ptr<Type>& declared) {
    if (isRealType(declared) && value.isInt()) {
        return Any(value.asReal());
    }
    const auto arrayType = declared ? declared->asArrayType() : nullptr;
    if (arrayType && isRealType(arrayType->getTypeOfArray()) && value.isArray()) {
        std::vector<Any> elements;
        for (const auto& element : value.asArray()) {
            elements.push_back(element.isInt() ? Any(element.asReal()) : element);
        }
        return Any(std::move(elements));
    }
    return value;
}

// Whether an annotation's value can be read back (a number that fits a double, or no number at
// all); readers and the JSON dump read numbers with Annotation::asReal.
bool annotationValueReadable(const Annotation& annotation) {
    if (!annotation.isNumber()) {
        return true;
    }
    try {
        annotation.asReal();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// "scope.member", built in one allocation.
std::string dotted(const std::string& scope, const std::string& member) {
    std::string name;
    name.reserve(scope.size() + 1 + member.size());
    name += scope;
    name += '.';
    name += member;
    return name;
}

}  // namespace

// The instance reached by the elements of a path up to one of them; every path that shares those
// elements reaches the same instance, so one walk serves them all. The root (or a const model's
// instance) starts with its scope named; below it, the instance is held by parent under member,
// the symbol of the path element (the memo keeps the elements alive). A model element stands for
// the instance the symbol before it reached: its result repeats that one and names it in `same`,
// so that both share one scope.
struct Evaluator::Reached {
    std::shared_ptr<Object> object;
    Object* parent;
    const std::string* member;
    const Reached* before;
    // The dotted scope of the instance once asked for (scopeOf); a nested instance's scope
    // extends its owner's, so each is built once from the one before.
    mutable std::string scope;
    const Reached* same;

    // The result that holds the scope of this one.
    const Reached& named() const { return same ? *same : *this; }
};

struct Evaluator::Targets {
    std::shared_ptr<Object> root;
    TopologicalPath::PrefixMemo<Reached> reached;
    // Room for scopeOf's walk, kept from call to call.
    std::vector<const Reached*> unnamed;
};

// The dotted name of the root's scope and the members up to the reached instance.
const std::string& Evaluator::scopeOf(const Reached& reached) {
    auto& unnamed = targets->unnamed;
    unnamed.clear();
    for (const Reached* at = &reached.named(); at->scope.empty(); at = &at->before->named()) {
        unnamed.push_back(at);
        if (!at->before) {
            break;
        }
    }
    for (auto at = unnamed.rbegin(); at != unnamed.rend(); ++at) {
        const Reached& next = **at;
        if (next.before) {
            next.scope = dotted(next.before->named().scope, *next.member);
        }
    }
    return reached.named().scope;
}

Evaluator::Evaluator(std::shared_ptr<EvaluatorContext> context, std::shared_ptr<ErrorReporter> reporter)
    : evaluatorContext(std::move(context)),
      errorReporter(std::move(reporter)),
      expressionEvaluator(std::make_shared<ExpressionEvaluator>(evaluatorContext, errorReporter)),
      targets(std::make_unique<Targets>()) {}

Evaluator::~Evaluator() = default;

std::shared_ptr<Object> Evaluator::evalModel(const std::shared_ptr<ModelDeclaration>& model) {
    const auto paths = model->getTopologicalSort();
    if (auto document = model->getOwningDocument()) {
        expressionEvaluator->setCurrentDocument(document);
    }
    std::shared_ptr<Object> root;
    try {
        root = expressionEvaluator->createInstance(model, nullptr);
    } catch (const std::exception& exception) {
        // Its failure's text is logged after it wherever the error is printed.
        const Token at = model->getNameToken();
        errorReporter->reportError(CaughtFailureError::create(at, model->getSourceIdOrDefault(), exception));
        return nullptr;
    }
    root->setName(model->getName());
    for (const auto& path : paths) {
        if (!path || !path->isValid() || path->empty()) {
            continue;
        }
        const auto& first = path->front().getNode();
        if (first && first->isVarAssignment() && first->asVarAssignment()->isRootVarDeclaration()) {
            continue;
        }
        try {
            if (evalPath(root, path) == PathOutcome::TargetMissing) {
                return nullptr;
            }
        } catch (const std::exception& exception) {
            reportFailedPath(*path, exception);
        }
    }
    return root;
}

Evaluator::PathOutcome Evaluator::evalPath(const std::shared_ptr<Object>& root,
                                           const std::shared_ptr<TopologicalPath>& path) {
    const PathNode& last = path->back();
    if (auto annotation = last.getNode()->asAnnotation()) {
        auto target = getOrCreateTargetInstance(root, path, 1);
        if (!target) {
            return PathOutcome::TargetMissing;
        }
        if (!annotationValueReadable(*annotation)) {
            // A number too large (or too small) for a double: reported once here, and the
            // annotation is left out so that no reader of the instance meets it.
            const Token at = annotation->getValue()->getFirstToken();
            errorReporter->reportError(
                Error::create(ErrorCode::RealOutOfBounds, at.line, at.column, annotation->getSourceIdOrDefault()));
            return PathOutcome::Done;
        }
        target->appendToAnnotations(annotation);
        return PathOutcome::Done;
    }

    // The instance whose scope the value is written in: the one reached by the path's first
    // thisPathLength elements.
    const std::size_t thisLength = path->thisPathLength();
    if (thisLength == 0) {
        expressionEvaluator->setCurrentObject(root);
    } else {
        auto scope = getOrCreateTargetInstance(root, path, path->size() - thisLength);
        if (!scope) {
            return PathOutcome::TargetMissing;
        }
        expressionEvaluator->setCurrentObject(scope);
    }
    if (auto document = last.getOwningDocument()) {
        expressionEvaluator->setCurrentDocument(document);
    }
    auto target = getOrCreateTargetInstance(root, path, 1);
    if (!target) {
        return PathOutcome::TargetMissing;
    }
    const std::string& memberName = last.getSymbol();

    Any value;
    if (auto expression = path->getValue()) {
        value = expressionEvaluator->evalDynamic(expression);
    } else {
        const auto type = last.getType();
        const auto memberModel = type ? type->asModelDeclaration() : nullptr;
        if (memberModel) {
            value = Any::fromObject(expressionEvaluator->createInstance(memberModel, target));
        }
    }

    if (value.isObject()) {
        auto object = value.asObject();
        const auto objectType = object->getType();
        // Instances of const models keep their namespaced name and stay unowned.
        if (!objectType || !objectType->isConst()) {
            if (object->getName().empty()) {
                object->setName(dotted(target->name, memberName));
            }
            if (!object->getOwner()) {
                object->owner = target;
            }
        }
    }
    if (value.isUndefined()) {
        SPDLOG_DEBUG("Failed to evaluate value of assignment to {}", path->toString());
        return PathOutcome::Done;
    }
    if (target->getDynamic(memberName).isObject()) {
        // The member held an instance already, which later paths may have reached through it:
        // walk afresh from now on.
        targets->reached.clear();
    }
    target->setDynamic(memberName, convertToDeclaredType(std::move(value), last.getType()));
    if (path->isDefault()) {
        target->markDefault(memberName);
    }
    return PathOutcome::Done;
}

std::shared_ptr<Object> Evaluator::getOrCreateTargetInstance(const std::shared_ptr<Object>& root,
                                                             const std::shared_ptr<TopologicalPath>& path,
                                                             unsigned long skip) {
    if (path->empty()) {
        return nullptr;
    }
    if (targets->root != root) {
        targets->reached.clear();
        targets->root = root;
    }
    // A path of at most skip + 1 elements leads to the instance its first element stands for.
    const std::size_t count = path->size();
    const std::size_t leftOut = count <= skip + 1 ? count - 1 : skip;
    const auto step = [&](const Reached* before, const PathNode& element) -> std::optional<Reached> {
        if (!before) {
            if (element.isConstModel()) {
                return Reached{expressionEvaluator->createInstance(element.getNode()->asModelDeclaration(), nullptr),
                               nullptr, nullptr, nullptr, element.toString(), nullptr};
            }
            return Reached{root, nullptr, nullptr, nullptr,
                           root->getType() ? root->getType()->getName() : root->getName(), nullptr};
        }
        if (element.isModel()) {
            const Reached& same = before->named();
            return Reached{same.object, same.parent, same.member, same.before, {}, &same};
        }
        Reached reached{nullptr, before->object.get(), &element.getSymbol(), before, {}, nullptr};
        Any value = reached.parent->getDynamic(*reached.member);
        if (!value.isUndefined()) {
            reached.object = value.asObject();
            return reached;
        }
        const auto outerType = element.getOuterType();
        const auto memberModel = outerType ? outerType->asModelDeclaration() : nullptr;
        if (!memberModel) {
            SPDLOG_ERROR("target type of {} in {} not found", *reached.member, path->toString());
            return std::nullopt;
        }
        reached.object = expressionEvaluator->createInstance(memberModel, before->object);
        if (!memberModel->isConst()) {
            reached.object->setName(scopeOf(reached));
        }
        reached.parent->setDynamic(*reached.member, Any::fromObject(reached.object));
        return reached;
    };
    // An instance kept from an earlier walk counts while its owner still holds it under its name.
    const auto isCurrent = [](const Reached& reached) {
        if (!reached.parent) {
            return true;
        }
        const Any value = reached.parent->getDynamic(*reached.member);
        return value.isObject() && value.asObject() == reached.object;
    };
    const Reached* reached = targets->reached.walk(*path, leftOut, step, isCurrent);
    return reached ? reached->object : nullptr;
}

void Evaluator::reportFailedPath(const TopologicalPath& path, const std::exception& exception) {
    SPDLOG_DEBUG("Failed to evaluate {}: {}", path.toString(), exception.what());
    const PathNode& last = path.back();
    const Token at = last.getNameToken();
    const auto document = last.getOwningDocument();
    errorReporter->reportError(
        CaughtFailureError::create(at, document ? document->getSourceId() : std::string(), exception));
}

}  // namespace Quarn::Core
