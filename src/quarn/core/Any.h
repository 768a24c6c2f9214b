#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace Quarn::Core {

class Object;

// The kinds of runtime value. The numbers are stable: they appear in texts and in the
// scripting layer.
enum class AnyType : std::int32_t {
    Int = 0,
    Real = 1,
    Bool = 2,
    String = 3,
    Object = 4,
    Array = 5,
    Undefined = 6,
};

// The one dynamic value of the runtime: a kind and the value of that kind. Every expression
// yields one; natives, operators and the generated classes exchange member values through it.
//
// Invariant: the kind and the active alternative agree; an Object value never holds an empty
// pointer when it is built (an empty pointer makes Undefined, which holds the empty pointer).
// Moving from an Any keeps its kind and empties its string, vector or pointer, so walks over
// Object values still test the pointer.
class Any {
public:
    Any();
    Any(double value);
    Any(long value);
    Any(bool value);
    Any(std::string&& value);
    Any(std::vector<Any>&& value);
    // An empty pointer gives Undefined.
    Any(std::shared_ptr<Object>&& value);
    // A string literal would otherwise silently become a Bool through the pointer conversion;
    // callers build a std::string (or use fromString) instead.
    Any(const char*) = delete;

    static Any fromString(std::string value);
    static Any fromArray(std::vector<Any> value);
    static Any fromObject(std::shared_ptr<Object> value);

    AnyType getType() const { return type; }
    bool isReal() const { return type == AnyType::Real; }
    bool isInt() const { return type == AnyType::Int; }
    bool isBool() const { return type == AnyType::Bool; }
    bool isString() const { return type == AnyType::String; }
    bool isArray() const { return type == AnyType::Array; }
    bool isObject() const { return type == AnyType::Object; }
    bool isUndefined() const { return type == AnyType::Undefined; }

    // Each accessor throws std::runtime_error "Any does not represent a(n) <Kind>" for any
    // other kind. asReal is the only one that converts: an Int reads as a double.
    double asReal() const;
    long asInt() const;
    bool asBool() const;
    std::string asString() const;
    const std::vector<Any>& asArray() const;
    std::shared_ptr<Object> asObject() const;

    // Same kind and same value; Int and Real never compare equal, objects compare by identity,
    // arrays element by element, a NaN only equals the very same Any.
    bool operator==(const Any& other) const;
    bool operator!=(const Any& other) const { return !(*this == other); }

    // "Int", "Real", ...; throws std::runtime_error "typeToString called with unknown value N"
    // for a number outside the enumeration.
    static const char* typeToString(const AnyType& type);

private:
    AnyType type;
    std::variant<double, long, bool, std::string, std::vector<Any>, std::shared_ptr<Object>> value;
};

// Ints and Reals as the stream writes them, strings without quotes, Bools as true/false, objects
// as their address, arrays as "[a, b]" and Undefined as "Undefined".
std::ostream& operator<<(std::ostream& stream, const Any& value);

}  // namespace Quarn::Core
