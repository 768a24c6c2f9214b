/*
 * Turns one BundleDescription into two texts: the C++ header of the generated bundle and a
 * line-based manifest of what the bundle holds. Both functions build a string and return it;
 * neither writes to disk. The header declares functions that writeBundleSource defines, so the
 * signatures in the two writers have to change together. The manifest takes its register lines
 * from registrationsOf, as the generated registration does, so the two agree.
 */
#include <fmt/format.h>

#include "CppNames.h"
#include "Writers.h"

namespace Quarn::BundleGen {

std::string writeBundleHeader(const BundleDescription& bundle) {
    std::string out = generatedNotice(bundle.sourceDirectory);
    // Object and EvaluatorContext appear below only behind pointers, so forward declarations are
    // enough.
    out += "#pragma once\n\n#include <cstddef>\n#include <vector>\n\n#include \"quarn/core/Any.h\"\n\n"
           "namespace Quarn::Core {\nclass EvaluatorContext;\nclass Object;\n}  // namespace Quarn::Core\n\n";
    out += fmt::format(
        "// Stores the bundle's factories, static natives and operator functions in the context and its\n"
        "// member natives in the method tables of their classes; a later registration under a key\n"
        "// replaces an earlier one.\n"
        "extern \"C\" void {0}_register_factories(Quarn::Core::EvaluatorContext* context);\n\n"
        "// The number of entries in the method tables of the bundle's classes.\n"
        "std::size_t {0}_method_table_entries();\n",
        bundle.name);
    // Stays true across classes until the first native, so a bundle without natives gets no
    // heading with nothing under it.
    bool first = true;
    for (const auto& description : bundle.classes) {
        for (const auto& native : description.natives) {
            if (first) {
                out += "\n// The natives as the evaluator calls them: the arguments as one list (and the receiver).\n";
                first = false;
            }
            out += native.isStatic
                       ? fmt::format("Quarn::Core::Any {}(std::vector<Quarn::Core::Any> arguments);\n", native.wrapperName)
                       : fmt::format("Quarn::Core::Any {}(Quarn::Core::Object* self, std::vector<Quarn::Core::Any> "
                                     "arguments);\n",
                                     native.wrapperName);
        }
    }
    for (const auto& op : bundle.operators) {
        const std::string ns = "Quarn::" + join(op.namespaceParts, "::");
        out += fmt::format("\nnamespace {} {{\n", ns);
        out += op.isUnary() ? fmt::format("Quarn::Core::Any {}(Quarn::Core::Any operand);\n", op.functionName)
                            : fmt::format("Quarn::Core::Any {}(Quarn::Core::Any left, Quarn::Core::Any right);\n",
                                          op.functionName);
        out += fmt::format("}}  // namespace {}\n", ns);
    }
    return out;
}

std::string writeManifest(const BundleDescription& bundle) {
    std::string out = generatedNotice(bundle.sourceDirectory, "#");
    out += fmt::format("bundle {}\n", bundle.name);
    for (const auto& description : bundle.classes) {
        out += fmt::format("class {} {} {}\n", description.factoryKey, description.qualifiedName,
                           description.baseQualifiedName);
        for (const auto& member : description.members) {
            out += fmt::format("member {} {} {}{}\n", description.factoryKey, member.name, member.type.modelText(),
                               member.narrowed ? " narrowed" : "");
        }
    }
    // Indexed by the numeric value of the kind, so the kinds must run from 0 to 4; a sixth one
    // needs a larger array and a place in the list of kinds below.
    size_t counts[5] = {};
    for (const auto& row : registrationsOf(bundle)) {
        ++counts[static_cast<int>(row.kind)];
        // A member native's key is looked up within one class's table, so the line names that
        // table too; two classes may use the same key.
        if (row.kind == Registration::Kind::MemberNative) {
            out += fmt::format("register {} {} {} {}\n", kindName(row.kind), row.methodMap, row.key, row.function);
        } else {
            out += fmt::format("register {} {} {}\n", kindName(row.kind), row.key, row.function);
        }
    }
    using Kind = Registration::Kind;
    out += fmt::format("count classes {}\n", bundle.classes.size());
    // Each class gets exactly one method table, even without natives, hence the same number as
    // above.
    out += fmt::format("count methodTables {}\n", bundle.classes.size());
    for (Kind kind : {Kind::Factory, Kind::StaticMethod, Kind::MemberNative, Kind::BinaryOperator, Kind::UnaryOperator}) {
        out += fmt::format("count {} {}\n", kindName(kind), counts[static_cast<int>(kind)]);
    }
    out += fmt::format("count entries {}\n", registrationsOf(bundle).size());
    return out;
}

}  // namespace Quarn::BundleGen
