// Model bodies and what stands in them: assignments with their nested blocks, methods,
// annotations, parameter lists, and the readers of dotted names and type references.
//
//     block      = the following lines whose tokens stand at a column greater than the header's
//     member     = annotation | assignment | method
//     annotation = "." Name ":" simple-constant
//     assignment = Name {"." Name} [("is" | "becomes") type] [":" (expr NL | NL block)]
//     method     = ["static"] "fn" Name "(" [param {"," param} [","]] ")" ["->" type]
//     param      = Name ":" type
//     type       = Name {"." Name} ["[" "]"]
#include "quarn/lang/Annotation.h"
#include "quarn/lang/Assert.h"
#include "quarn/lang/Constant.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/MethodDeclaration.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/NodeToken.h"
#include "quarn/lang/Parameter.h"
#include "quarn/lang/ParserRules.h"
#include "quarn/lang/Unary.h"
#include "quarn/lang/VarAssignment.h"

namespace Quarn::ParserImpl {
namespace {

// What a line of a model body or of a nested block starts, told by its first two tokens.
enum class MemberStart { Annotation, Assignment, Method, LoneName, Other };

MemberStart memberStart(ParserState& state) {
    const TokenType type = peekType(state);
    const TokenType next = peekNextType(state);
    if (type == TokenType::Dot && next == TokenType::Identifier) {
        return MemberStart::Annotation;
    }
    if (type == TokenType::Identifier) {
        const bool assignment = next == TokenType::Is || next == TokenType::Becomes ||
                                next == TokenType::Colon || next == TokenType::Dot;
        return assignment ? MemberStart::Assignment : MemberStart::LoneName;
    }
    if (type == TokenType::Fn || type == TokenType::Static) {
        return MemberStart::Method;
    }
    return MemberStart::Other;
}

// The current token belongs to the block whose header stands at column `indent`.
bool insideBlock(ParserState& state, size_t indent) {
    return peekType(state) != TokenType::EndOfFile && peekColumn(state) > indent;
}

// An annotation value must be a number, a string of any form, true, false, or a minus directly
// before a number. Parentheses make no node, so (1) counts as 1.
bool isSimpleConstant(const std::shared_ptr<Expression>& value) {
    if (auto constant = value->asConstant()) {
        return constant->getToken().type != TokenType::Identifier;
    }
    if (auto negation = value->asUnary()) {
        auto operand = negation->getOperand() ? negation->getOperand()->asConstant() : nullptr;
        return negation->getOperatorToken().type == TokenType::Minus && operand &&
               operand->getToken().type == TokenType::Number;
    }
    return false;
}

// Reads the return type after a closing parenthesis: ["->" type], the type on the arrow's line.
// Null (after reporting) on a segment error or an arrow without type; `line` is the member's.
// method = ["static"] "fn" Name "(" [param {"," param} [","]] ")" ["->" type]
// The whole header stands on one line, except that "->" and its type may follow on a later one.
std::shared_ptr<MethodDeclaration> methodHeader(ParserState& state, size_t line) {
    const Token& qualifier = peekType(state) == TokenType::Static ? consume(state) : NodeToken::absent();
    if (peekLine(state) != line) {
        reportError(state, ErrorCode::UnexpectedEndOfLine, line, endOf(peekPrevToken(state)));
        return nullptr;
    }
    if (peekType(state) != TokenType::Fn) {
        reportErrorAtCurrent(state, ErrorCode::InvalidSyntax);
        return nullptr;
    }
    const Token& fn = consume(state);
    if (!check(state, TokenType::Identifier, line)) {
        reportError(state, ErrorCode::ExpectedIdentifier, line, fn.column + 3);
        return nullptr;
    }
    const Token& name = consume(state);
    if (!check(state, TokenType::LeftParen, line)) {
        reportError(state, ErrorCode::InvalidSyntax, line, endOf(name));
        return nullptr;
    }
    const Spare<std::shared_ptr<Parameter>> parameters(state);
    const Spare<Token> returnType(state);
    if (!signature(state, consume(state), line, *parameters, *returnType)) {
        return nullptr;
    }
    return MethodDeclaration::create(qualifier, name, std::move(*parameters), std::move(*returnType));
}

// A method member; after an error the rest of the member (its line and deeper ones) is skipped.
std::shared_ptr<MethodDeclaration> method(ParserState& state) {
    const size_t column = peekColumn(state);
    auto result = methodHeader(state, peekLine(state));
    if (!result) {
        sync_from_curr_line_to_next_indent_leq(state, column);
    }
    return result;
}

// A name followed by neither `is`, `becomes`, ":" nor a dotted path:
//     x 5        <- 10012 at the 5
//     x          <- 10012 just after x when nothing follows on its line
void loneName(ParserState& state) {
    const Token& name = consume(state);
    const size_t column = peekLine(state) == name.line ? peekColumn(state) : endOf(name) + 1;
    reportError(state, ErrorCode::ExpectedIsKeyword, name.line, column);
    sync_from_curr_line_to_next_indent_leq(state, name.column);
}

// block(annotation | assignment) under an assignment whose first target stands at `indent`:
//     pos:
//         x: 1      <- every line indented further than `pos` belongs to the block
//         .doc: "a"
void nestedBlock(ParserState& state, size_t indent, std::vector<std::shared_ptr<Annotation>>& annotations,
                 std::vector<std::shared_ptr<VarAssignment>>& members) {
    const NestingLevel level(state, *state.current);
    if (!level.entered()) {
        sync_from_curr_line_to_next_indent_leq(state, indent);
        return;
    }
    while (insideBlock(state, indent)) {
        switch (memberStart(state)) {
            case MemberStart::Annotation:
                if (auto node = annotation(state)) {
                    annotations.push_back(std::move(node));
                }
                break;
            case MemberStart::Assignment:
                if (auto node = varAssignment(state)) {
                    members.push_back(std::move(node));
                }
                break;
            default:
                reportErrorAtCurrent(state, ErrorCode::InvalidSyntax);
                sync_from_curr_line_to_next_indent_leq(state, indent);
                break;
        }
    }
}

// The part after an assignment's ":" that stands on the assignment's line: a value, which must
// end the line. Null when there is none (the error is reported and the line skipped).
std::shared_ptr<Expression> assignmentValue(ParserState& state, size_t line, size_t indent) {
    ExpressionScope scope(line);
    auto value = term(state, scope);
    if (!value) {
        sync_from_curr_line_to_next_indent_leq(state, indent);
        return nullptr;
    }
    if (peekType(state) != TokenType::EndOfFile && peekLine(state) == line) {
        reportError(state, ErrorCode::InvalidExpression, line, peekColumn(state));
        sync_from_curr_line_to_next_indent_leq(state, indent);
        return nullptr;
    }
    return value;
}

}  // namespace

bool signature(ParserState& state, const Token& openParen, size_t line,
               std::vector<std::shared_ptr<Parameter>>& parameters, std::vector<Token>& returnType) {
    if (!ParserImpl::parameters(state, openParen, line, parameters)) {
        return false;
    }
    if (peekLine(state) != openParen.line) {
        reportError(state, ErrorCode::UnexpectedEndOfLine, openParen.line, endOf(peekPrevToken(state)));
        return false;
    }
    if (peekType(state) == TokenType::EndOfFile) {
        reportError(state, ErrorCode::UnexpectedEndOfFile, openParen.line, peekColumn(state));
        return false;
    }
    if (peekType(state) != TokenType::RightParen) {
        reportError(state, ErrorCode::InvalidSyntax, openParen.line, peekColumn(state));
        return false;
    }
    advance(state);
    if (peekType(state) != TokenType::Arrow) {
        return true;
    }
    const Token& arrow = consume(state);
    if (!typeSegments(state, arrow.line, returnType)) {
        return false;
    }
    if (returnType.empty()) {
        reportError(state, ErrorCode::ExpectedReturnType, line, arrow.column + 4);
        return false;
    }
    return true;
}

namespace {

// The number of tokens of the well-formed `Name {"." Name} ["[" "]"]` that starts at the cursor
// (an identifier on `line`), so that a segment list is sized once.
size_t segmentCount(const ParserState& state, size_t line) {
    const Token* token = state.current;
    size_t count = 1;
    while (state.end - token > 2 && token[1].type == TokenType::Dot && token[2].type == TokenType::Identifier &&
           token[2].line == line) {
        token += 2;
        ++count;
    }
    if (state.end - token > 1 && token[1].type == TokenType::LeftBracket && token[1].line == line) {
        count += 2;
    }
    return count;
}

}  // namespace

// symbols = Name {"." Name}   (all on `line`; may read nothing)
bool symbolSegments(ParserState& state, size_t line, std::vector<Token>& segments) {
    segments.clear();
    if (!check(state, TokenType::Identifier, line)) {
        return true;
    }
    segments.reserve(segmentCount(state, line));
    segments.push_back(consume(state));
    while (check(state, TokenType::Dot, line)) {
        const Token& dot = consume(state);
        if (!check(state, TokenType::Identifier, line)) {
            reportError(state, ErrorCode::ExpectedIdentifier, dot.line, dot.column + 1);
            return false;
        }
        segments.push_back(consume(state));
    }
    return true;
}

// type = Name {"." Name} ["[" "]"]   (all on `line`; the brackets follow the last name)
bool typeSegments(ParserState& state, size_t line, std::vector<Token>& segments) {
    if (!symbolSegments(state, line, segments)) {
        return false;
    }
    if (check(state, TokenType::LeftBracket, line)) {
        const Token& open = consume(state);
        if (!check(state, TokenType::RightBracket, line)) {
            reportErrorAtCurrent(state, ErrorCode::InvalidSyntax);
            return false;
        }
        segments.push_back(open);
        segments.push_back(consume(state));
    }
    return true;
}

// parameters = [param {"," param} [","]]   with   param = Name ":" type
// The list stands on the line of its "(" and stops in front of ")" or at the end of that line;
// the caller checks what stopped it. Errors are placed on the declaration's `line`.
bool parameters(ParserState& state, const Token& openParen, size_t line,
                std::vector<std::shared_ptr<Parameter>>& out) {
    const size_t parenLine = openParen.line;
    const Spare<Token> type(state);
    while (true) {
        if (peekType(state) == TokenType::EndOfFile || peekLine(state) != parenLine ||
            peekType(state) == TokenType::RightParen) {
            return true;
        }
        const Token& name = consume(state);
        if (name.type != TokenType::Identifier || name.line != parenLine) {
            reportError(state, ErrorCode::ExpectedIdentifier, line, name.column);
            return false;
        }
        if (!check(state, TokenType::Colon, parenLine)) {
            reportError(state, ErrorCode::ExpectedColon, line, endOf(name));
            return false;
        }
        const Token& colon = consume(state);
        if (!typeSegments(state, colon.line, *type)) {
            return false;
        }
        if (type->empty()) {
            reportError(state, ErrorCode::ExpectedType, line, colon.column + 1);
            return false;
        }
        out.push_back(Parameter::create(name, std::move(*type)));
        if (!match(state, TokenType::Comma, parenLine)) {
            return true;
        }
    }
}

// annotation = "." Name ":" simple-constant   (all on the point's line)
std::shared_ptr<Annotation> annotation(ParserState& state) {
    const Token& dot = consume(state);
    if (!check(state, TokenType::Identifier, dot.line)) {
        reportError(state, ErrorCode::ExpectedIdentifier, dot.line, dot.column + 1);
        sync_from_curr_line_to_next_indent_leq(state, dot.column);
        return nullptr;
    }
    const Token& name = consume(state);
    if (!match(state, TokenType::Colon, dot.line)) {
        reportError(state, ErrorCode::ExpectedColon, dot.line, endOf(name));
        sync_from_curr_line_to_next_indent_leq(state, dot.column);
        return nullptr;
    }
    auto value = assignmentValue(state, dot.line, dot.column);
    if (!value) {
        return nullptr;
    }
    if (!isSimpleConstant(value)) {
        const Token& first = value->getFirstToken();
        reportError(state, ErrorCode::AnnotationValueNotSimple, first.line, first.column);
        return nullptr;
    }
    return Annotation::create(name, std::move(value));
}

// assignment = Name {"." Name} [("is" | "becomes") type] [":" (expr NL | NL block)]
// It needs a modifier or a colon. After an error the rest of the assignment, its line and the
// lines indented further than its first name, is skipped:
//     a.b is Real 5     <- 10007 at the 5
//         x: 1          <- skipped with it
std::shared_ptr<VarAssignment> varAssignment(ParserState& state) {
    const size_t line = peekLine(state);
    const size_t indent = peekColumn(state);
    const Spare<Token> targets(state);
    if (!symbolSegments(state, line, *targets)) {
        sync_from_curr_line_to_next_indent_leq(state, indent);
        return nullptr;
    }
    QUARN_ASSERT(!targets->empty(), "symbolSegments succeeds only with a segment");
    // A target alone: "a.b" with nothing after it on its line, also when the input ends there.
    const bool inputEndsHere = peekType(state) == TokenType::EndOfFile;
    if (peekLine(state) != line || inputEndsHere) {
        const auto code = inputEndsHere ? ErrorCode::UnexpectedEndOfFile : ErrorCode::UnexpectedEndOfLine;
        reportError(state, code, line, endOf(targets->back()));
        sync_from_curr_line_to_next_indent_leq(state, indent);
        return nullptr;
    }

    const bool typed = check2(state, TokenType::Is, TokenType::Becomes, line);
    const Token& modifier = typed ? consume(state) : NodeToken::absent();
    const Spare<Token> type(state);
    if (typed) {
        if (!typeSegments(state, line, *type)) {
            sync_from_curr_line_to_next_indent_leq(state, indent);
            return nullptr;
        }
        if (type->empty()) {
            reportError(state, ErrorCode::ExpectedType, line, endOf(modifier) + 1);
            sync_from_curr_line_to_next_indent_leq(state, indent);
            return nullptr;
        }
    }

    const Spare<std::shared_ptr<Annotation>> annotations(state);
    const Spare<std::shared_ptr<VarAssignment>> members(state);
    std::shared_ptr<Expression> value;
    if (check(state, TokenType::Colon, line)) {
        const Token& colon = consume(state);
        const bool opensBlock = (peekType(state) == TokenType::Identifier || peekType(state) == TokenType::Dot) &&
                                peekLine(state) > line && peekColumn(state) > indent;
        if (opensBlock) {
            nestedBlock(state, indent, *annotations, *members);
        } else if (peekLine(state) != line) {
            reportError(state, ErrorCode::ExpectedInitializingValue, colon.line, colon.column + 2);
            sync_from_curr_line_to_next_indent_leq(state, indent);
        } else {
            value = assignmentValue(state, line, indent);
        }
        if (!value && modifier.type == TokenType::None && annotations->empty() && members->empty()) {
            return nullptr;
        }
    } else if (peekLine(state) == line && peekType(state) != TokenType::EndOfFile) {
        reportError(state, ErrorCode::InvalidSyntax, line, peekColumn(state));
        sync_from_curr_line_to_next_indent_leq(state, indent);
        return nullptr;
    }
    return VarAssignment::create(std::move(*targets), modifier, std::move(*type), std::move(*annotations),
                                 std::move(*members), std::move(value));
}

// modelDeclaration = NL block(annotation | assignment | method)
// The body is every following line whose first token stands right of the header's column (that
// of `const` when present); members need not align with each other:
//     Foo:
//         a: 1
//       b: 2       <- still in the body: column 3 > 1
//     Bar          <- column 1 ends it
std::shared_ptr<ModelDeclaration> modelDeclaration(ParserState& state, const Token& qualifier,
                                                   const Token& name, const Token& extendsQualifier,
                                                   std::vector<Token>& base) {
    const size_t indent = qualifier.type == TokenType::Const ? qualifier.column : name.column;
    if (peekColumn(state) <= indent || peekLine(state) == name.line) {
        reportErrorAtCurrent(state, ErrorCode::ExpectedIndentedBlock);
        sync_from_curr_line_to_next_indent_leq(state, 1);
        return nullptr;
    }
    const Spare<std::shared_ptr<Annotation>> annotations(state);
    const Spare<std::shared_ptr<Node>> members(state);
    bool memberFailed = false;
    while (insideBlock(state, indent)) {
        std::shared_ptr<Node> member;
        switch (memberStart(state)) {
            case MemberStart::Annotation:
                if (auto node = annotation(state)) {
                    annotations->push_back(std::move(node));
                    continue;
                }
                break;
            case MemberStart::Assignment:
                member = varAssignment(state);
                break;
            case MemberStart::Method:
                member = method(state);
                break;
            case MemberStart::LoneName:
                loneName(state);
                break;
            case MemberStart::Other: {
                const size_t column = peekColumn(state);
                reportErrorAtCurrent(state, ErrorCode::InvalidSyntax);
                sync_from_next_line_to_next_indent_leq(state, column);
                break;
            }
        }
        if (member) {
            members->push_back(std::move(member));
        } else {
            memberFailed = true;
        }
    }
    if (members->empty() && annotations->empty() && !memberFailed) {
        reportErrorAtCurrent(state, ErrorCode::ExpectedModelMembers);
    }
    return ModelDeclaration::create(qualifier, name, extendsQualifier, std::move(base), std::move(*annotations),
                                    std::move(*members));
}

}  // namespace Quarn::ParserImpl
