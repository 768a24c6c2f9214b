// The memory of parsed trees: nodes made by a parse live in that parse's arena, which stays alive
// as long as any of its nodes does, whatever the order or the thread their owners let go in. The
// checks read node text after the document is gone, so AddressSanitizer sees any node or text
// freed too early, and LeakSanitizer any arena never freed.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "quarn/lang/Annotation.h"
#include "quarn/lang/BinaryOp.h"
#include "quarn/lang/Array.h"
#include "quarn/lang/ArrayType.h"
#include "quarn/lang/Call.h"
#include "quarn/lang/Constant.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/Lexer.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/NodeArena.h"
#include "quarn/lang/NodeToStringVisitor.h"
#include "quarn/lang/Parser.h"
#include "quarn/lang/VarAssignment.h"

namespace Quarn {
namespace {

// A model with `count` members whose values name `prefix` and do some arithmetic, enough nodes
// to fill several arena blocks when the count is large.
std::string modelText(const std::string& prefix, int count) {
    std::string text = "import \"other.quarn\"\n\n" + prefix + "Model:\n";
    for (int i = 0; i < count; ++i) {
        text += "    " + prefix + std::to_string(i) + " is Real: " + prefix + "_base * " + std::to_string(i) +
                " + 0.5 * (" + prefix + "_offset - 2)\n";
    }
    return text;
}

std::shared_ptr<Document> parse(const std::string& text, const std::string& sourceId = "arena.quarn") {
    ErrorReporter reporter;
    auto document = Parser::parseDocument(text, sourceId, reporter);
    EXPECT_EQ(reporter.getErrorCount(), 0u) << sourceId;
    return document;
}

std::string print(const std::shared_ptr<Node>& node) {
    NodeToStringVisitor printer;
    node->accept(printer);
    return printer.getString();
}

// The value of the last member of the document's model: `<prefix>_base * n + 0.5 * (...)`.
std::shared_ptr<Expression> lastValue(const Document& document) {
    auto model = document.getMembers().back()->asModelDeclaration();
    return model->getMembers().back()->asVarAssignment()->getValue();
}

TEST(NodeArenaTest, NodeOutlivesItsDocumentAndTheParse) {
    std::shared_ptr<Expression> value;
    std::shared_ptr<Constant> leaf;
    {
        auto document = parse(modelText("a", 400));
        value = lastValue(*document);
        leaf = value->asBinaryOp()->getLhs()->asBinaryOp()->getLhs()->asConstant();
        ASSERT_TRUE(leaf);
    }
    // Only the kept nodes remain: their text still points into the live source.
    EXPECT_EQ(leaf->getToken().lexeme, "a_base");
    EXPECT_EQ(print(value), "a_base * 399 + 0.5 * (a_offset - 2)");
    ASSERT_TRUE(leaf->getSourceText());
    EXPECT_NE(leaf->getSourceText()->find("a399 is Real"), std::string::npos);
    value.reset();
    EXPECT_EQ(leaf->getToken().lexeme, "a_base");
}

// A copy of a link out of a list shares the count as a getter's pointer does.
TEST(NodeArenaTest, ACopiedLinkKeepsItsDocument) {
    NodeRef<Node> link;
    {
        auto document = parse(modelText("c", 50));
        link = document->getMembers().back();
    }
    ASSERT_TRUE(link);
    EXPECT_EQ(link->asModelDeclaration()->getName(), "cModel");
    EXPECT_EQ(print(link), print(link->asModelDeclaration()));
}

TEST(NodeArenaTest, NodesOutsideAParseComeFromTheHeap) {
    EXPECT_EQ(NodeArena::current(), nullptr);
    parse(modelText("a", 3));
    EXPECT_EQ(NodeArena::current(), nullptr);
    const size_t blocksBefore = NodeArena::blocksAllocated();
    auto constant = Constant::create(Token(TokenType::Identifier, "made", 0, 0));
    EXPECT_EQ(NodeArena::blocksAllocated(), blocksBefore);
    EXPECT_FALSE(constant->getSourceText());
    EXPECT_EQ(constant->getToken().lexeme, "made");
}

TEST(NodeArenaTest, SourceTextSetOnANodeTakesThePlaceOfItsArenas) {
    auto other = std::make_shared<const std::string>("other text");
    auto document = parse(modelText("a", 3));
    auto parsed = lastValue(*document);
    const auto parseText = parsed->getSourceText();
    ASSERT_TRUE(parseText);
    auto made = Constant::create(Token(TokenType::Identifier, "made", 0, 0));

    parsed->setSourceText(other);
    made->setSourceText(other);
    EXPECT_EQ(parsed->getSourceText(), other);
    EXPECT_EQ(made->getSourceText(), other);
    made->setSourceText(other);  // replaced, not kept twice
    EXPECT_EQ(made->getSourceText(), other);

    // Cleared, each falls back to what it had: the parse's text, or none.
    parsed->setSourceText(nullptr);
    made->setSourceText(nullptr);
    EXPECT_EQ(parsed->getSourceText(), parseText);
    EXPECT_FALSE(made->getSourceText());
    EXPECT_EQ(print(parsed), "a_base * 2 + 0.5 * (a_offset - 2)");
}

TEST(NodeArenaTest, NodesOfTwoDocumentsReleaseInAnyOrder) {
    // Each case lets go of the two documents and a node kept from each in its own order.
    const std::vector<std::array<int, 4>> orders = {
        {0, 1, 2, 3}, {3, 2, 1, 0}, {0, 2, 1, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 1, 2, 0},
    };
    for (const auto& order : orders) {
        std::array<std::shared_ptr<Node>, 4> owners;
        auto first = parse(modelText("p", 200), "p.quarn");
        auto second = parse(modelText("q", 200), "q.quarn");
        owners[0] = lastValue(*first);
        owners[1] = lastValue(*second);
        owners[2] = first;
        owners[3] = second;
        first.reset();
        second.reset();
        for (int index : order) {
            // What is still held reads intact.
            if (owners[0]) {
                EXPECT_EQ(print(owners[0]), "p_base * 199 + 0.5 * (p_offset - 2)");
            }
            if (owners[1]) {
                EXPECT_EQ(print(owners[1]), "q_base * 199 + 0.5 * (q_offset - 2)");
            }
            owners[index].reset();
        }
    }
}

TEST(NodeArenaTest, DocumentFromSharedTokensKeepsTheirTextAlive) {
    auto text = std::make_shared<const std::string>(modelText("t", 50));
    ErrorReporter reporter;
    std::weak_ptr<const std::string> watched = text;
    std::shared_ptr<Document> document;
    {
        const std::vector<Token> tokens = Lexer::tokenizeInPlace(text->data(), text->size(), "t.quarn", reporter);
        document = Parser::parseDocumentFromTokens(tokens, "t.quarn", reporter, text);
    }
    // The caller's tokens are gone: the nodes hold the document's own.
    EXPECT_EQ(reporter.getErrorCount(), 0u);
    text.reset();
    auto value = lastValue(*document);
    document.reset();
    EXPECT_FALSE(watched.expired());
    EXPECT_EQ(value->getSourceText(), watched.lock());
    EXPECT_EQ(print(value), "t_base * 49 + 0.5 * (t_offset - 2)");
    value.reset();
    EXPECT_TRUE(watched.expired());
}

// A parsed tree is owned by its arena as a whole: back references and indexes between nodes of
// one document hold no count, so the document goes when its last outside owner does, even while
// analysis bindings are still set.
TEST(NodeArenaTest, LinksWithinADocumentDoNotKeepItAlive) {
    auto document = parse("Body:\n    mass is Real: 1\n    size is Real: mass * 2\n    shape:\n        r: 1\n");
    std::weak_ptr<Document> watched = document;
    auto model = document->getMembers()[0]->asModelDeclaration();
    for (const auto& member : model->getMembers()) {
        auto assignment = member->asVarAssignment();
        assignment->setOwningDocument(document);
        assignment->setOwningModel(model);
        assignment->setType(model);
        assignment->setTargetTypes({assignment});
        model->setIsNewSymbol(assignment->targetSegmentsAsString(), assignment);
        for (const auto& nested : assignment->getMembers()) {
            nested->setOwningDeclaration(assignment);
        }
    }
    model->setOwningDocument(document);
    model->setExtends(model);
    ASSERT_TRUE(model->findFirstMemberWithType("mass"));  // fills the model's index
    EXPECT_EQ(model->lookupDeclaration("size")->getOwningModel(), model);

    model.reset();
    document.reset();
    EXPECT_TRUE(watched.expired());
}

// Links that leave the arena own their node: from a node made by code to a parsed one, and from
// one document to another. Such a link keeps the other document whole until it goes.
TEST(NodeArenaTest, LinksLeavingTheArenaOwnTheirNode) {
    auto first = parse("a is Real[]: [1, 2]\n", "first.quarn");
    auto second = parse("Shape:\n    r is Real: 1\n", "second.quarn");
    std::weak_ptr<Document> watchedFirst = first;
    std::weak_ptr<Document> watchedSecond = second;
    auto literal = first->getMembers()[0]->asVarAssignment()->getValue();
    auto type = ArrayType::create(literal);  // made outside a parse
    first->getMembers()[0]->asVarAssignment()->setType(second->getMembers()[0]->asModelDeclaration());
    literal.reset();
    first.reset();
    second.reset();

    ASSERT_FALSE(watchedFirst.expired());
    ASSERT_FALSE(watchedSecond.expired());
    EXPECT_TRUE(type->isAnonymousArray());
    auto assignment = watchedFirst.lock()->getMembers()[0]->asVarAssignment();
    EXPECT_EQ(print(assignment->getValue()), "[1, 2]");
    EXPECT_EQ(assignment->getType()->toString(), "Shape");
    assignment.reset();

    type.reset();  // the last owner of the first document, which held the second
    EXPECT_TRUE(watchedFirst.expired());
    EXPECT_TRUE(watchedSecond.expired());
}

TEST(NodeArenaTest, ParsesOnTwoThreadsAtOnce) {
    const std::string expectedA = print(parse(modelText("a", 300)));
    const std::string expectedB = print(parse(modelText("b", 300)));
    std::vector<std::shared_ptr<Document>> keptA;
    std::vector<std::shared_ptr<Document>> keptB;
    auto work = [](const std::string& prefix, std::vector<std::shared_ptr<Document>>& kept) {
        for (int round = 0; round < 20; ++round) {
            kept.push_back(parse(modelText(prefix, 300), prefix + ".quarn"));
        }
    };
    std::thread threadA(work, "a", std::ref(keptA));
    std::thread threadB(work, "b", std::ref(keptB));
    threadA.join();
    threadB.join();
    for (const auto& document : keptA) {
        EXPECT_EQ(print(document), expectedA);
    }
    for (const auto& document : keptB) {
        EXPECT_EQ(print(document), expectedB);
    }
}

TEST(NodeArenaTest, TreeReleasedOnAnotherThread) {
    auto document = parse(modelText("r", 500));
    auto value = lastValue(*document);
    // Another thread lets go of the document while this one still holds a node, then of the
    // node while this one holds a second document being parsed meanwhile.
    std::thread releaser([owned = std::move(document)]() mutable { owned.reset(); });
    auto other = parse(modelText("s", 100));
    releaser.join();
    EXPECT_EQ(print(value), "r_base * 499 + 0.5 * (r_offset - 2)");
    std::thread last([owned = std::move(value)]() mutable { owned.reset(); });
    last.join();
    EXPECT_EQ(print(lastValue(*other)), "s_base * 99 + 0.5 * (s_offset - 2)");
}

// The lists inside parsed nodes (name segments, arguments, nested members) lie in the arena with
// their nodes; they must stay readable as long as their node lives, grow onto the heap after the
// parse, and copy out to lists that outlive everything.
TEST(NodeArenaTest, ListsOfParsedNodesLiveAsLongAsTheirNodes) {
    const std::string text =
        "Base:\n"
        "    x is Real: 1\n"
        "Outer is Base:\n"
        "    inner.depth is Math.Vec3[]: [f(1, 2), g(3)]\n"
        "    nested:\n"
        "        .doc: \"n\"\n"
        "        a: 1\n";
    std::shared_ptr<VarAssignment> declaration;
    std::shared_ptr<VarAssignment> nested;
    std::shared_ptr<Call> call;
    NodeList<Token> copied;
    {
        auto document = parse(text);
        auto outer = document->getMembers().back()->asModelDeclaration();
        declaration = outer->getMembers()[0]->asVarAssignment();
        nested = outer->getMembers()[1]->asVarAssignment();
        call = declaration->getValue()->asArray()->getElements()[0]->asCall();
        copied = declaration->getTypeSegments();
        EXPECT_EQ(outer->extendsSegmentsAsString(), "Base");
    }
    // Only the kept nodes hold the arena now.
    EXPECT_EQ(declaration->targetSegmentsAsString(), "inner.depth");
    EXPECT_EQ(Node::segmentsUpToAsString(declaration->getTypeSegments(), 2), "Math.Vec3");
    ASSERT_EQ(call->getArguments().size(), 2u);
    EXPECT_EQ(print(call->getArguments()[1]), "2");
    ASSERT_EQ(nested->getAnnotations().size(), 1u);
    EXPECT_EQ(nested->getAnnotations()[0]->getIdentifier().lexeme, "doc");

    // A parsed list grows after the parse: its elements move to the heap and read as before.
    nested->appendToMembers(VarAssignment::create({Token(TokenType::Identifier, "b", 0, 0)}, Token::None(), {},
                                                  {}, {}, nullptr));
    ASSERT_EQ(nested->getMembers().size(), 2u);
    EXPECT_EQ(nested->getMembers()[0]->targetSegmentsAsString(), "a");
    EXPECT_EQ(nested->getMembers()[1]->targetSegmentsAsString(), "b");

    // A copy made while the document lived lies on the heap; its tokens point into the source,
    // which a node of the parse still keeps alive.
    declaration.reset();
    call.reset();
    ASSERT_EQ(copied.size(), 4u);
    EXPECT_EQ(Node::segmentsUpToAsString(copied, 2), "Math.Vec3");
    EXPECT_EQ(copied.back().type, TokenType::RightBracket);
    EXPECT_EQ(copied.back().line, 4u);
    nested.reset();
}

TEST(NodeArenaTest, ListsOfNodesMadeOutsideAParse) {
    const size_t blocksBefore = NodeArena::blocksAllocated();
    std::vector<Token> segments = {Token(TokenType::Identifier, "a", 0, 0), Token(TokenType::Identifier, "b", 0, 0)};
    auto assignment = VarAssignment::create(std::vector(segments), Token::None(), {}, {}, {}, nullptr);
    for (int i = 0; i < 20; ++i) {
        assignment->appendToMembers(VarAssignment::create({Token(TokenType::Identifier, "m" + std::to_string(i), 0, 0)},
                                                          Token::None(), {}, {}, {}, nullptr));
    }
    EXPECT_EQ(NodeArena::blocksAllocated(), blocksBefore);
    EXPECT_EQ(assignment->targetSegmentsAsString(), "a.b");
    EXPECT_TRUE(assignment->getTargetSegments() == NodeList<Token>(segments));
    ASSERT_EQ(assignment->getMembers().size(), 20u);
    EXPECT_EQ(assignment->getMembers()[19]->targetSegmentsAsString(), "m19");
}

TEST(NodeArenaTest, ListsReadAfterAnotherThreadReleasedTheirDocument) {
    std::string text = "M:\n";
    for (int i = 0; i < 300; ++i) {
        text += "    a" + std::to_string(i) + ".b.c is X.Y: f(" + std::to_string(i) + ", [1, 2])\n";
    }
    auto document = parse(text);
    auto last = document->getMembers().back()->asModelDeclaration()->getMembers().back()->asVarAssignment();
    std::thread releaser([owned = std::move(document)]() mutable { owned.reset(); });
    releaser.join();
    EXPECT_EQ(last->targetSegmentsAsString(), "a299.b.c");
    EXPECT_EQ(print(last->getValue()), "f(299, [1, 2])");
    std::thread lastRelease([owned = std::move(last)]() mutable { owned.reset(); });
    lastRelease.join();
}

}  // namespace
}  // namespace Quarn
