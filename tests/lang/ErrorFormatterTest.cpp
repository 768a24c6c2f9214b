/*
 * Checks that an error's code, class and position become the exact line a user reads, and that a
 * reporter keeps what it is given. The kCodes table drives two tests, formatting each code once as
 * a plain Error and once as a StringParameterError, while LogCapture records what is logged
 * meanwhile. Dedicated error classes have a table of their own that pairs each factory call with
 * the expected fields and text. A subclass then shows that the message layout goes through the
 * overridable formatMessage, whichever kind of error is formatted.
 */
#include <gtest/gtest.h>

#include "quarn/lang/ErrorFormatter.h"
#include "quarn/lang/ErrorReporter.h"
#include "support/LogCapture.h"

namespace Quarn {
namespace {

using Testing::LogCapture;

// Every code with the texts a user sees: as a plain error, and as a string-parameter error with
// the parameter P (empty where that path gives the unknown-code text). The warning is the line
// logged when a code that has its own class is formatted as a plain error.
struct CodeCase {
    unsigned long code;
    // This and the next two fields must point to real strings, with "" for none: the tests
    // dereference warning and withParameter to look for an empty string, so a null pointer would
    // crash them.
    const char* base;
    const char* withParameter;
    const char* warning;
};

// The two optional texts are independent of each other. 20005 has a parameter text but no warning;
// 20008 has a warning but no parameter text. Each of the three number ranges is contiguous, and
// the unknown-code test below probes the numbers next to them, so a new code such as 10025 needs a
// row here and must leave that list.
const CodeCase kCodes[] = {
    {10001, "Expected declaration name", "", ""},
    {10002, "Expected model members", "", ""},
    {10003, "Expected indented block", "", ""},
    {10004, "Unexpected character", "", ""},
    {10005, "Expected identifier", "", ""},
    {10006, "Unexpected indentation", "", ""},
    {10007, "Invalid syntax", "", ""},
    {10008, "Unexpected end of line", "", ""},
    {10009, "Expected a return type", "", ""},
    {10010, "Expected a model reference", "", ""},
    {10011, "Expected a value initializing the variable", "", ""},
    {10012, "Expected an is keyword", "", ""},
    {10013, "Expected a type", "", ""},
    {10014, "Unexpected end of file", "", ""},
    {10015, "Expected colon", "", ""},
    {10016, "Invalid expression", "", ""},
    {10017, "String not terminated", "", ""},
    {10018, "Expected operator", "", ""},
    {10019, "Annotation values must be simple constant values", "", ""},
    {10020, "Const qualifier can only be used before a model declaration", "", ""},
    {10021, "Identifier strings must be non-empty", "", ""},
    {10022, "No registered plugin found for imported file", "", ""},
    {10023, "Imported file not found", "Imported file \"P\" not found",
     "SyntaxError::ImportedFileNotFound is missing Class - please report this error to developers!"},
    {10024, "Invalid imported file", "Invalid imported file: P",
     "SyntaxError::InvalidImportedFile is missing Class - please report this error to developers!"},
    {20001, "Type not found", "Type \"P\" not found",
     "SemanticError::TypeNotFound is missing Class - please report this error to developers!"},
    {20002, "Variable not found", "Variable \"P\" not found",
     "SemanticError::VariableNotFound is missing Class - please report this error to developers!"},
    {20003, "Method not found", "Method \"P\" not found",
     "SemanticError::MethodNotFound is missing Class - please report this error to developers!"},
    {20004, "Member not found in Type", "Member \"P\" not found",
     "SemanticError::MemberNotFound is missing Class - please report this error to developers!"},
    {20005, "Type mismatch", "Type mismatch: P", ""},
    {20006, "Symbol already defined", "Symbol \"P\" already defined",
     "SemanticError::SymbolAlreadyDefined is missing Class - please report this error to developers!"},
    {20007, "Symbol already assigned", "Symbol \"P\" already assigned",
     "SemanticError::SymbolAlreadyAssigned is missing Class - please report this error to developers!"},
    {20008, "Found cyclic dependencies", "",
     "SemanticError::CycleFound is missing Class - please report this error to developers!"},
    {20009, "Wrong number of arguments in call", "", ""},
    {20010, "Invalid number of parameters to operator", "", ""},
    {20011, "Operator already defined", "", ""},
    {20012, "Cannot change value of variable in const model", "", ""},
    {20013, "Missing const, child model extending const model must be const", "", ""},
    {20014, "Nested declarations not allowed", "", ""},
    {30001, "Division by zero", "", ""},
    {30002, "Not instantiated", "", ""},
    {30003, "Missing assignment, owning model is not complete", "Missing assignment P, owning model is not complete",
     "SemanticError::MissingAssignment is missing Class - please report this error to developers!"},
    {30004, "Circular dependency between models found",
     "Circular dependency between models found, cycle involves: P",
     "SemanticError::CircularDependency is missing Class - please report this error to developers!"},
    {30005, "Index out of bounds", "", ""},
    {30006, "Missing implementation (or registration)", "", ""},
    {30007, "Int value out of bounds", "", ""},
    {30008, "No model could be found", "No model P could be found",
     "SemanticError::ModelDeclarationNotFound is missing Class - please report this error to developers!"},
    {30009, "File not found", "", ""},
    {30010, "Real value out of bounds", "", ""},
};

// Uses a new formatter for each call, so no state can carry over from one message to the next.
std::string formatted(Error& error) {
    ErrorFormatter formatter;
    return formatter.format(error);
}

TEST(ErrorFormatter, PlainErrorShowsBaseTextAndWarnsForClassCodes) {
    for (const auto& c : kCodes) {
        // Created inside the loop so that each code is judged on its own log lines alone.
        LogCapture log;
        auto error = Error::create(c.code, 3, 5, "model.quarn");
        // For the first row this expects "model.quarn:3:5 Expected declaration name".
        EXPECT_EQ(formatted(*error), std::string("model.quarn:3:5 ") + c.base) << c.code;
        const std::vector<std::string> expectedWarnings =
            *c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{};
        EXPECT_EQ(log.texts(spdlog::level::warn), expectedWarnings) << c.code;
        // Counting the lines of all levels as well rules out extra output at a level other than
        // warn.
        EXPECT_EQ(log.lines().size(), expectedWarnings.size()) << c.code;
    }
}

// A code known as a plain error can still be unknown here: 10001 has no parameter text, so the
// result is "Unknown StringParameterError with error code 10001". Codes that warn as plain errors,
// such as 10023, must log nothing on this path.
TEST(ErrorFormatter, StringParameterErrorShowsParameterText) {
    for (const auto& c : kCodes) {
        LogCapture log;
        auto error = StringParameterError::create(c.code, 7, 11, "a/b.quarn", "P");
        const std::string message =
            *c.withParameter ? c.withParameter
                             : "Unknown StringParameterError with error code " + std::to_string(c.code);
        EXPECT_EQ(formatted(*error), "a/b.quarn:7:11 " + message) << c.code;
        EXPECT_TRUE(log.lines().empty()) << c.code;
    }
}

TEST(ErrorFormatter, UnknownCodesGetDefaultTextsWithoutWarning) {
    // Zero, small and huge values, plus the direct neighbours of the known ranges: 10000 and
    // 10025, 20000 and 20015, and 30011. The fallback text names the error class, so the plain and
    // the string-parameter form differ.
    for (const unsigned long code : {0UL, 1UL, 15UL, 10000UL, 10025UL, 20000UL, 20015UL, 30011UL, 99999UL}) {
        LogCapture log;
        EXPECT_EQ(formatted(*Error::create(code, 1, 2, "m")),
                  "m:1:2 Unknown Error with error code " + std::to_string(code));
        EXPECT_EQ(formatted(*StringParameterError::create(code, 1, 2, "m", "x")),
                  "m:1:2 Unknown StringParameterError with error code " + std::to_string(code));
        EXPECT_TRUE(log.lines().empty()) << code;
    }
}

// The warning is not limited to the first occurrence: formatting the same object twice logs two
// lines.
TEST(ErrorFormatter, ClassCodeWarnsEachTimeItIsFormatted) {
    LogCapture log;
    auto error = Error::create(20001, 1, 1, "m");
    formatted(*error);
    formatted(*error);
    EXPECT_EQ(log.texts(spdlog::level::warn).size(), 2u);
}

TEST(ErrorFormatter, PositionPrefixKeepsSeparatorsForEmptySourceIdAndLargeNumbers) {
    EXPECT_EQ(formatted(*Error::create(10015, 3, 5, "")), ":3:5 Expected colon");
    // The line is the largest 64-bit unsigned value; passing it through a signed type would print
    // -1. Zero is printed like any other column.
    EXPECT_EQ(formatted(*Error::create(10015, 18446744073709551615UL, 0, "<unknown>")),
              "<unknown>:18446744073709551615:0 Expected colon");
}

// Builds an identifier token for the factories that take their position, and in some cases their
// text, from a token.
Token tokenAt(const char* lexeme, size_t line, size_t column) {
    return Token(TokenType::Identifier, lexeme, line, column);
}

TEST(ErrorClasses, FactoriesFixCodesPositionsAndParameters) {
    struct Case {
        // Held by the base type, so the class-specific texts below come out only if formatting
        // dispatches on the error's dynamic type.
        std::shared_ptr<Error> error;
        unsigned long code, line, column;
        std::string sourceId;
        // Doubles as the failure label, since several rows share a code.
        std::string text;
    };
    // The factories differ in where their data comes from. TypeNotFound joins the lexemes with
    // dots and takes the position of the first token, so Math at 4:9 and Vec3 at 4:14 give
    // "Math.Vec3" at 4:9; without tokens it falls back to 0:0 and an empty name. MethodNotFound
    // uses the token for its position only and prints the separate name, "length" instead of "v".
    // An empty name makes ModelDeclarationNotFound use the plain text, while ImportedFileNotFound
    // keeps its empty quotes.
    const Case cases[] = {
        {ImportedFileNotFound::create(1, 2, "s", ""), 10023, 1, 2, "s", "s:1:2 Imported file \"\" not found"},
        {ImportedFileNotFound::create(1, 2, "s", "a b.urdf"), 10023, 1, 2, "s",
         "s:1:2 Imported file \"a b.urdf\" not found"},
        {TypeNotFound::create({tokenAt("Math", 4, 9), tokenAt("Vec3", 4, 14)}, "s"), 20001, 4, 9, "s",
         "s:4:9 Type \"Math.Vec3\" not found"},
        {TypeNotFound::create({tokenAt("Real", 2, 3)}, "s"), 20001, 2, 3, "s", "s:2:3 Type \"Real\" not found"},
        {TypeNotFound::create({}, "s"), 20001, 0, 0, "s", "s:0:0 Type \"\" not found"},
        {VariableNotFound::create(5, 6, "s", "x"), 20002, 5, 6, "s", "s:5:6 Variable \"x\" not found"},
        {MethodNotFound::create(tokenAt("v", 8, 2), "length", "src"), 20003, 8, 2, "src",
         "src:8:2 Method \"length\" not found"},
        {MemberNotFound::create(tokenAt("hub", 9, 4), "s"), 20004, 9, 4, "s", "s:9:4 Member \"hub\" not found"},
        {SymbolAlreadyDefined::create(1, 1, "s", "Foo"), 20006, 1, 1, "s", "s:1:1 Symbol \"Foo\" already defined"},
        {SymbolAlreadyAssigned::create(tokenAt("mass", 3, 5), "s"), 20007, 3, 5, "s",
         "s:3:5 Symbol \"mass\" already assigned"},
        {CycleFoundError::create(2, 1, "s", "Robot", "a -> b -> a"), 20008, 2, 1, "s",
         "s:2:1 Found cyclic dependencies in model Robot, nodes a -> b -> a"},
        {MissingAssignmentError::create(6, 5, "s", "Robot.mass"), 30003, 6, 5, "s",
         "s:6:5 Missing assignment Robot.mass, owning model is not complete"},
        {CircularDependency::create(1, 1, "s", "A, B"), 30004, 1, 1, "s",
         "s:1:1 Circular dependency between models found, cycle involves: A, B"},
        {ModelDeclarationNotFound::create(1, 1, "s", "Robot"), 30008, 1, 1, "s", "s:1:1 No model Robot could be found"},
        {ModelDeclarationNotFound::create(1, 1, "s", ""), 30008, 1, 1, "s", "s:1:1 No model could be found"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error->getErrorCode(), c.code) << c.text;
        EXPECT_EQ(c.error->getLine(), c.line) << c.text;
        EXPECT_EQ(c.error->getColumn(), c.column) << c.text;
        EXPECT_EQ(c.error->getSourceId(), c.sourceId) << c.text;
        EXPECT_EQ(formatted(*c.error), c.text);
    }
}

TEST(ErrorClasses, SecondGettersReturnTheParameter) {
    // The segments come back as one dotted string, not as a list.
    EXPECT_EQ(TypeNotFound::create({tokenAt("A", 1, 1), tokenAt("B", 1, 3)}, "s")->getTypeSegments(), "A.B");
    EXPECT_EQ(MissingAssignmentError::create(1, 1, "s", "M.x")->getVarDeclarationPath(), "M.x");
    EXPECT_EQ(CircularDependency::create(1, 1, "s", "cycle")->getCycleAsString(), "cycle");
    EXPECT_EQ(ModelDeclarationNotFound::create(1, 1, "s", "Foo")->getModelName(), "Foo");
    auto cycle = CycleFoundError::create(1, 1, "s", "M", "n1 n2");
    EXPECT_EQ(cycle->getModelName(), "M");
    EXPECT_EQ(cycle->getCyclicNodesAsString(), "n1 n2");
}

// A formatter of another component: its own layout and code, the rest handed on.
class BracketFormatter : public ErrorFormatter {
public:
    // Code 7 is handled here and the rest goes to the base class, whose messages still get the
    // bracket layout because the base calls the virtual formatMessage.
    std::string visitError(const Error& error) override {
        return error.getErrorCode() == 7 ? formatMessage("Own seven", error) : ErrorFormatter::visitError(error);
    }
    // Leaves out line and column, which makes it visible whether a message took this route or the
    // default one.
    std::string formatMessage(const std::string& message, const Error& error) override {
        return "[" + error.getSourceId() + "] " + message;
    }
};

// One error per route: the subclass's own code, a plain base text, a string parameter and the
// two-parameter cycle error. A visit method that built its prefix without formatMessage would show
// up here with "s:1:1".
TEST(ErrorFormatter, SubclassChangesLayoutOfEveryMessage) {
    BracketFormatter formatter;
    EXPECT_EQ(formatter.format(*Error::create(7, 1, 1, "s")), "[s] Own seven");
    EXPECT_EQ(formatter.format(*Error::create(10004, 1, 1, "s")), "[s] Unexpected character");
    EXPECT_EQ(formatter.format(*VariableNotFound::create(1, 1, "s", "x")), "[s] Variable \"x\" not found");
    EXPECT_EQ(formatter.format(*CycleFoundError::create(1, 1, "s", "M", "n")),
              "[s] Found cyclic dependencies in model M, nodes n");
}

// Reports are neither merged nor sorted: the same object reported twice counts twice, so three
// calls give first, second, first. The comparison is by pointer, and iterating from begin to end
// must yield the same sequence as getErrors.
TEST(ErrorReporter, KeepsEveryReportInOrder) {
    ErrorReporter reporter;
    EXPECT_EQ(reporter.getErrorCount(), 0u);
    EXPECT_TRUE(reporter.getErrors().empty());

    auto first = Error::create(10004, 1, 1, "s");
    auto second = VariableNotFound::create(2, 1, "s", "x");
    reporter.reportError(first);
    reporter.reportError(second);
    reporter.reportError(first);

    const std::vector<std::shared_ptr<Error>> expected = {first, second, first};
    EXPECT_EQ(reporter.getErrorCount(), 3u);
    EXPECT_EQ(reporter.getErrors(), expected);
    EXPECT_EQ(std::vector<std::shared_ptr<Error>>(reporter.begin(), reporter.end()), expected);
}

}  // namespace
}  // namespace Quarn
