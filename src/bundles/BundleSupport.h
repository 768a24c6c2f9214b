#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "quarn/core/Any.h"
#include "quarn/core/EvaluatorContext.h"
#include "quarn/core/Object.h"

// The hand-written half of the generated bundle classes (tools/bundlegen emits the other half).
//
// A generated class describes its members as rows (MemberRow, ObjectRow, gathered in ClassRows)
// and its bundle describes its registrations as rows (RegistrationRow); the loops below consume
// them, so the generated code holds data and thin overrides, not near-identical function bodies.
// The conversions between stored member values, native parameters and results on one side and
// Quarn::Core::Any on the other live here too, together with the checks of native wrappers:
// an argument list that is too short, a receiver, argument or operand object of the wrong class
// throw std::runtime_error with a text naming the native, which evaluation reports as a model
// error at the call.
namespace Quarn::BundleSupport {

// --- stored and native values to Any -------------------------------------------------------

inline Core::Any toAny(double value) { return Core::Any(value); }
inline Core::Any toAny(std::int64_t value) { return Core::Any(static_cast<long>(value)); }
inline Core::Any toAny(bool value) { return Core::Any(value); }
inline Core::Any toAny(std::string value) { return Core::Any(std::move(value)); }
// An empty pointer gives Undefined.
template <typename T>
Core::Any toAny(std::shared_ptr<T> value) {
    return Core::Any(std::shared_ptr<Core::Object>(std::move(value)));
}
// An Array of the converted elements; empty pointers among them give Undefined elements.
template <typename T>
Core::Any toAny(const std::vector<T>& values) {
    std::vector<Core::Any> items;
    items.reserve(values.size());
    for (auto&& value : values) {
        items.push_back(toAny(static_cast<T>(value)));
    }
    return Core::Any(std::move(items));
}

// --- Any to stored values ------------------------------------------------------------------

// Reads a value of type T with the Any accessor of its kind (asReal, asInt, asBool, asString;
// asObject followed by a dynamic pointer cast, which gives an empty pointer for an object of
// another class). A value of another kind makes the accessor throw.
template <typename T>
struct Convert;

template <>
struct Convert<double> {
    static double from(const Core::Any& value) { return value.asReal(); }
};
template <>
struct Convert<std::int64_t> {
    static std::int64_t from(const Core::Any& value) { return value.asInt(); }
};
template <>
struct Convert<bool> {
    static bool from(const Core::Any& value) { return value.asBool(); }
};
template <>
struct Convert<std::string> {
    static std::string from(const Core::Any& value) { return value.asString(); }
};
template <typename T>
struct Convert<std::shared_ptr<T>> {
    static std::shared_ptr<T> from(const Core::Any& value) { return std::dynamic_pointer_cast<T>(value.asObject()); }
};

// Stores a member value given as the declared type `Declared` into the storage `member`, which
// is of that type or, for a member narrowed by a subclass, of the wider type of the ancestor.
// When the conversion throws, the member keeps its old value.
template <typename Declared, typename Stored>
void store(Stored& member, const Core::Any& value) {
    member = Convert<Declared>::from(value);
}

// Replaces an array member by the converted elements of an Array value, all or nothing: when
// the value is not an Array or an element does not convert, the member keeps exactly its old
// elements. An object of another class becomes an empty entry, so the length is kept.
template <typename Element, typename Stored>
void storeArray(std::vector<Stored>& member, const Core::Any& value) {
    const std::vector<Core::Any>& items = value.asArray();
    std::vector<Stored> converted;
    converted.reserve(items.size());
    for (const Core::Any& item : items) {
        converted.push_back(Convert<Element>::from(item));
    }
    member = std::move(converted);
}

// --- narrowed members ----------------------------------------------------------------------

// The stored object as the narrower class, or an empty pointer when it is not of that class.
template <typename Narrow, typename Stored>
std::shared_ptr<Narrow> narrow(const std::shared_ptr<Stored>& member) {
    return std::dynamic_pointer_cast<Narrow>(member);
}

// Every stored object as the narrower class, an empty entry where one is not of that class.
template <typename Narrow, typename Stored>
std::vector<std::shared_ptr<Narrow>> narrowAll(const std::vector<std::shared_ptr<Stored>>& member) {
    std::vector<std::shared_ptr<Narrow>> narrowed;
    narrowed.reserve(member.size());
    for (const auto& element : member) {
        narrowed.push_back(std::dynamic_pointer_cast<Narrow>(element));
    }
    return narrowed;
}

// --- member rows ---------------------------------------------------------------------------

// One member that a class introduces or narrows: its value as an Any (through the class's own
// accessor) and its store from an Any. The name carries its length, so that a lookup passes over
// a name of another length without reading it.
template <typename C>
struct MemberRow {
    std::string_view name;
    Core::Any (*get)(const C&);
    void (*set)(C&, Core::Any&&);
};

// One object member (not an array): its object through the accessor, possibly empty.
template <typename C>
struct ObjectRow {
    const char* name;
    std::shared_ptr<Core::Object> (*get)(const C&);
};

// Everything the object operations of a generated class need to know about its members.
template <typename C>
struct ClassRows {
    // The members the class introduces or narrows, in declaration order (getDynamic,
    // setDynamic).
    std::span<const MemberRow<C>> members;
    // Every member name of the class and its generated ancestors, once each, in byte order
    // (extractEntriesTo).
    std::span<const char* const> entryNames;
    // Every object member of the class and its generated ancestors, in byte order of the names,
    // read through the most derived accessor (extractObjectFieldsTo).
    std::span<const ObjectRow<C>> objectFields;
    // The object members the class introduces or narrows, in declaration order (triggerOnInit).
    std::span<const ObjectRow<C>> ownObjects;
};

// The row of the member, or null when the class neither introduces nor narrows it.
template <typename C>
const MemberRow<C>* findMember(const ClassRows<C>& rows, const std::string& name) {
    const std::string_view wanted = name;
    for (const MemberRow<C>& row : rows.members) {
        if (wanted == row.name) {
            return &row;
        }
    }
    return nullptr;
}

// Appends every member name with the object's own (virtual) getDynamic of it, in byte order.
template <typename C>
void appendEntries(const C& self, const ClassRows<C>& rows, std::vector<std::pair<std::string, Core::Any>>& out) {
    for (const char* name : rows.entryNames) {
        out.emplace_back(name, self.getDynamic(name));
    }
}

// Appends every object member, empty ones included, in byte order of the names.
template <typename C>
void appendObjectFields(const C& self, const ClassRows<C>& rows, std::vector<std::shared_ptr<Core::Object>>& out) {
    for (const ObjectRow<C>& row : rows.objectFields) {
        out.push_back(row.get(self));
    }
}

// --- native wrappers -----------------------------------------------------------------------

// Where a value of a native call comes from, for the texts of the checks: the native as written
// in model text ("Math.Vec3.dot", or an operator key), the parameter, and the model type an
// object must have ("Math.Vec3"; empty for values that are not objects).
struct Site {
    const char* native;
    const char* parameter;
    const char* modelType;
};

// Throws "<native> needs <count> argument(s), got <n>" when the list is shorter than `count`.
void requireArguments(const std::vector<Core::Any>& arguments, std::size_t count, const char* native);

// Throws "<native>: argument <parameter> is not a <modelType>".
[[noreturn]] void throwWrongArgumentClass(const Site& site);
// Throws "<native>: element <index> of argument <parameter> is not a <modelType>".
[[noreturn]] void throwWrongElementClass(const Site& site, std::size_t index);
// Throws "<native> called on an object that is not a <modelType>".
[[noreturn]] void throwWrongReceiver(const char* native, const char* modelType);

// Whether T is a pointer to a model object (whose conversion can give an empty pointer).
template <typename T>
struct IsObjectPointer : std::false_type {};
template <typename T>
struct IsObjectPointer<std::shared_ptr<T>> : std::true_type {};

// Reads one argument of a native as its parameter type. Kinds are checked by the Any accessors
// (their texts, "Any does not represent a Real"); objects, also inside arrays, must be of the
// parameter's class.
template <typename T>
struct Argument {
    static T read(const Core::Any& value, const Site&) { return Convert<T>::from(value); }
};
template <typename T>
struct Argument<std::shared_ptr<T>> {
    static std::shared_ptr<T> read(const Core::Any& value, const Site& site) {
        auto object = Convert<std::shared_ptr<T>>::from(value);
        if (!object) {
            throwWrongArgumentClass(site);
        }
        return object;
    }
};
template <typename T>
struct Argument<std::vector<T>> {
    static std::vector<T> read(const Core::Any& value, const Site& site) {
        std::vector<T> elements;
        for (const Core::Any& item : value.asArray()) {
            elements.push_back(readElement(item, site, elements.size()));
        }
        return elements;
    }

private:
    static T readElement(const Core::Any& item, const Site& site, std::size_t index) {
        T element = Convert<T>::from(item);
        if constexpr (IsObjectPointer<T>::value) {
            if (!element) {
                throwWrongElementClass(site, index);
            }
        }
        return element;
    }
};

template <typename T>
T argumentAs(const Core::Any& value, const Site& site) {
    return Argument<T>::read(value, site);
}

// The receiver of a member native as its class.
template <typename C>
C& receiverAs(Core::Object* self, const char* native, const char* modelType) {
    auto* receiver = dynamic_cast<C*>(self);
    if (receiver == nullptr) {
        throwWrongReceiver(native, modelType);
    }
    return *receiver;
}

// --- registration --------------------------------------------------------------------------

// One entry that a bundle's registration function stores; exactly the pointer of its kind is
// set (and `methods` for a member native).
struct RegistrationRow {
    enum class Kind { Factory, StaticMethod, MemberNative, BinaryOperator, UnaryOperator };
    Kind kind;
    const char* key;
    Core::FactoryFunction factory = nullptr;
    Core::StaticMethod staticMethod = nullptr;
    Core::MethodMap* methods = nullptr;
    Core::MemberNative memberNative = nullptr;
    Core::BinaryOperatorFunction binaryOperator = nullptr;
    Core::UnaryOperatorFunction unaryOperator = nullptr;
};

// Stores every row, in order, with the replace semantics of the evaluator context: factories,
// static natives and binary operators through its register operations, unary operators straight
// into its table, member natives under their name into their class's method table.
void registerRows(Core::EvaluatorContext& context, std::span<const RegistrationRow> rows);

}  // namespace Quarn::BundleSupport
