#include "quarn/analysis/BindLhsTypesVisitor.h"

#include "quarn/lang/Document.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/VarAssignment.h"

namespace Quarn {

namespace {

std::shared_ptr<ModelDeclaration> modelOf(const std::shared_ptr<Type>& type) {
    return type ? type->asModelDeclaration() : nullptr;
}

Token firstOrEmpty(std::span<const Token> tokens) {
    return tokens.empty() ? Token() : tokens.front();
}

}  // namespace

void BindLhsTypesVisitor::bind(std::shared_ptr<Document> document) {
    document->accept(*this);
}

void BindLhsTypesVisitor::visitDocument(const std::shared_ptr<Document>& document) {
    for (const auto& member : document->getMembers()) {
        member->accept(*this);
    }
}

void BindLhsTypesVisitor::visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) {
    currentModel_ = model;
    for (const auto& member : model->getMembers()) {
        member->accept(*this);
    }
    currentModel_.reset();
}

void BindLhsTypesVisitor::visitVarAssignment(const std::shared_ptr<VarAssignment>& assignment) {
    if (!assignment->isValid()) {
        return;
    }
    if (!assignment->isRootVarDeclaration()) {
        std::vector<std::shared_ptr<VarAssignment>> targetTypes;
        if (!bindTargetTypes(assignment, targetTypes)) {
            return;
        }
        assignment->setTargetTypes(targetTypes);
        if (assignment->getTypeModifier().type == TokenType::Becomes && !checkBecomes(assignment)) {
            return;
        }
    }
    visitBlock(assignment);
}

void BindLhsTypesVisitor::visitBlock(const std::shared_ptr<VarAssignment>& assignment) {
    enclosing_.push_back(assignment);
    for (const auto& member : assignment->getMembers()) {
        member->accept(*this);
    }
    enclosing_.pop_back();
}

bool BindLhsTypesVisitor::bindTargetTypes(const std::shared_ptr<VarAssignment>& assignment,
                                          std::vector<std::shared_ptr<VarAssignment>>& targetTypes) {
    const auto& own = assignment->getTargetSegments();
    const auto complete = assignment->getCompleteTargetSegments();
    const size_t n = own.size();
    const bool declares = assignment->getTypeModifier().type == TokenType::Is;
    // The model in which the current segment is looked up; empty once a segment's type is not a
    // model, so that a further segment cannot name a member.
    bool lookupModelPresent = true;
    for (size_t i = 0; i < n; ++i) {
        if (i + 1 == n && declares) {
            targetTypes.push_back(assignment);
            break;
        }
        const size_t o = complete.size() - n + i;
        auto declaration = lookupModelPresent ? findDeclaration(*assignment, complete, i, o, targetTypes) : nullptr;
        if (!declaration) {
            reporter_->reportError(VariableNotFound::create(own[i].line, own[i].column,
                                                            assignment->getSourceIdOrDefault(),
                                                            assignment->targetSegmentsUpToAsString(i + 1)));
            assignment->setValid(false);
            return false;
        }
        targetTypes.push_back(declaration);
        lookupModelPresent = modelOf(declaration->getType()) != nullptr;
    }
    return true;
}

// Looked up as the complete path in the model and its bases (a `becomes` of the last segment:
// in the bases only), then in the types of the enclosing assignments, then in the types of the
// earlier own segments.
std::shared_ptr<VarAssignment> BindLhsTypesVisitor::findDeclaration(
    const VarAssignment& assignment, std::span<const Token> complete, size_t i, size_t o,
    const std::vector<std::shared_ptr<VarAssignment>>& targetTypes) const {
    const auto& own = assignment.getTargetSegments();
    auto model = currentModel_ ? currentModel_ : assignment.getOwningModel();
    std::shared_ptr<VarAssignment> declaration;
    if (i + 1 == own.size() && assignment.getTypeModifier().type == TokenType::Becomes) {
        auto base = model ? model->getExtends() : nullptr;
        declaration = base ? base->lookupDeclarationFromSegments(complete, 0, o) : nullptr;
    } else if (model) {
        declaration = model->lookupDeclarationFromSegments(complete, 0, o);
    }
    if (!declaration) {
        declaration = findInEnclosing(complete, o);
    }
    for (size_t k = 0; !declaration && k < i; ++k) {
        if (auto typeModel = modelOf(targetTypes[k]->getType())) {
            declaration = typeModel->lookupDeclarationFromSegments(own, k + 1, i);
        }
    }
    return declaration;
}

// For each enclosing assignment, outermost first, the last of its segments whose type is a
// model decides; the search stops at the first enclosing assignment that finds the path.
std::shared_ptr<VarAssignment> BindLhsTypesVisitor::findInEnclosing(std::span<const Token> complete,
                                                                    size_t o) const {
    std::shared_ptr<VarAssignment> declaration;
    size_t offset = 0;
    for (const auto& enclosing : enclosing_) {
        const auto& targetTypes = enclosing->getTargetTypes();
        const size_t m = targetTypes.size();
        for (size_t j = 1; j <= m; ++j) {
            auto type = (j == m && enclosing->hasType()) ? enclosing->getType() : targetTypes[j - 1]->getType();
            if (auto typeModel = modelOf(type)) {
                declaration = typeModel->lookupDeclarationFromSegments(complete, offset + j, o);
            }
        }
        offset += m;
        if (declaration) {
            break;
        }
    }
    return declaration;
}

// A mismatch names the type the line gives and the one the base declared, as an assigned value's
// mismatch does; without both types it is reported plain.
bool BindLhsTypesVisitor::checkBecomes(const std::shared_ptr<VarAssignment>& assignment) {
    const Token at = firstOrEmpty(assignment->getTypeSegments());
    auto type = assignment->getType();
    const auto& targetTypes = assignment->getTargetTypes();
    auto inherited = targetTypes.empty() ? nullptr : targetTypes.back()->getType();
    auto mismatch = [&](const std::string& sourceId, const std::string& how) {
        if (type && inherited) {
            reporter_->reportError(StringParameterError::create(
                ErrorCode::TypeMismatch, at.line, at.column, sourceId,
                type->toString() + " given, " + inherited->toString() + " " + how));
        } else {
            reporter_->reportError(Error::create(ErrorCode::TypeMismatch, at.line, at.column, sourceId));
        }
        assignment->setValid(false);
    };
    if (assignment->isExtended()) {
        mismatch(assignment->getSourceIdOrDefault(), "declared and extended by a base model");
        return false;
    }
    if (type && !type->isAssignableTo(inherited)) {
        auto model = currentModel_ ? currentModel_ : assignment->getOwningModel();
        mismatch(model ? model->getSourceIdOrDefault() : std::string(), "declared");
    }
    return true;
}

}  // namespace Quarn
