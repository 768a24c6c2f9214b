/*
 * Builds, reads, compares and prints a tagged value whose kind is kept beside a variant. The
 * constructors set both together, and the accessors test the kind before they touch the variant,
 * so a mismatch ends in one common error text. Equality and printing switch on the kind and call
 * themselves again for the elements of an array, so nested arrays are handled to their full depth.
 */
#include "quarn/core/Any.h"

#include <array>
#include <stdexcept>
#include <string>

namespace Quarn::Core {

Any::Any() : type(AnyType::Undefined), value(std::shared_ptr<Object>()) {}
Any::Any(double value) : type(AnyType::Real), value(value) {}
Any::Any(long value) : type(AnyType::Int), value(value) {}
Any::Any(bool value) : type(AnyType::Bool), value(value) {}
Any::Any(std::string&& value) : type(AnyType::String), value(std::move(value)) {}
Any::Any(std::vector<Any>&& value) : type(AnyType::Array), value(std::move(value)) {}
// The kind is initialized before the value because the class declares it first; the null test
// therefore still sees the pointer before it is moved away. Swapping the two members would break
// this.
Any::Any(std::shared_ptr<Object>&& value)
    : type(value ? AnyType::Object : AnyType::Undefined), value(std::move(value)) {}

Any Any::fromString(std::string value) {
    // The constructor only binds to an rvalue, so the by-value parameter is moved on; a caller
    // passing a named string pays for one copy and keeps its own.
    return Any(std::move(value));
}

Any Any::fromArray(std::vector<Any> value) {
    return Any(std::move(value));
}

Any Any::fromObject(std::shared_ptr<Object> value) {
    return Any(std::move(value));
}

namespace {

// Never returns, so an accessor that gets past its kind check can take the alternative directly.
[[noreturn]] void wrongKind(const char* article, AnyType wanted) {
    throw std::runtime_error(std::string("Any does not represent ") + article + " " +
                             Any::typeToString(wanted));
}

}  // namespace

double Any::asReal() const {
    // An Int is stored as a long, so it has to be converted here; reading it as a double
    // alternative would throw. Magnitudes above 2^53 may be rounded.
    if (type == AnyType::Int) {
        return static_cast<double>(std::get<long>(value));
    }
    if (type != AnyType::Real) {
        wrongKind("a", AnyType::Real);
    }
    return std::get<double>(value);
}

long Any::asInt() const {
    if (type != AnyType::Int) {
        wrongKind("an", AnyType::Int);
    }
    return std::get<long>(value);
}

bool Any::asBool() const {
    if (type != AnyType::Bool) {
        wrongKind("a", AnyType::Bool);
    }
    return std::get<bool>(value);
}

std::string Any::asString() const {
    if (type != AnyType::String) {
        wrongKind("a", AnyType::String);
    }
    return std::get<std::string>(value);
}

// Hands out a reference into this value, valid only while the Any lives and is not assigned to.
const std::vector<Any>& Any::asArray() const {
    if (type != AnyType::Array) {
        wrongKind("an", AnyType::Array);
    }
    return std::get<std::vector<Any>>(value);
}

std::shared_ptr<Object> Any::asObject() const {
    if (type != AnyType::Object) {
        wrongKind("an", AnyType::Object);
    }
    return std::get<std::shared_ptr<Object>>(value);
}

bool Any::operator==(const Any& other) const {
    // This shortcut also decides for NaN: an array holding one equals itself, but not a copy of
    // itself, since the elements are then compared as doubles.
    if (this == &other) {
        return true;
    }
    if (type != other.type) {
        return false;
    }
    switch (type) {
        case AnyType::Undefined:
            return true;
        case AnyType::Array: {
            const auto& mine = std::get<std::vector<Any>>(value);
            const auto& theirs = std::get<std::vector<Any>>(other.value);
            // Equal sizes are required before the loop, which indexes both arrays by the length of
            // the first.
            if (mine.size() != theirs.size()) {
                return false;
            }
            for (size_t i = 0; i < mine.size(); ++i) {
                if (mine[i] != theirs[i]) {
                    return false;
                }
            }
            return true;
        }
        default:
            // Same kind, so the same alternative: double equality for Reals, pointer identity
            // for objects, plain equality otherwise.
            return value == other.value;
    }
}

const char* Any::typeToString(const AnyType& type) {
    // ORDER: follows the numbers of AnyType.
    static constexpr std::array<const char*, 7> names = {"Int",    "Real",  "Bool",     "String",
                                                         "Object", "Array", "Undefined"};
    auto index = static_cast<std::int32_t>(type);
    // The signed comparison catches negative numbers before the cast to an unsigned index: 6 gives
    // "Undefined", while -1 and 7 throw.
    if (index < 0 || index >= static_cast<std::int32_t>(names.size())) {
        throw std::runtime_error("typeToString called with unknown value " + std::to_string(index));
    }
    return names[static_cast<size_t>(index)];
}

std::ostream& operator<<(std::ostream& stream, const Any& value) {
    switch (value.getType()) {
        case AnyType::Int:
            return stream << value.asInt();
        case AnyType::Real:
            return stream << value.asReal();
        case AnyType::Bool:
            return stream << (value.asBool() ? "true" : "false");
        case AnyType::String:
            return stream << value.asString();
        case AnyType::Object:
            return stream << static_cast<const void*>(value.asObject().get());
        case AnyType::Array: {
            stream << "[";
            // Empty before the first element only, so 1 and 2 print as [1, 2] and an empty array
            // as []. Strings are unquoted, so the single string "a, b" prints like two elements.
            const char* separator = "";
            for (const auto& element : value.asArray()) {
                stream << separator << element;
                separator = ", ";
            }
            return stream << "]";
        }
        case AnyType::Undefined:
            break;
    }
    return stream << "Undefined";
}

}  // namespace Quarn::Core
