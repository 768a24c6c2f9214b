#pragma once

// Small builders for syntax trees in tests: trees are made through the node `create` functions,
// with tokens at line 1, and owners are bound the way the owner-binding analysis does it.

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "quarn/lang/Annotation.h"
#include "quarn/lang/Constant.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/MethodDeclaration.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/Token.h"
#include "quarn/lang/Utils.h"
#include "quarn/lang/VarAssignment.h"

namespace Quarn::Testing::Trees {

inline Token identifier(const std::string& lexeme) {
    return Token(TokenType::Identifier, lexeme, 1, 1);
}

// "a.b.c" as identifier segments; "" gives no segments.
inline std::vector<Token> dotted(const std::string& path) {
    std::vector<Token> segments;
    if (!path.empty()) {
        for (const auto& segment : Internal::split(path, ".")) {
            segments.push_back(identifier(segment));
        }
    }
    return segments;
}

inline std::vector<std::string> segmentsOf(const std::string& path) {
    return path.empty() ? std::vector<std::string>{} : Internal::split(path, ".");
}

inline std::shared_ptr<Constant> number(const std::string& text) {
    return Constant::create(Token(TokenType::Number, text, 1, 1));
}

// "target is type" ("target becomes type" with a Becomes modifier); no type gives no modifier.
inline std::shared_ptr<VarAssignment> declare(const std::string& target, const std::string& type,
                                              std::vector<std::shared_ptr<VarAssignment>> members = {},
                                              TokenType modifier = TokenType::Is) {
    Token modifierToken = type.empty() ? Token::None() : Token(modifier, "is", 1, 1);
    return VarAssignment::create(dotted(target), modifierToken, dotted(type), {}, std::move(members), nullptr);
}

// "target: value" (no value when value is empty).
inline std::shared_ptr<VarAssignment> assign(const std::string& target, std::shared_ptr<Expression> value,
                                             std::vector<std::shared_ptr<VarAssignment>> members = {}) {
    return VarAssignment::create(dotted(target), Token::None(), {}, {}, std::move(members), std::move(value));
}

inline std::shared_ptr<MethodDeclaration> method(const std::string& name) {
    return MethodDeclaration::create(Token::None(), identifier(name), {}, {});
}

inline std::shared_ptr<Annotation> annotation(const std::string& name) {
    return Annotation::create(identifier(name), number("1"));
}

inline std::shared_ptr<ModelDeclaration> model(const std::string& name,
                                               std::vector<std::shared_ptr<Node>> members = {},
                                               bool isConst = false) {
    Token qualifier = isConst ? Token(TokenType::Const, "const", 1, 1) : Token::None();
    return ModelDeclaration::create(qualifier, identifier(name), Token::None(), {}, {}, std::move(members));
}

inline std::shared_ptr<Document> document(const std::string& namespacePath,
                                          std::vector<std::shared_ptr<Node>> members = {},
                                          const std::string& sourceId = "test.quarn") {
    auto doc = Document::create(sourceId, std::move(members));
    for (auto& segment : segmentsOf(namespacePath)) {
        doc->appendToNamespace(segment);
    }
    return doc;
}

// Binds an assignment of a model body and its block, as the owner binding does.
inline void bindAssignment(const std::shared_ptr<VarAssignment>& assignment,
                           const std::shared_ptr<Document>& doc,
                           const std::shared_ptr<ModelDeclaration>& owner,
                           const std::shared_ptr<VarAssignment>& enclosing) {
    assignment->setOwningDocument(doc);
    assignment->setOwningModel(owner);
    assignment->setOwningDeclaration(enclosing);
    for (const auto& member : assignment->getMembers()) {
        bindAssignment(member, doc, owner, assignment);
    }
}

// Binds a model's owners: document, members (with their blocks) and methods.
inline void bindModel(const std::shared_ptr<ModelDeclaration>& owner, const std::shared_ptr<Document>& doc) {
    owner->setOwningDocument(doc);
    for (const auto& member : owner->getMembers()) {
        if (member->isVarAssignment()) {
            bindAssignment(member->asVarAssignment(), doc, owner, nullptr);
        } else if (member->isMethodDeclaration()) {
            member->asMethodDeclaration()->setOwningModel(owner);
        }
    }
}

// Unbinds the given nodes when the scope ends, so that bound trees, whose back references make
// cycles, are freed even when a test stops early.
class UnbindOnExit {
public:
    UnbindOnExit(std::initializer_list<std::shared_ptr<Node>> nodes) : nodes_(nodes) {}
    ~UnbindOnExit() {
        for (const auto& node : nodes_) {
            node->unbind();
        }
    }
    UnbindOnExit(const UnbindOnExit&) = delete;
    UnbindOnExit& operator=(const UnbindOnExit&) = delete;

private:
    std::vector<std::shared_ptr<Node>> nodes_;
};

}  // namespace Quarn::Testing::Trees
