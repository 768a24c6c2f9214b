#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Quarn {
class Document;
class ModelDeclaration;
class Type;
}  // namespace Quarn

// What the generator emits for one bundle, read from its analysed documents: one class per model
// declaration and one operator function per operator overload, with everything spelled out that
// the writers need (C++ names and types, registry keys, wrapper and table names).
namespace Quarn::BundleGen {

// A fault of the bundle's model text that has no native form; the message names the file,
// line and column.
class BundleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class ValueKind { Real, Int, Bool, String, Object };

// The type of a member, parameter or result.
struct ValueType {
    ValueKind kind = ValueKind::Real;
    bool array = false;
    // For objects: the model's dotted name ("Math.Vec3") and C++ class ("Quarn::Math::Vec3").
    std::string modelName;
    std::string className;

    bool isObject() const { return kind == ValueKind::Object; }
    // The C++ type that stores, passes and returns the value: double, std::int64_t, bool,
    // std::string, std::shared_ptr<C>, or std::vector of one of them.
    std::string cppType() const;
    // The element's C++ type (the whole type when not an array).
    std::string elementCppType() const;
    // As in model text: "Real", "Math.Vec3", "Real[]".
    std::string modelText() const;
};

struct Member {
    std::string name;
    ValueType type;
    // Narrowed by `becomes`: the storage stays in the ancestor that introduced the member, with
    // the ancestor's (wider) type.
    bool narrowed = false;
    ValueType storedType;
    // For an Int member declared with an integer literal (a code such as a signal kind): the
    // value as C++ text, which the native constructor gives the member, so that native code reads
    // the code without evaluation. Other scalars start at 0, false or empty.
    std::optional<std::string> initialValue;
};

struct Parameter {
    std::string name;
    ValueType type;
};

struct Native {
    std::string name;
    bool isStatic = false;
    std::vector<Parameter> parameters;
    ValueType result;
    // "Math_Vec3_wrapper_length"
    std::string wrapperName;
    // Generated rather than written by hand: a static `create` that makes a new object and sets
    // the inherited members its parameters name (see describeBundle).
    bool setsMembers = false;
};

struct ClassDescription {
    std::string name;                        // Vec3
    std::vector<std::string> namespaceParts;  // Math (then the families)
    std::string qualifiedName;               // Quarn::Math::Vec3
    std::string modelName;                   // Math.Vec3
    std::string factoryKey;                  // Math::Vec3
    std::string methodMapName;               // Math__Vec3__methodMap
    std::string headerPath;                  // bundles/Math/Vec3.h
    std::string sourceFile;                  // bundles/Math/Vec3.quarn (as shown to readers)
    std::string baseQualifiedName;           // Quarn::Core::Object, or the base model's class
    std::string baseHeaderPath;              // quarn/core/Object.h, or the base class's header
    // Every ancestor class, the base first, Quarn::Core::Object left out.
    std::vector<std::string> ancestorQualifiedNames;
    // Own members (introduced or narrowed), in declaration order.
    std::vector<Member> members;
    // Every member name of the class and its ancestors, byte order.
    std::vector<std::string> entryNames;
    // Every object member (not arrays) of the class and its ancestors, byte order.
    std::vector<std::string> objectFieldNames;
    // The classes of those members, as their nearest declarations name them; the generated source
    // reads them through the accessors and needs their definitions, also when an ancestor of
    // another bundle declares them.
    std::vector<std::string> objectFieldClasses;
    // The natives in declaration order.
    std::vector<Native> natives;
    // The classes named by members, natives and operators declared in this class's header,
    // other than the class itself and its base.
    std::vector<std::string> referencedClasses;
    // Include path of the class's hook header, when the bundle has one for it.
    std::optional<std::string> hookHeader;
};

struct OperatorDescription {
    std::string key;           // Math::operator_*::Math.Quat::Real
    std::string symbol;        // *
    std::string functionName;  // operator_Star_Math_Quat_Real
    std::vector<std::string> namespaceParts;  // the declaring document's namespace
    std::vector<Parameter> operands;
    ValueType result;
    // The class whose header declares the free C++ operator: the first operand's class of this
    // bundle.
    std::string declaringClass;

    bool isUnary() const { return operands.size() == 1; }
};

struct BundleDescription {
    std::string name;
    std::string sourceDirectory;  // bundles/Math/ (as shown to readers)
    // Sorted by factory key, which is also the order of registration.
    std::vector<ClassDescription> classes;
    // In document order (documents sorted by path), declaration order within a document.
    std::vector<OperatorDescription> operators;
    // The headers of classes of other bundles that the generated code refers to.
    std::vector<std::string> foreignHeaders;
};

// Where the generator finds the per-class hook headers: `directory` holds
// <family dirs>/<Class>Hooks.h, included as `includePrefix` followed by the same relative path.
struct HookLocation {
    std::string directory;
    std::string includePrefix;
};

struct DescribeOptions {
    std::string bundleName;
    // The bundle directory and the root that paths in comments are shown relative to.
    std::string bundleDirectory;
    std::string sourceRoot;
    std::optional<HookLocation> hooks;
};

// Builds the description from the analysed documents of a context (those of the bundle and of
// the bundles it depends on). A class that only names a kind of its base (no members of its own,
// one native: `static fn create` with the class as result and parameters that each name an
// inherited member of the same type) gets its create generated: a new object (one allocation
// with its count) with those members set and nothing else. Throws BundleError for model text without a native form: names
// that are no C++ names or collide in the class, natives without a result type, operators
// without an operand of a model class, `becomes` other than narrowing an object or array.
BundleDescription describeBundle(const std::vector<std::shared_ptr<Document>>& bundleDocuments,
                                 const DescribeOptions& options);

}  // namespace Quarn::BundleGen
