/*
 * Checks double dispatch over the syntax tree: a node handed to a visitor must reach the visit
 * operation of its own kind and answer just the casts that fit it. A table pairs sample nodes with
 * their expected kind name and casts, and a loop asks the node for its type name, its casts and
 * its visits. The cast calls and the recording visit operations are both generated from
 * NodeTypes.def, so a kind added there is tried against these samples too.
 */
#include <gtest/gtest.h>

#include "quarn/lang/Annotation.h"
#include "quarn/lang/Array.h"
#include "quarn/lang/ArrayType.h"
#include "quarn/lang/BinaryOp.h"
#include "quarn/lang/Call.h"
#include "quarn/lang/Constant.h"
#include "quarn/lang/Import.h"
#include "quarn/lang/Indexing.h"
#include "quarn/lang/MemberAccess.h"
#include "quarn/lang/MethodDeclaration.h"
#include "quarn/lang/OperatorOverload.h"
#include "quarn/lang/Parameter.h"
#include "quarn/lang/PrimitiveType.h"
#include "quarn/lang/Unary.h"

namespace Quarn {
namespace {

// Records the kind of every visit operation called.
struct RecordingVisitor : NodeVisitor {
    std::vector<std::string> visited;
// NodeTypes.def expands the macro for the kinds it lists and must leave it undefined, because the
// function below defines QUARN_NODE again with another body.
#define QUARN_NODE(Name) \
    void visit##Name(const std::shared_ptr<Name>&) override { visited.push_back(#Name); }
#include "quarn/lang/NodeTypes.def"
};

// The names of the casts that give a non-empty pointer.
std::vector<std::string> nonEmptyCasts(Node& node) {
    std::vector<std::string> casts;
#define QUARN_NODE(Name) \
    if (node.as##Name()) casts.push_back(#Name);
#include "quarn/lang/NodeTypes.def"
    // Asked last, outside the list, so "Type" stands at the end of the result; the expected lists
    // must keep that order, and the isType check reads it through back().
    if (node.asType()) casts.push_back("Type");
    return casts;
}

// Each node kind answers to its own cast and visit operation only, and `accept` never walks
// into children (operands, parameters, annotations, elements).
TEST(NodeDispatchTest, OwnCastOwnVisitNoChildren) {
    const Token x(TokenType::Identifier, "x", 1, 1);
    auto operand = Constant::create(x);
    auto parameter = Parameter::create(x, {x});
    auto annotation = Annotation::create(x, operand);
    struct Case {
        std::shared_ptr<Node> node;
        std::string kind;
        std::vector<std::string> casts;
    };
    const Case cases[] = {
        {operand, "Constant", {"Constant"}},
        {BinaryOp::create(operand, operand, x), "BinaryOp", {"BinaryOp"}},
        {Unary::create(x, operand), "Unary", {"Unary"}},
        {Array::create({operand}, x, x), "Array", {"Array"}},
        {MemberAccess::create(operand, x), "MemberAccess", {"MemberAccess"}},
        {Call::create(operand, {operand}), "Call", {"Call"}},
        {Indexing::create(operand, operand), "Indexing", {"Indexing"}},
        {parameter, "Parameter", {"Parameter"}},
        {MethodDeclaration::create(Token::None(), x, {parameter}, {x}), "MethodDeclaration",
         {"MethodDeclaration"}},
        {OperatorOverload::create(x, {parameter}, {x}), "OperatorOverload", {"OperatorOverload"}},
        {annotation, "Annotation", {"Annotation"}},
        {Import::create(x, {x}, {annotation}), "Import", {"Import"}},
        {PrimitiveType::create(PrimitiveTypeType::Bool), "PrimitiveType", {"PrimitiveType", "Type"}},
        {ArrayType::create(operand), "ArrayType", {"ArrayType", "Type"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nodeTypeName(c.node->getNodeType()), c.kind);
        EXPECT_EQ(nonEmptyCasts(*c.node), c.casts) << c.kind;
        EXPECT_EQ(c.node->isType(), c.casts.back() == "Type") << c.kind;
        RecordingVisitor visitor;
        c.node->accept(visitor);
        // Exactly one entry: had accept walked on, the BinaryOp sample would give "BinaryOp",
        // "Constant", "Constant".
        EXPECT_EQ(visitor.visited, std::vector<std::string>{c.kind});
        NodeVisitor silent;
        c.node->accept(silent);  // the base visitor does nothing
    }
}

}  // namespace
}  // namespace Quarn
