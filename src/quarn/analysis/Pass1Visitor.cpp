/*
 * Resolves the names written for bases, member types, parameters and return values into the
 * declarations they stand for. Each document becomes the current one, through which lookups run,
 * and its members then bind themselves in turn. Typed members and methods are also recorded as
 * symbols of their owning model, so the owners must be set beforehand. The models met are gathered
 * across documents, and limitBaseChains works on that list, so it covers only what was visited
 * before it is called.
 */
#include "quarn/analysis/Pass1Visitor.h"

#include <algorithm>
#include <unordered_map>

#include <spdlog/spdlog.h>

#include "quarn/analysis/AnalysisContext.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/MethodDeclaration.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/OperatorOverload.h"
#include "quarn/lang/Parameter.h"
#include "quarn/lang/VarAssignment.h"

namespace Quarn {

namespace {

// The models met walking up from `base`, each once, when that walk comes back to `model`;
// empty when binding `base` as the base of `model` closes no cycle.
std::vector<const ModelDeclaration*> cycleThrough(const std::shared_ptr<ModelDeclaration>& model,
                                                  const std::shared_ptr<ModelDeclaration>& base) {
    // The chain opens with the model itself and the walk stops on meeting it again, so the model
    // is named once in the report.
    std::vector<const ModelDeclaration*> chain{model.get()};
    for (const ModelDeclaration* current : base->baseChain()) {
        if (current == model.get()) {
            return chain;
        }
        chain.push_back(current);
    }
    // The walk reached a top without meeting the model, so the names gathered are dropped:
    // bindBase reads any non-empty result as a cycle.
    return {};
}

std::string namesOf(const std::vector<const ModelDeclaration*>& models) {
    std::string text;
    for (const auto* model : models) {
        if (!text.empty()) {
            text += ", ";
        }
        text += model->getNameWithNamespace(".");
    }
    return text;
}

// Minus may be unary or stand without operands; every other operator takes exactly two.
bool hasValidParameterCount(const OperatorOverload& overload) {
    const size_t count = overload.getParameters().size();
    return overload.getOpToken().type == TokenType::Minus ? count <= 2 : count == 2;
}

}  // namespace

std::shared_ptr<Type> Pass1Visitor::findType(std::span<const Token> segments) {
    return currentDocument_ ? context_.findType(*currentDocument_, segments) : nullptr;
}

std::string Pass1Visitor::currentSourceId() const {
    return currentDocument_ ? currentDocument_->getSourceId() : std::string();
}

void Pass1Visitor::reportError(std::shared_ptr<Error>&& error) {
    context_.getErrorReporter()->reportError(std::move(error));
}

void Pass1Visitor::reportError(unsigned long code, const Token& first, const Token& /*last*/) {
    // This kind of error also carries a name, taken from the first token, so callers must pass the
    // token that spells the repeated name.
    if (code == ErrorCode::SymbolAlreadyDefined) {
        reportError(SymbolAlreadyDefined::create(first.line, first.column, currentSourceId(), first.lexeme));
    } else {
        reportError(Error::create(code, first.line, first.column, currentSourceId()));
    }
}

void Pass1Visitor::reportError(unsigned long code, std::span<const Token> tokens) {
    // front() and back() need an element, so an empty span is reported at the position of a
    // default token.
    if (tokens.empty()) {
        reportError(code, Token(), Token());
    } else {
        reportError(code, tokens.front(), tokens.back());
    }
}

void Pass1Visitor::reportError(unsigned long code, const Token& token) {
    reportError(code, token, token);
}

void Pass1Visitor::visitDocument(const std::shared_ptr<Document>& document) {
    // Set before any member is visited, because findType, bindBase and currentSourceId depend on
    // it.
    currentDocument_ = document;
    for (const auto& member : document->getMembers()) {
        member->accept(*this);
    }
    document->removeInvalidMembers();
}

// Looks the base up. A base that would close a cycle of bases is reported and left unbound, so
// that every later walk up the chain of bases ends.
void Pass1Visitor::bindBase(const std::shared_ptr<ModelDeclaration>& model) {
    const auto& segments = model->getExtendsSegments();
    if (segments.empty()) {
        return;
    }
    auto base = currentDocument_ ? context_.findModelDeclaration(*currentDocument_, segments) : nullptr;
    // A model whose base is unknown stays valid and goes on as a model without a base.
    if (!base) {
        reportError(TypeNotFound::create(segments, model->getSourceIdOrDefault()));
        return;
    }
    // Must run before setExtends, while the bases bound so far are still free of cycles. If A
    // already extends B and B now names A, the walk up from A meets B, so B is left without a base
    // and A keeps its own.
    const auto cycle = cycleThrough(model, base);
    if (!cycle.empty()) {
        const Token& at = segments.front();
        reportError(CircularDependency::create(at.line, at.column, model->getSourceIdOrDefault(), namesOf(cycle)));
        return;
    }
    model->setExtends(base);
}

// Climbs from each model to the first ancestor with a known depth, or to the top, and then numbers
// the climbed models from the top down. Depths are kept between the climbs, so a base shared by
// many models is numbered once.
void Pass1Visitor::limitBaseChains() {
    // Depth of each model below the top of its chain; 0 marks a model whose walk is under way,
    // so that a repeat (which binding never creates) still ends the walk.
    std::unordered_map<const ModelDeclaration*, std::size_t> depths;
    for (const auto& model : models_) {
        std::vector<ModelDeclaration*> pending;
        ModelDeclaration* known = model.get();
        // try_emplace tests and marks in one step: it succeeds only for a model not yet in the
        // table. Afterwards known is null above a top, or points at a model that already has an
        // entry.
        while (known && depths.try_emplace(known, 0).second) {
            pending.push_back(known);
            known = known->getExtends().get();
        }
        // If C extends B, B extends A and A has depth 1, pending holds C, B. Counting starts at 1
        // and runs backwards, giving B 2 and C 3.
        std::size_t depth = known ? depths[known] : 0;
        for (auto below = pending.rbegin(); below != pending.rend(); ++below) {
            // With a limit of 3, a chain A, B, C, D, E from the top gets 1, 2, 3; D would get 4,
            // so it loses its base and restarts at 1, and E gets 2. For a limit of at least 1, a
            // model caught here has a base, and bindBase sets one only from a non-empty list of
            // segments, so front() has an element.
            if (++depth > maxBaseChainLength) {
                const Token at = (*below)->getExtendsSegments().front();
                reportError(Error::create(ErrorCode::InvalidExpression, at.line, at.column,
                                          (*below)->getSourceIdOrDefault()));
                spdlog::error("{} would stand more than {} bases deep; its base is cut at {}:{}", (*below)->getName(),
                              maxBaseChainLength, at.line, at.column);
                (*below)->setExtends(nullptr);
                depth = 1;
            }
            depths[*below] = depth;
        }
    }
}

void Pass1Visitor::visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) {
    models_.push_back(model);
    bindBase(model);
    auto base = model->getExtends();
    // Tests the base that was really bound, so a base that is unknown or would close a cycle
    // brings no second report here. The model is not marked invalid.
    if (base && base->isConst() && !model->isConst()) {
        reportError(ErrorCode::MissingConst, model->getNameToken());
    }
    currentModel_ = model;
    for (const auto& member : model->getMembers()) {
        member->accept(*this);
    }
    currentModel_.reset();
    // Drops the marked members only after the loop, so the list is not changed while it is walked.
    model->removeInvalidMembers();
}

void Pass1Visitor::visitVarAssignment(const std::shared_ptr<VarAssignment>& assignment) {
    if (assignment->hasType()) {
        auto type = findType(assignment->getTypeSegments());
        // A member typed as the very model being visited is handled like an unknown type. The
        // early return then skips its block and leaves the name unrecorded in the owner.
        const bool ownModel = type && currentModel_ && type->asModelDeclaration() == currentModel_;
        if (!type || ownModel) {
            reportError(TypeNotFound::create(assignment->getTypeSegments(), assignment->getSourceIdOrDefault()));
            assignment->setValid(false);
            return;
        }
        assignment->setType(type);
        // Recorded only once the type is found, under the complete dotted path.
        // InvalidateGlobalDuplicateSymbolsVisitor later asks a base for names in the same
        // spelling.
        if (auto owner = assignment->getOwningModel()) {
            owner->setIsNewSymbol(assignment->completeTargetSegmentsAsString(), assignment);
        }
    }
    // Assignments without a type come straight here, since their blocks may hold typed members.
    for (const auto& member : assignment->getMembers()) {
        member->accept(*this);
    }
}

void Pass1Visitor::visitParameter(const std::shared_ptr<Parameter>& parameter) {
    if (auto type = findType(parameter->getTypeSegments())) {
        parameter->setType(type);
    } else {
        // Only reported: the parameter stays valid, and its method can still be recorded.
        reportError(TypeNotFound::create(parameter->getTypeSegments(), currentSourceId()));
    }
}

// A parameter equal to n earlier names is reported n times.
void Pass1Visitor::visitParameters(std::span<const NodeRef<Parameter>> parameters) {
    std::vector<std::string> earlierNames;
    for (const auto& parameter : parameters) {
        parameter->accept(*this);
        // The search does not stop at the first match, and repeated names are added to the list
        // too. Three parameters named x therefore give no report, then one, then two: three in
        // all.
        for (const auto& earlier : earlierNames) {
            if (earlier == parameter->getName()) {
                reportError(ErrorCode::SymbolAlreadyDefined, parameter->getNameToken());
                parameter->setValid(false);
            }
        }
        earlierNames.push_back(parameter->getName());
    }
}

void Pass1Visitor::visitMethodDeclaration(const std::shared_ptr<MethodDeclaration>& method) {
    // Parameters come first, so their errors are reported even when an unknown return type ends
    // the method early.
    visitParameters(method->getParameters());
    const auto& returnSegments = method->getReturnTypeSegments();
    // A method that names no return type is left without one and is still recorded below. One
    // whose return type is unknown is not recorded, so later lookups in the owner do not find it
    // through this pass.
    if (!returnSegments.empty()) {
        auto type = findType(returnSegments);
        if (!type) {
            reportError(TypeNotFound::create(returnSegments, currentSourceId()));
            method->setValid(false);
            return;
        }
        method->setReturnType(type);
    }
    if (auto owner = method->getOwningModel()) {
        owner->setIsNewSymbol(method->getName(), method);
    }
}

void Pass1Visitor::visitOperatorOverload(const std::shared_ptr<OperatorOverload>& overload) {
    // A wrong count does not end the visit, so one overload can bring reports for its count, its
    // parameters and its return type together.
    if (!hasValidParameterCount(*overload)) {
        reportError(ErrorCode::InvalidOperatorParameterCount, overload->getOpToken());
        overload->setValid(false);
    }
    visitParameters(overload->getParameters());
    const auto& returnSegments = overload->getReturnTypeSegments();
    if (!returnSegments.empty()) {
        if (auto type = findType(returnSegments)) {
            overload->setReturnType(type);
        } else {
            reportError(TypeNotFound::create(returnSegments, currentSourceId()));
            overload->setValid(false);
        }
    }
}

}  // namespace Quarn
