#pragma once

#include <string>
#include <vector>

#include "BundleDescription.h"

// The texts of the generated files of one bundle. Every text starts with the line that names
// its source and the generator; the writers only format, all decisions are in the description.
namespace Quarn::BundleGen {

// One entry of the bundle's registration function, in registration order: the operators in
// document order, then class by class (factory key order) the factory and the natives in
// declaration order.
struct Registration {
    enum class Kind { Factory, StaticMethod, MemberNative, BinaryOperator, UnaryOperator };
    Kind kind;
    std::string key;       // the table key (the method name for a member native)
    std::string function;  // the registered function, qualified
    std::string methodMap;  // for member natives: the class's method table
};

std::vector<Registration> registrationsOf(const BundleDescription& bundle);
const char* kindName(Registration::Kind kind);

// "// Generated from <source> by tools/bundlegen; do not edit." with the comment marker given.
std::string generatedNotice(const std::string& source, const std::string& commentMarker = "//");

// bundles/<Bundle>/<Family...>/<Class>.h: the class with its accessors, operations, natives and
// the free operators of its bundle that it declares.
std::string writeClassHeader(const BundleDescription& bundle, const ClassDescription& description);
// bundles/<Bundle>.h: the registration function, the wrappers and the operator functions.
std::string writeBundleHeader(const BundleDescription& bundle);
// bundles/<Bundle>/<Bundle>Bundle.cpp: everything the headers declare, except the hand-written
// natives and operators.
std::string writeBundleSource(const BundleDescription& bundle);
// bundles/<Bundle>/<Bundle>.manifest: classes, members and registrations with their counts, one
// fact a line, for tests.
std::string writeManifest(const BundleDescription& bundle);

}  // namespace Quarn::BundleGen
