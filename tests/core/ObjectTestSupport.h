#pragma once

// Runtime objects for tests: annotations built from tokens, and small Object subclasses that
// record their onInit calls, set what only the evaluator sets, or hold a typed reference member
// the way a generated bundle class does.

#include <memory>
#include <string>
#include <vector>

#include "quarn/core/Object.h"
#include "quarn/lang/Annotation.h"
#include "quarn/lang/Constant.h"
#include "quarn/lang/Unary.h"

namespace Quarn::Testing::Runtime {

inline std::shared_ptr<Annotation> annotation(const std::string& name, std::shared_ptr<Expression> value) {
    return Annotation::create(Token(TokenType::Identifier, name, 1, 2), std::move(value));
}

inline std::shared_ptr<Expression> constant(TokenType type, const std::string& lexeme) {
    return Constant::create(Token(type, lexeme, 1, 8));
}

inline std::shared_ptr<Annotation> numberAnnotation(const std::string& name, const std::string& number) {
    if (!number.empty() && number[0] == '-') {
        return annotation(name, Unary::create(Token(TokenType::Minus, "-", 1, 7),
                                              constant(TokenType::Number, number.substr(1))));
    }
    return annotation(name, constant(TokenType::Number, number));
}

inline std::shared_ptr<Annotation> stringAnnotation(const std::string& name, const std::string& text) {
    return annotation(name, constant(TokenType::String, "\"" + text + "\""));
}

inline std::shared_ptr<Annotation> flagAnnotation(const std::string& name, bool value) {
    return annotation(name, value ? constant(TokenType::True, "true") : constant(TokenType::False, "false"));
}

// A value that is neither a number, a flag nor a string: a bare name.
inline std::shared_ptr<Annotation> nameAnnotation(const std::string& name, const std::string& identifier) {
    return annotation(name, constant(TokenType::Identifier, identifier));
}

// Records the names of the objects whose onInit ran, in order.
using InitLog = std::shared_ptr<std::vector<std::string>>;

// A plain object that logs its onInit and lets tests set what the evaluator sets.
class TestObject : public Core::Object {
public:
    TestObject(std::string name, InitLog log = nullptr) : Object(std::move(name)), log_(std::move(log)) {}

    void onInit() override {
        if (log_) {
            log_->push_back(getName());
        }
    }

    void setOwnerForTest(const std::shared_ptr<Object>& newOwner) { owner = newOwner; }
    void markDefaultForTest(const std::string& memberName) { markDefault(memberName); }

protected:
    InitLog log_;
};

// Shaped like a generated class: one typed reference member `ref` that its own walk triggers
// before handing over to its base.
class Holder : public TestObject {
public:
    using TestObject::TestObject;

    std::shared_ptr<Core::Object> ref;

    void triggerOnInit() override {
        triggerMemberOnInit(ref);
        TestObject::triggerOnInit();
    }
};

// A class derived from Holder with a reference member of its own, walked first.
class DerivedHolder : public Holder {
public:
    using Holder::Holder;

    std::shared_ptr<Core::Object> extra;

    void triggerOnInit() override {
        triggerMemberOnInit(extra);
        Holder::triggerOnInit();
    }
};

}  // namespace Quarn::Testing::Runtime
