#include "CppNames.h"
#include "Writers.h"

namespace Quarn::BundleGen {

std::vector<Registration> registrationsOf(const BundleDescription& bundle) {
    using Kind = Registration::Kind;
    std::vector<Registration> rows;
    for (const auto& op : bundle.operators) {
        rows.push_back({op.isUnary() ? Kind::UnaryOperator : Kind::BinaryOperator, op.key,
                        "Quarn::" + join(op.namespaceParts, "::") + "::" + op.functionName, {}});
    }
    for (const auto& description : bundle.classes) {
        rows.push_back({Kind::Factory, description.factoryKey, description.qualifiedName + "__factory__create", {}});
        for (const auto& native : description.natives) {
            if (native.isStatic) {
                rows.push_back({Kind::StaticMethod, description.factoryKey + "::" + native.name, native.wrapperName, {}});
            } else {
                rows.push_back({Kind::MemberNative, native.name, native.wrapperName, description.methodMapName});
            }
        }
    }
    return rows;
}

const char* kindName(Registration::Kind kind) {
    switch (kind) {
        case Registration::Kind::Factory:
            return "Factory";
        case Registration::Kind::StaticMethod:
            return "StaticMethod";
        case Registration::Kind::MemberNative:
            return "MemberNative";
        case Registration::Kind::BinaryOperator:
            return "BinaryOperator";
        case Registration::Kind::UnaryOperator:
            return "UnaryOperator";
    }
    return "";
}

std::string generatedNotice(const std::string& source, const std::string& commentMarker) {
    return commentMarker + " Generated from " + source + " by tools/bundlegen; do not edit.\n";
}

}  // namespace Quarn::BundleGen
