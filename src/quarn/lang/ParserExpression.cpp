// Expressions: four left-associative binary operators, prefix minus, calls, member access,
// indexing, parentheses and array literals.
//
//     expr    = term
//     term    = factor { ("+" | "-") factor }
//     factor  = unary  { ("*" | "/") unary }
//     unary   = "-" unary | primary { "(" [expr {"," expr}] ")" | "." Name | "[" expr "]" }
//     primary = NUMBER | STRING | MULTILINESTRING | ATSTRING | Name | "true" | "false"
//             | "(" expr ")" | "[" [expr {"," expr}] "]"
#include <algorithm>
#include <array>

#include "quarn/lang/Array.h"
#include "quarn/lang/BinaryOp.h"
#include "quarn/lang/Call.h"
#include "quarn/lang/Constant.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/Indexing.h"
#include "quarn/lang/MemberAccess.h"
#include "quarn/lang/ParserRules.h"
#include "quarn/lang/Unary.h"

namespace Quarn::ParserImpl {
namespace {

// An expression with the height of its tree (a constant is 1), which the nesting guard checks
// for every node built: left-leaning chains such as 1 + 1 + ... or a.b.c... grow the tree
// without recursion in the parser.
struct Operand {
    std::shared_ptr<Expression> node;
    size_t height = 0;

    explicit operator bool() const { return node != nullptr; }
};

// The binary operators by precedence level, loosest first; all are left-associative.
struct BinaryLevel {
    TokenType first;
    TokenType second;
};
constexpr std::array<BinaryLevel, 2> kBinaryLevels = {{
    {TokenType::Plus, TokenType::Minus},  // term
    {TokenType::Star, TokenType::Slash},  // factor
}};

Operand unary(ParserState& state, ExpressionScope& scope);

// The current token continues the expression: it stands on the expression's line, or a bracket
// is open.
bool continues(ParserState& state, const ExpressionScope& scope) {
    if (QUARN_PARSER_PAST_END(state)) {
        return false;
    }
    return state.current->line == scope.line || !scope.openBrackets.empty();
}

bool check_expr(ParserState& state, TokenType type, const ExpressionScope& scope) {
    return peekType(state) == type && continues(state, scope);
}

bool check2_expr(ParserState& state, TokenType type1, TokenType type2, const ExpressionScope& scope) {
    const TokenType type = peekType(state);
    return (type == type1 || type == type2) && continues(state, scope);
}

// Consumes the current token into the expression: the expression's line becomes the line on
// which the token ends.
const Token& take(ParserState& state, ExpressionScope& scope) {
    const Token& token = consume(state);
    scope.line = token.line;
    if (token.type == TokenType::MultilineString) {
        scope.line += static_cast<size_t>(std::count(token.lexeme.begin(), token.lexeme.end(), '\n'));
    }
    return token;
}

// As `check_expr`, and consumes the token when it holds.
bool match_expr(ParserState& state, TokenType type, ExpressionScope& scope) {
    if (!check_expr(state, type, scope)) {
        return false;
    }
    take(state, scope);
    return true;
}

// Closes the bracket `opener` at `closing`; 10016 at the closing token when the innermost open
// bracket is another one.
bool closeBracket(ParserState& state, ExpressionScope& scope, TokenType opener, const Token& closing) {
    if (scope.openBrackets.empty() || scope.openBrackets.back() != opener) {
        reportError(state, ErrorCode::InvalidExpression, closing.line, closing.column);
        return false;
    }
    scope.openBrackets.pop_back();
    return true;
}

// A node whose tallest child is `childHeight` high, unless that makes the tree too deep;
// `at` is the token that makes the node (operator or opening bracket).
Operand built(ParserState& state, std::shared_ptr<Expression> node, size_t childHeight, const Token& at) {
    if (exceedsNesting(state, childHeight + 1, at)) {
        return {};
    }
    return {std::move(node), childHeight + 1};
}

// term = factor { ("+" | "-") factor }
// factor = unary { ("*" | "/") unary }
Operand binaryLevel(ParserState& state, ExpressionScope& scope, size_t level) {
    if (level == kBinaryLevels.size()) {
        return unary(state, scope);
    }
    const BinaryLevel& operators = kBinaryLevels[level];
    Operand lhs = binaryLevel(state, scope, level + 1);
    while (lhs && check2_expr(state, operators.first, operators.second, scope)) {
        const Token& op = take(state, scope);
        Operand rhs = binaryLevel(state, scope, level + 1);
        if (!rhs) {
            return {};
        }
        const size_t height = std::max(lhs.height, rhs.height);
        const Token& first = lhs.node->getFirstToken();
        const Token& last = rhs.node->getLastToken();
        auto node = BinaryOp::create(std::move(lhs.node), std::move(rhs.node), op);
        node->setFirstToken(first);
        node->setLastToken(last);
        lhs = built(state, std::move(node), height, op);
    }
    return lhs;
}

// "(" expr ")"
// The parentheses make no node of their own: the inner node gets them as first and last token.
Operand parenthesized(ParserState& state, ExpressionScope& scope) {
    const Token& open = take(state, scope);
    scope.openBrackets.push_back(TokenType::LeftParen);
    Operand inner = binaryLevel(state, scope, 0);
    if (!inner) {
        return {};
    }
    if (!check_expr(state, TokenType::RightParen, scope)) {
        reportExpressionErrorAfterPrevToken(state);
        return {};
    }
    const Token& close = take(state, scope);
    if (!closeBracket(state, scope, TokenType::LeftParen, close)) {
        return {};
    }
    inner.node->setFirstToken(open);
    inner.node->setLastToken(close);
    return inner;
}

// "[" [expr {"," expr}] "]"
// Commas may stand on any line inside the brackets; a comma after the last element is refused.
Operand arrayLiteral(ParserState& state, ExpressionScope& scope) {
    const Token& open = take(state, scope);
    scope.openBrackets.push_back(TokenType::LeftBracket);
    const Spare<std::shared_ptr<Expression>> elements(state);
    size_t height = 0;
    bool more = !check_expr(state, TokenType::RightBracket, scope);
    while (more) {
        Operand element = binaryLevel(state, scope, 0);
        if (!element) {
            return {};
        }
        elements->push_back(std::move(element.node));
        height = std::max(height, element.height);
        more = match_expr(state, TokenType::Comma, scope);
    }
    if (!check_expr(state, TokenType::RightBracket, scope)) {
        reportExpressionErrorAfterPrevToken(state);
        return {};
    }
    const Token& close = take(state, scope);
    if (!closeBracket(state, scope, TokenType::LeftBracket, close)) {
        return {};
    }
    return built(state, Array::create(std::move(*elements), open, close), height, open);
}

// primary = NUMBER | STRING | MULTILINESTRING | ATSTRING | Name | "true" | "false"
//         | "(" expr ")" | "[" [expr {"," expr}] "]"
Operand primary(ParserState& state, ExpressionScope& scope) {
    switch (peekType(state)) {
        case TokenType::Number:
        case TokenType::String:
        case TokenType::MultilineString:
        case TokenType::Identifier:
        case TokenType::True:
        case TokenType::False:
            return {Constant::create(take(state, scope)), 1};
        case TokenType::AtString: {
            Token path = take(state, scope);
            if (!resolve_at_string(state, path)) {
                return {};
            }
            return {Constant::create(path), 1};
        }
        case TokenType::LeftParen:
            return parenthesized(state, scope);
        case TokenType::LeftBracket:
            return arrayLiteral(state, scope);
        default:
            reportErrorAtCurrent(state, ErrorCode::InvalidExpression);
            return {};
    }
}

// call = receiver "(" [expr {"," expr}] ")"
// Each comma must stand on the line where the previous argument ends:
//     f(1,          <- accepted: the comma ends the line of 1
//       2)
Operand call(ParserState& state, ExpressionScope& scope, Operand& receiver) {
    const Token& open = take(state, scope);
    scope.openBrackets.push_back(TokenType::LeftParen);
    const Spare<std::shared_ptr<Expression>> arguments(state);
    size_t height = receiver.height;
    bool more = peekType(state) != TokenType::RightParen;
    while (more) {
        Operand argument = binaryLevel(state, scope, 0);
        if (!argument) {
            return {};
        }
        arguments->push_back(std::move(argument.node));
        height = std::max(height, argument.height);
        more = check(state, TokenType::Comma, scope.line);
        if (more) {
            take(state, scope);
        }
    }
    if (peekType(state) != TokenType::RightParen) {
        reportExpressionErrorAfterPrevToken(state);
        return {};
    }
    const Token& close = take(state, scope);
    const Token& first = receiver.node->getFirstToken();
    auto node = Call::create(std::move(receiver.node), std::move(*arguments));
    node->setFirstToken(first);
    node->setLastToken(close);
    if (!closeBracket(state, scope, TokenType::LeftParen, close)) {
        return {};
    }
    return built(state, std::move(node), height, open);
}

// member = receiver "." Name   (the name on the point's line, whatever brackets are open)
Operand memberAccess(ParserState& state, ExpressionScope& scope, Operand& receiver) {
    const Token& dot = take(state, scope);
    if (!check(state, TokenType::Identifier, dot.line)) {
        reportExpressionErrorAfterPrevToken(state);
        return {};
    }
    const Token& member = take(state, scope);
    const size_t height = receiver.height;
    const Token& first = receiver.node->getFirstToken();
    auto node = MemberAccess::create(std::move(receiver.node), member);
    node->setFirstToken(first);
    node->setLastToken(member);
    return built(state, std::move(node), height, dot);
}

// index = receiver "[" expr "]"   (the bracket allows no line break by itself)
Operand indexing(ParserState& state, ExpressionScope& scope, Operand& receiver) {
    const Token& open = take(state, scope);
    Operand index = binaryLevel(state, scope, 0);
    if (!index) {
        return {};
    }
    if (!continues(state, scope)) {
        reportExpressionErrorAfterPrevToken(state);
        return {};
    }
    if (peekType(state) != TokenType::RightBracket) {
        reportErrorAtCurrent(state, ErrorCode::InvalidSyntax);
        return {};
    }
    const Token& close = take(state, scope);
    const size_t height = std::max(receiver.height, index.height);
    const Token& first = receiver.node->getFirstToken();
    auto node = Indexing::create(std::move(receiver.node), std::move(index.node));
    node->setFirstToken(first);
    node->setLastToken(close);
    return built(state, std::move(node), height, open);
}

// unary = "-" unary | primary { call | member | index }
Operand unary(ParserState& state, ExpressionScope& scope) {
    const NestingLevel level(state, state.current < state.end ? *state.current : Token());
    if (!level.entered()) {
        return {};
    }
    if (check_expr(state, TokenType::Minus, scope)) {
        const Token& minus = take(state, scope);
        Operand operand = unary(state, scope);
        if (!operand) {
            return {};
        }
        const size_t height = operand.height;
        return built(state, Unary::create(minus, std::move(operand.node)), height, minus);
    }
    if (!continues(state, scope)) {
        reportExpressionErrorAfterPrevToken(state);
        return {};
    }
    Operand result = primary(state, scope);
    while (result && continues(state, scope)) {
        switch (peekType(state)) {
            case TokenType::LeftParen:
                result = call(state, scope, result);
                break;
            case TokenType::Dot:
                result = memberAccess(state, scope, result);
                break;
            case TokenType::LeftBracket:
                result = indexing(state, scope, result);
                break;
            default:
                return result;
        }
    }
    return result;
}

}  // namespace

std::shared_ptr<Expression> term(ParserState& state, ExpressionScope& scope) {
    return binaryLevel(state, scope, 0).node;
}

void reportExpressionErrorAfterPrevToken(ParserState& state) {
    const Token& previous = peekPrevToken(state);
    const size_t column = previous.type == TokenType::NoToken ? 0 : endOf(previous);
    reportError(state, ErrorCode::InvalidExpression, previous.line, column);
}

}  // namespace Quarn::ParserImpl
