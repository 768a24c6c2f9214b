/*
 * Pins the exact text that NodeToStringVisitor writes for syntax trees. Small helpers build the
 * trees by hand, so a test can choose names and operator nestings freely; print() sends a tree
 * through a fresh printer and returns the text for comparison. Some tests also parse printed text
 * and print the result again, which ties layout, parentheses and backtick quoting to what the
 * parser accepts. The last tests turn to sorting and to the stream, indentation and start depth
 * that print() leaves at their defaults.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "quarn/lang/Annotation.h"
#include "quarn/lang/Array.h"
#include "quarn/lang/BinaryOp.h"
#include "quarn/lang/Call.h"
#include "quarn/lang/Constant.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/Import.h"
#include "quarn/lang/Indexing.h"
#include "quarn/lang/MemberAccess.h"
#include "quarn/lang/MethodDeclaration.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/NodeToStringVisitor.h"
#include "quarn/lang/OperatorOverload.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/Parser.h"
#include "quarn/lang/Parameter.h"
#include "quarn/lang/PrimitiveType.h"
#include "quarn/lang/Unary.h"
#include "quarn/lang/VarAssignment.h"
#include "quarn/lang/VarDeclaration.h"
#include "support/LogCapture.h"

// A namespace of its own: its helpers' short names recur in other sources of this area, with
// which it may compile in one batch (QUARN_UNITY_BUILD).
namespace Quarn::NodeToStringVisitorTests {
namespace {

using ExpressionPtr = std::shared_ptr<Expression>;
using Members = std::vector<std::shared_ptr<Node>>;
using Annotations = std::vector<std::shared_ptr<Annotation>>;
using Nested = std::vector<std::shared_ptr<VarAssignment>>;

// --- tree building ---

Token id(const std::string& name) {
    // The name is taken as it is, with no check against keywords or the rules for identifiers:
    // id("is") and id("a b") are Identifier tokens too, which the quoting tests rely on.
    return Token(TokenType::Identifier, name, 0, 0);
}

// Makes one token per dotted part. A dot inside a part belongs to the name: {"a", "b"} prints as
// a.b, whereas {"a.b"} is a single name and prints in backticks.
std::vector<Token> segments(std::initializer_list<const char*> names) {
    std::vector<Token> tokens;
    for (const char* name : names) {
        tokens.push_back(id(name));
    }
    return tokens;
}

Token op(TokenType type, const char* text) {
    return Token(type, text, 0, 0);
}

// An Identifier token makes the constant a name, so name("true") is something called true and not
// the literal, which the tests make with Token::Keyword.
ExpressionPtr name(const std::string& text) {
    return Constant::create(id(text));
}

ExpressionPtr number(const char* lexeme) {
    return Constant::create(Token(TokenType::Number, lexeme, 0, 0));
}

ExpressionPtr string(const char* lexemeWithQuotes) {
    return Constant::create(Token(TokenType::String, lexemeWithQuotes, 0, 0));
}

ExpressionPtr binary(ExpressionPtr lhs, const char* text, ExpressionPtr rhs) {
    static const std::map<std::string, TokenType> kTypes = {
        {"+", TokenType::Plus}, {"-", TokenType::Minus}, {"*", TokenType::Star}, {"/", TokenType::Slash}};
    // at() throws std::out_of_range for an operator text outside the table, so a new operator
    // needs an entry there before a test can use it.
    return BinaryOp::create(std::move(lhs), std::move(rhs), op(kTypes.at(text), text));
}

ExpressionPtr neg(ExpressionPtr operand) {
    return Unary::create(op(TokenType::Minus, "-"), std::move(operand));
}

ExpressionPtr member(ExpressionPtr receiver, const std::string& text) {
    return MemberAccess::create(std::move(receiver), id(text));
}

ExpressionPtr call(ExpressionPtr receiver, std::vector<ExpressionPtr> arguments = {}) {
    return Call::create(std::move(receiver), std::move(arguments));
}

ExpressionPtr array(std::vector<ExpressionPtr> elements = {}) {
    return Array::create(std::move(elements), Token::None(), Token::None());
}

// Modifier and type stay empty, as in `radius: 0.5`. The value may be null when a nested block
// stands in for it, and both may be given. create() takes the annotations before the nested block,
// the reverse of the order here.
std::shared_ptr<VarAssignment> assignment(std::vector<Token> target, ExpressionPtr value,
                                          Nested nested = {}, Annotations annotations = {}) {
    return VarAssignment::create(std::move(target), Token::None(), {}, std::move(annotations), std::move(nested),
                                 std::move(value));
}

std::shared_ptr<VarAssignment> declaration(std::vector<Token> target, TokenType modifier,
                                           std::vector<Token> type, ExpressionPtr value = nullptr,
                                           Nested nested = {}) {
    return VarAssignment::create(std::move(target), Token::Keyword(modifier), std::move(type), {}, std::move(nested),
                                 std::move(value));
}

// The two empty tokens are the places of the qualifier and of `external`; a test that needs
// `const` or `external` calls ModelDeclaration::create itself. An empty base leaves out the `is`
// part.
std::shared_ptr<ModelDeclaration> model(const std::string& modelName, std::vector<Token> base,
                                        Members members = {}, Annotations annotations = {}) {
    return ModelDeclaration::create(Token::None(), id(modelName), Token::None(), std::move(base),
                                    std::move(annotations), std::move(members));
}

std::shared_ptr<Annotation> annotation(const std::string& key, ExpressionPtr value) {
    return Annotation::create(id(key), std::move(value));
}

// A reported problem fails the test but does not stop it, so the text is still compared. Trees
// with a name that cannot be written need a printer of their own instead of this helper.
std::string print(const std::shared_ptr<Node>& node) {
    NodeToStringVisitor printer;
    node->accept(printer);
    EXPECT_FALSE(printer.hasProblems());
    return printer.getString();
}

// The model Wheel whose printed form is the reference layout of the printer.
std::shared_ptr<Document> wheelDocument() {
    auto wheel = ModelDeclaration::create(
        Token::Keyword(TokenType::Const), id("Wheel"), Token::None(),
        segments({"Physics3D", "Bodies", "RigidBody"}), {annotation("color", string("\"red\""))},
        {assignment(segments({"radius"}), number("0.5")),
         declaration(segments({"hub"}), TokenType::Is, segments({"Hub"}), nullptr,
                     {assignment(segments({"mass"}), number("2"))}),
         MethodDeclaration::create(Token::Keyword(TokenType::Static), id("area"),
                                   {Parameter::create(id("r"), segments({"Real"}))},
                                   segments({"Real"}))});
    return Document::create("wheel.quarn", {wheel});
}

// Four spaces per level. The first empty line ends the nested block of `hub`, the last ends the
// model; `radius` and the method have no block and add no empty line of their own.
const char* const kWheelText =
    "const Wheel is Physics3D.Bodies.RigidBody:\n"
    "    .color: \"red\"\n"
    "    radius: 0.5\n"
    "    hub is Hub:\n"
    "        mass: 2\n"
    "\n"
    "    static fn area(r: Real) -> Real\n"
    "\n";

// --- layout ---

TEST(NodeToStringVisitor, PrintsTheWheelModelLineByLine) {
    EXPECT_EQ(print(wheelDocument()), kWheelText);
}

// Parses text that must be free of errors.
std::shared_ptr<Document> parse(const std::string& text) {
    // Errors fail the test with the text in the message, yet the document is still returned, so a
    // caller that reads into it checks the member count first.
    ErrorReporter reporter;
    auto document = Parser::parseDocument(text, "test.quarn", reporter);
    EXPECT_EQ(reporter.getErrorCount(), 0u) << text;
    return document;
}

// The expected text doubles as parser input, which shows that the layout is valid source. The
// second source has other indentation widths and a comma after the last parameter, and must still
// print the same.
TEST(NodeToStringVisitor, PrintsTheWheelModelFromItsSourceText) {
    EXPECT_EQ(print(parse(kWheelText)), kWheelText);
    // Comments, alignment and the place of annotations in the source do not show.
    EXPECT_EQ(print(parse("# a wheel\n"
                          "const   Wheel is Physics3D . Bodies.RigidBody:   # base\n"
                          "  radius: 0.5\n"
                          "  hub is Hub:\n"
                          "          mass: 2\n"
                          "  static fn area(r: Real,) -> Real\n"
                          "  .color: \"red\"\n")),
              kWheelText);
}

TEST(NodeToStringVisitor, WritesDeclarationsInTheirLayout) {
    struct Case {
        const char* what;
        std::shared_ptr<Node> node;
        std::string expected;
    };
    // A block ends with an empty line at its own depth: in the nested case `x: 1` is followed by
    // one for `pos` and one for `M`, hence three line breaks. With both block and value, the `: 1`
    // line closes the block and no empty line follows. Type tokens get a dot between names but
    // none before a bracket, so Real, [ and ] give Real[].
    const Case cases[] = {
        {"model without body: no colon, then an empty line", model("M", segments({"B"})),
         "M is B\n\n"},
        {"model without base and body", model("M", {}), "M\n\n"},
        {"external base, annotation only",
         ModelDeclaration::create(Token::None(), id("M"), Token::Keyword(TokenType::External),
                                  segments({"a", "B"}), {annotation("scale", neg(number("1.5")))}, {}),
         "M is external a.B:\n    .scale: -1.5\n\n"},
        {"annotations before members at every level",
         model("M", {}, {assignment(segments({"pos"}), nullptr,
                                    {assignment(segments({"x"}), number("1"))},
                                    {annotation("doc", string("\"d\""))})},
               {annotation("a", Constant::create(Token::Keyword(TokenType::True)))}),
         "M:\n    .a: true\n    pos:\n        .doc: \"d\"\n        x: 1\n\n\n"},
        {"assignment with a block and a value: the value on its own line",
         assignment(segments({"a"}), number("1"), {assignment(segments({"b"}), number("2"))}),
         "a:\n    b: 2\n: 1\n"},
        {"dotted target, becomes and array type",
         declaration(segments({"a", "b"}), TokenType::Becomes,
                     {id("Real"), op(TokenType::LeftBracket, "["), op(TokenType::RightBracket, "]")}),
         "a.b becomes Real[]\n"},
        {"root declaration with value", declaration(segments({"x"}), TokenType::Is, segments({"Real"}),
                                                    number("5")),
         "x is Real: 5\n"},
        {"method without qualifier and return type",
         MethodDeclaration::create(Token::None(), id("onInit"), {}, {}), "fn onInit()\n"},
        {"operator overload",
         OperatorOverload::create(op(TokenType::Star, "*"),
                                  {Parameter::create(id("q"), segments({"Math", "Quat"})),
                                   Parameter::create(id("s"), segments({"Real"}))},
                                  segments({"Math", "Quat"})),
         "operator *(q: Math.Quat, s: Real) -> Math.Quat\n"},
        {"imports and variable declarations print nothing",
         Document::create("d", {Import::create(Token(TokenType::String, "\"robot.urdf\"", 0, 0), {}, {}),
                                VarDeclaration::create(id("v"), Token::Keyword(TokenType::Is),
                                                       Token::None(), segments({"Real"}), number("1")),
                                model("M", {})}),
         "M\n\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(print(c.node), c.expected) << c.what;
    }
}

TEST(NodeToStringVisitor, PrintsPrimitiveTypesByKind) {
    struct Case {
        PrimitiveTypeType kind;
        const char* expected;
    };
    // The cast yields a value outside the four named kinds; it prints as a placeholder and does
    // not count as a problem.
    const Case cases[] = {
        {PrimitiveTypeType::Real, "Real"},
        {PrimitiveTypeType::Int, "Int"},
        {PrimitiveTypeType::Bool, "Bool"},
        {PrimitiveTypeType::String, "String"},
        {static_cast<PrimitiveTypeType>(7), "<Unknown primitive type>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(print(PrimitiveType::create(c.kind)), c.expected);
    }
}

// --- expressions ---

TEST(NodeToStringVisitor, ParenthesizesWhereThePrecedenceNeedsIt) {
    struct Case {
        ExpressionPtr expression;
        const char* expected;
    };
    auto a = [] { return name("a"); };
    auto b = [] { return name("b"); };
    auto c = [] { return name("c"); };
    // Operators group to the left, so a right operand of equal rank keeps its parentheses, even
    // under plus: a + (b + c) would otherwise read as (a + b) + c. A left operand of equal rank
    // needs none. A minus sign binds tighter than * and looser than member access, call and
    // indexing: -a.b negates a.b, while (-a).b needs the parentheses. A number as receiver is
    // wrapped, because a dot right after its digits can look like a decimal point.
    const Case cases[] = {
        {binary(binary(number("1"), "+", number("2")), "*", number("3")), "(1 + 2) * 3"},
        {binary(number("1"), "+", binary(number("2"), "*", number("3"))), "1 + 2 * 3"},
        {binary(a(), "-", binary(b(), "-", c())), "a - (b - c)"},
        {binary(binary(a(), "-", b()), "-", c()), "a - b - c"},
        {binary(a(), "+", binary(b(), "+", c())), "a + (b + c)"},
        {binary(a(), "/", binary(b(), "*", c())), "a / (b * c)"},
        {binary(binary(a(), "/", b()), "*", c()), "a / b * c"},
        {binary(a(), "*", binary(b(), "-", c())), "a * (b - c)"},
        {neg(number("4")), "-4"},
        {neg(binary(a(), "+", b())), "-(a + b)"},
        {neg(binary(a(), "*", b())), "-(a * b)"},
        {binary(neg(number("2")), "*", number("3")), "-2 * 3"},
        {binary(a(), "-", neg(b())), "a - -b"},
        {neg(neg(a())), "--a"},
        {neg(member(a(), "b")), "-a.b"},
        {member(neg(a()), "b"), "(-a).b"},
        {member(binary(a(), "+", b()), "c"), "(a + b).c"},
        {call(binary(a(), "*", b())), "(a * b)()"},
        {Indexing::create(neg(a()), number("0")), "(-a)[0]"},
        {member(number("1"), "x"), "(1).x"},
        {member(string("\"s\""), "x"), "\"s\".x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(print(c.expression), c.expected);
    }
}

TEST(NodeToStringVisitor, WritesCallsIndexingsAndArrays) {
    struct Case {
        ExpressionPtr expression;
        const char* expected;
    };
    // Number and string lexemes come out unchanged, 2.5e-3 included, and the line break inside the
    // multiline string is written as it stands, with no indentation added to the second line.
    const Case cases[] = {
        {Indexing::create(call(member(name("Math"), "sqrt"), {name("x")}), number("0")),
         "Math.sqrt(x)[0]"},
        {call(name("f")), "f()"},
        {call(member(name("v"), "add"), {number("1"), number("2.5e-3")}), "v.add(1, 2.5e-3)"},
        {array(), "[]"},
        {array({number("1"), string("\"s\""), Constant::create(Token::Keyword(TokenType::False))}),
         "[1, \"s\", false]"},
        {Constant::create(Token(TokenType::MultilineString, "\"\"\"two\nlines\"\"\"", 0, 0)),
         "\"\"\"two\nlines\"\"\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(print(c.expression), c.expected);
    }
}

// Printed text parses back to the same tree: printing that tree again gives the same text.
TEST(NodeToStringVisitor, PrintedExpressionsReadBackAsTheSameTree) {
    auto a = [] { return name("a"); };
    auto b = [] { return name("b"); };
    const ExpressionPtr values[] = {
        binary(binary(number("1"), "+", number("2")), "*", number("3")),
        binary(a(), "-", binary(b(), "-", name("c"))),
        binary(binary(a(), "-", b()), "-", name("c")),
        binary(a(), "/", binary(b(), "/", name("c"))),
        neg(binary(a(), "+", b())),
        binary(neg(number("2")), "*", neg(number("3"))),
        member(neg(a()), "b"),
        neg(member(a(), "b")),
        call(member(binary(a(), "+", b()), "length")),
        Indexing::create(call(member(name("Math"), "sqrt"), {name("x")}), number("0")),
        member(number("1"), "x"),
        member(number(".5"), "x"),
        array({array(), number("1e-3"), string("\"s\"")}),
        member(name("true"), "is"),
        name("my part"),
    };
    for (const auto& value : values) {
        const std::string text = print(Document::create("d", {model("M", {}, {assignment(segments({"x"}), value)})}));
        // Text is compared, not tree structure, so the exact strings of the parentheses test above
        // remain needed: a - (b - c) written as a - b - c would also come back as the same text.
        EXPECT_EQ(print(parse(text)), text);
    }
}

// --- names ---

TEST(NodeToStringVisitor, QuotesNamesThatAreNoPlainIdentifiers) {
    struct Case {
        const char* lexeme;
        const char* expected;
    };
    // Plain means ASCII letters, digits and underscore, with no digit first. Keywords are matched
    // with case, so `is` needs backticks and `Is` does not. A dot must be quoted, or it would
    // split the name into two segments.
    const Case cases[] = {
        {"wheel_1", "wheel_1"},
        {"_x", "_x"},
        {"my-part", "`my-part`"},
        {"two words", "`two words`"},
        {"a.b", "`a.b`"},
        {"1st", "`1st`"},
        {"is", "`is`"},
        {"true", "`true`"},
        {"import", "`import`"},
        {"Is", "Is"},
        {"x+y", "`x+y`"},
        {"caf\xc3\xa9", "`caf\xc3\xa9`"},
    };
    for (const auto& c : cases) {
        NodeToStringVisitor printer;
        EXPECT_EQ(printer.identifierToString(id(c.lexeme)), c.expected) << c.lexeme;
        EXPECT_FALSE(printer.hasProblems());
    }
}

TEST(NodeToStringVisitor, QuotesNamesWhereverTheyStand) {
    // Quoting works on single segments and leaves the dot outside the backticks, as in `a-b`.C.
    // The tree puts such names in the header, annotation key, target, value, method and parameter,
    // since a place that wrote its token directly would give text that reads differently.
    auto part = model("my-part", segments({"a-b", "C"}),
                      {assignment(segments({"wheel-1", "x"}), member(name("my-part"), "is")),
                       MethodDeclaration::create(Token::None(), id("fn"),
                                                 {Parameter::create(id("as"), segments({"Real"}))}, {})},
                      {annotation("my key", number("1"))});
    EXPECT_EQ(print(part),
              "`my-part` is `a-b`.C:\n"
              "    .`my key`: 1\n"
              "    `wheel-1`.x: `my-part`.`is`\n"
              "    fn `fn`(`as`: Real)\n"
              "\n");
}

TEST(NodeToStringVisitor, ReportsNamesItCannotWrite) {
    struct Case {
        std::string lexeme;
        const char* reason;
    };
    // Backticks cannot help these: an empty name leaves nothing to quote, an inner backtick would
    // end the quoted name early, and a line break would split the line.
    const Case cases[] = {
        {"", "is empty"},
        {"a`b", "contains a backtick"},
        {"a\nb", "contains a line break"},
    };
    for (const auto& c : cases) {
        // Made before the printer runs and anew for each case, so that the check below sees
        // exactly the one message of this case.
        Testing::LogCapture log;
        const Token bad(TokenType::Identifier, c.lexeme, 3, 7);
        auto m = model("M", {}, {VarAssignment::create({bad}, Token::None(), {}, {}, {}, number("1"))});
        NodeToStringVisitor printer;
        // accept is called directly because print() would fail on the problem expected here. The
        // printer goes on after the bad name: colon and value are still written.
        m->accept(printer);
        EXPECT_EQ(printer.getString(), "M:\n    : 1\n\n") << "the name is left out";
        EXPECT_EQ(printer.getProblems(), (std::vector<NodeToStringVisitor::Problem>{{bad, c.reason}}));
        EXPECT_EQ(log.texts(spdlog::level::err),
                  std::vector<std::string>{"Cannot write the name at 3:7 as model text: it " +
                                           std::string(c.reason)});
    }
}

TEST(NodeToStringVisitor, QuotedNamesReadBackAsTheSameNames) {
    auto tree = model("const", segments({"is", "a b"}),
                      {declaration({id("x-1"), id("as")}, TokenType::Becomes, segments({"fn", "c.d"}),
                                   name("false")),
                       MethodDeclaration::create(Token::None(), id("1"), {Parameter::create(id("static"), segments({"Real"}))}, {})},
                      {annotation("my key", number("1"))});
    const std::string text = print(tree);
    auto reparsed = parse(text);
    // ASSERT and not EXPECT: the lines below index the members and use the cast result, so the
    // test has to stop here when there are none.
    ASSERT_EQ(reparsed->getMembers().size(), 1u);
    auto m = reparsed->getMembers()[0]->asModelDeclaration();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->getName(), "const");
    EXPECT_EQ(m->extendsSegmentsAsString(), "is.a b");
    EXPECT_EQ(print(reparsed), text);
}

// --- member order ---

TEST(NodeToStringVisitor, SortedOrderPutsMethodsFirstAndKeepsAnnotations) {
    // Both levels are given out of order: b before a, and z before y inside a. The method stands
    // last, and the annotations run z, y, so keeping their order differs visibly from sorting
    // them.
    auto m = model("M", {},
                   {assignment(segments({"b"}), number("1")),
                    assignment(segments({"a"}), nullptr,
                               {assignment(segments({"z"}), number("1")),
                                assignment(segments({"y"}), number("2"))}),
                    MethodDeclaration::create(Token::None(), id("f"), {}, {})},
                   {annotation("z", number("1")), annotation("y", number("2"))});
    std::ostringstream out;
    NodeToStringVisitor printer(out, "    ", 0, NodeToStringVisitor::MemberOrder::Sorted);
    m->accept(printer);
    EXPECT_EQ(out.str(),
              "M:\n"
              "    .z: 1\n"
              "    .y: 2\n"
              "    fn f()\n"
              "    a:\n"
              "        y: 2\n"
              "        z: 1\n"
              "\n"
              "    b: 1\n"
              "\n");
    EXPECT_EQ(printer.getString(), "") << "the text went to the caller's stream";
}

TEST(NodeToStringVisitor, SortKeysCompareAsSignedBytesWithPrefixesFirst) {
    auto valued = [](std::vector<Token> target) { return assignment(std::move(target), number("1")); };
    const auto cafe = valued(segments({"cafe"}));
    const auto cafeAccent = valued(segments({"caf\xc3\xa9"}));  // 0xc3 is negative as a signed byte
    const auto aDotB = valued(segments({"a", "b"}));
    const auto aUnderscoreB = valued(segments({"a_b"}));
    const auto a = valued(segments({"a"}));
    // Keys compare byte by byte. a is a prefix of the next two and comes first; a.b precedes a_b
    // since '.' is 0x2e and '_' is 0x5f. In the fourth byte 0xc3 counts as -61, below 'e' at 101,
    // so the accented name precedes cafe; as unsigned bytes, 195 against 101, it would follow.
    EXPECT_EQ(NodeToStringVisitor::sortMembers(Nested{cafe, cafeAccent, aUnderscoreB, aDotB, a}),
              (Nested{a, aDotB, aUnderscoreB, cafeAccent, cafe}));

    // Comparing vectors of shared_ptr compares addresses, so the check below demands these same
    // nodes in order, not equal copies.
    const std::shared_ptr<Node> f = MethodDeclaration::create(Token::None(), id("f"), {}, {});
    const std::shared_ptr<Node> g = MethodDeclaration::create(Token::None(), id("g"), {}, {});
    const std::shared_ptr<Node> star = OperatorOverload::create(op(TokenType::Star, "*"), {}, {});
    const std::shared_ptr<Node> upperM = model("M", {});
    const std::shared_ptr<Node> v = VarDeclaration::create(id("v"), Token::None(), Token::None(), {}, {});
    // g stays ahead of f although it is later in the alphabet, so equal keys must not be
    // reordered. The overload stood between them and comes out after both, so its key is not
    // empty. M precedes a because capitals have lower byte values, 0x4d against 0x61.
    EXPECT_EQ(NodeToStringVisitor::sortMembers(Members{v, a, upperM, g, star, f}),
              (Members{g, f, star, upperM, a, v}))
        << "methods have the empty key and keep their order";
}

TEST(NodeToStringVisitor, StartsAtTheGivenDepthWithTheGivenUnit) {
    std::ostringstream out;
    NodeToStringVisitor printer(out, "\t", 1);
    // At depth 1 the model line gets one tab and its member two; the empty line that ends the
    // block gets none.
    model("M", {}, {assignment(segments({"x"}), number("1"))})->accept(printer);
    EXPECT_EQ(out.str(), "\tM:\n\t\tx: 1\n\n");
}

}  // namespace
}  // namespace Quarn::NodeToStringVisitorTests
