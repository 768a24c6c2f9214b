/*
 * Builds the text of one generated class header from a ClassDescription, without touching the
 * disk. writeClassHeader owns the string and the write helpers append their sections to it, so the
 * order of its calls is the order of the header. Narrowed members tie the sections together:
 * writeAccessors only declares their functions, and writeStorage gives them no field. Names are
 * written as the description spells them, so they must be usable C++ names already.
 */
#include <map>
#include <set>

#include <fmt/format.h>

#include "CppNames.h"
#include "Writers.h"

namespace Quarn::BundleGen {

namespace {

// "Quarn::Math::Vec3" -> {"Quarn::Math", "Vec3"}
std::pair<std::string, std::string> splitClassName(const std::string& className) {
    // Cuts at the last "::", so nested namespaces stay whole in the first part. The name must
    // contain a "::", because both parts are measured from its position.
    const auto last = className.rfind("::");
    return {className.substr(0, last), className.substr(last + 2)};
}

// With operands true, a parameter a of object type T gives "const T& a", otherwise "T a". An empty
// list gives an empty string, which leaves "()" in the callers' text.
std::string parameterList(const std::vector<Parameter>& parameters, bool operands) {
    std::vector<std::string> texts;
    for (const auto& parameter : parameters) {
        // Natives take every parameter by value; free operators take objects by reference.
        const bool byReference = operands && parameter.type.isObject();
        texts.push_back(byReference ? fmt::format("const {}& {}", parameter.type.cppType(), parameter.name)
                                    : fmt::format("{} {}", parameter.type.cppType(), parameter.name));
    }
    return join(texts, ", ");
}

void writeForwardDeclarations(std::string& out, const ClassDescription& description) {
    // The map and sets sort the names and drop duplicates, so the text does not depend on the
    // order of referencedClasses and each namespace is opened once.
    std::map<std::string, std::set<std::string>> byNamespace;
    for (const auto& className : description.referencedClasses) {
        auto [ns, name] = splitClassName(className);
        byNamespace[ns].insert(name);
    }
    for (const auto& [ns, names] : byNamespace) {
        out += fmt::format("namespace {} {{\n", ns);
        for (const auto& name : names) {
            out += fmt::format("class {};\n", name);
        }
        out += fmt::format("}}  // namespace {}\n\n", ns);
    }
}

// The accessors, then a typed setter per member, so that native code writes members checked by
// the compiler instead of by name through setDynamic (which stores the same way). A narrowed
// member's setter takes the narrower type and is defined with the class's operations, where that
// class is complete.
void writeAccessors(std::string& out, const ClassDescription& description) {
    if (description.members.empty()) {
        return;
    }
    out += "    // The members, by value (object members as shared pointers, possibly empty).\n";
    std::string setters = "    // Replace the members.\n";
    for (const auto& member : description.members) {
        if (member.narrowed) {
            out += member.type.array
                       ? fmt::format("    // Narrowed: the stored objects as {}, an empty entry where one is not.\n",
                                     member.type.modelName)
                       : fmt::format("    // Narrowed: the stored object as {}, empty where it is not one.\n",
                                     member.type.modelName);
            out += fmt::format("    {} {}() const;\n", member.type.cppType(), member.name);
            setters += fmt::format("    void set_{}({} value);\n", member.name, member.type.cppType());
        } else {
            // A member size of type T becomes "T size() const { return size_; }". The trailing
            // underscore must match the field that writeStorage declares.
            out += fmt::format("    {} {}() const {{ return {}_; }}\n", member.type.cppType(), member.name,
                               member.name);
            setters += fmt::format("    void set_{0}({1} value) {{ {0}_ = std::move(value); }}\n", member.name,
                                   member.type.cppType());
        }
    }
    out += "\n" + setters + "\n";
}

// Marked override, so each signature must match a virtual function of a base or the generated
// header does not compile. isReservedMemberName keeps members and natives off these names; an
// operation added here belongs in its list too.
void writeOperations(std::string& out) {
    out += "    // The object operations by member name, for the evaluator and the readers of object trees.\n"
           "    Quarn::Core::Any getDynamic(const std::string& name) const override;\n"
           "    void setDynamic(const std::string& name, Quarn::Core::Any&& value) override;\n"
           "    void extractObjectFieldsTo(std::vector<std::shared_ptr<Quarn::Core::Object>>& out) const override;\n"
           "    void extractEntriesTo(std::vector<std::pair<std::string, Quarn::Core::Any>>& out) const override;\n"
           "    Quarn::Core::Any callDynamic(const std::string& name, const std::vector<Quarn::Core::Any>& arguments) "
           "override;\n"
           "    void triggerOnInit() override;\n";
}

void writeNatives(std::string& out, const ClassDescription& description) {
    // The first pass takes the natives whose setsMembers is false, the second the others. Each
    // group keeps the description's order, and its heading waits for the first match, so an empty
    // group writes nothing.
    for (const bool generated : {false, true}) {
        bool first = true;
        for (const auto& native : description.natives) {
            if (native.setsMembers != generated) {
                continue;
            }
            if (first) {
                out += generated ? "\n    // Generated: a new object with the members its parameters name set.\n"
                                 : "\n    // The natives, written by hand in the bundle's native sources.\n";
                first = false;
            }
            out += fmt::format("    {}{} {}({}){};\n", native.isStatic ? "static " : "", native.result.cppType(),
                               native.name, parameterList(native.parameters, false), native.isStatic ? "" : " const");
        }
    }
}

void writeStorage(std::string& out, const ClassDescription& description) {
    out += "\nprotected:\n";
    bool any = false;
    for (const auto& member : description.members) {
        // A narrowed member's accessor presents an object stored elsewhere under a narrower type,
        // so it gets no field here. If all members are narrowed, `any` stays false.
        if (member.narrowed) {
            continue;
        }
        any = true;
        std::string initialValue;
        // The description's own value wins, even for an array. Without one, numbers get 0 and
        // Booleans false, so that plain scalars do not start indeterminate: a Bool member open
        // becomes "open_ = false". Arrays and other kinds get no initializer.
        if (member.initialValue) {
            initialValue = " = " + *member.initialValue;
        } else if (!member.type.array) {
            if (member.type.kind == ValueKind::Real || member.type.kind == ValueKind::Int) {
                initialValue = " = 0";
            } else if (member.type.kind == ValueKind::Bool) {
                initialValue = " = false";
            }
        }
        out += fmt::format("    {} {}_{};\n", member.type.cppType(), member.name, initialValue);
    }
    if (!any) {
        out += "    // No storage of its own.\n";
    }
}

void writeOperators(std::string& out, const BundleDescription& bundle, const ClassDescription& description) {
    bool first = true;
    for (const auto& op : bundle.operators) {
        // An operator is declared with its declaringClass alone, even when its operands are of
        // other classes.
        if (op.declaringClass != description.qualifiedName) {
            continue;
        }
        if (first) {
            out += "\n// The operators on these values, written by hand in the bundle's native sources.\n";
            first = false;
        }
        out += fmt::format("{} operator{}({});\n", op.result.cppType(), op.symbol, parameterList(op.operands, true));
    }
}

}  // namespace

std::string writeClassHeader(const BundleDescription& bundle, const ClassDescription& description) {
    const std::string ns = "Quarn::" + join(description.namespaceParts, "::");
    std::string out = generatedNotice(description.sourceFile);
    out += "#pragma once\n\n"
           "#include <cstdint>\n#include <memory>\n#include <string>\n#include <utility>\n#include <vector>\n\n"
           "#include \"bundles/BundleSupport.h\"\n";
    out += fmt::format("#include \"{}\"\n\n", description.baseHeaderPath);
    // Must run before the class's namespace opens: written inside it, "namespace Quarn::Math"
    // would declare a nested namespace instead of the outer one.
    writeForwardDeclarations(out, description);
    out += fmt::format("namespace {} {{\n\n", ns);
    out += fmt::format("// The native class of model {}.\n", description.modelName);
    out += fmt::format("class {} : public {} {{\npublic:\n", description.name, description.baseQualifiedName);
    out += fmt::format("    {}();\n    ~{}() override;\n\n", description.name, description.name);
    writeAccessors(out, description);
    writeOperations(out);
    writeNatives(out, description);
    // The include lands in the public part of the class body, so the hook file may hold only what
    // is valid between member declarations. The "protected:" from writeStorage then ends whatever
    // access the hook leaves in force.
    if (description.hookHeader) {
        out += fmt::format("\n    // Written by hand: what model text cannot say.\n#include \"{}\"\n",
                           *description.hookHeader);
    }
    writeStorage(out, description);
    out += fmt::format("\nprivate:\n    static const Quarn::BundleSupport::ClassRows<{}>& memberRows();\n}};\n\n",
                       description.name);
    out += fmt::format("}}  // namespace {}\n", ns);
    // The namespace is closed by now, so the operators are declared at global scope and their
    // types must be spelled to resolve from there.
    writeOperators(out, bundle, description);
    return out;
}

}  // namespace Quarn::BundleGen
