/*
 * Checks how annotations and imports read their tokens and how they relate to the document, model
 * or declaration that owns them. Small helpers build constant and negated expressions and wrap
 * them in an annotation; the value tests then run tables of such expressions through the queries
 * and conversions. Conversions may throw, so their result or exception is first turned into text,
 * which lets one table column hold both. The remaining tests set owners and types by hand and look
 * at what is left after unbind().
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <stdexcept>

#include "quarn/lang/Annotation.h"
#include "quarn/lang/Constant.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/Import.h"
#include "quarn/lang/MemberAccess.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/PrimitiveType.h"
#include "quarn/lang/Unary.h"
#include "quarn/lang/VarAssignment.h"

namespace Quarn {
namespace {

std::shared_ptr<Expression> constant(TokenType type, const std::string& lexeme) {
    return Constant::create(Token(type, lexeme, 4, 12));
}

// The operand may be null; the tables use that for a negation of nothing.
std::shared_ptr<Expression> negated(std::shared_ptr<Expression> operand) {
    return Unary::create(Token(TokenType::Minus, "-", 4, 11), std::move(operand));
}

std::shared_ptr<Annotation> annotationOf(std::shared_ptr<Expression> value) {
    return Annotation::create(Token(TokenType::Identifier, "kyn_relaxation_time", 4, 6),
                              std::move(value));
}

// What a conversion gives, as the reader sees it: the value, or the exception and its text.
std::string outcome(const std::function<std::string()>& convert) {
    // The three exception types do not derive from one another, so the order of the handlers makes
    // no difference. Any other exception type leaves this function and fails the test. The text
    // "stod" expected in the table is what libstdc++ reports when std::stod fails.
    try {
        return convert();
    } catch (const std::out_of_range& e) {
        return std::string("out_of_range: ") + e.what();
    } catch (const std::invalid_argument& e) {
        return std::string("invalid_argument: ") + e.what();
    } catch (const std::runtime_error& e) {
        return std::string("runtime_error: ") + e.what();
    }
}

std::string realOutcome(const Annotation& annotation) {
    // With "{}", fmt writes the shortest text that reads back as the same double, so "3." is
    // expected as 3 and "1e-3" as 0.001.
    return outcome([&] { return fmt::format("{}", annotation.asReal()); });
}

std::string stringOutcome(const Annotation& annotation) {
    // The added quotes keep an empty result, shown as \"\", apart from an exception's text.
    return outcome([&] { return "\"" + annotation.asString() + "\""; });
}

// The message contains the letters xxx literally, whichever token was refused, so one constant
// serves all rows.
const std::string notANumber = "runtime_error: token xxx was not a number";
const std::string notAString = "runtime_error: token xxx was not a string";

TEST(AnnotationValueTest, QueriesAndConversionsFollowTheValueExpression) {
    // One row gives the value, the four queries in the order true, false, number, string, and then
    // the expected outcomes of asReal() and asString().
    struct Case {
        std::string what;
        std::shared_ptr<Expression> value;
        bool isTrue, isFalse, isNumber, isString;
        std::string asReal, asString;
    };
    // Three rules run through the rows. A constant that is no string gives an empty asString(),
    // while a negation, a member access or a missing value throws. A minus is followed only to a
    // number token: a negated string or a negated true answers no to each query. isNumber() goes
    // by the kind of token, so it also holds for abc and 1e999, and asReal() may still throw after
    // it said yes. Note that inf is refused, although std::stod by itself would read it as
    // infinity.
    const Case cases[] = {
        {"-2.5", negated(constant(TokenType::Number, "2.5")), false, false, true, false, "-2.5",
         notAString},
        {"12", constant(TokenType::Number, "12"), false, false, true, false, "12", "\"\""},
        {".5", constant(TokenType::Number, ".5"), false, false, true, false, "0.5", "\"\""},
        {"3.", constant(TokenType::Number, "3."), false, false, true, false, "3", "\"\""},
        {"1e-3", constant(TokenType::Number, "1e-3"), false, false, true, false, "0.001", "\"\""},
        {"1e999", constant(TokenType::Number, "1e999"), false, false, true, false,
         "out_of_range: stod", "\"\""},
        {"-1e999", negated(constant(TokenType::Number, "1e999")), false, false, true, false,
         "out_of_range: stod", notAString},
        {"1e-999", constant(TokenType::Number, "1e-999"), false, false, true, false,
         "out_of_range: stod", "\"\""},
        // Only the leading number of a lexeme counts; a lexeme without one is no number.
        {"2.5e", constant(TokenType::Number, "2.5e"), false, false, true, false, "2.5", "\"\""},
        {"number token abc", constant(TokenType::Number, "abc"), false, false, true, false,
         "invalid_argument: stod", "\"\""},
        {"number token inf", constant(TokenType::Number, "inf"), false, false, true, false,
         "invalid_argument: stod", "\"\""},
        {"true", constant(TokenType::True, "true"), true, false, false, false, notANumber, "\"\""},
        {"false", constant(TokenType::False, "false"), false, true, false, false, notANumber,
         "\"\""},
        {"string Box", constant(TokenType::String, "\"Box\""), false, false, false, true, notANumber,
         "\"Box\""},
        {"string 12", constant(TokenType::String, "\"12\""), false, false, false, true, notANumber,
         "\"12\""},
        {"multiline", constant(TokenType::MultilineString, "\"\"\"first\n  second\"\"\""), false,
         false, false, true, notANumber, "\"first\n  second\""},
        {"at-string", constant(TokenType::AtString, "@mesh.stl"), false, false, false, false,
         notANumber, "\"\""},
        {"identifier", constant(TokenType::Identifier, "Box"), false, false, false, false,
         notANumber, "\"\""},
        {"negated string", negated(constant(TokenType::String, "\"1\"")), false, false, false,
         false, notANumber, notAString},
        {"negated true", negated(constant(TokenType::True, "true")), false, false, false, false,
         notANumber, notAString},
        {"negation of nothing", negated(nullptr), false, false, false, false, notANumber,
         notAString},
        {"member access", MemberAccess::create(constant(TokenType::Identifier, "a"),
                                               Token(TokenType::Identifier, "b", 4, 14)),
         false, false, false, false, notANumber, notAString},
        {"missing value", nullptr, false, false, false, false, notANumber, notAString},
    };
    for (const auto& c : cases) {
        auto annotation = annotationOf(c.value);
        EXPECT_EQ(annotation->isTrue(), c.isTrue) << c.what;
        EXPECT_EQ(annotation->isFalse(), c.isFalse) << c.what;
        EXPECT_EQ(annotation->isNumber(), c.isNumber) << c.what;
        EXPECT_EQ(annotation->isString(), c.isString) << c.what;
        // Since the outcome is text, a row that throws is compared like the others and the loop
        // goes on to the next.
        EXPECT_EQ(realOutcome(*annotation), c.asReal) << c.what;
        EXPECT_EQ(stringOutcome(*annotation), c.asString) << c.what;
    }
}

TEST(AnnotationValueTest, StringComparisons) {
    // `exact` is the expected answer of isString(text), `caseInsensitive` that of
    // isStringCaseInsensitive(text).
    struct Case {
        std::shared_ptr<Expression> value;
        std::string text;
        bool exact, caseInsensitive;
    };
    // The whole text has to match: for "Box", both the shorter "bo" and the longer "boxes" fail,
    // even without regard to case. The empty text matches only a literal that is a pair of quotes.
    // The last row has an empty lexeme, from which two quote characters cannot be taken away.
    const Case cases[] = {
        {constant(TokenType::String, "\"Box\""), "Box", true, true},
        {constant(TokenType::String, "\"Box\""), "box", false, true},
        {constant(TokenType::String, "\"Box\""), "BOX", false, true},
        {constant(TokenType::String, "\"Box\""), "bo", false, false},
        {constant(TokenType::String, "\"Box\""), "boxes", false, false},
        {constant(TokenType::String, "\"Box\""), "", false, false},
        {constant(TokenType::String, "\"\""), "", true, true},
        {constant(TokenType::String, "\"a_1\""), "A_1", false, true},
        // Only one-line string literals are compared.
        {constant(TokenType::MultilineString, "\"\"\"Box\"\"\""), "Box", false, false},
        {constant(TokenType::MultilineString, "\"\"\"\"\"\""), "", false, false},
        {constant(TokenType::AtString, "@Box"), "Box", false, false},
        {constant(TokenType::Identifier, "Box"), "Box", false, false},
        {negated(constant(TokenType::String, "\"Box\"")), "Box", false, false},
        {nullptr, "", false, false},
        // A string token without room for its quotes matches nothing and does not throw.
        {constant(TokenType::String, ""), "", false, false},
    };
    for (const auto& c : cases) {
        auto annotation = annotationOf(c.value);
        // The missing value has no token to name, so the label needs the null check.
        const std::string what = c.value ? c.value->getFirstToken().lexeme + " vs " + c.text : "none";
        EXPECT_EQ(annotation->isString(c.text), c.exact) << what;
        EXPECT_EQ(annotation->isStringCaseInsensitive(c.text), c.caseInsensitive) << what;
    }
}

TEST(AnnotationTest, CreateKeepsTheIdentifierTokenAndValue) {
    auto value = constant(TokenType::True, "true");
    auto annotation = Annotation::create(Token(TokenType::Identifier, "uuid", 7, 9), value);
    EXPECT_EQ(annotation->getIdentifier(), Token(TokenType::Identifier, "uuid", 7, 9));
    // Compares pointers: the annotation holds the very expression it was given, not a copy.
    EXPECT_EQ(annotation->getValue(), value);
    // Creating an annotation sets no owner; each of the three has to be set separately.
    EXPECT_EQ(annotation->getOwningDocument(), nullptr);
    EXPECT_EQ(annotation->getOwningModel(), nullptr);
    EXPECT_EQ(annotation->getOwningDeclaration(), nullptr);
}

TEST(AnnotationTest, SourceIdPrefersDocumentThenModelThenDeclaration) {
    // The three documents have different names, so the returned id shows which owner it was taken
    // from.
    auto ownDocument = Document::create("own.quarn", {});
    auto modelDocument = Document::create("model.quarn", {});
    auto declarationDocument = Document::create("declaration.quarn", {});
    auto model = ModelDeclaration::create(Token::None(), Token(TokenType::Identifier, "M", 1, 1),
                                          Token::None(), {}, {}, {});
    // A model and a declaration have no name of their own in this lookup; they pass on that of the
    // document that owns them.
    model->setOwningDocument(modelDocument);
    auto declaration = VarAssignment::create({Token(TokenType::Identifier, "x", 2, 5)},
                                             Token::None(), {}, {}, {}, nullptr);
    declaration->setOwningDocument(declarationDocument);

    // The flags say which owners are set on the annotation, and `expected` is the id that must
    // win.
    struct Case {
        bool document, model, declaration;
        std::string expected;
    };
    // The first three rows take away the preferred owner one at a time, so the id moves from own
    // to model to declaration. With no owner the id is empty, not an error.
    const Case cases[] = {
        {true, true, true, "own.quarn"},      {false, true, true, "model.quarn"},
        {false, false, true, "declaration.quarn"}, {false, false, false, ""},
        {true, false, false, "own.quarn"},
    };
    for (const auto& c : cases) {
        // Made anew for each row, so that owners set for an earlier row cannot answer for this
        // one.
        auto annotation = annotationOf(constant(TokenType::True, "true"));
        if (c.document) annotation->setOwningDocument(ownDocument);
        if (c.model) annotation->setOwningModel(model);
        if (c.declaration) annotation->setOwningDeclaration(declaration);
        EXPECT_EQ(annotation->getSourceIdOrDefault(), c.expected);
    }
    model->unbind();
    declaration->unbind();
}

// Unbinding an annotation unbinds its value but leaves the owners in place, so an unbound
// annotation can still tell where it came from.
TEST(AnnotationTest, UnbindUnbindsTheValueAndKeepsTheOwners) {
    auto document = Document::create("robot.quarn", {});
    auto model = ModelDeclaration::create(Token::None(), Token(TokenType::Identifier, "Robot", 1, 1),
                                          Token::None(), {}, {}, {});
    auto value = negated(constant(TokenType::Number, "2"));
    auto annotation = annotationOf(value);
    // Links are made in both directions: the document holds the model and the model the
    // annotation, while the annotation is told its owners separately below.
    model->appendToAnnotations(annotation);
    document->appendToMembers(model);
    annotation->setOwningDocument(document);
    annotation->setOwningModel(model);
    // Types are set by hand on both the negation and its operand, so that there is something for
    // unbinding to clear at each level.
    value->setType(PrimitiveType::create(PrimitiveTypeType::Int));
    value->asUnary()->getOperand()->setType(PrimitiveType::create(PrimitiveTypeType::Int));

    // Called on the document only: the call has to pass through the model and the annotation to
    // the value, and from there to the operand.
    document->unbind();

    EXPECT_EQ(value->getType(), nullptr);
    EXPECT_EQ(value->asUnary()->getOperand()->getType(), nullptr);
    EXPECT_EQ(annotation->getOwningDocument(), document);
    EXPECT_EQ(annotation->getOwningModel(), model);
    EXPECT_EQ(annotation->getSourceIdOrDefault(), "robot.quarn");
    // Reading the number needs only the tokens, so it still works after the types are gone: 2 with
    // the minus applied.
    EXPECT_EQ(annotation->asReal(), -2.0);
}

TEST(ImportTest, PathDropsTheQuotesOfAStringToken) {
    struct Case {
        Token path;
        std::string expected;
    };
    // Quotes are dropped only from string tokens; identifiers and at-strings come back whole,
    // including the @. A lone quote and an empty lexeme are too short to hold a pair and give an
    // empty path.
    const Case cases[] = {
        {Token(TokenType::String, "\"robot.urdf\"", 1, 8), "robot.urdf"},
        {Token(TokenType::String, "\"\"", 1, 8), ""},
        {Token(TokenType::String, "\"", 1, 8), ""},
        {Token(TokenType::String, "", 1, 8), ""},
        {Token(TokenType::Identifier, "robot", 1, 8), "robot"},
        {Token(TokenType::AtString, "@robot.urdf", 1, 8), "@robot.urdf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Import::create(c.path, {}, {})->getPath(), c.expected) << c.path.lexeme;
    }
}

TEST(ImportTest, KeepsTypeSegmentsAnnotationsAndOwner) {
    auto option = annotationOf(constant(TokenType::True, "true"));
    auto import = Import::create(Token(TokenType::String, "\"arm.urdf\"", 2, 8),
                                 {Token(TokenType::Identifier, "Robots", 2, 22),
                                  Token(TokenType::Identifier, "Arm", 2, 29)},
                                 {option});
    // The token keeps its quotes; only getPath() takes them off.
    EXPECT_EQ(import->getPathToken(), Token(TokenType::String, "\"arm.urdf\"", 2, 8));
    EXPECT_EQ(import->typeSegmentsAsString(), "Robots.Arm");
    // Without segments the result is empty, with no stray dot.
    EXPECT_EQ(Import::create(Token(TokenType::String, "\"a\"", 1, 8), {}, {})->typeSegmentsAsString(), "");
    ASSERT_EQ(import->getAnnotations().size(), 1u);
    EXPECT_EQ(import->getAnnotations()[0], option);
    // No owning document has been set yet, so the id is empty.
    EXPECT_EQ(import->getSourceIdOrDefault(), "");

    auto document = Document::create("models/arm.quarn", {import});
    import->setOwningDocument(document);
    // The annotation gets its owner and its value's type directly, so the checks after unbind()
    // can tell whether the import touched them.
    option->setOwningDocument(document);
    option->getValue()->setType(PrimitiveType::create(PrimitiveTypeType::Bool));
    EXPECT_EQ(import->getSourceIdOrDefault(), "models/arm.quarn");

    import->unbind();
    // Unlike an annotation, an import lets go of its document when unbound, and so loses its
    // source id as well.
    EXPECT_EQ(import->getOwningDocument(), nullptr);
    EXPECT_EQ(import->getSourceIdOrDefault(), "");
    // The annotations of an import stay bound.
    EXPECT_NE(option->getValue()->getType(), nullptr);
    // The annotation still knows its document although the import that carries it no longer does.
    EXPECT_EQ(option->getOwningDocument(), document);
}

}  // namespace
}  // namespace Quarn
