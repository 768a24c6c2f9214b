#pragma once

// The grammar rules that the parser's files call across each other. Each returns the node it
// built, or null after it has reported an error (and, where the rule says so, skipped tokens).
// Internal to the parser; the public entry points are in Parser.h.

#include <array>
#include <memory>
#include <vector>

#include "quarn/lang/ParserState.h"
#include "quarn/lang/Token.h"

namespace Quarn {

class Annotation;
class Expression;
class ModelDeclaration;
class Parameter;
class VarAssignment;

namespace ParserImpl {

// --- expressions (ParserExpression.cpp) ---------------------------------------------------

// The brackets open around a point of an expression, innermost last. The first few are kept in
// place, so that an expression costs no heap allocation unless its brackets nest deeply.
class BracketStack {
public:
    bool empty() const { return size_ == 0; }
    TokenType back() const { return size_ <= kInPlace ? inPlace_[size_ - 1] : deeper_.back(); }
    void push_back(TokenType bracket) {
        if (size_ < kInPlace) {
            inPlace_[size_] = bracket;
        } else {
            deeper_.push_back(bracket);
        }
        ++size_;
    }
    void pop_back() {
        if (size_ > kInPlace) {
            deeper_.pop_back();
        }
        --size_;
    }

private:
    static constexpr size_t kInPlace = 16;
    size_t size_ = 0;
    std::array<TokenType, kInPlace> inPlace_;
    std::vector<TokenType> deeper_;  // those past the first kInPlace
};

// What an expression carries through its rules. An expression ends at the end of its line
// unless a bracket is open:
//     x: [1, 2,        <- "[" is open, so the next line continues the value
//         3] + 1
struct ExpressionScope {
    // The line of the last token the expression consumed (for a multiline string the line of
    // its closing quotes). Callers start it at the line of the construct holding the value.
    size_t line;
    // The brackets open around the current point: "(" of parentheses and calls, "[" of array
    // literals (not of indexing).
    BracketStack openBrackets;

    explicit ExpressionScope(size_t line) : line(line) {}
};

// term = factor { ("+" | "-") factor }
std::shared_ptr<Expression> term(ParserState& state, ExpressionScope& scope);

// Reports 10016 "Invalid expression" at the end of the token before the cursor.
void reportExpressionErrorAfterPrevToken(ParserState& state);

// --- model bodies, members and type references (ParserBody.cpp) ---------------------------

// modelDeclaration = NL block(annotation | assignment | method)
// Called with the cursor after the colon that ends the declaration's line; `base` holds the
// segments of the type after `is` and is empty for the form without `is`.
std::shared_ptr<ModelDeclaration> modelDeclaration(ParserState& state, const Token& qualifier,
                                                   const Token& name, const Token& extendsQualifier,
                                                   std::vector<Token>& base);
// assignment = Name {"." Name} [("is" | "becomes") type] [":" (expr NL | NL block)]
std::shared_ptr<VarAssignment> varAssignment(ParserState& state);
// annotation = "." Name ":" simple-constant
std::shared_ptr<Annotation> annotation(ParserState& state);
// The part of a method or operator header after its "(":
//   [param {"," param} [","]] ")" ["->" type]
// The parameters and ")" stand on the line of the "("; "->" and its type may follow later.
// Fills `parameters` and `returnType` (empty when there is no "->"), which come in empty; false
// after reporting an error.
bool signature(ParserState& state, const Token& openParen, size_t line,
               std::vector<std::shared_ptr<Parameter>>& parameters, std::vector<Token>& returnType);
// parameters = [param {"," param} [","]]   (up to, not including, ")")
bool parameters(ParserState& state, const Token& openParen, size_t line,
                std::vector<std::shared_ptr<Parameter>>& out);
// The segment readers fill `segments` (replacing what it held); false after reporting an error.
// Nothing read is not an error: `segments` is then empty.
// type = Name {"." Name} ["[" "]"]   (all on `line`)
bool typeSegments(ParserState& state, size_t line, std::vector<Token>& segments);
// symbols = Name {"." Name}   (all on `line`)
bool symbolSegments(ParserState& state, size_t line, std::vector<Token>& segments);

}  // namespace ParserImpl
}  // namespace Quarn
