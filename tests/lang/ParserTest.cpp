// Parser behaviour that golden files show poorly: the shapes of expression trees, the first and
// last tokens of expressions, token fields of the nodes built, and the nesting limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/lang/Annotation.h"
#include "quarn/lang/Array.h"
#include "quarn/lang/BinaryOp.h"
#include "quarn/lang/Call.h"
#include "quarn/lang/Constant.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/ErrorFormatter.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/Import.h"
#include "quarn/lang/Indexing.h"
#include "quarn/lang/MemberAccess.h"
#include "quarn/lang/MethodDeclaration.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/OperatorOverload.h"
#include "quarn/lang/Parameter.h"
#include "quarn/lang/Parser.h"
#include "quarn/lang/Unary.h"
#include "quarn/lang/VarAssignment.h"
#include "support/LogCapture.h"

namespace Quarn {
namespace {

// Writes an expression tree as an S-expression: (+ 1 2), (neg a), (. a b), (call f 1),
// (index a 0), (array 1 2); constants as their lexeme.
std::string shape(const std::shared_ptr<Expression>& expression) {
    // A refused value arrives here as null, so a failing comparison shows "<null>" instead of
    // crashing.
    if (!expression) {
        return "<null>";
    }
    if (auto constant = expression->asConstant()) {
        return constant->getToken().lexeme;
    }
    if (auto binary = expression->asBinaryOp()) {
        return "(" + binary->getOpStr() + " " + shape(binary->getLhs()) + " " + shape(binary->getRhs()) + ")";
    }
    if (auto unary = expression->asUnary()) {
        return "(neg " + shape(unary->getOperand()) + ")";
    }
    if (auto access = expression->asMemberAccess()) {
        return "(. " + shape(access->getReceiver()) + " " + access->getMemberToken().lexeme + ")";
    }
    if (auto index = expression->asIndexing()) {
        return "(index " + shape(index->getReceiver()) + " " + shape(index->getIndex()) + ")";
    }
    // Calls and arrays share one ending: a head, then the items, each after a space. f(1, 2)
    // becomes "(call f" + " 1" + " 2" + ")", and an empty array is just "(array)".
    std::string text;
    std::vector<std::shared_ptr<Expression>> items;
    if (auto call = expression->asCall()) {
        text = "(call " + shape(call->getReceiver());
        items = sharedNodes(call->getArguments());
    } else if (auto array = expression->asArray()) {
        text = "(array";
        items = sharedNodes(array->getElements());
    } else {
        return "<unknown>";
    }
    for (const auto& item : items) {
        text += " " + shape(item);
    }
    return text + ")";
}

// An assignment as its targets, then its annotations and members in braces: a{.k b{c} d}.
std::string outline(const VarAssignment& assignment) {
    std::string text = assignment.targetSegmentsAsString();
    // A leaf has no braces at all, so "c" stands for an assignment with neither annotations nor
    // members.
    if (assignment.getAnnotations().empty() && assignment.getMembers().empty()) {
        return text;
    }
    std::string inner;
    for (const auto& annotation : assignment.getAnnotations()) {
        // Annotations come before members whatever their order in the text. The first one gets no
        // space in front, which is why the empty inner text is tested here and again in the member
        // loop.
        inner += (inner.empty() ? "." : " .") + std::string(annotation->getIdentifier().lexeme);
    }
    for (const auto& member : assignment.getMembers()) {
        inner += (inner.empty() ? "" : " ") + outline(*member);
    }
    return text + "{" + inner + "}";
}

std::string position(const Token& token) {
    return token.lexeme + "@" + std::to_string(token.line) + ":" + std::to_string(token.column);
}

// Parses model text as "test.quarn" and keeps its error lines; every test must take the errors
// it expects, and any left unread fail the test.
class ParserTest : public testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(std::vector<std::string>{}, errors_) << "errors left unread"; }

    // Errors are formatted as "source:line:column message" before the local reporter goes away,
    // and are added to those of earlier calls in the same test. A document is returned also when
    // there were errors.
    std::shared_ptr<Document> parse(const std::string& text, const std::string& sourceId = "test.quarn") {
        ErrorReporter reporter;
        auto document = Parser::parseDocument(text, sourceId, reporter);
        ErrorFormatter formatter;
        for (const auto& error : reporter) {
            errors_.push_back(formatter.format(*error));
        }
        return document;
    }

    // Empties the list while returning it, which is what lets a test that expects errors pass
    // TearDown.
    std::vector<std::string> takeErrors() { return std::exchange(errors_, {}); }

    // The value of the single assignment in the body "Foo:\n    x: <text>".
    std::shared_ptr<Expression> parseValue(const std::string& text) {
        auto document = parse("Foo:\n    x: " + text + "\n");
        auto model = document->getMembers().empty() ? nullptr : document->getMembers()[0]->asModelDeclaration();
        // An assignment whose value was refused is dropped from the model, so null here is how
        // tests see that an expression was not accepted.
        if (!model || model->getMembers().size() != 1) {
            return nullptr;
        }
        return model->getMembers()[0]->asVarAssignment()->getValue();
    }

    // Gives null when the single member is of another class. The count is only an EXPECT, which
    // does not stop the test, so an empty document is handled before the first member is read.
    template <typename NodeClass>
    std::shared_ptr<NodeClass> onlyMember(const std::shared_ptr<Document>& document) {
        EXPECT_EQ(1u, document->getMembers().size());
        if (document->getMembers().empty()) {
            return nullptr;
        }
        return std::dynamic_pointer_cast<NodeClass>(document->getMembers()[0].shared());
    }

private:
    std::vector<std::string> errors_;
};

// Equal operators group to the left, so 8 / 4 / 2 divides twice in order. Calls, indexing and
// member access bind tighter than the minus sign, which in turn binds tighter than *: -f(1)[0]
// negates the indexed result, while -2 * 3 multiplies (neg 2) by 3. Parentheses leave no node of
// their own and show only in the shape of the tree.
TEST_F(ParserTest, ExpressionTreesFollowPrecedenceAndAssociativity) {
    struct Case {
        const char* value;
        const char* expected;
    };
    const Case cases[] = {
        {"1 - 2 - 3", "(- (- 1 2) 3)"},
        {"8 / 4 / 2", "(/ (/ 8 4) 2)"},
        {"1 + 2 * 3", "(+ 1 (* 2 3))"},
        {"1 * 2 + 3", "(+ (* 1 2) 3)"},
        {"(1 + 2) * 3", "(* (+ 1 2) 3)"},
        {"1 - (2 - 3)", "(- 1 (- 2 3))"},
        {"-2 * 3", "(* (neg 2) 3)"},
        {"a - -b", "(- a (neg b))"},
        {"--a", "(neg (neg a))"},
        {"-a.b", "(neg (. a b))"},
        {"-f(1)[0]", "(neg (index (call f 1) 0))"},
        {"a.b.c", "(. (. a b) c)"},
        {"f(1, 2).x[0]", "(index (. (call f 1 2) x) 0)"},
        {"g()()", "(call (call g))"},
        {"xs[i + 1][0]", "(index (index xs (+ i 1)) 0)"},
        {"Math.Vec3.fromXYZ(1, -2, 3)", "(call (. (. Math Vec3) fromXYZ) 1 (neg 2) 3)"},
        {"[1, [2], []]", "(array 1 (array 2) (array))"},
        {"[1, 2].x", "(. (array 1 2) x)"},
        {"f(g(1, 2), h(), 3)", "(call f (call g 1 2) (call h) 3)"},
        {"[[1, 2], f([3], 4), 5]", "(array (array 1 2) (call f (array 3) 4) 5)"},
        {"true * false", "(* true false)"},
        {"\"a\" + \"b\"", "(+ \"a\" \"b\")"},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(expected, shape(parseValue(value))) << value;
    }
}

// Inside an open bracket a line break does not end the expression, wherever the comma stands. A
// triple-quoted string may also run over lines that start at column 1, and what follows its
// closing quotes still belongs to the expression. The @"a" comes out as "a" because the source id
// "test.quarn" has no directory to add.
TEST_F(ParserTest, BracketsCarryAnExpressionOverLines) {
    struct Case {
        const char* value;
        const char* expected;
    };
    const Case cases[] = {
        {"[1, 2,\n        3]", "(array 1 2 3)"},
        {"[1, 2\n        , 3]", "(array 1 2 3)"},
        {"f(1,\n        2)", "(call f 1 2)"},
        {"(1 +\n        2) * 3", "(* (+ 1 2) 3)"},
        {"f(\n        1)", "(call f 1)"},
        {"\"\"\"a\nb\nc\"\"\" + 1", "(+ \"\"\"a\nb\nc\"\"\" 1)"},
        {"f(1,\n        @\"a\", 2)", "(call f 1 \"a\" 2)"},
        {"f(\"\"\"a\nb\"\"\", 2)", "(call f \"\"\"a\nb\"\"\" 2)"},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(expected, shape(parseValue(value))) << value;
    }
}

// Parentheses are not in the tree but do count for the span: (1 + 2) runs from column 8 to the
// closing parenthesis in column 14. An operation ending in a parenthesized operand, as in x * (y),
// also ends at that parenthesis.
TEST_F(ParserTest, ExpressionsSpanFromTheirFirstToTheirLastToken) {
    struct Case {
        const char* value;
        const char* expected;  // first and last token with their positions
    };
    const Case cases[] = {
        {"1 + 2", "1@2:8 2@2:12"},
        {"(1 + 2)", "(@2:8 )@2:14"},
        {"-a.b", "-@2:8 b@2:11"},
        {"a.b.c", "a@2:8 c@2:12"},
        {"f(1, 2)", "f@2:8 )@2:14"},
        {"f(1)[0]", "f@2:8 ]@2:14"},
        {"[1, 2]", "[@2:8 ]@2:13"},
        {"x * (y)", "x@2:8 )@2:14"},
        {"[1,\n        2]", "[@2:8 ]@3:10"},
    };
    for (const auto& [value, expected] : cases) {
        auto expression = parseValue(value);
        ASSERT_NE(nullptr, expression) << value;
        EXPECT_EQ(expected, position(expression->getFirstToken()) + " " + position(expression->getLastToken()))
            << value;
    }
}

// With a value after the colon, "name is Type" at the top level gives an assignment; with an
// indented body, as in NodesKeepTheirTextAfterTheDocumentIsReleased, the same opening gives a
// model.
TEST_F(ParserTest, TopLevelTypedValueIsAnAssignmentWithItsModifier) {
    auto assignment = onlyMember<VarAssignment>(parse("x is Real: 5\n"));
    ASSERT_NE(nullptr, assignment);
    ASSERT_EQ(1u, assignment->getTargetSegments().size());
    EXPECT_EQ("x@1:1", position(assignment->getTargetSegments()[0]));
    EXPECT_EQ(TokenType::Is, assignment->getTypeModifier().type);
    EXPECT_EQ("is@1:3", position(assignment->getTypeModifier()));
    EXPECT_EQ("5", shape(assignment->getValue()));
}

TEST_F(ParserTest, ModelHeadersKeepTheirTokensAndPlaceholders) {
    auto plain = onlyMember<ModelDeclaration>(parse("Foo\n"));
    ASSERT_NE(nullptr, plain);
    // Parts left out of the header are placeholder tokens, so callers compare with Token::None().
    EXPECT_EQ(Token::None(), plain->getQualifierToken());
    EXPECT_EQ(Token::None(), plain->getExtendsQualifierToken());
    EXPECT_EQ("Foo@1:1", position(plain->getNameToken()));

    auto full = onlyMember<ModelDeclaration>(parse("const Foo is external A.B:\n    .k: 1\n    x: 1\n"));
    ASSERT_NE(nullptr, full);
    EXPECT_TRUE(full->isConst());
    EXPECT_TRUE(full->isExternal());
    EXPECT_EQ("A.B", full->extendsSegmentsAsString());
    EXPECT_EQ(1u, full->getAnnotations().size());
    EXPECT_EQ(1u, full->getMembers().size());
}

// The comma after the last parameter is accepted and adds no third one. Methods and assignments
// share one member list in text order, so a method's index counts the assignments before it.
TEST_F(ParserTest, MembersKeepTheirKindsAndOrder) {
    auto model = onlyMember<ModelDeclaration>(parse(
        "Foo:\n    a: 1\n    static fn f(v: Math.Vec3, w: Real[],) -> Real\n    b is Real\n    fn g()\n"));
    ASSERT_NE(nullptr, model);
    ASSERT_EQ(4u, model->getMembers().size());
    EXPECT_TRUE(model->getMembers()[0]->isVarAssignment());
    auto method = model->getMembers()[1]->asMethodDeclaration();
    ASSERT_NE(nullptr, method);
    EXPECT_TRUE(method->isStatic());
    ASSERT_EQ(2u, method->getParameters().size());
    EXPECT_EQ("Math.Vec3", Node::segmentsAsString(method->getParameters()[0]->getTypeSegments()));
    // An array type keeps its brackets as segments of their own, so the number of segments is not
    // the number of names.
    EXPECT_EQ(3u, method->getParameters()[1]->getTypeSegments().size());  // Real [ ]
    EXPECT_EQ("Real", Node::segmentsAsString(method->getReturnTypeSegments()));
    EXPECT_TRUE(model->getMembers()[2]->isVarAssignment());
    EXPECT_FALSE(model->getMembers()[3]->asMethodDeclaration()->isStatic());
}

// Each block keeps its own annotations and members, also when a block of the same kind opened
// and closed inside it, and the next block starts empty.
TEST_F(ParserTest, NestedBlocksKeepTheirOwnMembers) {
    auto model = onlyMember<ModelDeclaration>(parse("Foo:\n"
                                                    "    a.x is A.B.C:\n"
                                                    "        .k: 1\n"
                                                    "        b:\n"
                                                    "            .m: 2\n"
                                                    "            c: 1\n"
                                                    "            e:\n"
                                                    "                f: 1\n"
                                                    "        d: 2\n"
                                                    "    .n: 3\n"
                                                    "    g is G:\n"
                                                    "        h: 1\n"
                                                    "    i: 1\n"));
    ASSERT_NE(nullptr, model);
    std::vector<std::string> members;
    for (const auto& member : model->getMembers()) {
        auto assignment = member->asVarAssignment();
        members.push_back(assignment ? outline(*assignment) : "<not an assignment>");
    }
    // d follows the closed block of b and still belongs to a.x, and g holds only its own h. A
    // leftover from an inner block would show up here as an extra name.
    ASSERT_EQ((std::vector<std::string>{"a.x{.k b{.m c e{f}} d}", "g{h}", "i"}), members);
    EXPECT_EQ("A.B.C", model->getMembers()[0]->asVarAssignment()->typeSegmentsAsString());
    EXPECT_EQ("G", model->getMembers()[1]->asVarAssignment()->typeSegmentsAsString());
    // The .n written between two members belongs to Foo itself, so it appears here and in none of
    // the outlines above.
    ASSERT_EQ(1u, model->getAnnotations().size());
    EXPECT_EQ("n", std::string(model->getAnnotations()[0]->getIdentifier().lexeme));
}

// The return type may stand on an indented line of its own and still belongs to the operator
// declared above it.
TEST_F(ParserTest, OperatorOverloadKeepsSymbolParametersAndReturnType) {
    auto overload = onlyMember<OperatorOverload>(parse("operator * (q: Math.Quat, s: Real)\n    -> Math.Quat\n"));
    ASSERT_NE(nullptr, overload);
    EXPECT_EQ("*@1:10", position(overload->getOpToken()));
    ASSERT_EQ(2u, overload->getParameters().size());
    EXPECT_EQ("s@1:27", position(overload->getParameters()[1]->getNameToken()));
    EXPECT_EQ("Math.Quat", Node::segmentsAsString(overload->getReturnTypeSegments()));
}

// The annotations of an import need no indent: both stand at column 1. The identifier starts after
// the dot, so name is at 3:2, and the path token keeps its quotes.
TEST_F(ParserTest, ImportKeepsPathTypeAndAnnotations) {
    auto import = onlyMember<Import>(parse("import \"a.urdf\" as Robots.Arm:\n.scale: 0.001\n.name: \"arm\"\n"));
    ASSERT_NE(nullptr, import);
    EXPECT_EQ("\"a.urdf\"@1:8", position(import->getPathToken()));
    EXPECT_EQ("Robots.Arm", import->typeSegmentsAsString());
    ASSERT_EQ(2u, import->getAnnotations().size());
    EXPECT_EQ("name@3:2", position(import->getAnnotations()[1]->getIdentifier()));
}

// Covers both places that accept an at-string, an import path and a member value. Either way the
// token has become a plain String with the directory joined in, while its position stays that of
// the @ in the text, column 8 after "import ".
TEST_F(ParserTest, AtStringsNameAPathBesideTheSourceFile) {
    struct Case {
        const char* sourceId;
        const char* expected;
    };
    const Case cases[] = {
        {"/models/robot.quarn", "\"/models/meshes/a.obj\""},
        {"models\\robot.quarn", "\"models\\meshes/a.obj\""},
        {"<unknown>", "\"meshes/a.obj\""},
    };
    for (const auto& [sourceId, expected] : cases) {
        auto import = onlyMember<Import>(parse("import @\"meshes/a.obj\"\n", sourceId));
        ASSERT_NE(nullptr, import);
        EXPECT_EQ(TokenType::String, import->getPathToken().type);
        EXPECT_EQ(std::string(expected) + "@1:8", position(import->getPathToken())) << sourceId;

        auto model = onlyMember<ModelDeclaration>(parse("Foo:\n    mesh: @\"meshes/a.obj\"\n", sourceId));
        ASSERT_NE(nullptr, model);
        auto value = model->getMembers()[0]->asVarAssignment()->getValue()->asConstant();
        EXPECT_EQ(TokenType::String, value->getToken().type);
        EXPECT_EQ(expected, value->getToken().lexeme) << sourceId;
    }
}

TEST_F(ParserTest, ParsingGoesOnAfterEveryError) {
    auto document = parse("Foo bar\n    x: 1\nconst\nBaz:\n    y: 1 +\n    z: 2\nQux is\n");
    EXPECT_EQ((std::vector<std::string>{
                  "test.quarn:1:5 Invalid syntax",
                  "test.quarn:3:1 Const qualifier can only be used before a model declaration",
                  "test.quarn:5:11 Invalid expression",
                  "test.quarn:7:8 Expected a model reference",
              }),
              takeErrors());
    // What survives each error: Foo stays although its header is wrong, the lone const yields no
    // member, Baz loses y but keeps z, and Qux stays without its base. That makes three members,
    // with the models in text order.
    ASSERT_EQ(3u, document->getMembers().size());
    EXPECT_EQ("Foo", document->getMembers()[0]->asModelDeclaration()->getName());
    auto baz = document->getMembers()[1]->asModelDeclaration();
    ASSERT_EQ(1u, baz->getMembers().size());
    EXPECT_EQ("z", baz->getMembers()[0]->asVarAssignment()->getTargetSegments()[0].lexeme);
    EXPECT_EQ("Qux", document->getMembers()[2]->asModelDeclaration()->getName());
}

// The lexer reports the semicolon and goes on, so the parser sees 1 followed by 2 and refuses the
// 2 in column 12.
TEST_F(ParserTest, LexicalAndSyntaxErrorsShareTheReporterInTextOrder) {
    parse("Foo:\n    x: 1 ; 2\n");
    EXPECT_EQ((std::vector<std::string>{
                  "test.quarn:2:11 Unexpected character",
                  "test.quarn:2:12 Invalid expression",
              }),
              takeErrors());
}

TEST_F(ParserTest, NestingBeyondTheLimitIsRefusedAtTheTokenThatExceedsIt) {
    // 256 levels are accepted (the operand inside 255 parentheses is the 256th), 257 are not.
    EXPECT_NE(nullptr, parseValue(std::string(255, '(') + "1" + std::string(255, ')')));
    EXPECT_NE(nullptr, parseValue(std::string(256, '[') + std::string(256, ']')));
    // The first bracket is in column 8, so the 257th is in column 8 + 256 = 264, where the error
    // is expected. The 256 brackets before it are accepted as in the line above.
    EXPECT_EQ(nullptr, parseValue(std::string(257, '[') + std::string(257, ']')));
    EXPECT_EQ((std::vector<std::string>{"test.quarn:2:264 Invalid expression"}), takeErrors());

    // A chain of member accesses grows the tree without any recursion while parsing.
    std::string chain = "a";
    for (int i = 0; i < 300; ++i) {
        chain += ".b";
    }
    EXPECT_EQ(nullptr, parseValue(chain));
    // The a counts as one level and each access adds one, so the 256th ".b" would make 257. Its
    // dot is in column 7 + 2 * 256 = 519.
    EXPECT_EQ((std::vector<std::string>{"test.quarn:2:519 Invalid expression"}), takeErrors());
}

TEST_F(ParserTest, NestedBlocksBeyondTheLimitAreRefusedAndSkipped) {
    std::string text = "Foo:\n";
    for (size_t level = 1; level <= 300; ++level) {
        text += std::string(level + 3, ' ') + "a:\n";
    }
    // The x is the content of the innermost block. The "after" is back in column 5, level with the
    // first a, so it is a member of Foo and shows that the skip ends at the right indent.
    text += std::string(304, ' ') + "x: 1\n    after: 2\n";
    auto model = onlyMember<ModelDeclaration>(parse(text));
    // The 257th nested block starts on line 259, at column 262.
    EXPECT_EQ((std::vector<std::string>{"test.quarn:259:262 Invalid expression"}), takeErrors());
    // Without its block every enclosing assignment is left empty and dropped as well.
    ASSERT_NE(nullptr, model);
    ASSERT_EQ(1u, model->getMembers().size());
    EXPECT_EQ("after", model->getMembers()[0]->asVarAssignment()->getTargetSegments()[0].lexeme);
}

TEST_F(ParserTest, TokensWithoutClosingEndOfFileAreParsedWithoutReadingPastThem) {
    // Must exist before the parse, since it is the parse that logs the reads past the last token.
    Testing::LogCapture log;
    ErrorReporter reporter;
    auto document = Parser::parseDocumentFromTokens({Token(TokenType::Identifier, "Foo", 1, 1)}, "hand.quarn", reporter);
    ASSERT_EQ(1u, document->getMembers().size());
    EXPECT_EQ("Foo", document->getMembers()[0]->asModelDeclaration()->getName());
    ASSERT_EQ(1u, reporter.getErrorCount());
    EXPECT_EQ(ErrorCode::UnexpectedEndOfFile, reporter.getErrors()[0]->getErrorCode());
    // How many times the parser looks past the end is left open: there must be at least one such
    // line, and each must carry this text.
    EXPECT_FALSE(log.texts(spdlog::level::err).empty());
    for (const auto& line : log.texts(spdlog::level::err)) {
        EXPECT_EQ("Unexpected end of tokens in hand.quarn", line);
    }

    // No tokens at all give an empty document and not a null one. The reporter is used again here,
    // so its count must be checked before this call.
    EXPECT_TRUE(Parser::parseDocumentFromTokens({}, "empty.quarn", reporter)->getMembers().empty());
}

// Tokens point into the parsed text: a node kept after its document and the text it was parsed
// from are gone must still read its names and literals (the sanitizer build checks the reads).
TEST_F(ParserTest, NodesKeepTheirTextAfterTheDocumentIsReleased) {
    // Declared outside the block so that they outlive both the document and the text.
    std::shared_ptr<ModelDeclaration> model;
    std::shared_ptr<Expression> value;
    {
        std::string text = "Wheel is Base.Body:\n    label is String: \"a label longer than any small string\"\n";
        auto document = parse(text);
        model = onlyMember<ModelDeclaration>(document);
        ASSERT_NE(nullptr, model);
        value = model->getMembers()[0]->asVarAssignment()->getValue();
        // Overwrites the parsed characters before the string is destroyed, so a token that still
        // pointed into it would give wrong text and fail the comparisons below even in a build
        // without the sanitizer.
        text.assign(text.size(), '#');
    }
    EXPECT_EQ("Wheel", model->getName());
    EXPECT_EQ("Base.Body", Node::segmentsAsString(model->getExtendsSegments()));
    EXPECT_EQ("a label longer than any small string", value->asConstant()->asString());
    // Now only the value is left. It must keep its literal readable by itself, without help from
    // the model it came from.
    model.reset();
    EXPECT_EQ("a label longer than any small string", value->asConstant()->asString());
}

}  // namespace
}  // namespace Quarn
