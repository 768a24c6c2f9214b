/*
 * Turns the analysed syntax trees of one bundle into plain descriptions of the C++ classes and
 * operator functions to generate, and throws BundleError with a source position for model text
 * that has no native form. describeBundle drives the work: a fresh ClassBuilder describes each
 * model, then the operators are described against the set of class names found, then references
 * and foreign headers are gathered. That order matters, since each pass reads what the one before
 * it stored. Types pass through valueTypeOf, which reduces a resolved type to a ValueType, and
 * inherited members are found by walking the base chain nearest first.
 */
#include "BundleDescription.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_set>

#include <fmt/format.h>

#include "CppNames.h"
#include "quarn/lang/ArrayType.h"
#include "quarn/lang/Constant.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/MethodDeclaration.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/OperatorOverload.h"
#include "quarn/lang/Parameter.h"
#include "quarn/lang/PrimitiveType.h"
#include "quarn/lang/Unary.h"
#include "quarn/lang/VarAssignment.h"

namespace fs = std::filesystem;

namespace Quarn::BundleGen {

// --- value types ---------------------------------------------------------------------------

namespace {

// Looks at the kind alone and ignores the array flag, so the same function gives the element type
// of an array and the whole type of a scalar.
std::string scalarCppType(const ValueType& type) {
    switch (type.kind) {
        case ValueKind::Real:
            return "double";
        case ValueKind::Int:
            return "std::int64_t";
        case ValueKind::Bool:
            return "bool";
        case ValueKind::String:
            return "std::string";
        case ValueKind::Object:
            return "std::shared_ptr<" + type.className + ">";
    }
    return {};
}

// Ignores the array flag as scalarCppType does; modelText adds the brackets.
std::string scalarModelText(const ValueType& type) {
    switch (type.kind) {
        case ValueKind::Real:
            return "Real";
        case ValueKind::Int:
            return "Int";
        case ValueKind::Bool:
            return "Bool";
        case ValueKind::String:
            return "String";
        case ValueKind::Object:
            return type.modelName;
    }
    return {};
}

}  // namespace

std::string ValueType::cppType() const {
    return array ? "std::vector<" + scalarCppType(*this) + ">" : scalarCppType(*this);
}

std::string ValueType::elementCppType() const {
    return scalarCppType(*this);
}

std::string ValueType::modelText() const {
    return scalarModelText(*this) + (array ? "[]" : "");
}

namespace {

// --- reading the syntax trees --------------------------------------------------------------

// "file:line:column " for error texts.
struct Position {
    std::string file;
    size_t line = 0;
    size_t column = 0;
};

// Being noreturn lets a function such as valueTypeOf end on this call without a return statement.
[[noreturn]] void fail(const Position& at, const std::string& message) {
    throw BundleError(fmt::format("{}:{}:{} {}", at.file, at.line, at.column, message));
}

// The token has to come from the model's own document, because the file part is taken from the
// model and the token supplies only line and column.
Position positionOf(const ModelDeclaration& model, const Token& token) {
    return {model.getSourceIdOrDefault(), token.line, token.column};
}

// headerOfClass cuts this fixed prefix off again, so the two must change together.
std::string classNameOf(const ModelDeclaration& model) {
    return "Quarn::" + model.getNameWithNamespace("::");
}

// headerOfClass builds the same path from a C++ class name; a change to the layout has to be made
// in both places.
std::string headerPathOf(const ModelDeclaration& model) {
    return "bundles/" + model.getNameWithNamespace("/") + ".h";
}

ValueType objectType(const ModelDeclaration& model) {
    ValueType type;
    type.kind = ValueKind::Object;
    type.modelName = model.getNameWithNamespace(".");
    type.className = classNameOf(model);
    return type;
}

// The value type of a bound type; fails for a missing type and for arrays of arrays.
ValueType valueTypeOf(const std::shared_ptr<Type>& bound, const Position& at, const std::string& what) {
    if (!bound) {
        fail(at, what + " has no resolved type");
    }
    if (auto primitive = bound->asPrimitiveType()) {
        // The table is indexed by the numeric value of the primitive's own enum, so its order must
        // match that enum's. A reordering on either side would still compile and give wrong types.
        static constexpr ValueKind kKinds[] = {ValueKind::Real, ValueKind::Int, ValueKind::Bool, ValueKind::String};
        ValueType type;
        type.kind = kKinds[static_cast<int>(primitive->getTypeType())];
        return type;
    }
    if (auto model = bound->asModelDeclaration()) {
        return objectType(*model);
    }
    if (auto arrayType = bound->asArrayType()) {
        // The element is checked before the recursion, so the recursion goes one level deep at
        // most and the message names the whole array type rather than its element.
        auto element = arrayType->getTypeOfArray();
        if (!element || element->isArrayType()) {
            fail(at, what + " has an array type without a native form: " + bound->toString());
        }
        // The element's description becomes the array's: for Math.Vec3[] the kind stays Object and
        // className stays Quarn::Math::Vec3, and only the flag tells the two apart. Code that
        // wants a single object must therefore test array as well as isObject().
        ValueType type = valueTypeOf(element, at, what);
        type.array = true;
        return type;
    }
    fail(at, what + " has a type without a native form: " + bound->toString());
}

// The models of the base chain above the model, nearest first, cut before a repeat.
std::vector<std::shared_ptr<ModelDeclaration>> ancestorsOf(const ModelDeclaration& model) {
    std::vector<std::shared_ptr<ModelDeclaration>> chain;
    // Starting with the model itself in the set ends a circular chain before it returns to the
    // start: for A extends B extends A, the ancestors of A are just B.
    std::unordered_set<const ModelDeclaration*> seen{&model};
    for (auto base = model.getExtends(); base && seen.insert(base.get()).second; base = base->getExtends()) {
        chain.push_back(base);
    }
    return chain;
}

// A member line that gives the model a member of its own: one target segment with `is` or
// `becomes`.
std::shared_ptr<VarAssignment> asMemberDeclaration(const std::shared_ptr<Node>& node) {
    auto assignment = node->asVarAssignment();
    if (!assignment || assignment->getTargetSegments().size() != 1) {
        return nullptr;
    }
    const TokenType modifier = assignment->getTypeModifier().type;
    return modifier == TokenType::Is || modifier == TokenType::Becomes ? assignment : nullptr;
}

// Takes the first segment unchecked; callers pass declarations that asMemberDeclaration accepted,
// which have exactly one.
std::string memberName(const VarAssignment& declaration) {
    return declaration.getTargetSegments().front().lexeme;
}

bool isNarrowing(const VarAssignment& declaration) {
    return declaration.getTypeModifier().type == TokenType::Becomes;
}

// The declaration with `is` of the name in the nearest ancestor that has one.
std::shared_ptr<VarAssignment> introducingDeclaration(const ModelDeclaration& model, const std::string& name) {
    for (const auto& ancestor : ancestorsOf(model)) {
        for (const auto& node : ancestor->getMembers()) {
            auto declaration = asMemberDeclaration(node);
            // Narrowings on the way up are skipped, because the member's storage has the type of
            // its `is` line. If A has `x is Base`, B `x becomes Mid` and C `x becomes Leaf`, the
            // search from C passes B and returns the line of A.
            if (declaration && !isNarrowing(*declaration) && memberName(*declaration) == name) {
                return declaration;
            }
        }
    }
    return nullptr;
}

// Adds the classes that a value type names.
void noteClass(const ValueType& type, std::vector<std::string>& classes) {
    // The linear search keeps the list in order of first mention without repeats. Arrays of
    // objects are noted too, by their element class.
    if (type.isObject() && std::find(classes.begin(), classes.end(), type.className) == classes.end()) {
        classes.push_back(type.className);
    }
}

// The C++ text of an integer literal value (`5`, `-5`), or nothing for any other value and for
// a literal out of the Int range (which analysis reports).
std::optional<std::string> integerLiteral(const std::shared_ptr<Expression>& value) {
    if (!value) {
        return std::nullopt;
    }
    bool negative = false;
    std::shared_ptr<Expression> operand = value;
    // The minus sign is a separate unary node around the number, so it is peeled off here and the
    // digits are parsed without a sign.
    if (auto unary = operand->asUnary(); unary && unary->getOpStr() == "-") {
        negative = true;
        operand = unary->getOperand();
    }
    auto constant = operand ? operand->asConstant() : nullptr;
    if (!constant || constant->getToken().type != TokenType::Number) {
        return std::nullopt;
    }
    const std::string& text = constant->getToken().lexeme;
    // Unsigned, so that 9223372036854775808, the magnitude of the smallest Int, can be held before
    // the sign is taken into account.
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The end check rejects text that is only partly an integer: for 2.5 the parse stops at the
    // point after reading 2. The limit is one higher for negative values, so -9223372036854775808
    // passes and 9223372036854775808 does not.
    if (error != std::errc() || end != text.data() + text.size() || magnitude > kMax + (negative ? 1 : 0)) {
        return std::nullopt;
    }
    // Only a negative value gets here with this magnitude, as the range check above has already
    // turned the positive one away.
    if (magnitude == kMax + 1) {
        return "-9223372036854775807 - 1";  // the smallest Int, which has no literal of its own
    }
    // A negative zero loses its sign, so -0 gives 0.
    return (negative && magnitude != 0 ? "-" : "") + text;
}

// The initialisation hook of a class is written by hand (hook header), not registered.
bool isInitHook(const MethodDeclaration& method) {
    // A static onInit does not count as the hook and is registered like other natives.
    return !method.isStatic() && method.getName() == "onInit";
}

// --- classes -------------------------------------------------------------------------------

class ClassBuilder {
public:
    // Both arguments are kept by reference and must outlive the builder.
    ClassBuilder(const ModelDeclaration& model, const DescribeOptions& options) : model_(model), options_(options) {}

    // Meant for one call per builder, since the description, the claimed names and the inherited
    // lists are only ever added to. The name and namespace have to be set before checkNames and
    // the member loop, which read them.
    ClassDescription build(const std::string& sourceFile) {
        description_.name = model_.getName();
        description_.namespaceParts = model_.getOwningDocument()->getNamespace();
        description_.qualifiedName = classNameOf(model_);
        description_.modelName = model_.getNameWithNamespace(".");
        description_.factoryKey = model_.getNameWithNamespace("::");
        description_.methodMapName = model_.getNameWithNamespace("__") + "__methodMap";
        description_.headerPath = headerPathOf(model_);
        description_.sourceFile = sourceFile;
        if (auto base = model_.getExtends()) {
            description_.baseQualifiedName = classNameOf(*base);
            description_.baseHeaderPath = headerPathOf(*base);
            std::set<const ModelDeclaration*> seen;
            for (auto ancestor = base; ancestor && seen.insert(ancestor.get()).second; ancestor = ancestor->getExtends()) {
                description_.ancestorQualifiedNames.push_back(classNameOf(*ancestor));
            }
        } else {
            // A model without a base derives from the common root class. ancestorQualifiedNames
            // stays empty then, as the root is not a model.
            description_.baseQualifiedName = "Quarn::Core::Object";
            description_.baseHeaderPath = "quarn/core/Object.h";
        }
        checkNames();
        // Walks the members in declaration order, which fixes the order of the members and natives
        // in the output. When two names collide, the error points at the later one.
        for (const auto& node : model_.getMembers()) {
            if (auto declaration = asMemberDeclaration(node)) {
                addMember(*declaration);
            } else if (auto method = node->asMethodDeclaration(); method && !isInitHook(*method)) {
                addNative(*method);
            }
        }
        // Has to follow the loop: it merges the model's own members with the inherited ones and
        // checks the natives that the loop recorded.
        collectInheritedNames();
        findHookHeader();
        return description_;
    }

private:
    Position at(const Token& token) const { return positionOf(model_, token); }

    void requireName(const Token& token, const std::string& what) const {
        if (!isUsableCppName(token.lexeme)) {
            fail(at(token), fmt::format("{} \"{}\" cannot be a C++ name", what, token.lexeme));
        }
    }

    // A name of the class's scope: accessors, data members (name + "_") and natives must not
    // meet each other, the class name or the reserved operation names.
    void claim(const Token& token, const std::string& name, const std::string& what) {
        // Inserting doubles as the test for a repeat. A member x claims x_, x and set_x, so a
        // native called set_x in the same class fails here. The message quotes the word in the
        // source, not the derived name that collided.
        if (isReservedMemberName(name) || name == description_.name || !claimed_.insert(name).second) {
            fail(at(token), fmt::format("{} \"{}\" collides with another name of class {}", what, token.lexeme,
                                        description_.qualifiedName));
        }
    }

    void checkNames() const {
        requireName(model_.getNameToken(), "model");
        for (const auto& part : description_.namespaceParts) {
            if (!isUsableCppName(part)) {
                fail(at(model_.getNameToken()), fmt::format("namespace \"{}\" cannot be a C++ name", part));
            }
        }
    }

    // Adds a member that the model introduces or narrows. Both kinds claim the getter and setter
    // names, because a narrowed member gets accessors with its own type.
    void addMember(const VarAssignment& declaration) {
        const Token& token = declaration.getTargetSegments().front();
        requireName(token, "member");
        Member member;
        member.name = token.lexeme;
        member.type = valueTypeOf(declaration.getType(), at(token), "member " + member.name);
        // A narrowed member does not claim the name with the trailing underscore, since its
        // storage lives in the ancestor that introduced it.
        if (isNarrowing(declaration)) {
            member.narrowed = true;
            member.storedType = narrowedStorage(declaration, member);
        } else {
            claim(token, member.name + "_", "member");
            // Restricted to single Int values; integerLiteral returns nothing for a missing or
            // computed value, which leaves the initial value unset.
            if (member.type.kind == ValueKind::Int && !member.type.array) {
                member.initialValue = integerLiteral(declaration.getValue());
            }
        }
        claim(token, member.name, "member");
        claim(token, "set_" + member.name, "member");
        description_.members.push_back(std::move(member));
    }

    // The ancestor's storage type of a narrowed member; only an object or an array of objects
    // can be narrowed, to a class derived from the stored one.
    ValueType narrowedStorage(const VarAssignment& declaration, const Member& member) const {
        const Token& token = declaration.getTargetSegments().front();
        // The search begins above this model, so an `is` line in the same model does not count as
        // the introduction.
        auto introducing = introducingDeclaration(model_, member.name);
        if (!introducing) {
            fail(at(token), fmt::format("member \"{}\" becomes {} but no base model declares it", member.name,
                                        member.type.modelText()));
        }
        // The type comes from the ancestor but the position is that of the `becomes` line, so an
        // error points into the model being described.
        ValueType stored = valueTypeOf(introducing->getType(), at(token), "member " + member.name);
        // Both sides must be objects or both arrays of objects, and the new type must be
        // assignable to the stored one. Both types have been through valueTypeOf by now, which
        // fails on a missing type, so they can be dereferenced.
        const bool narrows = member.type.isObject() && stored.isObject() && member.type.array == stored.array &&
                             declaration.getType()->isAssignableTo(introducing->getType());
        if (!narrows) {
            fail(at(token), fmt::format("member \"{}\" becomes {} from {}: only an object or an array of objects "
                                        "can be narrowed to a derived model",
                                        member.name, member.type.modelText(), stored.modelText()));
        }
        return stored;
    }

    void addNative(const MethodDeclaration& method) {
        const Token& token = method.getNameToken();
        requireName(token, "native");
        claim(token, method.getName(), "native");
        Native native;
        native.name = method.getName();
        native.isStatic = method.isStatic();
        // Tests the written result type before the resolved one, so that leaving it out gets a
        // message of its own instead of the general one from valueTypeOf.
        if (method.getReturnTypeSegments().empty()) {
            fail(at(token), fmt::format("native \"{}\" declares no result type", native.name));
        }
        native.result = valueTypeOf(method.getReturnType(), at(token), "the result of native " + native.name);
        for (const auto& parameter : method.getParameters()) {
            requireName(parameter->getNameToken(), "parameter");
            native.parameters.push_back(
                {parameter->getName(), valueTypeOf(parameter->getType(), at(parameter->getNameToken()),
                                                   "parameter " + parameter->getName())});
        }
        native.wrapperName = join(description_.namespaceParts, "__") + "_" + description_.name + "_wrapper_" +
                             native.name;
        // The token is kept for the later check against inherited names, because Native holds no
        // position. This must come before the move below, which empties native.
        nativeTokens_.emplace_back(native.name, token);
        description_.natives.push_back(std::move(native));
    }

    // The names over the whole chain, in byte order; an object member is read through the
    // nearest declaration of its name. A native may not hide an ancestor's member accessor.
    void collectInheritedNames() {
        // Holds pointers into description_.members and inheritedTypes_, so neither may grow while
        // the map is in use. emplace keeps an existing entry, and inserting own members first and
        // ancestors nearest first makes the nearest declaration win.
        std::map<std::string, const ValueType*> nearest;
        for (const auto& member : description_.members) {
            nearest.emplace(member.name, &member.type);
        }
        for (const auto& ancestor : ancestorsOf(model_)) {
            for (const auto& node : ancestor->getMembers()) {
                if (auto declaration = asMemberDeclaration(node)) {
                    // Types and names are pushed in pairs, so an index is valid for both lists. A
                    // name declared by several ancestors appears several times, nearest first.
                    inheritedTypes_.push_back(valueTypeOf(declaration->getType(),
                                                          positionOf(*ancestor, declaration->getTargetSegments().front()),
                                                          "member " + memberName(*declaration)));
                    inheritedNames_.push_back(memberName(*declaration));
                }
            }
        }
        // A separate loop, run once the list is complete: taking addresses while inheritedTypes_
        // still grows would leave dangling pointers after a reallocation.
        for (size_t i = 0; i < inheritedNames_.size(); ++i) {
            nearest.emplace(inheritedNames_[i], &inheritedTypes_[i]);
        }
        for (const auto& [name, type] : nearest) {
            description_.entryNames.push_back(name);
            // Arrays of objects get an entry name but are not listed as object fields.
            if (type->isObject() && !type->array) {
                description_.objectFieldNames.push_back(name);
                noteClass(*type, description_.objectFieldClasses);
            }
        }
        for (const auto& [name, token] : nativeTokens_) {
            if (std::find(inheritedNames_.begin(), inheritedNames_.end(), name) != inheritedNames_.end()) {
                fail(at(token), fmt::format("native \"{}\" would hide the accessor of an inherited member", name));
            }
        }
        // Comes last because it looks its parameters up in the inherited lists filled above.
        markMemberFactory();
    }

    // A kind of its base: see describeBundle. Inherited names are nearest declaration first.
    void markMemberFactory() {
        // One member of its own or a second native is enough to leave create to hand-written code.
        if (!description_.members.empty() || description_.natives.size() != 1) {
            return;
        }
        Native& native = description_.natives.front();
        if (!native.isStatic || native.name != "create" || native.parameters.empty() || native.result.array ||
            native.result.className != description_.qualifiedName) {
            return;
        }
        for (const auto& parameter : native.parameters) {
            // The first hit is the nearest declaration, so a parameter must match the narrowed
            // type when the member was narrowed on the way down.
            const auto found = std::find(inheritedNames_.begin(), inheritedNames_.end(), parameter.name);
            // Types are compared by their C++ spelling: an Int parameter for a Real member is
            // std::int64_t against double, so the native stays unmarked.
            if (found == inheritedNames_.end() ||
                inheritedTypes_[static_cast<size_t>(found - inheritedNames_.begin())].cppType() !=
                    parameter.type.cppType()) {
                return;
            }
        }
        native.setsMembers = true;
    }

    void findHookHeader() {
        if (!options_.hooks) {
            return;
        }
        // The first namespace part is left out of the path. For the namespace parts Math and
        // Shapes and a class Box, the relative path is Shapes/BoxHooks.h.
        std::vector<std::string> families(description_.namespaceParts.begin() + 1, description_.namespaceParts.end());
        families.push_back(description_.name + "Hooks.h");
        const std::string relative = join(families, "/");
        if (fs::exists(fs::path(options_.hooks->directory) / relative)) {
            // The prefix is joined as plain text, so it must bring its own trailing slash, unlike
            // the directory, which is joined as a path. When no such file exists the field stays
            // unset.
            description_.hookHeader = options_.hooks->includePrefix + relative;
        }
    }

    const ModelDeclaration& model_;
    const DescribeOptions& options_;
    ClassDescription description_;
    // Names taken in this class alone: getters, setters, storage names and natives. Inherited
    // names are not in it, which is what lets a narrowed member claim its accessor names again.
    std::set<std::string> claimed_;
    std::vector<std::pair<std::string, Token>> nativeTokens_;
    // Runs parallel to inheritedTypes_: one entry per member declaration in the ancestors, nearest
    // ancestor first, repeats included.
    std::vector<std::string> inheritedNames_;
    std::vector<ValueType> inheritedTypes_;
};

// --- operators -----------------------------------------------------------------------------

const std::map<std::string, std::string> kOperatorWords = {
    {"+", "Plus"}, {"-", "Minus"}, {"*", "Star"}, {"/", "Slash"}};

// The operand type's part of an operator function name: the type name with "_" for ".".
std::string functionNamePart(const ValueType& type) {
    std::string text = type.modelText();
    std::replace(text.begin(), text.end(), '.', '_');
    return text;
}

// Used for operands, where the error is placed at the operator symbol passed in and not at the
// operand itself.
void requireName(const Token& token, const Position& at) {
    if (!isUsableCppName(token.lexeme)) {
        fail(at, fmt::format("operand \"{}\" cannot be a C++ name", token.lexeme));
    }
}

// Expects bundleClasses to hold the C++ names of all the bundle's models, since an operand may be
// a model from a document that comes later.
OperatorDescription describeOperator(const OperatorOverload& overload, const Document& document,
                                     const std::set<std::string>& bundleClasses) {
    const Token& op = overload.getOpToken();
    const Position at{document.getSourceId(), op.line, op.column};
    OperatorDescription description;
    description.key = overload.toKey();
    description.symbol = op.lexeme;
    description.namespaceParts = document.getNamespace();
    const auto& parameters = overload.getParameters();
    if (parameters.empty() || parameters.size() > 2) {
        fail(at, fmt::format("operator {} needs one or two operands", op.lexeme));
    }
    if (overload.getReturnTypeSegments().empty()) {
        fail(at, fmt::format("operator {} declares no result type", op.lexeme));
    }
    description.result = valueTypeOf(overload.getReturnType(), at, "the result of operator " + op.lexeme);
    // A new operator symbol needs an entry in kOperatorWords; at() throws std::out_of_range for
    // one that is missing, which is not a BundleError.
    description.functionName = "operator_" + kOperatorWords.at(op.lexeme);
    for (const auto& parameter : parameters) {
        requireName(parameter->getNameToken(), at);
        ValueType type = valueTypeOf(parameter->getType(), at, "operand " + parameter->getName());
        if (type.array) {
            fail(at, fmt::format("operator {} has an array operand, which has no native form", op.lexeme));
        }
        // The first operand whose class belongs to this bundle decides. For Real * Math.Vec3 in
        // the bundle of Math.Vec3 that is the second operand, as Real is no object.
        if (description.declaringClass.empty() && type.isObject() && bundleClasses.count(type.className) != 0) {
            description.declaringClass = type.className;
        }
        // Operand types in the name keep overloads apart: minus with one Math.Vec3 gives
        // operator_Minus_Math_Vec3, and with two it gives operator_Minus_Math_Vec3_Math_Vec3. This
        // must precede the move of type below.
        description.functionName += "_" + functionNamePart(type);
        description.operands.push_back({parameter->getName(), std::move(type)});
    }
    if (description.declaringClass.empty()) {
        fail(at, fmt::format("operator {} needs an operand of a model of this bundle", op.lexeme));
    }
    return description;
}

// --- bundle --------------------------------------------------------------------------------

// The path as shown in generated comments: relative to the source root when it lies below it.
std::string displayPath(const std::string& path, const std::string& sourceRoot) {
    // Both paths are made absolute and normalised before they are compared, so different spellings
    // of one directory agree. The weak form also accepts a path whose last parts do not exist.
    const fs::path absolute = fs::weakly_canonical(fs::absolute(path));
    if (sourceRoot.empty()) {
        return absolute.generic_string();
    }
    const fs::path relative = absolute.lexically_relative(fs::weakly_canonical(fs::absolute(sourceRoot)));
    // An empty result means that no relative path exists, for example across drives, and a leading
    // .. means the path lies outside the root. With root /w/src, /w/bundles would be ../bundles
    // and is shown in absolute form.
    if (relative.empty() || *relative.begin() == "..") {
        return absolute.generic_string();
    }
    return relative.generic_string();
}

// Needs the complete operator list, because an operator counts towards the class that declares it,
// whichever document it was written in.
void collectReferences(ClassDescription& description, const std::vector<OperatorDescription>& operators) {
    std::vector<std::string> classes;
    for (const auto& member : description.members) {
        noteClass(member.type, classes);
    }
    for (const auto& native : description.natives) {
        noteClass(native.result, classes);
        for (const auto& parameter : native.parameters) {
            noteClass(parameter.type, classes);
        }
    }
    for (const auto& op : operators) {
        if (op.declaringClass != description.qualifiedName) {
            continue;
        }
        noteClass(op.result, classes);
        for (const auto& operand : op.operands) {
            noteClass(operand.type, classes);
        }
    }
    // The class itself and its base are dropped at the end, so the collecting loops above need no
    // exceptions. The order of first mention is kept.
    std::erase_if(classes, [&](const std::string& name) {
        return name == description.qualifiedName || name == description.baseQualifiedName;
    });
    description.referencedClasses = std::move(classes);
}

// The header of a class given by its C++ name ("Quarn::Math::Vec3" -> "bundles/Math/Vec3.h").
std::string headerOfClass(const std::string& className) {
    // Assumes the prefix that classNameOf puts on each class name and cuts it off by length,
    // without checking for it.
    std::string path = className.substr(std::string("Quarn::").size());
    std::string header = "bundles/";
    for (size_t i = 0; i < path.size(); ++i) {
        if (path.compare(i, 2, "::") == 0) {
            header += '/';
            // Steps over the second colon, as the loop itself steps over the first. In Math::Vec3
            // the match is at index 4, which writes one slash, and reading resumes at index 6 with
            // V.
            ++i;
        } else {
            header += path[i];
        }
    }
    return header + ".h";
}

// Must run after collectReferences has filled the referenced classes of each description. The sets
// remove repeats and give the headers in sorted order.
void collectForeignHeaders(BundleDescription& bundle) {
    std::set<std::string> own;
    for (const auto& description : bundle.classes) {
        own.insert(description.qualifiedName);
    }
    std::set<std::string> headers;
    auto note = [&](const std::string& className) {
        // The root class is excluded because its header is not under bundles/, so headerOfClass
        // would give a wrong path for it.
        if (className != "Quarn::Core::Object" && own.count(className) == 0) {
            headers.insert(headerOfClass(className));
        }
    };
    for (const auto& description : bundle.classes) {
        note(description.baseQualifiedName);
        for (const auto& referenced : description.referencedClasses) {
            note(referenced);
        }
        // These can name classes that referencedClasses lacks, since they also cover members
        // inherited from ancestors.
        for (const auto& field : description.objectFieldClasses) {
            note(field);
        }
    }
    bundle.foreignHeaders.assign(headers.begin(), headers.end());
}

}  // namespace

BundleDescription describeBundle(const std::vector<std::shared_ptr<Document>>& bundleDocuments,
                                 const DescribeOptions& options) {
    BundleDescription bundle;
    bundle.name = options.bundleName;
    bundle.sourceDirectory = displayPath(options.bundleDirectory, options.sourceRoot) + "/";
    // Sorting works on a copy because the caller's list is const. It makes the output independent
    // of the order in which the documents were passed in.
    std::vector<std::shared_ptr<Document>> documents = bundleDocuments;
    std::sort(documents.begin(), documents.end(),
              [](const auto& a, const auto& b) { return a->getSourceId() < b->getSourceId(); });

    for (const auto& document : documents) {
        for (const auto& node : document->getMembers()) {
            if (auto model = node->asModelDeclaration()) {
                ClassBuilder builder(*model, options);
                bundle.classes.push_back(builder.build(displayPath(document->getSourceId(), options.sourceRoot)));
            }
        }
    }
    std::sort(bundle.classes.begin(), bundle.classes.end(),
              [](const auto& a, const auto& b) { return a.factoryKey < b.factoryKey; });

    // Filled only after the models of all documents are described, so that an operator can use a
    // model from a document sorted after its own.
    std::set<std::string> bundleClasses;
    for (const auto& description : bundle.classes) {
        bundleClasses.insert(description.qualifiedName);
    }
    for (const auto& document : documents) {
        for (const auto& node : document->getMembers()) {
            if (auto overload = node->asOperatorOverload()) {
                bundle.operators.push_back(describeOperator(*overload, *document, bundleClasses));
            }
        }
    }
    // Runs after the operators are complete, and before collectForeignHeaders, which reads the
    // result.
    for (auto& description : bundle.classes) {
        collectReferences(description, bundle.operators);
    }
    collectForeignHeaders(bundle);
    return bundle;
}

}  // namespace Quarn::BundleGen
