/*
 * Builds one small document by hand, with the owners, types and bindings that analysis would set,
 * and checks what unbinding leaves of it. One test holds weak references alone, so that a node
 * which outlives the document shows up as not expired. The other keeps the document and reads the
 * owners back from its annotations after the same unbind. Both go through the same builder, and
 * the second relies on the order in which it appends members.
 */
#include <gtest/gtest.h>

#include "quarn/lang/Annotation.h"
#include "quarn/lang/Array.h"
#include "quarn/lang/ArrayType.h"
#include "quarn/lang/BinaryOp.h"
#include "quarn/lang/Call.h"
#include "quarn/lang/Constant.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/Import.h"
#include "quarn/lang/Indexing.h"
#include "quarn/lang/MemberAccess.h"
#include "quarn/lang/MethodDeclaration.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/OperatorOverload.h"
#include "quarn/lang/Parameter.h"
#include "quarn/lang/PrimitiveType.h"
#include "quarn/lang/Unary.h"
#include "quarn/lang/VarAssignment.h"

// A namespace of its own: its helpers' short names recur in other sources of this area, with
// which it may compile in one batch (QUARN_UNITY_BUILD).
namespace Quarn::TreeUnbindTests {
namespace {

Token name(const std::string& lexeme) { return Token(TokenType::Identifier, lexeme, 1, 1); }

std::shared_ptr<Annotation> flag(const char* identifier) {
    return Annotation::create(name(identifier), Constant::create(Token::Keyword(TokenType::True)));
}

// A document with every back reference that analysis sets, as the owner-binding, declaration
// and expression-typing passes leave them. Returns the document; `watched` receives weak
// references to nodes throughout the tree.
std::shared_ptr<Document> analysedDocument(std::vector<std::weak_ptr<Node>>& watched) {
    // Held by the method's return type alone once the builder returns; it refers to nothing in the
    // tree.
    auto real = PrimitiveType::create(PrimitiveTypeType::Real);
    auto document = Document::create("math.quarn", {});
    document->appendToNamespace("Math");

    auto modelFlag = flag("kinematically_controlled");
    auto model = ModelDeclaration::create(Token::None(), name("Vec3"), Token::None(), {}, {modelFlag}, {});
    model->setOwningDocument(document);
    // The flag had to exist before the model could list it, so its owners are filled in
    // afterwards.
    modelFlag->setOwningDocument(document);
    modelFlag->setOwningModel(model);

    auto parameter = Parameter::create(name("other"), {name("Vec3")});
    // Leads from the model through its method and parameter back to the model.
    parameter->setType(model);
    auto method = MethodDeclaration::create(Token::None(), name("dot"), {parameter}, {name("Real")});
    method->setOwningModel(model);
    method->setReturnType(real);
    model->appendToMembers(method);

    auto operatorParameter = Parameter::create(name("a"), {name("Vec3")});
    operatorParameter->setType(model);
    auto overload = OperatorOverload::create(Token(TokenType::Minus, "-", 1, 10), {operatorParameter},
                                             {name("Vec3")});
    overload->setOwningDocument(document);
    overload->setReturnType(model);

    // x is Vec3: -(this.dot([1])[0]) with every binding in place
    auto self = Constant::create(name("this"));
    // The constant sits inside the value of one of the model's own members, so this binding points
    // from a leaf up to an ancestor.
    self->setBoundNode(model);
    self->setType(model);
    auto access = MemberAccess::create(self, name("dot"));
    access->setMember(method);
    access->setType(method);
    auto literal = Array::create({Constant::create(Token(TokenType::Number, "1", 1, 1))}, Token(), Token());
    // The shortest loop here: the literal's type is made from the literal itself.
    literal->setType(ArrayType::create(literal));
    auto call = Call::create(access, {literal});
    call->setMethod(method);
    call->setType(ArrayType::create(model));
    auto indexing = Indexing::create(call, Constant::create(Token(TokenType::Number, "0", 1, 1)));
    indexing->setType(model);
    auto negation = Unary::create(Token(TokenType::Minus, "-", 1, 1), indexing);
    negation->setOverloadedOperator(overload);
    negation->setType(model);
    // Both operands are the same node, so a walk over the sum meets the negation and all beneath
    // it twice.
    auto sum = BinaryOp::create(negation, negation, Token(TokenType::Plus, "+", 1, 1));
    sum->setOverloadedOperator(overload);

    auto memberFlag = flag("uuid");
    auto member = VarAssignment::create({name("x")}, Token::Keyword(TokenType::Is), {name("Vec3")},
                                        {memberFlag}, {}, sum);
    member->setOwningDocument(document);
    member->setOwningModel(model);
    member->setType(model);
    // The assignment is listed as its own target type, a reference from a node to itself.
    member->setTargetTypes({member});
    memberFlag->setOwningDocument(document);
    memberFlag->setOwningModel(model);
    memberFlag->setOwningDeclaration(member);
    model->appendToMembers(member);
    model->setIsNewSymbol("x", member);

    auto importFlag = flag("fixed_base");
    importFlag->setOwningDocument(document);
    auto import = Import::create(Token(TokenType::String, "\"arm.urdf\"", 1, 8), {}, {importFlag});
    import->setOwningDocument(document);

    // The model comes first because a test below fetches it as member 0. The assignment is also a
    // member of the model, so it can be reached from the document by two paths.
    for (const auto& node : std::vector<std::shared_ptr<Node>>{model, overload, member, import}) {
        document->appendToMembers(node);
    }
    // The document is passed to its own lookup cache, along with a model it already has as a
    // member.
    document->cacheNsLookup("Vec3", model, document);
    // A failed expectation prints the position in this list: "node 3" is the method, "node 12" the
    // member access.
    watched = {document, model,  modelFlag, method,     parameter, overload, literal,
               call,     member, memberFlag, importFlag, import,   access};
    return document;
}

// Unbinding a document leaves no reference cycle behind: once the last outside reference is
// gone, the whole tree is freed, annotations (which keep their owners) included.
TEST(TreeUnbindTest, AnUnboundDocumentIsFreedWhole) {
    std::vector<std::weak_ptr<Node>> watched;
    auto document = analysedDocument(watched);
    // Has to come before the reset: the builder's locals are gone, so this pointer is the last way
    // into the tree.
    document->unbind();
    document.reset();
    for (size_t i = 0; i < watched.size(); ++i) {
        EXPECT_TRUE(watched[i].expired()) << "node " << i << " still alive";
    }
}

TEST(TreeUnbindTest, AnnotationsKeepTheirOwnersWhileTheTreeLives) {
    std::vector<std::weak_ptr<Node>> watched;
    auto document = analysedDocument(watched);
    document->unbind();
    auto model = document->getMembers()[0]->asModelDeclaration();
    // Index 1, since the builder appended the method to the model first and the assignment second.
    auto member = model->getMembers()[1]->asVarAssignment();
    auto memberFlag = member->getAnnotations()[0];
    // Shared pointers compare by address, so the owners must be the very same nodes, not equal
    // copies.
    EXPECT_EQ(memberFlag->getOwningDocument(), document);
    EXPECT_EQ(memberFlag->getOwningModel(), model);
    EXPECT_EQ(memberFlag->getOwningDeclaration(), member);
    // The id was given to the document, not to the annotation, so this shows that the kept owner
    // can still be used.
    EXPECT_EQ(memberFlag->getSourceIdOrDefault(), "math.quarn");
    EXPECT_EQ(model->getAnnotations()[0]->getOwningModel(), model);
}

}  // namespace
}  // namespace Quarn::TreeUnbindTests
