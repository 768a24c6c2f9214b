#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "quarn/core/Any.h"

namespace Quarn::Core {

class Object;

// The native functions that bundles make reachable from model text. All are free functions
// without state.
//
// Creates a new, default-constructed object of one bundle class.
using FactoryFunction = std::shared_ptr<Object> (*)();
// A static native: the call's arguments in source order.
using StaticMethod = Any (*)(std::vector<Any> arguments);
using BinaryOperatorFunction = Any (*)(Any lhs, Any rhs);
using UnaryOperatorFunction = Any (*)(Any operand);
// A member native: the receiver (not owned) and the call's arguments.
using MemberNative = Any (*)(Object* self, std::vector<Any> arguments);

// The method table of one bundle class, keyed by the plain method name. Each generated class
// owns one process-wide table; only the class's callDynamic reads it and only its bundle's
// registration function writes it.
using MethodMap = std::unordered_map<std::string, MemberNative>;

// The member native under the name, or null; never inserts.
MemberNative findMemberNative(const MethodMap& methods, const std::string& methodName);

// The registry through which evaluation reaches native code by text key:
//   factories        "Math::Vec3"                           (namespaced model name, "::")
//   staticMethods    "Math::Vec3::fromXYZ"                  (model key, "::", method name)
//   binaryOperators  "Math::operator_*::Math.Quat::Real"    (bundle, "::operator_", symbol,
//                                                            "::", left type, "::", right type)
//   unaryOperators   "Math::operator_-::Math.Vec3"          (bundle, "::operator_", symbol,
//                                                            "::", operand type)
// Keys are exact byte strings. A later registration under a key replaces the earlier one;
// the find operations never insert. One per context, filled by the bundles' registration
// functions before any evaluation, then only read.
class EvaluatorContext {
public:
    std::unordered_map<std::string, FactoryFunction> factories;
    std::unordered_map<std::string, StaticMethod> staticMethods;
    std::unordered_map<std::string, BinaryOperatorFunction> binaryOperators;
    std::unordered_map<std::string, UnaryOperatorFunction> unaryOperators;

    // Store the function under the key, replacing any earlier one. Unary operators are stored
    // into unaryOperators directly.
    void registerFactory(const char* key, FactoryFunction factory);
    void registerStaticMethod(const char* key, StaticMethod method);
    void registerBinaryOperatorMethod(const char* key, BinaryOperatorFunction function);

    // The function under the key, or null; the tables are left unchanged.
    FactoryFunction findFactory(const std::string& key) const;
    StaticMethod findStaticMethod(const std::string& key) const;
    BinaryOperatorFunction findBinaryOperator(const std::string& key) const;
    UnaryOperatorFunction findUnaryOperator(const std::string& key) const;
};

}  // namespace Quarn::Core
