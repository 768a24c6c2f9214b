#pragma once

#include <string>

#include "BundleDescription.h"

// The SWIG interface texts of one bundle, for the Python modules (python/CMakeLists.txt).
namespace Quarn::BundleGen {

// The Python name of a class: its namespace path below the bundle joined with "_"
// (Quarn::Gen::Shapes::Disc is Shapes_Disc, Quarn::Gen::Holder is Holder).
std::string pythonClassName(const ClassDescription& description);
// The Python name of the list type over the class: Gen_Shapes_Disc_Vector.
std::string pythonListName(const BundleDescription& bundle, const ClassDescription& description);

// bundles/<Bundle>/<Bundle>Classes.swg: the C++ side that every module linking the bundle
// needs, whether it presents the classes or not: the class headers and the table by which results are given the exact
// class of the object they hold.
std::string writeSwigClasses(const BundleDescription& bundle);

// bundles/<Bundle>/<Bundle>.i: the bundle's classes as the module presents them: one Python
// class per class (constructor, own accessors, the object operations) and one list type per
// class. A module includes it after <Bundle>Classes.swg. The Python class of a class whose base
// is in another bundle derives from Object's.
std::string writeSwigInterface(const BundleDescription& bundle);

}  // namespace Quarn::BundleGen
