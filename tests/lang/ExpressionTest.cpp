/*
 * Checks the expression nodes of the syntax tree, built directly through their create functions
 * instead of by the parser. Small helpers produce tokens and access chains, and several tests walk
 * a table of cases whose label is streamed into each failure. Freshly created nodes carry no type
 * and no bindings, so the tests set these by hand before they ask for declarations or constness,
 * and one test clears them again from the root of a tree. Nodes are compared by pointer, so two
 * constants with the same text still count as different operands.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "quarn/lang/Array.h"
#include "quarn/lang/BinaryOp.h"
#include "quarn/lang/Call.h"
#include "quarn/lang/Constant.h"
#include "quarn/lang/Indexing.h"
#include "quarn/lang/MemberAccess.h"
#include "quarn/lang/MethodDeclaration.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/NodeBuilder.h"
#include "quarn/lang/OperatorOverload.h"
#include "quarn/lang/PrimitiveType.h"
#include "quarn/lang/Unary.h"
#include "quarn/lang/VarAssignment.h"
#include "support/LogCapture.h"

// A namespace of its own: its helpers' short names recur in other sources of this area, with
// which it may compile in one batch (QUARN_UNITY_BUILD).
namespace Quarn::ExpressionTests {
namespace {

// The line is fixed at 3 because these tests need a plausible position, not a particular one.
// Tokens made with the default column share one position and differ only in their lexeme.
Token name(const std::string& lexeme, size_t column = 1) {
    return Token(TokenType::Identifier, lexeme, 3, column);
}

// The column is computed from the size before the push, so {"a", "b", "c"} gets columns 5, 7 and
// 9, just as the one-letter names of a.b.c would lie in a source. The columns depend on the index
// alone, so two calls with the same list give equal tokens.
std::vector<Token> names(std::initializer_list<const char*> lexemes) {
    std::vector<Token> tokens;
    for (const char* lexeme : lexemes) {
        tokens.push_back(name(lexeme, 5 + 2 * tokens.size()));
    }
    return tokens;
}

// Each number gets the same position, 3:9. Tests that need to tell two of them apart compare the
// node pointers.
std::shared_ptr<Constant> number(const std::string& lexeme) {
    return Constant::create(Token(TokenType::Number, lexeme, 3, 9));
}

// receiver.m1.m2...
std::shared_ptr<Expression> accessChain(std::shared_ptr<Expression> receiver,
                                        std::initializer_list<const char*> members) {
    // Each pass wraps the chain built so far, so the receiver a with {"b", "c"} becomes (a.b).c
    // and the last name ends up outermost. With an empty list the receiver comes back unchanged.
    for (const char* member : members) {
        receiver = MemberAccess::create(std::move(receiver), name(member));
    }
    return receiver;
}

// Drops types and positions so that a case table can list plain strings. That positions survive
// flattening is checked separately in FlattenedTokensKeepTheirPositions.
std::vector<std::string> lexemes(const std::vector<Token>& tokens) {
    std::vector<std::string> out;
    for (const auto& token : tokens) out.push_back(token.lexeme);
    return out;
}

// A default-constructed token. It is the expected value where a node records no first or last
// token, and a filler where a create function wants a token the test does not care about.
const Token unset;

// The type of the token decides how much is stripped: one quote at each end for String, three for
// MultilineString, and an empty result for the other types, even for an AtString with its text. A
// lexeme that lacks its closing quotes is still accepted, so """ab gives ab. One shorter than the
// opening quotes throws, such as "" taken as a MultilineString.
TEST(ConstantTest, AsStringStripsTheQuotesOfStringTokens) {
    struct Case {
        TokenType type;
        std::string lexeme;
        std::string expected;  // "throws" for std::out_of_range
    };
    const Case cases[] = {
        {TokenType::String, "\"abc\"", "abc"},
        {TokenType::String, "\"\"", ""},
        {TokenType::String, "\"", ""},
        {TokenType::String, "\"a\\nb\"", "a\\nb"},  // no escapes are processed
        {TokenType::String, "", "throws"},
        {TokenType::MultilineString, "\"\"\"line one\n  line two\n\"\"\"", "line one\n  line two\n"},
        {TokenType::MultilineString, "\"\"\"\"\"\"", ""},
        {TokenType::MultilineString, "\"\"\"ab", "ab"},
        {TokenType::MultilineString, "\"\"\"", ""},
        {TokenType::MultilineString, "\"\"", "throws"},
        {TokenType::Number, "3.5", ""},
        {TokenType::Identifier, "abc", ""},
        {TokenType::True, "true", ""},
        {TokenType::AtString, "@a.stl", ""},
    };
    for (const auto& c : cases) {
        auto constant = Constant::create(Token(c.type, c.lexeme, 2, 4));
        // The word works as a marker because no case expects it as real text. EXPECT_THROW also
        // fails when an exception of another type is thrown.
        if (c.expected == "throws") {
            EXPECT_THROW(constant->asString(), std::out_of_range) << c.lexeme;
        } else {
            EXPECT_EQ(constant->asString(), c.expected) << c.lexeme;
        }
    }
}

// A constant is its own first and last token, a unary runs from its operator to the last token of
// its operand, and an array takes its brackets. Binary, member access, call and indexing nodes
// leave both tokens unset at creation, even when their operands have positions, so code that needs
// a range for them cannot rely on create alone.
TEST(ExpressionTest, CreateSetsFirstAndLastTokens) {
    const Token two(TokenType::Number, "2", 3, 9);
    const Token minus(TokenType::Minus, "-", 3, 8);
    const Token open(TokenType::LeftBracket, "[", 3, 4);
    const Token close(TokenType::RightBracket, "]", 3, 12);
    auto constant = Constant::create(two);
    // Both levels share the same minus token, so the first token cannot tell outer from inner. The
    // last token can: it has to come from the constant through the inner unary.
    auto nested = Unary::create(minus, Unary::create(minus, constant));

    struct Case {
        std::string what;
        std::shared_ptr<Expression> expression;
        Token first, last;
    };
    const Case cases[] = {
        {"constant", constant, two, two},
        {"unary", Unary::create(minus, constant), minus, two},
        {"nested unary", nested, minus, two},
        {"unary without operand", Unary::create(minus, nullptr), minus, unset},
        {"binary", BinaryOp::create(constant, constant, Token(TokenType::Plus, "+", 3, 5)), unset,
         unset},
        {"array", Array::create({constant}, open, close), open, close},
        {"member access", MemberAccess::create(constant, name("x")), unset, unset},
        {"call", Call::create(constant, {constant}), unset, unset},
        {"indexing", Indexing::create(constant, constant), unset, unset},
    };
    // The type and validity checks hold for each case, including the unary without an operand: a
    // missing part does not make a node invalid by itself.
    for (const auto& c : cases) {
        EXPECT_EQ(c.expression->getFirstToken(), c.first) << c.what;
        EXPECT_EQ(c.expression->getLastToken(), c.last) << c.what;
        EXPECT_EQ(c.expression->getType(), nullptr) << c.what;
        EXPECT_TRUE(c.expression->isValid()) << c.what;
    }
    // Ties the comparisons above to a meaning: an unset token is one whose type is
    // TokenType::Unset.
    EXPECT_EQ(unset.type, TokenType::Unset);
}

// The two operands are separate nodes, so swapping them anywhere would show as a different
// pointer.
TEST(ExpressionTest, CreateKeepsOperandsInOrder) {
    auto a = number("1");
    auto b = number("2");
    auto binary = BinaryOp::create(a, b, Token(TokenType::Star, "*", 1, 3));
    EXPECT_EQ(binary->getLhs(), a);
    EXPECT_EQ(binary->getRhs(), b);
    EXPECT_EQ(binary->getOpStr(), "*");
    EXPECT_EQ(binary->getOperatorToken(), Token(TokenType::Star, "*", 1, 3));
    auto unary = Unary::create(Token(TokenType::Minus, "-", 1, 1), a);
    EXPECT_EQ(unary->getOpStr(), "-");
    EXPECT_EQ(unary->getOperand(), a);
    // Node a serves as receiver and as second argument. The arguments are given as b, a so that a
    // create function that sorted or mixed up its operands would fail.
    auto call = Call::create(a, {b, a});
    EXPECT_EQ(call->getReceiver(), a);
    EXPECT_EQ(sharedNodes(call->getArguments()), (std::vector<std::shared_ptr<Expression>>{b, a}));
    auto indexing = Indexing::create(a, b);
    EXPECT_EQ(indexing->getReceiver(), a);
    EXPECT_EQ(indexing->getIndex(), b);
    auto array = Array::create({b, a}, unset, unset);
    // Appending goes to the end and keeps duplicates: b is already the first element, and the list
    // becomes b, a, b.
    array->appendToElements(b);
    EXPECT_EQ(sharedNodes(array->getElements()), (std::vector<std::shared_ptr<Expression>>{b, a, b}));
}

// A chain is flat when its innermost receiver is an identifier constant and the steps above it are
// member accesses. Any other root in the table (string, number, call, indexing or a missing
// receiver) makes the whole chain non-flat, and then the length is 0, the strings are empty and
// nothing is appended, rather than a partial path being returned.
TEST(MemberAccessTest, ChainOperationsOnFlatAndOtherReceivers) {
    auto identifier = [](const char* lexeme) { return Constant::create(name(lexeme)); };
    auto call = Call::create(identifier("f"), {identifier("x")});
    struct Case {
        std::string what;
        std::shared_ptr<Expression> chain;
        bool flat;
        size_t length;
        // Expected results of toFlatString, whose first flag omits the last member and whose
        // second skips a leading this. For this.a.b the four values are this.a.b, this.a, a.b and
        // a. For this.x both flags together leave an empty string, which looks the same as the
        // result for a non-flat chain. In a.this the word is not leading and stays.
        std::string full, omitMember, skipThis, omitMemberSkipThis;
        // The token list can leave out a leading this on request, whereas flattenInto has no such
        // flag, so names still starts with it.
        std::vector<std::string> tokens, tokensSkipThis, names;
    };
    const Case cases[] = {
        {"a.b.c", accessChain(identifier("a"), {"b", "c"}), true, 3, "a.b.c", "a.b", "a.b.c", "a.b",
         {"a", "b", "c"}, {"a", "b", "c"}, {"a", "b", "c"}},
        {"a.b", accessChain(identifier("a"), {"b"}), true, 2, "a.b", "a", "a.b", "a", {"a", "b"},
         {"a", "b"}, {"a", "b"}},
        {"this.x", accessChain(identifier("this"), {"x"}), true, 2, "this.x", "this", "x", "",
         {"this", "x"}, {"x"}, {"this", "x"}},
        {"this.a.b", accessChain(identifier("this"), {"a", "b"}), true, 3, "this.a.b", "this.a",
         "a.b", "a", {"this", "a", "b"}, {"a", "b"}, {"this", "a", "b"}},
        {"a.this", accessChain(identifier("a"), {"this"}), true, 2, "a.this", "a", "a.this", "a",
         {"a", "this"}, {"a", "this"}, {"a", "this"}},
        {"\"s\".b", accessChain(Constant::create(Token(TokenType::String, "\"s\"", 1, 1)), {"b"}),
         false, 0, "", "", "", "", {}, {}, {}},
        {"1.b", accessChain(number("1"), {"b"}), false, 0, "", "", "", "", {}, {}, {}},
        {"f(x).b", accessChain(call, {"b"}), false, 0, "", "", "", "", {}, {}, {}},
        {"f(x).b.c", accessChain(call, {"b", "c"}), false, 0, "", "", "", "", {}, {}, {}},
        {"a[1].b", accessChain(Indexing::create(identifier("a"), number("1")), {"b"}), false, 0, "",
         "", "", "", {}, {}, {}},
        {"(missing).b", MemberAccess::create(nullptr, name("b")), false, 0, "", "", "", "", {}, {},
         {}},
    };
    for (const auto& c : cases) {
        auto access = c.chain->asMemberAccess();
        // Stops the test here because the checks below dereference the pointer.
        ASSERT_NE(access, nullptr) << c.what;
        EXPECT_EQ(access->isFlat(), c.flat) << c.what;
        EXPECT_EQ(access->flatLength(), c.length) << c.what;
        EXPECT_EQ(access->toFlatString(false, false), c.full) << c.what;
        EXPECT_EQ(access->toFlatString(true, false), c.omitMember) << c.what;
        EXPECT_EQ(access->toFlatString(false, true), c.skipThis) << c.what;
        EXPECT_EQ(access->toFlatString(true, true), c.omitMemberSkipThis) << c.what;
        // The list starts with a token of its own to show that flattenTokensInto appends and does
        // not clear. For a non-flat chain this token must be the only one left.
        std::vector<Token> tokens{name("before")}, tokensSkipThis;
        access->flattenTokensInto(tokens, false);
        access->flattenTokensInto(tokensSkipThis, true);
        std::vector<std::string> names;
        access->flattenInto(names);
        std::vector<std::string> expectedTokens{"before"};
        expectedTokens.insert(expectedTokens.end(), c.tokens.begin(), c.tokens.end());
        EXPECT_EQ(lexemes(tokens), expectedTokens) << c.what;
        EXPECT_EQ(lexemes(tokensSkipThis), c.tokensSkipThis) << c.what;
        EXPECT_EQ(names, c.names) << c.what;
    }
}

// The chain does not begin with this, so the skip flag has no effect and the result must equal the
// tokens it was built from, at columns 5, 7 and 9.
TEST(MemberAccessTest, FlattenedTokensKeepTheirPositions) {
    auto chain = NodeBuilder::reference(names({"a", "b", "c"}))->asMemberAccess();
    std::vector<Token> tokens;
    chain->flattenTokensInto(tokens, true);
    EXPECT_EQ(tokens, names({"a", "b", "c"}));
}

// Supplies three empty models to serve as types of a, a.b and a.b.c, together with the segments of
// the path a.b.c.d. GoogleTest creates a new fixture object for each test, so records made in one
// test do not reach another. TearDown unbinds the models the members hold at that moment, which
// matters where a test has replaced them.
class LookupDeclarationTest : public ::testing::Test {
public:
    void TearDown() override {
        for (const auto& model : {modelOfA, modelOfAB, modelOfABC})
            model->unbind();
    }

    static std::shared_ptr<ModelDeclaration> model(const char* modelName) {
        return ModelDeclaration::create(Token::None(), name(modelName), Token::None(), {}, {}, {});
    }
    // The result is recognized by its pointer. Its target name plays no part in the lookup, which
    // goes by the key given to setIsNewSymbol.
    static std::shared_ptr<VarAssignment> declaration(const char* target) {
        return VarAssignment::create({name(target)}, Token::None(), {}, {}, {}, nullptr);
    }

    std::shared_ptr<ModelDeclaration> modelOfA = model("A");
    std::shared_ptr<ModelDeclaration> modelOfAB = model("AB");
    std::shared_ptr<ModelDeclaration> modelOfABC = model("ABC");
    std::vector<Token> segments = names({"a", "b", "c", "d"});
};

// For a.b.c.d the typing pass asks a.b.c with offset 3: a's model is asked for b.c.d, then a.b's
// model for c.d, then a.b.c's model for d.
TEST_F(LookupDeclarationTest, AsksTheModelsAlongTheChainInOrder) {
    // The nodes are built one by one, not with accessChain, because each needs its own type below.
    auto a = Constant::create(segments[0]);
    auto ab = MemberAccess::create(a, segments[1]);
    auto abc = MemberAccess::create(ab, segments[2]);
    a->setType(modelOfA);
    ab->setType(modelOfAB);
    abc->setType(modelOfABC);

    struct Case {
        // A pointer to the fixture's member, not to a model, because the loop replaces the model
        // after each case and the next case must see the new one.
        std::shared_ptr<ModelDeclaration> LookupDeclarationTest::*model;
        std::string key;
        bool found;
    };
    // The first three cases record the key that each model is really asked for. The last three
    // record a key that belongs to another step, such as c.d on the model of a, and must find
    // nothing.
    const Case cases[] = {
        {&LookupDeclarationTest::modelOfA, "b.c.d", true},
        {&LookupDeclarationTest::modelOfAB, "c.d", true},
        {&LookupDeclarationTest::modelOfABC, "d", true},
        {&LookupDeclarationTest::modelOfA, "c.d", false},
        {&LookupDeclarationTest::modelOfAB, "d", false},
        {&LookupDeclarationTest::modelOfABC, "c.d", false},
    };
    for (const auto& c : cases) {
        // Has to be a reference: the assignment at the end of the loop then replaces the model in
        // the fixture and not just a local copy.
        auto& asked = this->*c.model;
        auto expected = declaration("found");
        asked->setIsNewSymbol(c.key, expected);
        EXPECT_EQ(abc->lookupDeclarationFromSegments(segments, 3), c.found ? expected : nullptr)
            << asked->getName() << " " << c.key;
        // The next case starts from models without records.
        asked = model(asked->getName().c_str());
        // The nodes were given the model that has just been replaced, so their types are set again
        // to connect them to the new one.
        a->setType(modelOfA);
        ab->setType(modelOfAB);
        abc->setType(modelOfABC);
    }
}

// With offset 2 on a.b.c, the model of the receiver a is asked for b.c before the model of a.b is
// asked for c. Both have a record at first, and the receiver's must win.
TEST_F(LookupDeclarationTest, TheFirstModelAskedWins) {
    auto ab = accessChain(Constant::create(segments[0]), {"b"})->asMemberAccess();
    ab->getReceiver()->setType(modelOfA);
    ab->setType(modelOfAB);
    auto viaReceiver = declaration("b");
    auto viaOwnType = declaration("c");
    modelOfA->setIsNewSymbol("b.c", viaReceiver);
    modelOfAB->setIsNewSymbol("c", viaOwnType);
    const std::vector<Token> abc(segments.begin(), segments.begin() + 3);
    EXPECT_EQ(ab->lookupDeclarationFromSegments(abc, 2), viaReceiver);
    // A receiver whose type is no model is passed over, so the search goes on to the type of the
    // access itself.
    ab->getReceiver()->setType(PrimitiveType::create(PrimitiveTypeType::Real));
    EXPECT_EQ(ab->lookupDeclarationFromSegments(abc, 2), viaOwnType);
    // Now neither node has a model as its type, and the lookup ends with null instead of failing.
    // An empty segment list is accepted in the same way.
    ab->setType(nullptr);
    EXPECT_EQ(ab->lookupDeclarationFromSegments(abc, 2), nullptr);
    EXPECT_EQ(ab->lookupDeclarationFromSegments({}, 2), nullptr);
}

// The offset tells how many leading segments the access covers, so a.b.c goes with 3, and 0 cannot
// belong to a member access.
TEST_F(LookupDeclarationTest, OffsetZeroBelowAMemberAccessIsLoggedAndFindsNothing) {
    auto abc = accessChain(Constant::create(segments[0]), {"b", "c"})->asMemberAccess();
    abc->setType(modelOfABC);
    modelOfABC->setIsNewSymbol("a", declaration("a"));
    // Has to exist before the lookup, since it collects what is logged from here on.
    Testing::LogCapture log;
    EXPECT_EQ(abc->lookupDeclarationFromSegments(segments, 0), nullptr);
    // Comparing the whole list also shows that the error is logged once and not again for each
    // receiver in the chain.
    EXPECT_EQ(log.texts(spdlog::level::err), std::vector<std::string>{"Invalid offset"});
}

// The chain is G.y.x. An access bound to a model takes the answer from that model; bound to
// another node, such as an assignment, it passes the question to its receiver, down to the node
// bound to the name G. An unbound access answers false.
TEST(MemberAccessTest, IsConstFollowsBoundMembersToAConstModel) {
    auto constModel = ModelDeclaration::create(Token::Keyword(TokenType::Const), name("G"),
                                               Token::None(), {}, {}, {});
    auto plainModel = ModelDeclaration::create(Token::None(), name("P"), Token::None(), {}, {}, {});
    auto assignment = VarAssignment::create({name("x")}, Token::None(), {}, {}, {}, nullptr);

    struct Case {
        std::string what;
        // Bindings of y, x and G in that order. Null leaves the node unbound.
        std::shared_ptr<Node> innerMember, outerMember, constantBound;
        bool expected;
    };
    const Case cases[] = {
        {"unbound", nullptr, nullptr, nullptr, false},
        {"bound to const model", nullptr, constModel, nullptr, true},
        {"bound to plain model", nullptr, plainModel, nullptr, false},
        {"receiver reaches const model", constModel, assignment, nullptr, true},
        {"receiver unbound", nullptr, assignment, nullptr, false},
        {"name bound to const model", assignment, assignment, constModel, true},
        {"name bound to plain model", assignment, assignment, plainModel, false},
        // The name's binding counts only when the access on it is bound.
        {"name bound, access on it unbound", nullptr, assignment, constModel, false},
    };
    for (const auto& c : cases) {
        auto first = Constant::create(name("G"));
        first->setBoundNode(c.constantBound);
        auto inner = MemberAccess::create(first, name("y"));
        inner->setMember(c.innerMember);
        auto outer = MemberAccess::create(inner, name("x"));
        outer->setMember(c.outerMember);
        EXPECT_EQ(outer->isConst(), c.expected) << c.what;
    }
}

// The tree is [-(m.v(1, 2) + 3), 4][0]. Only the root is told to unbind, so each cleared type or
// binding further down shows that the call was passed on through that kind of node.
TEST(ExpressionUnbindTest, ReleasesBoundReferencesThroughTheWholeExpression) {
    auto real = PrimitiveType::create(PrimitiveTypeType::Real);
    auto method = MethodDeclaration::create(Token::None(), name("f"), {}, {});
    auto overload = OperatorOverload::create(Token(TokenType::Plus, "+", 1, 1), {}, {});
    auto model = ModelDeclaration::create(Token::None(), name("M"), Token::None(), {}, {}, {});

    auto receiver = Constant::create(name("m"));
    receiver->setBoundNode(model);
    auto access = MemberAccess::create(receiver, name("v"));
    access->setMember(model);
    auto call = Call::create(access, {number("1"), number("2")});
    call->setMethod(method);
    auto sum = BinaryOp::create(call, number("3"), Token(TokenType::Plus, "+", 1, 1));
    sum->setOverloadedOperator(overload);
    auto negation = Unary::create(Token(TokenType::Minus, "-", 1, 1), sum);
    negation->setOverloadedOperator(overload);
    auto array = Array::create({negation, number("4")}, unset, unset);
    auto indexing = Indexing::create(array, number("0"));
    // Holds every node of the tree, the number constants included, so that a child skipped by the
    // traversal is found by the type it still has.
    std::vector<std::shared_ptr<Expression>> all = {receiver, access, call, sum, negation, array,
                                                    indexing, call->getArguments()[0],
                                                    call->getArguments()[1], sum->getRhs(),
                                                    array->getElements()[1], indexing->getIndex()};
    for (const auto& expression : all) expression->setType(real);

    for (int pass = 0; pass < 2; ++pass) {  // a second unbind is harmless
        indexing->unbind();
        for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i]->getType(), nullptr) << i;
        EXPECT_EQ(receiver->getBoundNode(), nullptr);
        EXPECT_EQ(access->getMember(), nullptr);
        EXPECT_EQ(call->getMethod(), nullptr);
        EXPECT_EQ(sum->getOverloadedOperator(), nullptr);
        EXPECT_EQ(negation->getOverloadedOperator(), nullptr);
        // Unbinding drops types and bindings but keeps the tree itself: the arguments and the
        // receiver are still in place, and the tree could be bound anew.
        EXPECT_EQ(call->getArguments().size(), 2u);
        EXPECT_EQ(indexing->getReceiver(), array);
    }
    // Expressions built with missing parts unbind without failing.
    BinaryOp::create(nullptr, nullptr, unset)->unbind();
    // These calls have no expectation of their own; the test would crash if a null operand were
    // dereferenced.
    Unary::create(unset, nullptr)->unbind();
    MemberAccess::create(nullptr, unset)->unbind();
    Call::create(nullptr, {nullptr})->unbind();
    Indexing::create(nullptr, nullptr)->unbind();
    Array::create({nullptr}, unset, unset)->unbind();
}

// No names give null, one name gives a bare constant, and more give nested member accesses with
// the last name outermost. Callers therefore have to handle three different shapes.
TEST(NodeBuilderTest, ReferenceBuildsALeftNestedChainOverAConstant) {
    EXPECT_EQ(NodeBuilder::reference({}), nullptr);

    auto single = NodeBuilder::reference(names({"body"}));
    ASSERT_TRUE(single && single->isConstant());
    EXPECT_EQ(single->asConstant()->getToken(), names({"body"})[0]);

    const auto path = names({"a", "b", "c"});
    auto chain = NodeBuilder::reference(path);
    // The pointer is tested first, so a null result fails the assertion instead of crashing it.
    ASSERT_TRUE(chain && chain->isMemberAccess());
    // The walk goes from the outside in, so the path is met backwards: path[2], path[1], then
    // path[0] in the constant.
    auto c = chain->asMemberAccess();
    EXPECT_EQ(c->getMemberToken(), path[2]);
    ASSERT_TRUE(c->getReceiver()->isMemberAccess());
    auto b = c->getReceiver()->asMemberAccess();
    EXPECT_EQ(b->getMemberToken(), path[1]);
    ASSERT_TRUE(b->getReceiver()->isConstant());
    EXPECT_EQ(b->getReceiver()->asConstant()->getToken(), path[0]);
    EXPECT_EQ(c->toFlatString(false, false), "a.b.c");
    // The builder only creates structure; binding and typing are left to later steps.
    EXPECT_EQ(c->getMember(), nullptr);
    EXPECT_EQ(c->getType(), nullptr);
}

}  // namespace
}  // namespace Quarn::ExpressionTests
