/*
 * Builds operator overloads and method declarations by hand, without parsing, and checks the keys
 * they yield, how they answer as types and what unbinding takes from them. Small helpers make
 * documents, models and typed parameters; a test then links a node to its owner, reads the results
 * through the node and unbinds the document at the end. The link to the owner decides most
 * results: an overload takes its namespace from its document, while a method takes its prefix and
 * source id from its model and, through that, from the model's document.
 */
#include <gtest/gtest.h>

#include <optional>

#include "quarn/lang/Document.h"
#include "quarn/lang/MethodDeclaration.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/OperatorOverload.h"
#include "quarn/lang/Parameter.h"
#include "quarn/lang/PrimitiveType.h"

// A namespace of its own: its helpers' short names recur in other sources of this area, with
// which it may compile in one batch (QUARN_UNITY_BUILD).
namespace Quarn::OperatorOverloadTests {
namespace {

Token name(const std::string& lexeme) { return Token(TokenType::Identifier, lexeme, 1, 1); }

// Segments are appended one at a time, outermost first, so {"Physics3D", "Bodies"} is the nested
// namespace Physics3D::Bodies. An empty list leaves the document in the global namespace.
std::shared_ptr<Document> documentIn(const std::vector<std::string>& namespaceSegments,
                                     const std::string& sourceId = "m.quarn") {
    auto document = Document::create(sourceId, {});
    for (const auto& segment : namespaceSegments) {
        document->appendToNamespace(segment);
    }
    return document;
}

// A model of the given name held by a document of the given namespace. The caller keeps the
// document; the model refers to it as the owner-binding pass would.
std::shared_ptr<ModelDeclaration> modelIn(const std::shared_ptr<Document>& document,
                                          const std::string& modelName) {
    auto model = ModelDeclaration::create(Token::None(), name(modelName), Token::None(), {}, {}, {});
    // Both directions are linked by hand. The document lists the model, which keeps it alive when
    // a caller drops its own pointer, and the back link below gives the model its namespace: Vec3
    // in a document of Math shows up as Math.Vec3 in an overload's key.
    document->appendToMembers(model);
    model->setOwningDocument(document);
    return model;
}

std::shared_ptr<Parameter> typedParameter(const std::string& parameterName,
                                          std::shared_ptr<Type> type) {
    // The written type is "T" whatever type gets bound below. No expected key contains a T, so a
    // key built from the written segments instead of the bound type would fail the tests.
    auto parameter = Parameter::create(name(parameterName), {name("T")});
    parameter->setType(std::move(type));
    return parameter;
}

class OperatorKeyTest : public ::testing::Test {
protected:
    // GoogleTest runs this also after a fatal assertion has ended the test body early, so the kept
    // documents are unbound on that path too.
    void TearDown() override {
        for (const auto& document : documents_) {
            document->unbind();
        }
    }

    // Hands the same pointer back, so that it can wrap the call that creates the document.
    std::shared_ptr<Document> keep(std::shared_ptr<Document> document) {
        documents_.push_back(document);
        return document;
    }

    std::vector<std::shared_ptr<Document>> documents_;
};

// A key is the namespace joined with "::", then "::operator_" and the symbol, then "::" and the
// type text for up to two parameters. For * in Math over (quat, real) that is "Math" +
// "::operator_*" + "::Math.Quat" + "::Real". A global namespace adds nothing in front, which
// leaves the key starting with "::".
TEST_F(OperatorKeyTest, JoinsNamespaceOperatorAndFirstTwoParameterTypes) {
    auto math = keep(documentIn({"Math"}));
    auto quat = modelIn(math, "Quat");
    auto vec3 = modelIn(math, "Vec3");
    auto real = PrimitiveType::create(PrimitiveTypeType::Real);
    auto integer = PrimitiveType::create(PrimitiveTypeType::Int);

    struct Case {
        std::vector<std::string> namespaceSegments;
        std::string op;
        std::vector<std::shared_ptr<Type>> parameterTypes;
        std::string expected;
    };
    const Case cases[] = {
        {{"Math"}, "*", {quat, real}, "Math::operator_*::Math.Quat::Real"},
        {{"Math"}, "-", {vec3}, "Math::operator_-::Math.Vec3"},
        {{"Math"}, "+", {}, "Math::operator_+"},
        {{"Physics3D", "Bodies"}, "/", {real, integer}, "Physics3D::Bodies::operator_/::Real::Int"},
        {{}, "*", {real, integer}, "::operator_*::Real::Int"},
        {{}, "-", {integer}, "::operator_-::Int"},
        {{}, "+", {}, "::operator_+"},
        // Further parameters do not enter the key.
        {{"Math"}, "*", {real, real, quat}, "Math::operator_*::Real::Real"},
        // An unbound parameter type gives no text instead of failing.
        {{"Math"}, "-", {nullptr}, "Math::operator_-::"},
    };
    for (const auto& c : cases) {
        std::vector<std::shared_ptr<Parameter>> parameters;
        for (const auto& type : c.parameterTypes) {
            // The size is read before the push, so the parameters are named p0, p1, p2.
            parameters.push_back(typedParameter("p" + std::to_string(parameters.size()), type));
        }
        // The token type is Star in every case, also for "-", "+" and "/": the expected symbols
        // can only come from the lexeme.
        auto overload = OperatorOverload::create(Token(TokenType::Star, c.op, 3, 10), std::move(parameters),
                                                 {name("Real")});
        auto document = keep(documentIn(c.namespaceSegments));
        document->appendToMembers(overload);
        overload->setOwningDocument(document);
        EXPECT_EQ(overload->toKey(), c.expected) << c.op << " with " << c.parameterTypes.size();
    }
}

// Without a document the key is empty for any of these parameter counts. That differs from an
// overload in the global namespace, whose key is still "::operator_+", so an empty key tells an
// unbound overload from a bound one.
TEST_F(OperatorKeyTest, IsEmptyBeforeTheOwningDocumentIsBound) {
    auto real = PrimitiveType::create(PrimitiveTypeType::Real);
    for (size_t count : {0, 1, 2}) {
        std::vector<std::shared_ptr<Parameter>> parameters(count, typedParameter("p", real));
        auto overload = OperatorOverload::create(Token(TokenType::Plus, "+", 1, 10), std::move(parameters), {});
        EXPECT_EQ(overload->toKey(), "") << count;
    }
}

// Method keys join their parts with "_", unlike the "::" of operator keys, and leave the
// parameters out: Physics3D, Bodies, Vec3 and length give "Physics3D_Bodies_Vec3_length", with no
// trace of x. Without an owning model only the method's name is left. The display text stays
// "length" in each case.
TEST(MethodDeclarationTest, KeyPrefixesTheOwningModelsKey) {
    struct Case {
        std::optional<std::vector<std::string>> namespaceSegments;  // nullopt: no owning model
        std::string expected;
    };
    const Case cases[] = {
        {std::vector<std::string>{"Math"}, "Math_Vec3_length"},
        {std::vector<std::string>{"Physics3D", "Bodies"}, "Physics3D_Bodies_Vec3_length"},
        {std::vector<std::string>{}, "Vec3_length"},
        {std::nullopt, "length"},
    };
    for (const auto& c : cases) {
        auto method = MethodDeclaration::create(Token::None(), name("length"),
                                                {Parameter::create(name("x"), {name("Real")})}, {});
        // Declared outside the block below so that it is still alive when the key is read. It also
        // holds the model, whose local pointer ends with that block.
        std::shared_ptr<Document> document;
        if (c.namespaceSegments) {
            document = documentIn(*c.namespaceSegments);
            auto model = modelIn(document, "Vec3");
            model->appendToMembers(method);
            method->setOwningModel(model);
        }
        EXPECT_EQ(method->toKey(), c.expected);
        EXPECT_EQ(method->toString(), "length");
        if (document) {
            document->unbind();
        }
    }
}

// The token's type decides, not its text: an identifier that happens to read "static" does not
// make the method static, and neither does a default token.
TEST(MethodDeclarationTest, IsStaticOnlyForAStaticQualifier) {
    struct Case {
        Token qualifier;
        bool expected;
    };
    const Case cases[] = {
        {Token::Keyword(TokenType::Static), true},
        {Token::None(), false},
        {Token(), false},
        {Token(TokenType::Identifier, "static", 1, 1), false},
    };
    for (const auto& c : cases) {
        auto method = MethodDeclaration::create(c.qualifier, name("f"), {}, {});
        EXPECT_EQ(method->isStatic(), c.expected) << tokenTypeName(c.qualifier.type);
    }
}

// The targets include the method itself, so even identity does not make a method assignable. The
// reverse direction, a model assigned to a method, is refused as well.
TEST(MethodDeclarationTest, IsAssignableToNothingAndIsNoValueType) {
    auto method = MethodDeclaration::create(Token::None(), name("f"), {}, {});
    auto other = MethodDeclaration::create(Token::None(), name("f"), {}, {});
    auto document = documentIn({"Math"});
    auto model = modelIn(document, "Vec3");
    for (const std::shared_ptr<Type>& target :
         std::vector<std::shared_ptr<Type>>{method, other, model,
                                            PrimitiveType::create(PrimitiveTypeType::Real)}) {
        EXPECT_FALSE(method->isAssignableTo(target)) << target->toString();
    }
    EXPECT_FALSE(model->isAssignableTo(method));
    EXPECT_FALSE(method->isType());
    EXPECT_EQ(method->asType(), nullptr);
    document->unbind();
}

TEST(MethodDeclarationTest, SourceIdComesFromTheOwningModel) {
    auto method = MethodDeclaration::create(Token::None(), name("f"), {}, {});
    EXPECT_EQ(method->getSourceIdOrDefault(), "");
    auto document = documentIn({}, "bundles/Math/vec.quarn");
    // No local pointer to this model is kept; the document's member list holds it. The method
    // reaches the source id in two steps, from its model to that model's document, so unbinding
    // the method alone is enough to lose it.
    method->setOwningModel(modelIn(document, "Vec3"));
    EXPECT_EQ(method->getSourceIdOrDefault(), "bundles/Math/vec.quarn");
    method->unbind();
    EXPECT_EQ(method->getSourceIdOrDefault(), "");
    document->unbind();
}

// After unbinding, methods and overloads are back in their unanalysed state: owners, return
// types and parameter types are released, the syntax stays.
TEST(MethodDeclarationTest, UnbindReleasesOwnersAndBoundTypesAndKeepsParameters) {
    auto real = PrimitiveType::create(PrimitiveTypeType::Real);
    auto document = documentIn({"Math"});
    auto model = modelIn(document, "Vec3");
    const std::vector<std::shared_ptr<Parameter>> parameters = {typedParameter("a", model),
                                                                typedParameter("b", real)};

    // The vector is copied but its pointers are not cloned, so the method and the overload below
    // share the same two parameter nodes. Both unbind calls therefore reach the same parameters,
    // the second one when their types are already released.
    auto method = MethodDeclaration::create(Token::Keyword(TokenType::Static), name("dot"),
                                            std::vector(parameters), {name("Real")});
    method->setReturnType(real);
    method->setOwningModel(model);
    auto overload = OperatorOverload::create(Token(TokenType::Star, "*", 2, 10), std::vector(parameters),
                                             {name("Math"), name("Vec3")});
    overload->setReturnType(model);
    overload->setOwningDocument(document);
    // Shows that the overload was fully bound, so that the empty key checked after unbinding is
    // the effect of unbind and not of a missing setup step.
    ASSERT_EQ(overload->toKey(), "Math::operator_*::Math.Vec3::Real");

    method->unbind();
    overload->unbind();

    EXPECT_EQ(method->getReturnType(), nullptr);
    EXPECT_EQ(method->getOwningModel(), nullptr);
    EXPECT_EQ(overload->getReturnType(), nullptr);
    EXPECT_EQ(overload->getOwningDocument(), nullptr);
    EXPECT_EQ(overload->toKey(), "");
    for (const auto& node : {sharedNodes(method->getParameters()), sharedNodes(overload->getParameters())}) {
        // Compares shared pointers: the lists must hold the very same nodes in the same order, not
        // equal copies.
        ASSERT_EQ(node, parameters);
        EXPECT_EQ(node[0]->getType(), nullptr);
        EXPECT_EQ(node[1]->getType(), nullptr);
    }
    EXPECT_EQ(method->getName(), "dot");
    EXPECT_TRUE(method->isStatic());
    // The return types as written survive although the bound types are gone, which leaves what a
    // new analysis needs to resolve them again.
    EXPECT_EQ(Node::segmentsAsString(method->getReturnTypeSegments()), "Real");
    EXPECT_EQ(Node::segmentsAsString(overload->getReturnTypeSegments()), "Math.Vec3");
    EXPECT_EQ(overload->getOpToken(), Token(TokenType::Star, "*", 2, 10));
    EXPECT_EQ(parameters[0]->getName(), "a");
    EXPECT_EQ(Node::segmentsAsString(parameters[0]->getTypeSegments()), "T");
    document->unbind();
}

}  // namespace
}  // namespace Quarn::OperatorOverloadTests
