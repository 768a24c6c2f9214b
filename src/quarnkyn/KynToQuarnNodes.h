#pragma once

// The syntax-tree nodes the export builds, shared by its parts: identifier tokens, dotted targets,
// plain and typed members, model declarations and string annotations. Every token has line and
// column 0.

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quarn/lang/Annotation.h"
#include "quarn/lang/Constant.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/Token.h"
#include "quarn/lang/VarAssignment.h"

namespace QuarnKyn::Nodes {

inline Quarn::Token identifier(const std::string& text) { return Quarn::Token(Quarn::TokenType::Identifier, text, 0, 0); }

inline std::vector<Quarn::Token> identifiers(std::initializer_list<const char*> parts)
{
    std::vector<Quarn::Token> out;
    for (const char* p : parts)
        out.push_back(identifier(p));
    return out;
}

// "a.b.c" as the tokens a, b, c.
inline std::vector<Quarn::Token> dotted(const std::string& target)
{
    std::vector<Quarn::Token> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = target.find('.', start);
        out.push_back(identifier(target.substr(start, dot - start)));
        if (dot == std::string::npos)
            return out;
        start = dot + 1;
    }
}

// The name with every "." replaced by "_".
inline std::string undotted(std::string text)
{
    for (char& c : text)
        if (c == '.')
            c = '_';
    return text;
}

// "target: value".
inline std::shared_ptr<Quarn::VarAssignment> assignment(std::vector<Quarn::Token> target,
                                                        std::shared_ptr<Quarn::Expression> value)
{
    return Quarn::VarAssignment::create(std::move(target), Quarn::Token::None(), {}, {}, {}, std::move(value));
}

// "name is Type" (keyword Is) or "name becomes Type" (keyword Becomes), with nested members.
inline std::shared_ptr<Quarn::VarAssignment> typedMember(const std::string& name, Quarn::TokenType keyword,
                                                         std::vector<Quarn::Token> type,
                                                         std::vector<std::shared_ptr<Quarn::VarAssignment>> members = {})
{
    return Quarn::VarAssignment::create({identifier(name)}, Quarn::Token::Keyword(keyword), std::move(type), {},
                                        std::move(members), nullptr);
}

// A member named and typed by a model: "name is name".
inline std::shared_ptr<Quarn::VarAssignment> typedMember(const std::string& name)
{
    return typedMember(name, Quarn::TokenType::Is, {identifier(name)});
}

inline std::shared_ptr<Quarn::ModelDeclaration> model(const std::string& name, std::vector<Quarn::Token> base)
{
    return Quarn::ModelDeclaration::create(Quarn::Token::None(), identifier(name), Quarn::Token::None(),
                                           std::move(base), {}, {});
}

// ".key: "text"".
inline std::shared_ptr<Quarn::Annotation> stringAnnotation(const std::string& key, const std::string& text)
{
    return Quarn::Annotation::create(
        identifier(key), Quarn::Constant::create(Quarn::Token(Quarn::TokenType::String, "\"" + text + "\"", 0, 0)));
}

inline std::vector<std::shared_ptr<Quarn::Node>> asNodes(const std::vector<std::shared_ptr<Quarn::VarAssignment>>& list)
{
    return {list.begin(), list.end()};
}

}  // namespace QuarnKyn::Nodes
