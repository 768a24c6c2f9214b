#pragma once

#include <cstddef>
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

// A table of natives by exact key. Copies of a table share its entries until one of them is
// written, so that a table filled once can back any number of evaluator contexts without being
// copied: the first write to a table that is shared gives the writer its own copy.
template <typename Function>
class NativeTable {
public:
    using Map = std::unordered_map<std::string, Function>;
    using const_iterator = typename Map::const_iterator;
    using value_type = typename Map::value_type;

    NativeTable() = default;

    const Map& map() const { return map_ ? *map_ : emptyMap(); }
    operator const Map&() const { return map(); }
    const_iterator begin() const { return map().begin(); }
    const_iterator end() const { return map().end(); }
    const_iterator find(const std::string& key) const { return map().find(key); }
    std::size_t size() const { return map().size(); }
    bool empty() const { return map().empty(); }
    std::size_t count(const std::string& key) const { return map().count(key); }
    bool contains(const std::string& key) const { return map().contains(key); }
    bool operator==(const NativeTable& other) const { return map_ == other.map_ || map() == other.map(); }

    Function& operator[](const std::string& key) { return writable()[key]; }
    std::size_t erase(const std::string& key) { return empty() ? 0 : writable().erase(key); }
    void clear() { map_.reset(); }

    // Whether this table and `other` share their entries (neither was written since one was
    // copied from the other), or both were never written.
    bool sharesWith(const NativeTable& other) const { return map_ == other.map_; }

private:
    static const Map& emptyMap() {
        static const Map empty;
        return empty;
    }
    // Only a table that no copy shares is written in place.
    Map& writable() {
        if (!map_) {
            map_ = std::make_shared<Map>();
        } else if (map_.use_count() > 1) {
            map_ = std::make_shared<Map>(*map_);
        }
        return *map_;
    }

    std::shared_ptr<Map> map_;
};

// The registry through which evaluation reaches native code by text key:
//   factories        "Math::Vec3"                           (namespaced model name, "::")
//   staticMethods    "Math::Vec3::fromXYZ"                  (model key, "::", method name)
//   binaryOperators  "Math::operator_*::Math.Quat::Real"    (bundle, "::operator_", symbol,
//                                                            "::", left type, "::", right type)
//   unaryOperators   "Math::operator_-::Math.Vec3"          (bundle, "::operator_", symbol,
//                                                            "::", operand type)
// Keys are exact byte strings. A later registration under a key replaces the earlier one;
// the find operations never insert. One per context, filled by the bundles' registration
// functions before any evaluation, then only read. Copying a context copies no entries (see
// NativeTable): a registry filled once per process is handed to each context as a copy.
class EvaluatorContext {
public:
    NativeTable<FactoryFunction> factories;
    NativeTable<StaticMethod> staticMethods;
    NativeTable<BinaryOperatorFunction> binaryOperators;
    NativeTable<UnaryOperatorFunction> unaryOperators;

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

    // Whether every table holds no entry.
    bool isEmpty() const;
    // Whether every table shares its entries with those of `other`.
    bool sharesEntriesWith(const EvaluatorContext& other) const;
};

}  // namespace Quarn::Core
