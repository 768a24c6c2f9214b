#include "quarn/analysis/Pass2Visitor.h"

#include "quarn/analysis/AnalysisContext.h"
#include "quarn/lang/Annotation.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/OperatorOverload.h"
#include "quarn/lang/Parameter.h"

namespace Quarn {

namespace {

// Two overloads of one operator clash when, position by position, the parameter types are
// bound and one of them is assignable to the other. Overloads of different operators, and
// overloads with a parameter left unbound, never clash.
bool clashes(const OperatorOverload& overload, const OperatorOverload& other) {
    const auto& parameters = overload.getParameters();
    const auto& otherParameters = other.getParameters();
    if (parameters.size() != otherParameters.size() ||
        overload.getOpToken().type != other.getOpToken().type) {
        return false;
    }
    for (size_t i = 0; i < parameters.size(); ++i) {
        auto type = parameters[i]->getType();
        auto otherType = otherParameters[i]->getType();
        if (!type || !otherType) {
            return false;
        }
        if (!otherType->isAssignableTo(type) && !type->isAssignableTo(otherType)) {
            return false;
        }
    }
    return true;
}

}  // namespace

void Pass2Visitor::reportError(unsigned long code, const Token& first, const Token& /*last*/) {
    reportError(code, first.line, first.column);
}

void Pass2Visitor::reportError(unsigned long code, const std::vector<Token>& tokens) {
    if (tokens.empty()) {
        reportError(code, 0, 0);
    } else {
        reportError(code, tokens.front(), tokens.back());
    }
}

void Pass2Visitor::reportError(unsigned long code, const Token& token) {
    reportError(code, token, token);
}

void Pass2Visitor::reportError(unsigned long code, unsigned long line, unsigned long column) {
    const std::string sourceId = currentDocument_ ? currentDocument_->getSourceId() : std::string();
    context_.getErrorReporter()->reportError(Error::create(code, line, column, sourceId));
}

void Pass2Visitor::visitDocument(const std::shared_ptr<Document>& document) {
    currentDocument_ = document;
    for (const auto& member : document->getMembers()) {
        member->accept(*this);
    }
    currentDocument_.reset();
}

void Pass2Visitor::visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) {
    currentModel_ = model;
    for (const auto& annotation : model->getAnnotations()) {
        annotation->accept(*this);
    }
    for (const auto& member : model->getMembers()) {
        member->accept(*this);
    }
    currentModel_.reset();
    model->removeInvalidMembers();
}

// Compares the overload with every other overload of the context, valid or not, and reports it
// once at the first clash.
void Pass2Visitor::visitOperatorOverload(const std::shared_ptr<OperatorOverload>& overload) {
    for (const auto& document : context_.findAllDocuments()) {
        for (const auto& member : document->getMembers()) {
            if (!member->isOperatorOverload() || member == overload) {
                continue;
            }
            if (clashes(*overload, *member->asOperatorOverload())) {
                reportError(ErrorCode::OperatorAlreadyDefined, overload->getOpToken());
                overload->setValid(false);
                return;
            }
        }
    }
}

}  // namespace Quarn
