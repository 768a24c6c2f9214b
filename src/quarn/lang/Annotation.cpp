#include "quarn/lang/Annotation.h"

#include <cctype>
#include <charconv>
#include <stdexcept>
#include <system_error>

#include "quarn/lang/Constant.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/Unary.h"
#include "quarn/lang/VarAssignment.h"

namespace Quarn {

namespace {

// The expression as a constant, or empty.
std::shared_ptr<Constant> constantOf(const std::shared_ptr<Expression>& value) {
    return value && value->isConstant() ? value->asConstant() : nullptr;
}

// The constant under a unary (a negated literal), or empty.
std::shared_ptr<Constant> negatedConstantOf(const std::shared_ptr<Expression>& value) {
    return value && value->isUnary() ? constantOf(value->asUnary()->getOperand()) : nullptr;
}

bool hasTokenType(const std::shared_ptr<Constant>& constant, TokenType type) {
    return constant && constant->getToken().type == type;
}

// Reads the longest leading decimal number (optional fraction and exponent) of the lexeme,
// whatever the process locale. Throws std::invalid_argument when there is none and
// std::out_of_range when it does not fit a double, both with the text "stod".
double readReal(const std::string& lexeme) {
    const char* begin = lexeme.data();
    const char* end = begin + lexeme.size();
    // Only decimal digits may start the number: the words "inf" and "nan" are no numbers here.
    const char* digits = begin != end && *begin == '-' ? begin + 1 : begin;
    if (digits == end || !(std::isdigit(static_cast<unsigned char>(*digits)) || *digits == '.')) {
        throw std::invalid_argument("stod");
    }
    double result = 0.0;
    auto [ptr, ec] = std::from_chars(begin, end, result);
    if (ec == std::errc::result_out_of_range) {
        throw std::out_of_range("stod");
    }
    if (ec != std::errc()) {
        throw std::invalid_argument("stod");
    }
    return result;
}

}  // namespace

std::shared_ptr<Annotation> Annotation::create(const Token& identifier, std::shared_ptr<Expression> value) {
    auto annotation = makeNode<Annotation>();
    annotation->identifier_.set(identifier, annotation->arena());
    annotation->value_ = {*annotation, std::move(value)};
    return annotation;
}

void Annotation::unbind() {
    if (value_) {
        value_->unbind();
    }
}

std::string Annotation::getSourceIdOrDefault() const {
    if (auto document = getOwningDocument()) {
        return document->getSourceId();
    }
    if (auto model = getOwningModel()) {
        return model->getSourceIdOrDefault();
    }
    if (auto declaration = getOwningDeclaration()) {
        return declaration->getSourceIdOrDefault();
    }
    return {};
}

bool Annotation::isTrue() const { return hasTokenType(constantOf(value_), TokenType::True); }

bool Annotation::isFalse() const { return hasTokenType(constantOf(value_), TokenType::False); }

bool Annotation::isNumber() const {
    return hasTokenType(constantOf(value_), TokenType::Number) ||
           hasTokenType(negatedConstantOf(value_), TokenType::Number);
}

bool Annotation::isString() const {
    auto constant = constantOf(value_);
    return hasTokenType(constant, TokenType::String) ||
           hasTokenType(constant, TokenType::MultilineString);
}

bool Annotation::isString(const std::string& text) const {
    auto constant = constantOf(value_);
    // A lexeme without room for its quotes is no string this could equal.
    if (!hasTokenType(constant, TokenType::String) || constant->getToken().lexeme.empty()) {
        return false;
    }
    return constant->asString() == text;
}

bool Annotation::isStringCaseInsensitive(const std::string& text) const {
    auto constant = constantOf(value_);
    if (!hasTokenType(constant, TokenType::String)) {
        return false;
    }
    const std::string lexeme = constant->getToken().lexeme;
    if (lexeme.size() != text.size() + 2) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(lexeme[i + 1])) !=
            std::tolower(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

double Annotation::asReal() const {
    if (auto constant = constantOf(value_); hasTokenType(constant, TokenType::Number)) {
        return readReal(constant->getToken().lexeme);
    }
    if (auto negated = negatedConstantOf(value_); hasTokenType(negated, TokenType::Number)) {
        return -readReal(negated->getToken().lexeme);
    }
    throw std::runtime_error("token xxx was not a number");
}

std::string Annotation::asString() const {
    auto constant = constantOf(value_);
    if (!constant) {
        throw std::runtime_error("token xxx was not a string");
    }
    return constant->asString();
}

}  // namespace Quarn
