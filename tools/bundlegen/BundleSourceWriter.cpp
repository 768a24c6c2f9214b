/*
 * Generates the C++ source of a bundle by appending text to one string, section by section. For
 * each class it emits a factory, accessors, member tables and the dynamic operations that work on
 * those tables. Wrappers and operator functions then convert Any arguments to typed locals, make
 * the typed call and turn its result back into an Any. The registration comes last and lists the
 * addresses of functions emitted before it. In the format strings, doubled braces become single
 * ones in the output, while single ones are placeholders.
 */
#include <fmt/format.h>

#include "CppNames.h"
#include "Writers.h"

namespace Quarn::BundleGen {

namespace {

// --- classes -------------------------------------------------------------------------------

void writeNarrowingAccessors(std::string& out, const ClassDescription& description) {
    // A narrowed member has no storage of its own: an ancestor holds the field in a wider type.
    // The getter therefore converts on reading and the setter stores into that field; other
    // members get no accessors here.
    for (const auto& member : description.members) {
        if (!member.narrowed) {
            continue;
        }
        out += fmt::format("{} {}::{}() const {{\n    return Quarn::BundleSupport::{}<{}>({}_);\n}}\n\n",
                           member.type.cppType(), description.name, member.name,
                           member.type.array ? "narrowAll" : "narrow", member.type.className, member.name);
        // Stored in the ancestor's wider type.
        const char* store = member.type.array ? "{0}_.assign(value.begin(), value.end())" : "{0}_ = std::move(value)";
        // The inner format runs first and puts the member name into the chosen pattern, so a
        // single member mass gives mass_ = std::move(value), and the outer one adds the semicolon.
        // fmt checks literal patterns at compile time; fmt::runtime is needed because this one is
        // picked at run time.
        out += fmt::format("void {}::set_{}({} value) {{\n    {};\n}}\n\n", description.name, member.name,
                           member.type.cppType(), fmt::format(fmt::runtime(store), member.name));
    }
}

// Writes the bodies of natives that build an object from their parameters. Each parameter is moved
// into the field of the same name, so a parameter mass needs a field mass_ in the class or an
// ancestor. The emitted local is called made, a name no parameter may have, since C++ rejects the
// redeclaration.
void writeMemberFactories(std::string& out, const ClassDescription& description) {
    for (const auto& native : description.natives) {
        if (!native.setsMembers) {
            continue;
        }
        std::vector<std::string> parameters;
        std::string stores;
        for (const auto& parameter : native.parameters) {
            parameters.push_back(fmt::format("{} {}", parameter.type.cppType(), parameter.name));
            stores += fmt::format("    made->{0}_ = std::move({0});\n", parameter.name);
        }
        out += fmt::format(
            "{0} {1}::{2}({3}) {{\n    auto made = std::make_shared<{1}>();\n{4}    return made;\n}}\n\n",
            native.result.cppType(), description.name, native.name, join(parameters, ", "), stores);
    }
}

// One row of the member table: name, reader and writer. The reader goes through the accessor, so a
// narrowed member comes out in its narrowed type, whereas the writer passes the field itself to
// store, with the narrowed type as template argument. For arrays that argument is the element
// type, not the container.
std::string memberRow(const ClassDescription& description, const Member& member) {
    const std::string store = member.type.array
                                  ? fmt::format("storeArray<{}>", member.type.elementCppType())
                                  : fmt::format("store<{}>", member.type.cppType());
    return fmt::format(
        "        {{{}, [](const {}& self) {{ return toAny(self.{}()); }},\n"
        "         []({}& self, Quarn::Core::Any&& value) {{ {}(self.{}_, value); }}}},\n",
        quoted(member.name), description.name, member.name, description.name, store, member.name);
}

// The spelled-out return type turns each member's own pointer type into the common base pointer;
// without it the lambdas of different rows would return different types.
std::string objectRow(const ClassDescription& description, const std::string& name) {
    return fmt::format(
        "        {{{}, [](const {}& self) -> std::shared_ptr<Quarn::Core::Object> {{ return self.{}(); }}}},\n",
        quoted(name), description.name, name);
}

// The rows are function-local statics: their lambdas share the class's access to the storage.
void writeMemberRows(std::string& out, const ClassDescription& description) {
    const std::string& name = description.name;
    // Single objects only, no arrays. The emitted triggerOnInit walks these rows and leaves
    // objects the class does not list itself to the base class's triggerOnInit.
    std::vector<std::string> ownObjects;
    for (const auto& member : description.members) {
        if (member.type.isObject() && !member.type.array) {
            ownObjects.push_back(member.name);
        }
    }
    out += fmt::format("const Quarn::BundleSupport::ClassRows<{0}>& {0}::memberRows() {{\n", name);
    // The initialisers of ClassRows by position: members, entry names, object fields, own objects.
    // Each step below must add exactly one, with {} for an empty list, or the later ones would
    // shift. A class with members and entry names but no objects ends in rows{members, entryNames,
    // {}, {}}.
    std::vector<std::string> spans;
    if (!description.members.empty()) {
        out += "    using namespace Quarn::BundleSupport;\n";
        out += fmt::format("    static const MemberRow<{}> members[] = {{\n", name);
        for (const auto& member : description.members) {
            out += memberRow(description, member);
        }
        out += "    };\n";
        spans.push_back("members");
    } else {
        spans.push_back("{}");
    }
    if (!description.entryNames.empty()) {
        std::vector<std::string> names;
        for (const auto& entry : description.entryNames) {
            names.push_back(quoted(entry));
        }
        out += fmt::format("    static const char* const entryNames[] = {{{}}};\n", join(names, ", "));
        spans.push_back("entryNames");
    } else {
        spans.push_back("{}");
    }
    auto writeObjectRows = [&](const char* array, const std::vector<std::string>& names) {
        if (names.empty()) {
            spans.push_back("{}");
            return;
        }
        out += fmt::format("    static const Quarn::BundleSupport::ObjectRow<{}> {}[] = {{\n", name, array);
        for (const auto& field : names) {
            out += objectRow(description, field);
        }
        out += "    };\n";
        spans.push_back(array);
    };
    writeObjectRows("objectFields", description.objectFieldNames);
    writeObjectRows("ownObjects", ownObjects);
    out += fmt::format("    static const Quarn::BundleSupport::ClassRows<{}> rows{{{}}};\n    return rows;\n}}\n\n", name,
                       join(spans, ", "));
}

// Lookups by name try the class's own rows first and then the base class, so a narrowed member is
// found here before the ancestor's wider row. The two extract functions instead go straight to
// Quarn::Core::Object and bypass the base class, so objectFieldNames and entryNames have to name
// inherited fields too for them to appear.
void writeObjectOperations(std::string& out, const ClassDescription& description) {
    const std::string& name = description.name;
    const std::string& base = description.baseQualifiedName;
    // In setDynamic, countMemberStore must see the value before std::move hands it to the row.
    // callDynamic reads the method table at call time, so a class's own natives are found only
    // once registration has filled it.
    out += fmt::format(
        "Quarn::Core::Any {0}::getDynamic(const std::string& name) const {{\n"
        "    if (const auto* row = Quarn::BundleSupport::findMember(memberRows(), name)) {{\n"
        "        return row->get(*this);\n"
        "    }}\n"
        "    return {1}::getDynamic(name);\n"
        "}}\n\n"
        "void {0}::setDynamic(const std::string& name, Quarn::Core::Any&& value) {{\n"
        "    if (const auto* row = Quarn::BundleSupport::findMember(memberRows(), name)) {{\n"
        "        countMemberStore(value);\n"
        "        row->set(*this, std::move(value));\n"
        "        return;\n"
        "    }}\n"
        "    {1}::setDynamic(name, std::move(value));\n"
        "}}\n\n"
        "void {0}::extractObjectFieldsTo(std::vector<std::shared_ptr<Quarn::Core::Object>>& out) const {{\n"
        "    Quarn::BundleSupport::appendObjectFields(*this, memberRows(), out);\n"
        "    Quarn::Core::Object::extractObjectFieldsTo(out);\n"
        "}}\n\n"
        "void {0}::extractEntriesTo(std::vector<std::pair<std::string, Quarn::Core::Any>>& out) const {{\n"
        "    Quarn::BundleSupport::appendEntries(*this, memberRows(), out);\n"
        "    Quarn::Core::Object::extractEntriesTo(out);\n"
        "}}\n\n"
        "Quarn::Core::Any {0}::callDynamic(const std::string& name, const std::vector<Quarn::Core::Any>& arguments) {{\n"
        "    if (auto native = Quarn::Core::findMemberNative({2}, name)) {{\n"
        "        return native(this, arguments);\n"
        "    }}\n"
        "    return {1}::callDynamic(name, arguments);\n"
        "}}\n\n"
        "void {0}::triggerOnInit() {{\n"
        "    for (const auto& row : memberRows().ownObjects) {{\n"
        "        triggerMemberOnInit(row.get(*this));\n"
        "    }}\n"
        "    {1}::triggerOnInit();\n"
        "}}\n\n",
        name, base, description.methodMapName);
}

void writeClass(std::string& out, const ClassDescription& description) {
    const std::string ns = "Quarn::" + join(description.namespaceParts, "::");
    const std::string& name = description.name;
    out += fmt::format("// --- {} ---\n\nnamespace {} {{\n\n", description.modelName, ns);
    // The factory sits in an unnamed namespace inside the class's namespace, so only the generated
    // source can name it; the factory rows of the registration must use exactly this name.
    out += fmt::format("namespace {{\nstd::shared_ptr<Quarn::Core::Object> {0}__factory__create() {{\n"
                       "    return std::make_shared<{0}>();\n}}\n}}  // namespace\n\n",
                       name);
    // The level keeps the shared type list of the class (Quarn::Core::TypeList).
    out += fmt::format("{0}::{0}() {{\n    static const Quarn::Core::TypeList::Level level{{{1}}};\n"
                       "    typeList.push_back(level);\n}}\n\n{0}::~{0}() = default;\n\n",
                       name, quoted(description.qualifiedName));
    writeNarrowingAccessors(out, description);
    writeMemberFactories(out, description);
    writeMemberRows(out, description);
    writeObjectOperations(out, description);
    out += fmt::format("}}  // namespace {}\n\n", ns);
}

// --- wrappers ------------------------------------------------------------------------------

// Converts the arguments into locals, in order, so that the first faulty one is the one reported.
void writeArguments(std::string& out, const std::string& nativeText, const std::vector<Parameter>& parameters,
                    const std::string& listName) {
    if (parameters.empty()) {
        return;
    }
    // The count check is emitted ahead of the indexed reads, which rely on the list being long
    // enough.
    out += fmt::format("    Quarn::BundleSupport::requireArguments({}, {}, {});\n", listName, parameters.size(),
                       quoted(nativeText));
    for (size_t i = 0; i < parameters.size(); ++i) {
        const auto& parameter = parameters[i];
        // For a first parameter x of a plain type T in M.f, the call reads
        // argumentAs<T>(arguments[0], {"M.f", "x", ""}) and fills argument0. The last text is the
        // model type, left empty for anything but objects.
        out += fmt::format("    auto argument{} = Quarn::BundleSupport::argumentAs<{}>({}[{}], {{{}, {}, {}}});\n", i,
                           parameter.type.cppType(), listName, i, quoted(nativeText), quoted(parameter.name),
                           quoted(parameter.type.isObject() ? parameter.type.modelName : ""));
    }
}

// Must repeat the local names writeArguments emits: a count of 2 gives std::move(argument0),
// std::move(argument1). Moving is fine because each local is used just once, in this call.
std::string argumentNames(size_t count) {
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i) {
        names.push_back(fmt::format("std::move(argument{})", i));
    }
    return join(names, ", ");
}

// Emits the function the evaluator calls. The receiver is converted before the arguments, so a
// wrong receiver is met before a faulty argument.
void writeWrapper(std::string& out, const ClassDescription& description, const Native& native) {
    const std::string nativeText = description.modelName + "." + native.name;
    const char* arguments = native.parameters.empty() ? "/*arguments*/" : "arguments";
    if (native.isStatic) {
        out += fmt::format("Quarn::Core::Any {}(std::vector<Quarn::Core::Any> {}) {{\n", native.wrapperName, arguments);
    } else {
        out += fmt::format("Quarn::Core::Any {}(Quarn::Core::Object* self, std::vector<Quarn::Core::Any> {}) {{\n",
                           native.wrapperName, arguments);
        out += fmt::format("    auto& receiver = Quarn::BundleSupport::receiverAs<{}>(self, {}, {});\n",
                           description.qualifiedName, quoted(nativeText), quoted(description.modelName));
    }
    writeArguments(out, nativeText, native.parameters, "arguments");
    // The wrappers stand at global scope, outside the class's namespace, so a static native is
    // called by its qualified name.
    const std::string call = native.isStatic ? description.qualifiedName + "::" + native.name : "receiver." + native.name;
    out += fmt::format("    return Quarn::BundleSupport::toAny({}({}));\n}}\n\n", call,
                       argumentNames(native.parameters.size()));
}

void writeOperatorFunction(std::string& out, const OperatorDescription& op) {
    static const char* const kOperandNames[] = {"left", "right"};
    const std::string ns = "Quarn::" + join(op.namespaceParts, "::");
    out += fmt::format("namespace {} {{\n", ns);
    if (op.isUnary()) {
        out += fmt::format("Quarn::Core::Any {}(Quarn::Core::Any operand) {{\n", op.functionName);
    } else {
        out += fmt::format("Quarn::Core::Any {}(Quarn::Core::Any left, Quarn::Core::Any right) {{\n", op.functionName);
    }
    std::vector<std::string> operands;
    for (size_t i = 0; i < op.operands.size(); ++i) {
        const auto& operand = op.operands[i];
        const std::string source = op.isUnary() ? "operand" : kOperandNames[i];
        out += fmt::format("    auto value{} = Quarn::BundleSupport::argumentAs<{}>({}, {{{}, {}, {}}});\n", i,
                           operand.type.cppType(), source, quoted(op.key), quoted(operand.name),
                           quoted(operand.type.isObject() ? operand.type.modelName : ""));
        operands.push_back(fmt::format("value{}", i));
    }
    // The leading :: limits lookup to the global scope and turns off argument-dependent lookup, so
    // the typed operator has to be visible there. For the symbol + with two operands the call
    // reads ::operator+(value0, value1).
    out += fmt::format("    return Quarn::BundleSupport::toAny(::operator{}({}));\n}}\n}}  // namespace {}\n\n", op.symbol,
                       join(operands, ", "), ns);
}

// --- registration --------------------------------------------------------------------------

void writeRegistrationRows(std::string& out, const std::string& bundleName, const std::vector<Registration>& rows);
void writeMethodTableCount(std::string& out, const BundleDescription& bundle);

void writeRegistration(std::string& out, const BundleDescription& bundle) {
    const auto rows = registrationsOf(bundle);
    out += "// --- registration ---\n\n";
    if (rows.empty()) {
        // A bundle without classes yet registers an empty list (C++ has no empty arrays).
        out += fmt::format("extern \"C\" void {}_register_factories(Quarn::Core::EvaluatorContext* context) {{\n"
                           "    Quarn::BundleSupport::registerRows(*context, {{}});\n}}\n\n",
                           bundle.name);
    } else {
        writeRegistrationRows(out, bundle.name, rows);
    }
    writeMethodTableCount(out, bundle);
}

// The rows use designated initialisers, which C++ accepts only in the order the fields are
// declared, so kind, key, methods and memberNative have to keep their order.
void writeRegistrationRows(std::string& out, const std::string& bundleName, const std::vector<Registration>& rows) {
    out += "namespace {\n\n"
           "using Kind = Quarn::BundleSupport::RegistrationRow::Kind;\n\n"
           "const Quarn::BundleSupport::RegistrationRow kRegistrations[] = {\n";
    for (const auto& row : rows) {
        std::string target;
        // A kind without a case would leave target empty, and the emitted row would still be valid
        // syntax, only without a function. As there is no default label, compilers can warn about
        // the missing case.
        switch (row.kind) {
            case Registration::Kind::Factory:
                target = ".factory = &" + row.function;
                break;
            case Registration::Kind::StaticMethod:
                target = ".staticMethod = &" + row.function;
                break;
            case Registration::Kind::MemberNative:
                target = ".methods = &" + row.methodMap + ", .memberNative = &" + row.function;
                break;
            case Registration::Kind::BinaryOperator:
                target = ".binaryOperator = &" + row.function;
                break;
            case Registration::Kind::UnaryOperator:
                target = ".unaryOperator = &" + row.function;
                break;
        }
        // kindName is pasted here as an enumerator of RegistrationRow::Kind, while the manifest
        // prints it as plain text, so changing its result affects both outputs.
        out += fmt::format("    {{.kind = Kind::{}, .key = {}, {}}},\n", kindName(row.kind), quoted(row.key), target);
    }
    out += "};\n\n}  // namespace\n\n";
    out += fmt::format("extern \"C\" void {}_register_factories(Quarn::Core::EvaluatorContext* context) {{\n"
                       "    Quarn::BundleSupport::registerRows(*context, kRegistrations);\n}}\n\n",
                       bundleName);
}

// Emits a function that adds up the table sizes when it is called, so it gives 0 until the
// registration function has run.
void writeMethodTableCount(std::string& out, const BundleDescription& bundle) {
    std::vector<std::string> tables;
    for (const auto& description : bundle.classes) {
        tables.push_back("&" + description.methodMapName);
    }
    out += fmt::format("std::size_t {}_method_table_entries() {{\n", bundle.name);
    if (tables.empty()) {
        out += "    return 0;\n}\n";
        return;
    }
    out += fmt::format("    const Quarn::Core::MethodMap* const tables[] = {{{}}};\n"
                       "    std::size_t entries = 0;\n"
                       "    for (const auto* table : tables) {{\n"
                       "        entries += table->size();\n"
                       "    }}\n"
                       "    return entries;\n}}\n",
                       join(tables, ", "));
}

}  // namespace

std::string writeBundleSource(const BundleDescription& bundle) {
    std::string out = generatedNotice(bundle.sourceDirectory);
    out += fmt::format("#include \"bundles/{}.h\"\n\n", bundle.name);
    out += "#include <cstddef>\n#include <cstdint>\n#include <memory>\n#include <string>\n#include <utility>\n"
           "#include <vector>\n\n#include \"bundles/BundleSupport.h\"\n#include \"quarn/core/EvaluatorContext.h\"\n";
    for (const auto& description : bundle.classes) {
        out += fmt::format("#include \"{}\"\n", description.headerPath);
    }
    for (const auto& header : bundle.foreignHeaders) {
        out += fmt::format("#include \"{}\"\n", header);
    }
    // The tables precede the classes because each callDynamic names its class's table. The unnamed
    // namespace keeps them out of reach of other sources, which can learn only the total from the
    // entry count function.
    out += "\n// The method tables: method name to member native, one per class, filled by the registration\n"
           "// function and read by the class's callDynamic.\nnamespace {\n";
    for (const auto& description : bundle.classes) {
        out += fmt::format("Quarn::Core::MethodMap {};\n", description.methodMapName);
    }
    out += "}  // namespace\n\n";
    for (const auto& description : bundle.classes) {
        writeClass(out, description);
    }
    out += "// --- native wrappers ---\n\n";
    for (const auto& description : bundle.classes) {
        for (const auto& native : description.natives) {
            writeWrapper(out, description, native);
        }
    }
    out += "// --- operator functions ---\n\n";
    for (const auto& op : bundle.operators) {
        writeOperatorFunction(out, op);
    }
    // Comes last because the rows take the addresses of the factories, which the header does not
    // declare and which must therefore already stand above.
    writeRegistration(out, bundle);
    return out;
}

}  // namespace Quarn::BundleGen
