#include "SwigInterfaceWriter.h"

#include <map>
#include <set>

#include <fmt/format.h>

#include "CppNames.h"
#include "Writers.h"

namespace Quarn::BundleGen {

namespace {

// The classes with every base of the same bundle before the classes derived from it, otherwise
// in the description's order, because SWIG only sees a base that it has read already.
std::vector<const ClassDescription*> basesFirst(const BundleDescription& bundle) {
    std::map<std::string, const ClassDescription*> byName;
    for (const auto& description : bundle.classes) {
        byName[description.qualifiedName] = &description;
    }
    std::vector<const ClassDescription*> ordered;
    std::set<std::string> placed;
    // Bundle classes derive from one another without cycles (analysis refuses cyclic bases).
    auto place = [&](auto& self, const ClassDescription* description) -> void {
        if (placed.count(description->qualifiedName) != 0) {
            return;
        }
        placed.insert(description->qualifiedName);
        if (auto base = byName.find(description->baseQualifiedName); base != byName.end()) {
            self(self, base->second);
        }
        ordered.push_back(description);
    };
    for (const auto& description : bundle.classes) {
        place(place, &description);
    }
    return ordered;
}

// The base the Python class shows: the C++ base when the bundle declares it, else the
// runtime's Object (which the core types module presents).
std::string pythonBase(const BundleDescription& bundle, const ClassDescription& description) {
    for (const auto& other : bundle.classes) {
        if (other.qualifiedName == description.baseQualifiedName) {
            return description.baseQualifiedName;
        }
    }
    return "Quarn::Core::Object";
}

// The Python classes show only the bases of the bundle itself; the type table still converts
// every class to its ancestors in other bundles, so that their functions in other modules
// accept it.
void writeForeignBaseConversions(std::string& out, const BundleDescription& bundle) {
    std::set<std::string> own;
    for (const auto& description : bundle.classes) {
        own.insert(description.qualifiedName);
    }
    std::set<std::string> foreign;
    std::string conversions;
    for (const auto& description : bundle.classes) {
        for (const auto& ancestor : description.ancestorQualifiedNames) {
            if (own.count(ancestor) != 0) {
                continue;
            }
            foreign.insert(ancestor);
            conversions += fmt::format(
                "%types(std::shared_ptr< {0} > = std::shared_ptr< {1} >) %{{\n"
                "    *newmemory = SWIG_CAST_NEW_MEMORY;\n"
                "    return new std::shared_ptr< {1} >(*static_cast<std::shared_ptr< {0} >*>($from));\n"
                "%}}\n",
                description.qualifiedName, ancestor);
        }
    }
    if (foreign.empty()) {
        return;
    }
    out += "\n// Conversions to the bases in other bundles (SWIG converts only to types it keeps).\n";
    for (const auto& ancestor : foreign) {
        out += fmt::format("%types(std::shared_ptr< {} > *);\n", ancestor);
    }
    out += conversions;
}

// Members typed by a class of another bundle come back like members of the bundle's own classes:
// typed by the most derived class that the shared table presents (Object at least), None when
// empty, a Python list for an array.
void writeForeignResults(std::string& out, const BundleDescription& bundle) {
    std::set<std::string> own;
    for (const auto& description : bundle.classes) {
        own.insert(description.qualifiedName);
    }
    std::set<std::string> foreign;
    for (const auto& description : bundle.classes) {
        for (const auto& member : description.members) {
            if (member.type.isObject() && own.count(member.type.className) == 0) {
                foreign.insert(member.type.className);
            }
        }
    }
    if (foreign.empty()) {
        return;
    }
    out += "\n// Results of classes of other bundles.\n";
    for (const auto& name : foreign) {
        out += fmt::format("%quarn_foreign_result({})\n", name);
    }
}

void writeClassDeclaration(std::string& out, const BundleDescription& bundle, const ClassDescription& description) {
    const std::string ns = "Quarn::" + join(description.namespaceParts, "::");
    out += fmt::format("namespace {} {{\n", ns);
    out += fmt::format("class {} : public {} {{\npublic:\n    {}();\n", description.name,
                       pythonBase(bundle, description), description.name);
    for (const auto& member : description.members) {
        out += fmt::format("    {} {}() const;\n", member.type.cppType(), member.name);
    }
    out += "    Quarn::Core::Any getDynamic(const std::string& key) const;\n"
           "    void setDynamic(const std::string& key, Quarn::Core::Any&& value);\n"
           "    Quarn::Core::Any callDynamic(const std::string& key, const std::vector<Quarn::Core::Any>& args);\n"
           "    void extractObjectFieldsTo(std::vector<std::shared_ptr<Quarn::Core::Object>>& output) const;\n"
           "    void extractEntriesTo(std::vector<std::pair<std::string, Quarn::Core::Any>>& output) const;\n"
           "    void triggerOnInit();\n";
    out += fmt::format("}};\n}}  // namespace {}\n\n", ns);
}

}  // namespace

std::string pythonClassName(const ClassDescription& description) {
    const std::vector<std::string> path(description.namespaceParts.begin() + 1, description.namespaceParts.end());
    return path.empty() ? description.name : join(path, "_") + "_" + description.name;
}

std::string pythonListName(const BundleDescription& bundle, const ClassDescription& description) {
    return bundle.name + "_" + pythonClassName(description) + "_Vector";
}

std::string writeSwigClasses(const BundleDescription& bundle) {
    std::string out = generatedNotice(bundle.sourceDirectory);
    out += "%{\n";
    for (const auto& description : bundle.classes) {
        out += fmt::format("#include \"{}\"\n", description.headerPath);
    }
    out += fmt::format("\nstatic const Quarn::Python::KnownClass {}_knownClasses[] = {{\n", bundle.name);
    for (const auto& description : bundle.classes) {
        out += fmt::format("    {{{}, &Quarn::Python::boxAs<{}>}},\n", quoted(description.qualifiedName),
                           description.qualifiedName);
    }
    out += "};\n%}\n\n%init %{\n";
    out += fmt::format("Quarn::Python::addKnownClasses({0}_knownClasses, std::size({0}_knownClasses));\n", bundle.name);
    out += "%}\n";
    return out;
}

std::string writeSwigInterface(const BundleDescription& bundle) {
    std::string out = generatedNotice(bundle.sourceDirectory);
    const auto ordered = basesFirst(bundle);
    out += "// Shared ownership, results typed by the most derived class, and the Python names.\n";
    for (const auto* description : ordered) {
        out += fmt::format("%quarn_class({})\n", description->qualifiedName);
    }
    for (const auto* description : ordered) {
        out += fmt::format("%rename({}) {};\n", pythonClassName(*description), description->qualifiedName);
    }
    writeForeignBaseConversions(out, bundle);
    writeForeignResults(out, bundle);
    out += "\n";
    for (const auto* description : ordered) {
        writeClassDeclaration(out, bundle, *description);
    }
    out += "// One list type per class.\n";
    for (const auto* description : ordered) {
        out += fmt::format("%quarn_list({}, {})\n", pythonListName(bundle, *description), description->qualifiedName);
    }
    return out;
}

}  // namespace Quarn::BundleGen
