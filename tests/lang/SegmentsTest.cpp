/*
 * Checks how Node joins the lexemes of a token list with dots: all of them, all but the last, or
 * the first few, for lists of three tokens, one token and none.
 */
#include <gtest/gtest.h>

#include "quarn/lang/Node.h"

namespace Quarn {
namespace {

std::vector<Token> names(std::initializer_list<const char*> lexemes) {
    std::vector<Token> tokens;
    for (const char* lexeme : lexemes) {
        tokens.emplace_back(TokenType::Identifier, lexeme, 1, 1);
    }
    return tokens;
}

TEST(NodeSegments, JoinsLexemesWithDots) {
    struct Case {
        std::vector<Token> segments;
        std::string all, skipLast, firstOne, none;
    };
    const Case cases[] = {
        {names({"a", "b", "c"}), "a.b.c", "a.b", "a", ""},
        {names({"a"}), "a", "", "a", ""},
        {names({}), "", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Node::segmentsAsString(c.segments), c.all);
        EXPECT_EQ(Node::segmentsAsStringSkipLast(c.segments), c.skipLast);
        // An empty list gets count 0, so the count never exceeds the number of tokens.
        EXPECT_EQ(Node::segmentsUpToAsString(c.segments, c.segments.empty() ? 0 : 1), c.firstOne);
        EXPECT_EQ(Node::segmentsUpToAsString(c.segments, 0), c.none);
    }
}

}  // namespace
}  // namespace Quarn
