// The document level: entry points, imports, operator overloads, model declarations and
// top-level typed values.
//
//     document = { import | operator | model | value } EOF
//     import   = "import" (STRING | ATSTRING) ["as" Name {"." Name}] [":" {annotation}]
//     operator = "operator" ("+" | "-" | "*" | "/") "(" parameters ")" ["->" type]
//     model    = ["const"] Name ["is" ["external"] type] [":" NL block]
//     value    = Name "is" type ":" expr NL
//
// Every top-level member starts at column 1; blocks are the following lines indented further
// than their header. After an error the parser resumes at the next line that starts at column 1.
#include "quarn/lang/Parser.h"

#include "quarn/lang/Annotation.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/Import.h"
#include "quarn/lang/Lexer.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/NodeArena.h"
#include "quarn/lang/NodeToken.h"
#include "quarn/lang/OperatorOverload.h"
#include "quarn/lang/Parameter.h"
#include "quarn/lang/ParserRules.h"
#include "quarn/lang/VarAssignment.h"

namespace Quarn {
namespace ParserImpl {
namespace {

constexpr size_t kTopLevel = 1;  // the column of every top-level member

bool isOperatorSymbol(TokenType type) {
    return type == TokenType::Plus || type == TokenType::Minus || type == TokenType::Star ||
           type == TokenType::Slash;
}

bool isArrayType(const std::vector<Token>& segments) {
    return !segments.empty() && segments.back().type == TokenType::RightBracket;
}

// A model declaration without base or body.
std::shared_ptr<ModelDeclaration> createSimpleModelDeclaration(const Token& qualifier, const Token& name) {
    return ModelDeclaration::create(qualifier, name, Token::None(), {}, {}, {});
}

// import = "import" (STRING | ATSTRING) ["as" Name {"." Name}] [":" {annotation}]
// The annotations stand on the following lines, one per line:
//     import "robot.urdf":
//     .scale: 0.001
std::shared_ptr<Import> importHeader(ParserState& state) {
    const size_t line = consume(state).line;
    if (!check2(state, TokenType::String, TokenType::AtString, line)) {
        reportErrorAtCurrent(state, ErrorCode::InvalidSyntax);
        return nullptr;
    }
    // A plain path is the token as read; an @-path is resolved into a token of its own.
    const Token& read = consume(state);
    Token resolved;
    if (read.type == TokenType::AtString) {
        resolved = read;
        if (!resolve_at_string(state, resolved)) {
            return nullptr;
        }
    }
    const Token& path = read.type == TokenType::AtString ? resolved : read;
    const Spare<Token> type(state);
    if (check(state, TokenType::As, line)) {
        const Token& as = consume(state);
        if (!symbolSegments(state, line, *type)) {
            return nullptr;
        }
        if (type->empty()) {
            reportError(state, ErrorCode::ExpectedIdentifier, as.line, as.column + 3);
            return nullptr;
        }
    }
    const Spare<std::shared_ptr<Annotation>> annotations(state);
    if (match(state, TokenType::Colon, line)) {
        size_t lastLine = line;
        while (peekType(state) == TokenType::Dot && peekNextType(state) == TokenType::Identifier &&
               peekLine(state) > lastLine && peekColumn(state) != 0) {
            const size_t annotationLine = peekLine(state);
            if (auto node = annotation(state)) {
                annotations->push_back(std::move(node));
                lastLine = annotationLine;
            }
        }
    }
    return Import::create(path, std::move(*type), std::move(*annotations));
}

std::shared_ptr<Import> importDeclaration(ParserState& state) {
    auto result = importHeader(state);
    if (!result) {
        sync_from_curr_line_to_next_indent_leq(state, kTopLevel);
    }
    return result;
}

// operator = "operator" ("+" | "-" | "*" | "/") "(" parameters ")" ["->" type]
std::shared_ptr<OperatorOverload> operatorHeader(ParserState& state) {
    const Token& keyword = consume(state);
    const size_t line = keyword.line;
    if (!isOperatorSymbol(peekType(state)) || peekLine(state) != line) {
        reportError(state, ErrorCode::ExpectedOperator, line, keyword.column + 9);
        return nullptr;
    }
    const Token& symbol = consume(state);
    if (!check(state, TokenType::LeftParen, line)) {
        reportError(state, ErrorCode::InvalidSyntax, line, endOf(symbol));
        return nullptr;
    }
    const Spare<std::shared_ptr<Parameter>> parameters(state);
    const Spare<Token> returnType(state);
    if (!signature(state, consume(state), line, *parameters, *returnType)) {
        return nullptr;
    }
    return OperatorOverload::create(symbol, std::move(*parameters), std::move(*returnType));
}

std::shared_ptr<OperatorOverload> operatorOverload(ParserState& state) {
    auto result = operatorHeader(state);
    if (!result) {
        sync_from_curr_line_to_next_indent_leq(state, kTopLevel);
    }
    return result;
}

// value = Name "is" type ":" expr NL   (all on the name's line)
// Called with the cursor after the colon; the value is absent after an error.
std::shared_ptr<Expression> topLevelValue(ParserState& state, const Token& name, const Token& colon) {
    if (peekLine(state) != name.line) {
        if (peekColumn(state) > name.column) {
            const bool atEnd = peekType(state) == TokenType::EndOfFile;
            reportError(state, atEnd ? ErrorCode::UnexpectedEndOfFile : ErrorCode::UnexpectedEndOfLine, name.line,
                        endOf(name));
        } else {
            reportError(state, ErrorCode::ExpectedInitializingValue, colon.line, colon.column + 2);
        }
        sync_from_curr_line_to_next_indent_leq(state, name.column);
        return nullptr;
    }
    ExpressionScope scope(name.line);
    auto value = term(state, scope);
    if (!value) {
        sync_from_curr_line_to_next_indent_leq(state, name.column);
        return nullptr;
    }
    if (peekType(state) != TokenType::EndOfFile && peekLine(state) == name.line) {
        reportError(state, ErrorCode::InvalidExpression, name.line, peekColumn(state));
        sync_from_curr_line_to_next_indent_leq(state, name.column);
        return nullptr;
    }
    return value;
}

// model = ["const"] Name "is" ["external"] type [":" NL block]  |  value
// Called with the cursor on `is`.
std::shared_ptr<Node> modelWithBase(ParserState& state, const Token& qualifier, const Token& name) {
    const bool isConst = qualifier.type == TokenType::Const;
    const size_t indent = isConst ? qualifier.column : name.column;
    const Token& is = consume(state);
    const Token& extendsQualifier =
        check(state, TokenType::External, is.line) ? consume(state) : NodeToken::absent();
    const Spare<Token> base(state);
    if (!typeSegments(state, is.line, *base)) {
        sync_from_curr_line_to_next_indent_leq(state, indent);
        return createSimpleModelDeclaration(qualifier, name);
    }
    if (base->empty()) {
        reportError(state, ErrorCode::ExpectedModelReference, is.line, is.column + 3);
        sync_from_curr_line_to_next_indent_leq(state, indent);
        return createSimpleModelDeclaration(qualifier, name);
    }
    if (!check(state, TokenType::Colon, is.line)) {
        if (isArrayType(*base)) {
            const Token& close = base->back();
            reportError(state, ErrorCode::ExpectedColon, close.line, close.column + 1);
            sync_from_curr_line_to_next_indent_leq(state, indent);
            return nullptr;
        }
        return ModelDeclaration::create(qualifier, name, extendsQualifier, std::move(*base), {}, {});
    }
    const Token& colon = consume(state);
    if (peekLine(state) > name.line && !isArrayType(*base)) {
        return modelDeclaration(state, qualifier, name, extendsQualifier, *base);
    }
    if (isConst) {
        reportError(state, ErrorCode::MisplacedConst, qualifier.line, qualifier.column);
        sync_from_next_line_to_next_indent_leq(state, kTopLevel);
        return nullptr;
    }
    auto value = topLevelValue(state, name, colon);
    return VarAssignment::create({name}, is, std::move(*base), {}, {}, std::move(value));
}

// model = ["const"] Name [("is" ... ) | (":" NL block)]  |  value
std::shared_ptr<Node> modelOrValue(ParserState& state) {
    const Token& qualifier = peekType(state) == TokenType::Const ? consume(state) : NodeToken::absent();
    if (qualifier.type == TokenType::Const) {
        if (peekLine(state) != qualifier.line) {
            reportError(state, ErrorCode::MisplacedConst, qualifier.line, qualifier.column);
            sync_from_curr_line_to_next_indent_leq(state, kTopLevel);
            return nullptr;
        }
    }
    if (peekType(state) != TokenType::Identifier) {
        reportErrorAtCurrent(state, ErrorCode::InvalidSyntax);
        sync_from_next_line_to_next_indent_leq(state, kTopLevel);
        return nullptr;
    }
    const Token& name = consume(state);
    if (peekLine(state) > name.line) {
        return createSimpleModelDeclaration(qualifier, name);
    }
    if (peekType(state) == TokenType::Is) {
        return modelWithBase(state, qualifier, name);
    }
    if (match(state, TokenType::Colon, name.line)) {
        std::vector<Token> noBase;
        return modelDeclaration(state, qualifier, name, Token::None(), noBase);
    }
    const bool atEnd = peekType(state) == TokenType::EndOfFile;
    reportErrorAtCurrent(state, atEnd ? ErrorCode::UnexpectedEndOfFile : ErrorCode::InvalidSyntax);
    sync_from_next_line_to_next_indent_leq(state, kTopLevel);
    return createSimpleModelDeclaration(qualifier, name);
}

// documentMember = import | operator | model | value
std::shared_ptr<Node> documentMember(ParserState& state) {
    if (peekColumn(state) > kTopLevel) {
        reportErrorAtCurrent(state, ErrorCode::UnexpectedIndentation);
    }
    switch (peekType(state)) {
        case TokenType::Import:
            return importDeclaration(state);
        case TokenType::Operator:
            return operatorOverload(state);
        default:
            return modelOrValue(state);
    }
}

// document = { import | operator | model | value } EOF
std::shared_ptr<Document> document(ParserState& state) {
    const Spare<std::shared_ptr<Node>> members(state);
    while (peekType(state) != TokenType::EndOfFile) {
        if (auto member = documentMember(state)) {
            members->push_back(std::move(member));
        }
    }
    return Document::create(state.sourceId, std::move(*members));
}

}  // namespace
}  // namespace ParserImpl

namespace {

// The parsed document, sharing the count of the parse's arena: the nodes a parse makes hold no
// count of their own, and the arena outlives the parse only for what is handed out this way.
std::shared_ptr<Document> handOut(const NodeArena::Scope& arena, const std::shared_ptr<Document>& document) {
    return document ? std::shared_ptr<Document>(arena.arena().owner(), document.get()) : nullptr;
}

}  // namespace

std::shared_ptr<Document> Parser::parseDocument(const char* data, size_t length, std::string sourceId,
                                                ErrorReporter& reporter) {
    return parseDocument(std::string(data, length), std::move(sourceId), reporter);
}

std::shared_ptr<Document> Parser::parseDocument(std::string text, std::string sourceId, ErrorReporter& reporter) {
    // The tokens and every node point into this copy of the text, which the parse's arena keeps
    // alive as long as one of its nodes is.
    auto source = std::make_shared<const std::string>(std::move(text));
    std::vector<Token> tokens = Lexer::tokenizeInPlace(source->data(), source->size(), sourceId, reporter);
    // The tokens live as long as the document. The lexer sizes its vector for dense text, which
    // model files seldom are: when much of the room is left, the tokens move to a vector of their
    // own size (a copy that costs a fraction of the lexing).
    if (tokens.capacity() - tokens.size() > tokens.size() / 2) {
        tokens.shrink_to_fit();
    }
    NodeArena::Scope arena(std::move(source), std::move(tokens));
    ParserImpl::ParserState state(arena.arena().tokens(), std::move(sourceId), reporter);
    return handOut(arena, ParserImpl::document(state));
}

std::shared_ptr<Document> Parser::parseDocumentFromTokens(const std::vector<Token>& tokens, std::string sourceId,
                                                          ErrorReporter& reporter,
                                                          std::shared_ptr<const std::string> source) {
    NodeArena::Scope arena(std::move(source), tokens);
    ParserImpl::ParserState state(arena.arena().tokens(), std::move(sourceId), reporter);
    return handOut(arena, ParserImpl::document(state));
}

}  // namespace Quarn
