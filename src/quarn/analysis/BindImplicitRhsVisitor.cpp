#include "quarn/analysis/BindImplicitRhsVisitor.h"

#include <string>
#include <vector>

#include "quarn/lang/Constant.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/MemberAccess.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/VarAssignment.h"

namespace Quarn {

namespace {

Token identifierAtOrigin(const std::string& lexeme) {
    return Token(TokenType::Identifier, lexeme, 0, 0);
}

// "Ns1.Ns2.Model" as an expression: the namespace segments (made here, so at 0:0) followed by the
// model's name token; a model without namespace is a bare name at 0:0.
std::shared_ptr<Expression> referenceTo(const ModelDeclaration& model) {
    auto document = model.getOwningDocument();
    const std::vector<std::string> noNamespace;
    const auto& segments = document ? document->getNamespace() : noNamespace;
    if (segments.empty()) {
        return Constant::create(identifierAtOrigin(model.getName()));
    }
    std::shared_ptr<Expression> reference = Constant::create(identifierAtOrigin(segments.front()));
    for (size_t i = 1; i < segments.size(); ++i) {
        reference = MemberAccess::create(reference, identifierAtOrigin(segments[i]));
    }
    auto access = MemberAccess::create(reference, model.getNameToken());
    // The name token points into the model's source text, which may belong to another document.
    access->setSourceText(model.getSourceText());
    return access;
}

}  // namespace

void BindImplicitRhsVisitor::bind(const std::shared_ptr<Document>& document) {
    document->accept(*this);
}

void BindImplicitRhsVisitor::visitDocument(const std::shared_ptr<Document>& document) {
    for (const auto& member : document->getMembers()) {
        member->accept(*this);
    }
}

void BindImplicitRhsVisitor::visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) {
    for (const auto& member : model->getMembers()) {
        member->accept(*this);
    }
}

// Member blocks are not entered: only members standing directly in a document or model.
void BindImplicitRhsVisitor::visitVarAssignment(const std::shared_ptr<VarAssignment>& assignment) {
    auto type = assignment->getType();
    auto model = type ? type->asModelDeclaration() : nullptr;
    if (model && !assignment->getValue() && model->isConst()) {
        assignment->setValue(referenceTo(*model));
    }
}

}  // namespace Quarn
